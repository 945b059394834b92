<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT">
<context>
    <name>App</name>
    <message>
        <source>Morvane converter</source>
        <translation>Convertitore Morvane</translation>
    </message>
</context>
<context>
    <name>ConversionJob</name>
    <message>
        <source>The program %1 was not found. It comes with the Debian package &quot;webp&quot;: install it with &quot;sudo apt install webp&quot;.</source>
        <translation>Il programma %1 non è stato trovato. È incluso nel pacchetto Debian «webp»: installarlo con «sudo apt install webp».</translation>
    </message>
    <message>
        <source>The program %1 could not be started: %2.</source>
        <translation>Impossibile avviare il programma %1: %2.</translation>
    </message>
    <message>
        <source>%1 made no progress for %2 s; is the input a pipe or a device?</source>
        <translation>%1 non ha fatto progressi per %2&#xa0;s; l’input è una pipe o un dispositivo?</translation>
    </message>
    <message>
        <source>%1 stopped before it had finished.</source>
        <translation>%1 si è fermato prima di aver finito.</translation>
    </message>
    <message>
        <source>%1 ended with status %2.</source>
        <translation>%1 è terminato con lo stato %2.</translation>
    </message>
    <message>
        <source>%1 reported success without an output file.</source>
        <translation>%1 ha segnalato la riuscita senza un file di output.</translation>
    </message>
    <message>
        <source>%1 reported success but the file it wrote is incomplete.</source>
        <translation>%1 ha segnalato la riuscita, ma il file che ha scritto è incompleto.</translation>
    </message>
    <message>
        <source>%1 made no progress for %2 s; is the output a pipe nobody reads?</source>
        <translation>%1 non ha fatto progressi per %2&#xa0;s; l’output è una pipe che nessuno legge?</translation>
    </message>
    <message>
        <source>it is not executable</source>
        <translation>il file non è eseguibile</translation>
    </message>
    <message>
        <source>%1 made no progress for %2 s after the program was quit, and was stopped.</source>
        <translation>%1 non ha fatto progressi per %2&#xa0;s dopo la chiusura del programma ed è stato fermato.</translation>
    </message>
    <message>
        <source>Cannot read %1: %2.</source>
        <translation>Impossibile leggere %1: %2.</translation>
    </message>
    <message>
        <source>The colour profile of %1 is too large for a PNG file: the PNG would lose it.</source>
        <translation>Il profilo colore di %1 è troppo grande per un file PNG: il PNG lo perderebbe.</translation>
    </message>
    <message>
        <source>The disk did not finish writing the result for %1 s after the program was quit; the conversion was discarded, and %2 was kept as it was.</source>
        <translation>Il disco non ha finito di scrivere il risultato entro %1&#xa0;s dalla chiusura del programma; la conversione è stata scartata e %2 è rimasto com’era.</translation>
    </message>
    <message>
        <source>The disk did not finish writing %1 for %2 s after the program was quit; it may be incomplete.</source>
        <translation>Il disco non ha finito di scrivere %1 entro %2&#xa0;s dalla chiusura del programma; il file potrebbe essere incompleto.</translation>
    </message>
</context>
<context>
    <name>MainMenuBar</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Esci</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Modifica</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>&amp;Annulla</translation>
    </message>
    <message>
        <source>Cu&amp;t</source>
        <translation>&amp;Taglia</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Copia</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>&amp;Incolla</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Elimina</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>Seleziona t&amp;utto</translation>
    </message>
</context>
<context>
    <name>Notifier</name>
    <message>
        <source>Show</source>
        <translation>Mostra</translation>
    </message>
    <message>
        <source>Show in Folder</source>
        <translation>Mostra nella cartella</translation>
    </message>
</context>
<context>
    <name>OutputPlacement</name>
    <message>
        <source>Cannot write in the folder %1: %2.</source>
        <translation>Impossibile scrivere nella cartella %1: %2.</translation>
    </message>
    <message>
        <source>Cannot write %1: the disk could not store the result (%2).</source>
        <translation>Impossibile scrivere %1: il disco non è riuscito a memorizzare il risultato (%2).</translation>
    </message>
    <message>
        <source>Cannot write %1: it is no longer a regular file.</source>
        <translation>Impossibile scrivere %1: non è più un file regolare.</translation>
    </message>
    <message>
        <source>The file %1 may now be incomplete.</source>
        <translation>Il file %1 ora potrebbe essere incompleto.</translation>
    </message>
    <message>
        <source>Cannot write %1: %2.</source>
        <translation>Impossibile scrivere %1: %2.</translation>
    </message>
    <message>
        <source>The disk is full: there is no room for %1.</source>
        <translation>Il disco è pieno: non c’è spazio per %1.</translation>
    </message>
    <message>
        <source>Cannot write %1: its folder %2 was removed during the conversion.</source>
        <translation>Impossibile scrivere %1: la sua cartella %2 è stata rimossa durante la conversione.</translation>
    </message>
    <message>
        <source>Cannot write in the working folder: %1.</source>
        <translation>Impossibile scrivere nella cartella di lavoro: %1.</translation>
    </message>
    <message>
        <source>The temporary folder %1 is full: there is no room to convert %2.</source>
        <translation>La cartella temporanea %1 è piena: non c’è spazio per convertire %2.</translation>
    </message>
    <message>
        <source>Cannot write %1: a symbolic link to %2 appeared at %3 during the conversion. It was not followed, and nothing was changed.</source>
        <translation>Impossibile scrivere %1: durante la conversione è comparso in %3 un collegamento simbolico a %2. Non è stato seguito e non è stato modificato nulla.</translation>
    </message>
