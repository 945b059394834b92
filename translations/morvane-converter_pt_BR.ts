<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR">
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
        <translation>O programa %1 não foi encontrado. Ele vem no pacote Debian “webp”: instale-o com “sudo apt install webp”.</translation>
    </message>
    <message>
        <source>The program %1 could not be started: %2.</source>
        <translation>Não foi possível iniciar o programa %1: %2.</translation>
    </message>
    <message>
        <source>%1 made no progress for %2 s; is the input a pipe or a device?</source>
        <translation>%1 não progrediu por %2&#xa0;s; a entrada é um pipe ou um dispositivo?</translation>
    </message>
    <message>
        <source>%1 stopped before it had finished.</source>
        <translation>%1 parou antes de terminar.</translation>
    </message>
    <message>
        <source>%1 ended with status %2.</source>
        <translation>%1 terminou com o status %2.</translation>
    </message>
    <message>
        <source>%1 reported success without an output file.</source>
        <translation>%1 relatou sucesso sem um arquivo de saída.</translation>
    </message>
    <message>
        <source>%1 reported success but the file it wrote is incomplete.</source>
        <translation>%1 relatou sucesso, mas o arquivo que gravou está incompleto.</translation>
    </message>
    <message>
        <source>%1 made no progress for %2 s; is the output a pipe nobody reads?</source>
        <translation>%1 não progrediu por %2&#xa0;s; a saída é um pipe que ninguém lê?</translation>
    </message>
    <message>
        <source>it is not executable</source>
        <translation>o arquivo não é executável</translation>
    </message>
    <message>
        <source>%1 made no progress for %2 s after the program was quit, and was stopped.</source>
        <translation>%1 não progrediu por %2&#xa0;s depois que o programa foi fechado e foi interrompido.</translation>
    </message>
    <message>
        <source>Cannot read %1: %2.</source>
        <translation>Não é possível ler %1: %2.</translation>
    </message>
    <message>
        <source>The colour profile of %1 is too large for a PNG file: the PNG would lose it.</source>
        <translation>O perfil de cor de %1 é grande demais para um arquivo PNG: o PNG o perderia.</translation>
    </message>
    <message>
        <source>The disk did not finish writing the result for %1 s after the program was quit; the conversion was discarded, and %2 was kept as it was.</source>
        <translation>O disco não terminou de gravar o resultado %1&#xa0;s após o programa ser fechado; a conversão foi descartada e %2 foi mantido como estava.</translation>
    </message>
    <message>
        <source>The disk did not finish writing %1 for %2 s after the program was quit; it may be incomplete.</source>
        <translation>O disco não terminou de gravar %1 %2&#xa0;s após o programa ser fechado; o arquivo pode estar incompleto.</translation>
    </message>
</context>
<context>
    <name>MainMenuBar</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Arquivo</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Sair</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Editar</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>&amp;Desfazer</translation>
    </message>
    <message>
        <source>Cu&amp;t</source>
        <translation>Recor&amp;tar</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Copiar</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>Co&amp;lar</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Excluir</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>Selecionar t&amp;udo</translation>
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
        <translation>Mostrar na pasta</translation>
    </message>
</context>
<context>
    <name>OutputPlacement</name>
    <message>
        <source>Cannot write in the folder %1: %2.</source>
        <translation>Não é possível gravar na pasta %1: %2.</translation>
    </message>
    <message>
        <source>Cannot write %1: the disk could not store the result (%2).</source>
        <translation>Não é possível gravar %1: o disco não conseguiu armazenar o resultado (%2).</translation>
    </message>
    <message>
        <source>Cannot write %1: it is no longer a regular file.</source>
        <translation>Não é possível gravar %1: não é mais um arquivo comum.</translation>
    </message>
    <message>
        <source>The file %1 may now be incomplete.</source>
        <translation>O arquivo %1 pode estar incompleto agora.</translation>
    </message>
    <message>
        <source>Cannot write %1: %2.</source>
        <translation>Não é possível gravar %1: %2.</translation>
    </message>
    <message>
        <source>The disk is full: there is no room for %1.</source>
        <translation>O disco está cheio: não há espaço para %1.</translation>
    </message>
    <message>
        <source>Cannot write %1: its folder %2 was removed during the conversion.</source>
        <translation>Não é possível gravar %1: a pasta %2 foi removida durante a conversão.</translation>
    </message>
    <message>
        <source>Cannot write in the working folder: %1.</source>
        <translation>Não é possível gravar na pasta de trabalho: %1.</translation>
    </message>
    <message>
        <source>The temporary folder %1 is full: there is no room to convert %2.</source>
        <translation>A pasta temporária %1 está cheia: não há espaço para converter %2.</translation>
    </message>
    <message>
        <source>Cannot write %1: a symbolic link to %2 appeared at %3 during the conversion. It was not followed, and nothing was changed.</source>
        <translation>Não é possível gravar %1: um link simbólico para %2 apareceu em %3 durante a conversão. Ele não foi seguido, e nada foi alterado.</translation>
    </message>
