<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>App</name>
    <message>
        <source>Morvane converter</source>
        <translation>Morvane-Konverter</translation>
    </message>
</context>
<context>
    <name>ConversionJob</name>
    <message>
        <source>The program %1 was not found. It comes with the Debian package &quot;webp&quot;: install it with &quot;sudo apt install webp&quot;.</source>
        <translation>Das Programm %1 wurde nicht gefunden. Es gehört zum Debian-Paket „webp“: Installieren Sie es mit „sudo apt install webp“.</translation>
    </message>
    <message>
        <source>The program %1 could not be started: %2.</source>
        <translation>Das Programm %1 konnte nicht gestartet werden: %2.</translation>
    </message>
    <message>
        <source>%1 made no progress for %2 s; is the input a pipe or a device?</source>
        <translation>%1 hat %2&#xa0;s lang keinen Fortschritt gemacht; ist die Eingabe eine Pipe oder ein Gerät?</translation>
    </message>
    <message>
        <source>%1 stopped before it had finished.</source>
        <translation>%1 wurde beendet, bevor es fertig war.</translation>
    </message>
    <message>
        <source>%1 ended with status %2.</source>
        <translation>%1 wurde mit Status %2 beendet.</translation>
    </message>
    <message>
        <source>%1 reported success without an output file.</source>
        <translation>%1 meldete Erfolg, aber ohne Ausgabedatei.</translation>
    </message>
    <message>
        <source>%1 reported success but the file it wrote is incomplete.</source>
        <translation>%1 meldete Erfolg, aber die geschriebene Datei ist unvollständig.</translation>
    </message>
    <message>
        <source>%1 made no progress for %2 s; is the output a pipe nobody reads?</source>
        <translation>%1 hat %2&#xa0;s lang keinen Fortschritt gemacht; ist die Ausgabe eine Pipe, die niemand liest?</translation>
    </message>
    <message>
        <source>it is not executable</source>
        <translation>Die Datei ist nicht ausführbar</translation>
    </message>
    <message>
        <source>%1 made no progress for %2 s after the program was quit, and was stopped.</source>
        <translation>%1 hat %2&#xa0;s lang keinen Fortschritt gemacht, nachdem das Programm beendet wurde, und wurde gestoppt.</translation>
    </message>
    <message>
        <source>Cannot read %1: %2.</source>
        <translation>%1 kann nicht gelesen werden: %2.</translation>
    </message>
    <message>
        <source>The colour profile of %1 is too large for a PNG file: the PNG would lose it.</source>
        <translation>Das Farbprofil von %1 ist zu groß für eine PNG-Datei: Die PNG-Datei würde es verlieren.</translation>
    </message>
    <message>
        <source>The disk did not finish writing the result for %1 s after the program was quit; the conversion was discarded, and %2 was kept as it was.</source>
        <translation>Der Datenträger hat das Ergebnis %1&#xa0;s nach dem Beenden des Programms noch nicht fertig geschrieben; die Umwandlung wurde verworfen, und %2 blieb, wie es war.</translation>
    </message>
    <message>
        <source>The disk did not finish writing %1 for %2 s after the program was quit; it may be incomplete.</source>
        <translation>Der Datenträger hat %1 %2&#xa0;s nach dem Beenden des Programms noch nicht fertig geschrieben; die Datei ist möglicherweise unvollständig.</translation>
    </message>
</context>
<context>
    <name>MainMenuBar</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Bearbeiten</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>&amp;Rückgängig</translation>
    </message>
    <message>
        <source>Cu&amp;t</source>
        <translation>Aus&amp;schneiden</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Kopieren</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>E&amp;infügen</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Löschen</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>&amp;Alles auswählen</translation>
    </message>
</context>
<context>
    <name>Notifier</name>
    <message>
        <source>Show</source>
        <translation>Anzeigen</translation>
    </message>
    <message>
        <source>Show in Folder</source>
        <translation>Im Ordner anzeigen</translation>
    </message>
</context>
<context>
    <name>OutputPlacement</name>
    <message>
        <source>Cannot write in the folder %1: %2.</source>
        <translation>In den Ordner %1 kann nicht geschrieben werden: %2.</translation>
    </message>
    <message>
        <source>Cannot write %1: the disk could not store the result (%2).</source>
        <translation>%1 kann nicht geschrieben werden: Der Datenträger konnte das Ergebnis nicht speichern (%2).</translation>
    </message>
    <message>
        <source>Cannot write %1: it is no longer a regular file.</source>
        <translation>%1 kann nicht geschrieben werden: Es ist keine reguläre Datei mehr.</translation>
    </message>
    <message>
        <source>The file %1 may now be incomplete.</source>
        <translation>Die Datei %1 ist jetzt möglicherweise unvollständig.</translation>
    </message>
    <message>
        <source>Cannot write %1: %2.</source>
        <translation>%1 kann nicht geschrieben werden: %2.</translation>
    </message>
    <message>
        <source>The disk is full: there is no room for %1.</source>
        <translation>Der Datenträger ist voll: Für %1 ist kein Platz mehr.</translation>
    </message>
    <message>
        <source>Cannot write %1: its folder %2 was removed during the conversion.</source>
        <translation>%1 kann nicht geschrieben werden: Der Ordner %2 wurde während der Umwandlung entfernt.</translation>
    </message>
    <message>
        <source>Cannot write in the working folder: %1.</source>
        <translation>In den Arbeitsordner kann nicht geschrieben werden: %1.</translation>
    </message>
    <message>
        <source>The temporary folder %1 is full: there is no room to convert %2.</source>
        <translation>Der temporäre Ordner %1 ist voll: Es ist kein Platz, um %2 umzuwandeln.</translation>
    </message>
    <message>
        <source>Cannot write %1: a symbolic link to %2 appeared at %3 during the conversion. It was not followed, and nothing was changed.</source>
        <translation>%1 kann nicht geschrieben werden: Während der Umwandlung erschien unter %3 ein symbolischer Link auf %2. Er wurde nicht verfolgt, und nichts wurde verändert.</translation>
    </message>
