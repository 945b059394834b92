<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="nl_NL">
<context>
    <name>App</name>
    <message>
        <source>Morvane converter</source>
        <translation>Morvane-converter</translation>
    </message>
</context>
<context>
    <name>ConversionJob</name>
    <message>
        <source>The program %1 was not found. It comes with the Debian package &quot;webp&quot;: install it with &quot;sudo apt install webp&quot;.</source>
        <translation>Het programma %1 is niet gevonden. Het zit in het Debian-pakket ‘webp’: installeer het met ‘sudo apt install webp’.</translation>
    </message>
    <message>
        <source>The program %1 could not be started: %2.</source>
        <translation>Het programma %1 kon niet worden gestart: %2.</translation>
    </message>
    <message>
        <source>%1 made no progress for %2 s; is the input a pipe or a device?</source>
        <translation>%1 heeft %2&#xa0;s lang geen voortgang gemaakt; is de invoer een pipe of een apparaat?</translation>
    </message>
    <message>
        <source>%1 stopped before it had finished.</source>
        <translation>%1 is gestopt voordat het klaar was.</translation>
    </message>
    <message>
        <source>%1 ended with status %2.</source>
        <translation>%1 is beëindigd met status %2.</translation>
    </message>
    <message>
        <source>%1 reported success without an output file.</source>
        <translation>%1 meldde succes zonder uitvoerbestand.</translation>
    </message>
    <message>
        <source>%1 reported success but the file it wrote is incomplete.</source>
        <translation>%1 meldde succes, maar het geschreven bestand is onvolledig.</translation>
    </message>
    <message>
        <source>%1 made no progress for %2 s; is the output a pipe nobody reads?</source>
        <translation>%1 heeft %2&#xa0;s lang geen voortgang gemaakt; is de uitvoer een pipe die niemand leest?</translation>
    </message>
    <message>
        <source>it is not executable</source>
        <translation>het bestand is niet uitvoerbaar</translation>
    </message>
    <message>
        <source>%1 made no progress for %2 s after the program was quit, and was stopped.</source>
        <translation>%1 heeft %2&#xa0;s lang geen voortgang gemaakt nadat het programma was afgesloten, en is gestopt.</translation>
    </message>
    <message>
        <source>Cannot read %1: %2.</source>
        <translation>Kan %1 niet lezen: %2.</translation>
    </message>
    <message>
        <source>The colour profile of %1 is too large for a PNG file: the PNG would lose it.</source>
        <translation>Het kleurprofiel van %1 is te groot voor een PNG-bestand: de PNG zou het verliezen.</translation>
    </message>
    <message>
        <source>The disk did not finish writing the result for %1 s after the program was quit; the conversion was discarded, and %2 was kept as it was.</source>
        <translation>De schijf was %1&#xa0;s na het afsluiten van het programma nog niet klaar met het wegschrijven van het resultaat; de conversie is verworpen en %2 is gebleven zoals het was.</translation>
    </message>
    <message>
        <source>The disk did not finish writing %1 for %2 s after the program was quit; it may be incomplete.</source>
        <translation>De schijf was %2&#xa0;s na het afsluiten van het programma nog niet klaar met het wegschrijven van %1; het bestand is mogelijk onvolledig.</translation>
    </message>
</context>
<context>
    <name>MainMenuBar</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Bestand</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Afsluiten</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>Be&amp;werken</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>&amp;Ongedaan maken</translation>
    </message>
    <message>
        <source>Cu&amp;t</source>
        <translation>K&amp;nippen</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Kopiëren</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>&amp;Plakken</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>Ver&amp;wijderen</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>&amp;Alles selecteren</translation>
    </message>
</context>
<context>
    <name>Notifier</name>
    <message>
        <source>Show</source>
        <translation>Tonen</translation>
    </message>
    <message>
        <source>Show in Folder</source>
        <translation>Tonen in map</translation>
    </message>
</context>
<context>
    <name>OutputPlacement</name>
    <message>
        <source>Cannot write in the folder %1: %2.</source>
        <translation>Kan niet schrijven in de map %1: %2.</translation>
    </message>
    <message>
        <source>Cannot write %1: the disk could not store the result (%2).</source>
        <translation>Kan %1 niet schrijven: de schijf kon het resultaat niet opslaan (%2).</translation>
    </message>
    <message>
        <source>Cannot write %1: it is no longer a regular file.</source>
        <translation>Kan %1 niet schrijven: het is geen gewoon bestand meer.</translation>
    </message>
    <message>
        <source>The file %1 may now be incomplete.</source>
        <translation>Het bestand %1 is nu mogelijk onvolledig.</translation>
    </message>
    <message>
        <source>Cannot write %1: %2.</source>
        <translation>Kan %1 niet schrijven: %2.</translation>
    </message>
    <message>
        <source>The disk is full: there is no room for %1.</source>
        <translation>De schijf is vol: er is geen ruimte voor %1.</translation>
    </message>
    <message>
        <source>Cannot write %1: its folder %2 was removed during the conversion.</source>
        <translation>Kan %1 niet schrijven: de map %2 is tijdens het converteren verwijderd.</translation>
    </message>
    <message>
        <source>Cannot write in the working folder: %1.</source>
        <translation>Kan niet schrijven in de werkmap: %1.</translation>
    </message>
    <message>
        <source>The temporary folder %1 is full: there is no room to convert %2.</source>
        <translation>De tijdelijke map %1 is vol: er is geen ruimte om %2 te converteren.</translation>
    </message>
    <message>
        <source>Cannot write %1: a symbolic link to %2 appeared at %3 during the conversion. It was not followed, and nothing was changed.</source>
        <translation>Kan %1 niet schrijven: tijdens de conversie verscheen op %3 een symbolische koppeling naar %2. Deze is niet gevolgd en er is niets gewijzigd.</translation>
    </message>
