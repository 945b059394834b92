<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl_PL">
<context>
    <name>App</name>
    <message>
        <source>Morvane converter</source>
        <translation>Konwerter Morvane</translation>
    </message>
</context>
<context>
    <name>ConversionJob</name>
    <message>
        <source>The program %1 was not found. It comes with the Debian package &quot;webp&quot;: install it with &quot;sudo apt install webp&quot;.</source>
        <translation>Nie znaleziono programu %1. Jest on częścią pakietu Debiana „webp”: zainstaluj go poleceniem „sudo apt install webp”.</translation>
    </message>
    <message>
        <source>The program %1 could not be started: %2.</source>
        <translation>Nie można uruchomić programu %1: %2.</translation>
    </message>
    <message>
        <source>%1 made no progress for %2 s; is the input a pipe or a device?</source>
        <translation>%1 nie zrobił postępu przez %2&#xa0;s; czy wejście to potok lub urządzenie?</translation>
    </message>
    <message>
        <source>%1 stopped before it had finished.</source>
        <translation>%1 zatrzymał się przed ukończeniem pracy.</translation>
    </message>
    <message>
        <source>%1 ended with status %2.</source>
        <translation>%1 zakończył działanie z kodem %2.</translation>
    </message>
    <message>
        <source>%1 reported success without an output file.</source>
        <translation>%1 zgłosił powodzenie, ale nie ma pliku wyjściowego.</translation>
    </message>
    <message>
        <source>%1 reported success but the file it wrote is incomplete.</source>
        <translation>%1 zgłosił powodzenie, ale zapisany plik jest niekompletny.</translation>
    </message>
    <message>
        <source>%1 made no progress for %2 s; is the output a pipe nobody reads?</source>
        <translation>%1 nie zrobił postępu przez %2&#xa0;s; czy wyjście to potok, z którego nikt nie czyta?</translation>
    </message>
    <message>
        <source>it is not executable</source>
        <translation>plik nie jest wykonywalny</translation>
    </message>
    <message>
        <source>%1 made no progress for %2 s after the program was quit, and was stopped.</source>
        <translation>%1 nie zrobił postępu przez %2&#xa0;s po zamknięciu programu i został zatrzymany.</translation>
    </message>
    <message>
        <source>Cannot read %1: %2.</source>
        <translation>Nie można odczytać %1: %2.</translation>
    </message>
    <message>
        <source>The colour profile of %1 is too large for a PNG file: the PNG would lose it.</source>
        <translation>Profil kolorów pliku %1 jest za duży dla pliku PNG: plik PNG by go utracił.</translation>
    </message>
    <message>
        <source>The disk did not finish writing the result for %1 s after the program was quit; the conversion was discarded, and %2 was kept as it was.</source>
        <translation>Dysk nie zakończył zapisu wyniku w ciągu %1&#xa0;s od zamknięcia programu; konwersję odrzucono, a %2 pozostał bez zmian.</translation>
    </message>
    <message>
        <source>The disk did not finish writing %1 for %2 s after the program was quit; it may be incomplete.</source>
        <translation>Dysk nie zakończył zapisu %1 w ciągu %2&#xa0;s od zamknięcia programu; plik może być niekompletny.</translation>
    </message>
</context>
<context>
    <name>MainMenuBar</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Plik</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Zakończ</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Edycja</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>&amp;Cofnij</translation>
    </message>
    <message>
        <source>Cu&amp;t</source>
        <translation>&amp;Wytnij</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Kopiuj</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>Wkle&amp;j</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Usuń</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>&amp;Zaznacz wszystko</translation>
    </message>
</context>
<context>
    <name>Notifier</name>
    <message>
        <source>Show</source>
        <translation>Pokaż</translation>
    </message>
    <message>
        <source>Show in Folder</source>
        <translation>Pokaż w folderze</translation>
    </message>
</context>
<context>
    <name>OutputPlacement</name>
    <message>
        <source>Cannot write in the folder %1: %2.</source>
        <translation>Nie można zapisywać w katalogu %1: %2.</translation>
    </message>
    <message>
        <source>Cannot write %1: the disk could not store the result (%2).</source>
        <translation>Nie można zapisać %1: dysk nie mógł zapisać wyniku (%2).</translation>
    </message>
    <message>
        <source>Cannot write %1: it is no longer a regular file.</source>
        <translation>Nie można zapisać %1: to już nie jest zwykły plik.</translation>
    </message>
    <message>
        <source>The file %1 may now be incomplete.</source>
        <translation>Plik %1 może być teraz niekompletny.</translation>
    </message>
    <message>
        <source>Cannot write %1: %2.</source>
        <translation>Nie można zapisać %1: %2.</translation>
    </message>
    <message>
        <source>The disk is full: there is no room for %1.</source>
        <translation>Dysk jest pełny: brak miejsca na %1.</translation>
    </message>
    <message>
        <source>Cannot write %1: its folder %2 was removed during the conversion.</source>
        <translation>Nie można zapisać %1: katalog %2 został usunięty w trakcie konwersji.</translation>
    </message>
    <message>
        <source>Cannot write in the working folder: %1.</source>
        <translation>Nie można zapisywać w katalogu roboczym: %1.</translation>
    </message>
    <message>
        <source>The temporary folder %1 is full: there is no room to convert %2.</source>
        <translation>Katalog tymczasowy %1 jest pełny: brak miejsca na konwersję %2.</translation>
    </message>
    <message>
        <source>Cannot write %1: a symbolic link to %2 appeared at %3 during the conversion. It was not followed, and nothing was changed.</source>
        <translation>Nie można zapisać %1: podczas konwersji w %3 pojawiło się dowiązanie symboliczne do %2. Nie podążono za nim i niczego nie zmieniono.</translation>
    </message>