</context>
<context>
    <name>SectionConversion</name>
    <message>
        <source>WebP to PNG conversion failed</source>
        <translation>Conversione da WebP a PNG non riuscita</translation>
    </message>
    <message>
        <source>PNG to WebP conversion failed</source>
        <translation>Conversione da PNG a WebP non riuscita</translation>
    </message>
    <message>
        <source>Could not convert the WebP file to PNG.</source>
        <translation>Impossibile convertire il file WebP in PNG.</translation>
    </message>
    <message>
        <source>Could not convert the PNG file to WebP.</source>
        <translation>Impossibile convertire il file PNG in WebP.</translation>
    </message>
    <message>
        <source>Input: %1</source>
        <translation>Origine: %1</translation>
    </message>
    <message>
        <source>Output: %1</source>
        <translation>Destinazione: %1</translation>
    </message>
    <message>
        <source>Converting %1 to WebP</source>
        <translation>Conversione di %1 in WebP</translation>
    </message>
    <message>
        <source>%1 is ready</source>
        <translation>%1 è pronto</translation>
    </message>
    <message>
        <source>%1 (from %2, %3)</source>
        <translation>%1 (da %2, %3)</translation>
    </message>
    <message>
        <source>%1 could not be converted to PNG</source>
        <translation>Impossibile convertire %1 in PNG</translation>
    </message>
    <message>
        <source>%1 could not be converted to WebP</source>
        <translation>Impossibile convertire %1 in WebP</translation>
    </message>
</context>
<context>
    <name>Window1</name>
    <message>
        <source>Morvane converter</source>
        <translation>Convertitore Morvane</translation>
    </message>
    <message>
        <source>.webp</source>
        <translation>.webp</translation>
    </message>
    <message>
        <source>WebP file to read</source>
        <translation>File WebP da leggere</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>Sfoglia</translation>
    </message>
    <message>
        <source>Convert</source>
        <translation>Converti</translation>
    </message>
    <message>
        <source>.png</source>
        <translation>.png</translation>
    </message>
    <message>
        <source>PNG file to write</source>
        <translation>File PNG da scrivere</translation>
    </message>
    <message>
        <source>PNG file to read</source>
        <translation>File PNG da leggere</translation>
    </message>
    <message>
        <source>WebP file to write</source>
        <translation>File WebP da scrivere</translation>
    </message>
    <message>
        <source>quality 0-100</source>
        <translation>qualità 0-100</translation>
    </message>
    <message>
        <source>WebP quality, 0 to 100</source>
        <translation>Qualità WebP, da 0 a 100</translation>
    </message>
    <message>
        <source>.webp to .png</source>
        <translation>da .webp a .png</translation>
    </message>
    <message>
        <source>.png to .webp</source>
        <translation>da .png a .webp</translation>
    </message>
    <message>
        <source>Browse for the WebP file to read</source>
        <translation>Sfoglia per scegliere il file WebP da leggere</translation>
    </message>
    <message>
        <source>Convert the WebP file to PNG</source>
        <translation>Converti il file WebP in PNG</translation>
    </message>
    <message>
        <source>Browse for the PNG file to write</source>
        <translation>Sfoglia per scegliere il file PNG da scrivere</translation>
    </message>
    <message>
        <source>Browse for the PNG file to read</source>
        <translation>Sfoglia per scegliere il file PNG da leggere</translation>
    </message>
    <message>
        <source>Browse for the WebP file to write</source>
        <translation>Sfoglia per scegliere il file WebP da scrivere</translation>
    </message>
    <message>
        <source>Convert the PNG file to WebP</source>
        <translation>Converti il file PNG in WebP</translation>
    </message>
    <message>
        <source>Badge: a picture turned into WebP</source>
        <translation>Emblema: un’immagine convertita in WebP</translation>
    </message>
    <message>
        <source>Image file *.png</source>
        <translation>File immagine *.png</translation>
    </message>
    <message>
        <source>Untitled.png</source>
        <translation>Senza titolo.png</translation>
    </message>
    <message>
        <source>Image file *.webp</source>
        <translation>File immagine *.webp</translation>
    </message>
    <message>
        <source>Untitled.webp</source>
        <translation>Senza titolo.webp</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Ferma</translation>
    </message>
    <message>
        <source>Stop converting the WebP file to PNG</source>
        <translation>Ferma la conversione del file WebP in PNG</translation>
    </message>
    <message>
        <source>Stop converting the PNG file to WebP</source>
        <translation>Ferma la conversione del file PNG in WebP</translation>
    </message>
</context>
</TS>
