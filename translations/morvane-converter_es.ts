<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>App</name>
    <message>
        <source>Morvane converter</source>
        <translation>Conversor Morvane</translation>
    </message>
</context>
<context>
    <name>ConversionJob</name>
    <message>
        <source>The program %1 was not found. It comes with the Debian package &quot;webp&quot;: install it with &quot;sudo apt install webp&quot;.</source>
        <translation>No se encontró el programa %1. Viene en el paquete de Debian «webp»: instálelo con «sudo apt install webp».</translation>
    </message>
    <message>
        <source>The program %1 could not be started: %2.</source>
        <translation>No se pudo iniciar el programa %1: %2.</translation>
    </message>
    <message>
        <source>%1 made no progress for %2 s; is the input a pipe or a device?</source>
        <translation>%1 no avanzó durante %2&#xa0;s; ¿la entrada es una tubería o un dispositivo?</translation>
    </message>
    <message>
        <source>%1 stopped before it had finished.</source>
        <translation>%1 se detuvo antes de terminar.</translation>
    </message>
    <message>
        <source>%1 ended with status %2.</source>
        <translation>%1 terminó con el estado %2.</translation>
    </message>
    <message>
        <source>%1 reported success without an output file.</source>
        <translation>%1 informó de que tuvo éxito, pero no hay archivo de salida.</translation>
    </message>
    <message>
        <source>%1 reported success but the file it wrote is incomplete.</source>
        <translation>%1 informó de que tuvo éxito, pero el archivo que escribió está incompleto.</translation>
    </message>
    <message>
        <source>%1 made no progress for %2 s; is the output a pipe nobody reads?</source>
        <translation>%1 no avanzó durante %2&#xa0;s; ¿la salida es una tubería que nadie lee?</translation>
    </message>
    <message>
        <source>it is not executable</source>
        <translation>el archivo no es ejecutable</translation>
    </message>
    <message>
        <source>%1 made no progress for %2 s after the program was quit, and was stopped.</source>
        <translation>%1 no avanzó durante %2&#xa0;s después de cerrar el programa y se detuvo.</translation>
    </message>
    <message>
        <source>Cannot read %1: %2.</source>
        <translation>No se puede leer %1: %2.</translation>
    </message>
    <message>
        <source>The colour profile of %1 is too large for a PNG file: the PNG would lose it.</source>
        <translation>El perfil de color de %1 es demasiado grande para un archivo PNG: el PNG lo perdería.</translation>
    </message>
    <message>
        <source>The disk did not finish writing the result for %1 s after the program was quit; the conversion was discarded, and %2 was kept as it was.</source>
        <translation>El disco no terminó de escribir el resultado en los %1&#xa0;s posteriores al cierre del programa; la conversión se descartó y %2 se conservó como estaba.</translation>
    </message>
    <message>
        <source>The disk did not finish writing %1 for %2 s after the program was quit; it may be incomplete.</source>
        <translation>El disco no terminó de escribir %1 en los %2&#xa0;s posteriores al cierre del programa; es posible que haya quedado incompleto.</translation>
    </message>
</context>
<context>
    <name>MainMenuBar</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Archivo</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Salir</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Editar</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>&amp;Deshacer</translation>
    </message>
    <message>
        <source>Cu&amp;t</source>
        <translation>C&amp;ortar</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Copiar</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>&amp;Pegar</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Eliminar</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>Seleccionar &amp;todo</translation>
    </message>
</context>
<context>
    <name>Notifier</name>
    <message>
        <source>Show</source>
        <translation>Mostrar</translation>
    </message>
    <message>
        <source>Show in Folder</source>
        <translation>Mostrar en la carpeta</translation>
    </message>
</context>
<context>
    <name>OutputPlacement</name>
    <message>
        <source>Cannot write in the folder %1: %2.</source>
        <translation>No se puede escribir en la carpeta %1: %2.</translation>
    </message>
    <message>
        <source>Cannot write %1: the disk could not store the result (%2).</source>
        <translation>No se puede escribir %1: el disco no pudo guardar el resultado (%2).</translation>
    </message>
    <message>
        <source>Cannot write %1: it is no longer a regular file.</source>
        <translation>No se puede escribir %1: ya no es un archivo normal.</translation>
    </message>
    <message>
        <source>The file %1 may now be incomplete.</source>
        <translation>Es posible que el archivo %1 haya quedado incompleto.</translation>
    </message>
    <message>
        <source>Cannot write %1: %2.</source>
        <translation>No se puede escribir %1: %2.</translation>
    </message>
    <message>
        <source>The disk is full: there is no room for %1.</source>
        <translation>El disco está lleno: no queda espacio para %1.</translation>
    </message>
    <message>
        <source>Cannot write %1: its folder %2 was removed during the conversion.</source>
        <translation>No se puede escribir %1: su carpeta %2 se eliminó durante la conversión.</translation>
    </message>
    <message>
        <source>Cannot write in the working folder: %1.</source>
        <translation>No se puede escribir en la carpeta de trabajo: %1.</translation>
    </message>
    <message>
        <source>The temporary folder %1 is full: there is no room to convert %2.</source>
        <translation>La carpeta temporal %1 está llena: no queda espacio para convertir %2.</translation>
    </message>
    <message>
        <source>Cannot write %1: a symbolic link to %2 appeared at %3 during the conversion. It was not followed, and nothing was changed.</source>
        <translation>No se puede escribir %1: durante la conversión apareció en %3 un enlace simbólico a %2. No se ha seguido y no se ha cambiado nada.</translation>
    </message>