</context>
<context>
    <name>SectionConversion</name>
    <message>
        <source>WebP to PNG conversion failed</source>
        <translation>Konwersja z WebP na PNG nie powiodła się</translation>
    </message>
    <message>
        <source>PNG to WebP conversion failed</source>
        <translation>Konwersja z PNG na WebP nie powiodła się</translation>
    </message>
    <message>
        <source>Could not convert the WebP file to PNG.</source>
        <translation>Nie można przekonwertować pliku WebP na PNG.</translation>
    </message>
    <message>
        <source>Could not convert the PNG file to WebP.</source>
        <translation>Nie można przekonwertować pliku PNG na WebP.</translation>
    </message>
    <message>
        <source>Input: %1</source>
        <translation>Wejście: %1</translation>
    </message>
    <message>
        <source>Output: %1</source>
        <translation>Wyjście: %1</translation>
    </message>
    <message>
        <source>Converting %1 to WebP</source>
        <translation>Konwertowanie %1 na WebP</translation>
    </message>
    <message>
        <source>%1 is ready</source>
        <translation>%1 jest gotowy</translation>
    </message>
    <message>
        <source>%1 (from %2, %3)</source>
        <translation>%1 (z %2, %3)</translation>
    </message>
    <message>
        <source>%1 could not be converted to PNG</source>
        <translation>Nie można przekonwertować %1 na PNG</translation>
    </message>
    <message>
        <source>%1 could not be converted to WebP</source>
        <translation>Nie można przekonwertować %1 na WebP</translation>
    </message>
</context>
<context>
    <name>Window1</name>
    <message>
        <source>Morvane converter</source>
        <translation>Konwerter Morvane</translation>
    </message>
    <message>
        <source>.webp</source>
        <translation>.webp</translation>
    </message>
    <message>
        <source>WebP file to read</source>
        <translation>Plik WebP do odczytu</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>Przeglądaj</translation>
    </message>
    <message>
        <source>Convert</source>
        <translation>Konwertuj</translation>
    </message>
    <message>
        <source>.png</source>
        <translation>.png</translation>
    </message>
    <message>
        <source>PNG file to write</source>
        <translation>Plik PNG do zapisu</translation>
    </message>
    <message>
        <source>PNG file to read</source>
        <translation>Plik PNG do odczytu</translation>
    </message>
    <message>
        <source>WebP file to write</source>
        <translation>Plik WebP do zapisu</translation>
    </message>
    <message>
        <source>quality 0-100</source>
        <translation>jakość 0-100</translation>
    </message>
    <message>
        <source>WebP quality, 0 to 100</source>
        <translation>Jakość WebP, od 0 do 100</translation>
    </message>
    <message>
        <source>.webp to .png</source>
        <translation>.webp na .png</translation>
    </message>
    <message>
        <source>.png to .webp</source>
        <translation>.png na .webp</translation>
    </message>
    <message>
        <source>Browse for the WebP file to read</source>
        <translation>Przeglądaj, aby wybrać plik WebP do odczytu</translation>
    </message>
    <message>
        <source>Convert the WebP file to PNG</source>
        <translation>Konwertuj plik WebP na PNG</translation>
    </message>
    <message>
        <source>Browse for the PNG file to write</source>
        <translation>Przeglądaj, aby wybrać plik PNG do zapisu</translation>
    </message>
    <message>
        <source>Browse for the PNG file to read</source>
        <translation>Przeglądaj, aby wybrać plik PNG do odczytu</translation>
    </message>
    <message>
        <source>Browse for the WebP file to write</source>
        <translation>Przeglądaj, aby wybrać plik WebP do zapisu</translation>
    </message>
    <message>
        <source>Convert the PNG file to WebP</source>
        <translation>Konwertuj plik PNG na WebP</translation>
    </message>
    <message>
        <source>Badge: a picture turned into WebP</source>
        <translation>Odznaka: obraz przekształcony w WebP</translation>
    </message>
    <message>
        <source>Image file *.png</source>
        <translation>Plik obrazu *.png</translation>
    </message>
    <message>
        <source>Untitled.png</source>
        <translation>Bez nazwy.png</translation>
    </message>
    <message>
        <source>Image file *.webp</source>
        <translation>Plik obrazu *.webp</translation>
    </message>
    <message>
        <source>Untitled.webp</source>
        <translation>Bez nazwy.webp</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Zatrzymaj</translation>
    </message>
    <message>
        <source>Stop converting the WebP file to PNG</source>
        <translation>Zatrzymaj konwersję pliku WebP na PNG</translation>
    </message>
    <message>
        <source>Stop converting the PNG file to WebP</source>
        <translation>Zatrzymaj konwersję pliku PNG na WebP</translation>
    </message>
</context>
</TS>