</context>
<context>
    <name>SectionConversion</name>
    <message>
        <source>WebP to PNG conversion failed</source>
        <translation>Umwandlung von WebP in PNG fehlgeschlagen</translation>
    </message>
    <message>
        <source>PNG to WebP conversion failed</source>
        <translation>Umwandlung von PNG in WebP fehlgeschlagen</translation>
    </message>
    <message>
        <source>Could not convert the WebP file to PNG.</source>
        <translation>Die WebP-Datei konnte nicht in PNG umgewandelt werden.</translation>
    </message>
    <message>
        <source>Could not convert the PNG file to WebP.</source>
        <translation>Die PNG-Datei konnte nicht in WebP umgewandelt werden.</translation>
    </message>
    <message>
        <source>Input: %1</source>
        <translation>Eingabe: %1</translation>
    </message>
    <message>
        <source>Output: %1</source>
        <translation>Ausgabe: %1</translation>
    </message>
    <message>
        <source>Converting %1 to WebP</source>
        <translation>%1 wird in WebP konvertiert</translation>
    </message>
    <message>
        <source>%1 is ready</source>
        <translation>%1 ist fertig</translation>
    </message>
    <message>
        <source>%1 (from %2, %3)</source>
        <translation>%1 (aus %2, %3)</translation>
    </message>
    <message>
        <source>%1 could not be converted to PNG</source>
        <translation>%1 konnte nicht in PNG umgewandelt werden</translation>
    </message>
    <message>
        <source>%1 could not be converted to WebP</source>
        <translation>%1 konnte nicht in WebP umgewandelt werden</translation>
    </message>
</context>
<context>
    <name>Window1</name>
    <message>
        <source>Morvane converter</source>
        <translation>Morvane-Konverter</translation>
    </message>
    <message>
        <source>.webp</source>
        <translation>.webp</translation>
    </message>
    <message>
        <source>WebP file to read</source>
        <translation>Zu lesende WebP-Datei</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>Durchsuchen</translation>
    </message>
    <message>
        <source>Convert</source>
        <translation>Konvertieren</translation>
    </message>
    <message>
        <source>.png</source>
        <translation>.png</translation>
    </message>
    <message>
        <source>PNG file to write</source>
        <translation>Zu schreibende PNG-Datei</translation>
    </message>
    <message>
        <source>PNG file to read</source>
        <translation>Zu lesende PNG-Datei</translation>
    </message>
    <message>
        <source>WebP file to write</source>
        <translation>Zu schreibende WebP-Datei</translation>
    </message>
    <message>
        <source>quality 0-100</source>
        <translation>Qualität 0-100</translation>
    </message>
    <message>
        <source>WebP quality, 0 to 100</source>
        <translation>WebP-Qualität, 0 bis 100</translation>
    </message>
    <message>
        <source>.webp to .png</source>
        <translation>.webp nach .png</translation>
    </message>
    <message>
        <source>.png to .webp</source>
        <translation>.png nach .webp</translation>
    </message>
    <message>
        <source>Browse for the WebP file to read</source>
        <translation>Durchsuchen nach der zu lesenden WebP-Datei</translation>
    </message>
    <message>
        <source>Convert the WebP file to PNG</source>
        <translation>Konvertieren der WebP-Datei in PNG</translation>
    </message>
    <message>
        <source>Browse for the PNG file to write</source>
        <translation>Durchsuchen nach der zu schreibenden PNG-Datei</translation>
    </message>
    <message>
        <source>Browse for the PNG file to read</source>
        <translation>Durchsuchen nach der zu lesenden PNG-Datei</translation>
    </message>
    <message>
        <source>Browse for the WebP file to write</source>
        <translation>Durchsuchen nach der zu schreibenden WebP-Datei</translation>
    </message>
    <message>
        <source>Convert the PNG file to WebP</source>
        <translation>Konvertieren der PNG-Datei in WebP</translation>
    </message>
    <message>
        <source>Badge: a picture turned into WebP</source>
        <translation>Emblem: ein in WebP umgewandeltes Bild</translation>
    </message>
    <message>
        <source>Image file *.png</source>
        <translation>Bilddatei *.png</translation>
    </message>
    <message>
        <source>Untitled.png</source>
        <translation>Unbenannt.png</translation>
    </message>
    <message>
        <source>Image file *.webp</source>
        <translation>Bilddatei *.webp</translation>
    </message>
    <message>
        <source>Untitled.webp</source>
        <translation>Unbenannt.webp</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
    <message>
        <source>Stop converting the WebP file to PNG</source>
        <translation>Stopp: Konvertieren der WebP-Datei in PNG beenden</translation>
    </message>
    <message>
        <source>Stop converting the PNG file to WebP</source>
        <translation>Stopp: Konvertieren der PNG-Datei in WebP beenden</translation>
    </message>
</context>
</TS>