</context>
<context>
    <name>SectionConversion</name>
    <message>
        <source>WebP to PNG conversion failed</source>
        <translation>Falló la conversión de WebP a PNG</translation>
    </message>
    <message>
        <source>PNG to WebP conversion failed</source>
        <translation>Falló la conversión de PNG a WebP</translation>
    </message>
    <message>
        <source>Could not convert the WebP file to PNG.</source>
        <translation>No se pudo convertir el archivo WebP a PNG.</translation>
    </message>
    <message>
        <source>Could not convert the PNG file to WebP.</source>
        <translation>No se pudo convertir el archivo PNG a WebP.</translation>
    </message>
    <message>
        <source>Input: %1</source>
        <translation>Entrada: %1</translation>
    </message>
    <message>
        <source>Output: %1</source>
        <translation>Salida: %1</translation>
    </message>
    <message>
        <source>Converting %1 to WebP</source>
        <translation>Convirtiendo %1 a WebP</translation>
    </message>
    <message>
        <source>%1 is ready</source>
        <translation>%1 está listo</translation>
    </message>
    <message>
        <source>%1 (from %2, %3)</source>
        <translation>%1 (de %2, %3)</translation>
    </message>
    <message>
        <source>%1 could not be converted to PNG</source>
        <translation>No se pudo convertir %1 a PNG</translation>
    </message>
    <message>
        <source>%1 could not be converted to WebP</source>
        <translation>No se pudo convertir %1 a WebP</translation>
    </message>
</context>
<context>
    <name>Window1</name>
    <message>
        <source>Morvane converter</source>
        <translation>Conversor Morvane</translation>
    </message>
    <message>
        <source>.webp</source>
        <translation>.webp</translation>
    </message>
    <message>
        <source>WebP file to read</source>
        <translation>Archivo WebP de origen</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>Examinar</translation>
    </message>
    <message>
        <source>Convert</source>
        <translation>Convertir</translation>
    </message>
    <message>
        <source>.png</source>
        <translation>.png</translation>
    </message>
    <message>
        <source>PNG file to write</source>
        <translation>Archivo PNG de destino</translation>
    </message>
    <message>
        <source>PNG file to read</source>
        <translation>Archivo PNG de origen</translation>
    </message>
    <message>
        <source>WebP file to write</source>
        <translation>Archivo WebP de destino</translation>
    </message>
    <message>
        <source>quality 0-100</source>
        <translation>calidad 0-100</translation>
    </message>
    <message>
        <source>WebP quality, 0 to 100</source>
        <translation>Calidad WebP, de 0 a 100</translation>
    </message>
    <message>
        <source>.webp to .png</source>
        <translation>.webp a .png</translation>
    </message>
    <message>
        <source>.png to .webp</source>
        <translation>.png a .webp</translation>
    </message>
    <message>
        <source>Browse for the WebP file to read</source>
        <translation>Examinar para elegir el archivo WebP de origen</translation>
    </message>
    <message>
        <source>Convert the WebP file to PNG</source>
        <translation>Convertir el archivo WebP a PNG</translation>
    </message>
    <message>
        <source>Browse for the PNG file to write</source>
        <translation>Examinar para elegir el archivo PNG de destino</translation>
    </message>
    <message>
        <source>Browse for the PNG file to read</source>
        <translation>Examinar para elegir el archivo PNG de origen</translation>
    </message>
    <message>
        <source>Browse for the WebP file to write</source>
        <translation>Examinar para elegir el archivo WebP de destino</translation>
    </message>
    <message>
        <source>Convert the PNG file to WebP</source>
        <translation>Convertir el archivo PNG a WebP</translation>
    </message>
    <message>
        <source>Badge: a picture turned into WebP</source>
        <translation>Insignia: una imagen convertida a WebP</translation>
    </message>
    <message>
        <source>Image file *.png</source>
        <translation>Archivo de imagen *.png</translation>
    </message>
    <message>
        <source>Untitled.png</source>
        <translation>Sin título.png</translation>
    </message>
    <message>
        <source>Image file *.webp</source>
        <translation>Archivo de imagen *.webp</translation>
    </message>
    <message>
        <source>Untitled.webp</source>
        <translation>Sin título.webp</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Detener</translation>
    </message>
    <message>
        <source>Stop converting the WebP file to PNG</source>
        <translation>Detener la conversión del archivo WebP a PNG</translation>
    </message>
    <message>
        <source>Stop converting the PNG file to WebP</source>
        <translation>Detener la conversión del archivo PNG a WebP</translation>
    </message>
</context>
</TS>