</context>
<context>
    <name>SectionConversion</name>
    <message>
        <source>WebP to PNG conversion failed</source>
        <translation>Falha na conversão de WebP para PNG</translation>
    </message>
    <message>
        <source>PNG to WebP conversion failed</source>
        <translation>Falha na conversão de PNG para WebP</translation>
    </message>
    <message>
        <source>Could not convert the WebP file to PNG.</source>
        <translation>Não foi possível converter o arquivo WebP para PNG.</translation>
    </message>
    <message>
        <source>Could not convert the PNG file to WebP.</source>
        <translation>Não foi possível converter o arquivo PNG para WebP.</translation>
    </message>
    <message>
        <source>Input: %1</source>
        <translation>Entrada: %1</translation>
    </message>
    <message>
        <source>Output: %1</source>
        <translation>Saída: %1</translation>
    </message>
    <message>
        <source>Converting %1 to WebP</source>
        <translation>Convertendo %1 para WebP</translation>
    </message>
    <message>
        <source>%1 is ready</source>
        <translation>%1 está pronto</translation>
    </message>
    <message>
        <source>%1 (from %2, %3)</source>
        <translation>%1 (de %2, %3)</translation>
    </message>
    <message>
        <source>%1 could not be converted to PNG</source>
        <translation>Não foi possível converter %1 para PNG</translation>
    </message>
    <message>
        <source>%1 could not be converted to WebP</source>
        <translation>Não foi possível converter %1 para WebP</translation>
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
        <translation>Arquivo WebP de origem</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>Procurar</translation>
    </message>
    <message>
        <source>Convert</source>
        <translation>Converter</translation>
    </message>
    <message>
        <source>.png</source>
        <translation>.png</translation>
    </message>
    <message>
        <source>PNG file to write</source>
        <translation>Arquivo PNG de destino</translation>
    </message>
    <message>
        <source>PNG file to read</source>
        <translation>Arquivo PNG de origem</translation>
    </message>
    <message>
        <source>WebP file to write</source>
        <translation>Arquivo WebP de destino</translation>
    </message>
    <message>
        <source>quality 0-100</source>
        <translation>qualidade 0-100</translation>
    </message>
    <message>
        <source>WebP quality, 0 to 100</source>
        <translation>Qualidade WebP, de 0 a 100</translation>
    </message>
    <message>
        <source>.webp to .png</source>
        <translation>.webp para .png</translation>
    </message>
    <message>
        <source>.png to .webp</source>
        <translation>.png para .webp</translation>
    </message>
    <message>
        <source>Browse for the WebP file to read</source>
        <translation>Procurar o arquivo WebP de origem</translation>
    </message>
    <message>
        <source>Convert the WebP file to PNG</source>
        <translation>Converter o arquivo WebP para PNG</translation>
    </message>
    <message>
        <source>Browse for the PNG file to write</source>
        <translation>Procurar o arquivo PNG de destino</translation>
    </message>
    <message>
        <source>Browse for the PNG file to read</source>
        <translation>Procurar o arquivo PNG de origem</translation>
    </message>
    <message>
        <source>Browse for the WebP file to write</source>
        <translation>Procurar o arquivo WebP de destino</translation>
    </message>
    <message>
        <source>Convert the PNG file to WebP</source>
        <translation>Converter o arquivo PNG para WebP</translation>
    </message>
    <message>
        <source>Badge: a picture turned into WebP</source>
        <translation>Emblema: uma imagem convertida em WebP</translation>
    </message>
    <message>
        <source>Image file *.png</source>
        <translation>Arquivo de imagem *.png</translation>
    </message>
    <message>
        <source>Untitled.png</source>
        <translation>Sem título.png</translation>
    </message>
    <message>
        <source>Image file *.webp</source>
        <translation>Arquivo de imagem *.webp</translation>
    </message>
    <message>
        <source>Untitled.webp</source>
        <translation>Sem título.webp</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Parar</translation>
    </message>
    <message>
        <source>Stop converting the WebP file to PNG</source>
        <translation>Parar a conversão do arquivo WebP para PNG</translation>
    </message>
    <message>
        <source>Stop converting the PNG file to WebP</source>
        <translation>Parar a conversão do arquivo PNG para WebP</translation>
    </message>
</context>
</TS>