</context>
<context>
    <name>SectionConversion</name>
    <message>
        <source>WebP to PNG conversion failed</source>
        <translation>Conversie van WebP naar PNG mislukt</translation>
    </message>
    <message>
        <source>PNG to WebP conversion failed</source>
        <translation>Conversie van PNG naar WebP mislukt</translation>
    </message>
    <message>
        <source>Could not convert the WebP file to PNG.</source>
        <translation>Kan het WebP-bestand niet naar PNG converteren.</translation>
    </message>
    <message>
        <source>Could not convert the PNG file to WebP.</source>
        <translation>Kan het PNG-bestand niet naar WebP converteren.</translation>
    </message>
    <message>
        <source>Input: %1</source>
        <translation>Invoer: %1</translation>
    </message>
    <message>
        <source>Output: %1</source>
        <translation>Uitvoer: %1</translation>
    </message>
    <message>
        <source>Converting %1 to WebP</source>
        <translation>%1 wordt naar WebP geconverteerd</translation>
    </message>
    <message>
        <source>%1 is ready</source>
        <translation>%1 is klaar</translation>
    </message>
    <message>
        <source>%1 (from %2, %3)</source>
        <translation>%1 (van %2, %3)</translation>
    </message>
    <message>
        <source>%1 could not be converted to PNG</source>
        <translation>Kan %1 niet naar PNG converteren</translation>
    </message>
    <message>
        <source>%1 could not be converted to WebP</source>
        <translation>Kan %1 niet naar WebP converteren</translation>
    </message>
</context>
<context>
    <name>Window1</name>
    <message>
        <source>Morvane converter</source>
        <translation>Morvane-converter</translation>
    </message>
    <message>
        <source>.webp</source>
        <translation>.webp</translation>
    </message>
    <message>
        <source>WebP file to read</source>
        <translation>Te lezen WebP-bestand</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>Bladeren</translation>
    </message>
    <message>
        <source>Convert</source>
        <translation>Converteren</translation>
    </message>
    <message>
        <source>.png</source>
        <translation>.png</translation>
    </message>
    <message>
        <source>PNG file to write</source>
        <translation>Te schrijven PNG-bestand</translation>
    </message>
    <message>
        <source>PNG file to read</source>
        <translation>Te lezen PNG-bestand</translation>
    </message>
    <message>
        <source>WebP file to write</source>
        <translation>Te schrijven WebP-bestand</translation>
    </message>
    <message>
        <source>quality 0-100</source>
        <translation>kwaliteit 0-100</translation>
    </message>
    <message>
        <source>WebP quality, 0 to 100</source>
        <translation>WebP-kwaliteit, 0 tot 100</translation>
    </message>
    <message>
        <source>.webp to .png</source>
        <translation>.webp naar .png</translation>
    </message>
    <message>
        <source>.png to .webp</source>
        <translation>.png naar .webp</translation>
    </message>
    <message>
        <source>Browse for the WebP file to read</source>
        <translation>Bladeren naar het te lezen WebP-bestand</translation>
    </message>
    <message>
        <source>Convert the WebP file to PNG</source>
        <translation>Converteren van het WebP-bestand naar PNG</translation>
    </message>
    <message>
        <source>Browse for the PNG file to write</source>
        <translation>Bladeren naar het te schrijven PNG-bestand</translation>
    </message>
    <message>
        <source>Browse for the PNG file to read</source>
        <translation>Bladeren naar het te lezen PNG-bestand</translation>
    </message>
    <message>
        <source>Browse for the WebP file to write</source>
        <translation>Bladeren naar het te schrijven WebP-bestand</translation>
    </message>
    <message>
        <source>Convert the PNG file to WebP</source>
        <translation>Converteren van het PNG-bestand naar WebP</translation>
    </message>
    <message>
        <source>Badge: a picture turned into WebP</source>
        <translation>Embleem: een afbeelding omgezet naar WebP</translation>
    </message>
    <message>
        <source>Image file *.png</source>
        <translation>Afbeeldingsbestand *.png</translation>
    </message>
    <message>
        <source>Untitled.png</source>
        <translation>Naamloos.png</translation>
    </message>
    <message>
        <source>Image file *.webp</source>
        <translation>Afbeeldingsbestand *.webp</translation>
    </message>
    <message>
        <source>Untitled.webp</source>
        <translation>Naamloos.webp</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stoppen</translation>
    </message>
    <message>
        <source>Stop converting the WebP file to PNG</source>
        <translation>Stoppen met converteren van het WebP-bestand naar PNG</translation>
    </message>
    <message>
        <source>Stop converting the PNG file to WebP</source>
        <translation>Stoppen met converteren van het PNG-bestand naar WebP</translation>
    </message>
</context>
</TS>
