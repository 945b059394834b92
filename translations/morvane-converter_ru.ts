<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>App</name>
    <message>
        <source>Morvane converter</source>
        <translation>Конвертер Morvane</translation>
    </message>
</context>
<context>
    <name>ConversionJob</name>
    <message>
        <source>The program %1 was not found. It comes with the Debian package &quot;webp&quot;: install it with &quot;sudo apt install webp&quot;.</source>
        <translation>Программа %1 не найдена. Она входит в пакет Debian «webp»: установите его командой «sudo apt install webp».</translation>
    </message>
    <message>
        <source>The program %1 could not be started: %2.</source>
        <translation>Не удалось запустить программу %1: %2.</translation>
    </message>
    <message>
        <source>%1 made no progress for %2 s; is the input a pipe or a device?</source>
        <translation>Нет продвижения в работе %1 уже %2&#xa0;с; возможно, на входе канал или устройство?</translation>
    </message>
    <message>
        <source>%1 stopped before it had finished.</source>
        <translation>Работа %1 прервалась до завершения.</translation>
    </message>
    <message>
        <source>%1 ended with status %2.</source>
        <translation>Работа %1 завершилась с кодом %2.</translation>
    </message>
    <message>
        <source>%1 reported success without an output file.</source>
        <translation>%1 сообщает об успехе, но выходного файла нет.</translation>
    </message>
    <message>
        <source>%1 reported success but the file it wrote is incomplete.</source>
        <translation>%1 сообщает об успехе, но записанный файл неполон.</translation>
    </message>
    <message>
        <source>%1 made no progress for %2 s; is the output a pipe nobody reads?</source>
        <translation>Нет продвижения в работе %1 уже %2&#xa0;с; возможно, на выходе канал, который никто не читает?</translation>
    </message>
    <message>
        <source>it is not executable</source>
        <translation>файл не является исполняемым</translation>
    </message>
    <message>
        <source>%1 made no progress for %2 s after the program was quit, and was stopped.</source>
        <translation>Нет продвижения в работе %1 уже %2&#xa0;с после выхода из программы; процесс остановлен.</translation>
    </message>
    <message>
        <source>Cannot read %1: %2.</source>
        <translation>Не удаётся прочитать %1: %2.</translation>
    </message>
    <message>
        <source>The colour profile of %1 is too large for a PNG file: the PNG would lose it.</source>
        <translation>Цветовой профиль %1 слишком велик для файла PNG: в PNG он был бы потерян.</translation>
    </message>
    <message>
        <source>The disk did not finish writing the result for %1 s after the program was quit; the conversion was discarded, and %2 was kept as it was.</source>
        <translation>Диск не закончил запись результата за %1&#xa0;с после выхода из программы; преобразование отменено, а %2 оставлен без изменений.</translation>
    </message>
    <message>
        <source>The disk did not finish writing %1 for %2 s after the program was quit; it may be incomplete.</source>
        <translation>Диск не закончил запись %1 за %2&#xa0;с после выхода из программы; файл может быть неполным.</translation>
    </message>
</context>
<context>
    <name>MainMenuBar</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Файл</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>В&amp;ыход</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Правка</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>&amp;Отменить</translation>
    </message>
    <message>
        <source>Cu&amp;t</source>
        <translation>Выр&amp;езать</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Копировать</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>Вст&amp;авить</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Удалить</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>Вы&amp;делить всё</translation>
    </message>
</context>
<context>
    <name>Notifier</name>
    <message>
        <source>Show</source>
        <translation>Показать</translation>
    </message>
    <message>
        <source>Show in Folder</source>
        <translation>Показать в папке</translation>
    </message>
</context>
<context>
    <name>OutputPlacement</name>
    <message>
        <source>Cannot write in the folder %1: %2.</source>
        <translation>Не удаётся записать в папку %1: %2.</translation>
    </message>
    <message>
        <source>Cannot write %1: the disk could not store the result (%2).</source>
        <translation>Не удаётся записать %1: диску не удалось сохранить результат (%2).</translation>
    </message>
    <message>
        <source>Cannot write %1: it is no longer a regular file.</source>
        <translation>Не удаётся записать %1: это больше не обычный файл.</translation>
    </message>
    <message>
        <source>The file %1 may now be incomplete.</source>
        <translation>Файл %1 теперь может быть неполным.</translation>
    </message>
    <message>
        <source>Cannot write %1: %2.</source>
        <translation>Не удаётся записать %1: %2.</translation>
    </message>
    <message>
        <source>The disk is full: there is no room for %1.</source>
        <translation>Диск заполнен: нет места для %1.</translation>
    </message>
    <message>
        <source>Cannot write %1: its folder %2 was removed during the conversion.</source>
        <translation>Не удаётся записать %1: папка %2 была удалена во время преобразования.</translation>
    </message>
    <message>
        <source>Cannot write in the working folder: %1.</source>
        <translation>Не удаётся записать в рабочую папку: %1.</translation>
    </message>
    <message>
        <source>The temporary folder %1 is full: there is no room to convert %2.</source>
        <translation>Временная папка %1 заполнена: нет места для преобразования %2.</translation>
    </message>
    <message>
        <source>Cannot write %1: a symbolic link to %2 appeared at %3 during the conversion. It was not followed, and nothing was changed.</source>
        <translation>Не удаётся записать %1: во время преобразования в %3 появилась символическая ссылка на %2. Она не была использована, и ничего не изменено.</translation>
    </message>
</context>
<context>
    <name>SectionConversion</name>
    <message>
        <source>WebP to PNG conversion failed</source>
        <translation>Ошибка преобразования WebP в PNG</translation>
    </message>
    <message>
        <source>PNG to WebP conversion failed</source>
        <translation>Ошибка преобразования PNG в WebP</translation>
    </message>
    <message>
        <source>Could not convert the WebP file to PNG.</source>
        <translation>Не удалось преобразовать файл WebP в PNG.</translation>
    </message>
    <message>
        <source>Could not convert the PNG file to WebP.</source>
        <translation>Не удалось преобразовать файл PNG в WebP.</translation>
    </message>
    <message>
        <source>Input: %1</source>
        <translation>Исходный файл: %1</translation>
    </message>
    <message>
        <source>Output: %1</source>
        <translation>Итоговый файл: %1</translation>
    </message>
    <message>
        <source>Converting %1 to WebP</source>
        <translation>Преобразование %1 в WebP</translation>
    </message>
    <message>
        <source>%1 is ready</source>
        <translation>%1 готов</translation>
    </message>
    <message>
        <source>%1 (from %2, %3)</source>
        <translation>%1 (из %2, %3)</translation>
    </message>
    <message>
        <source>%1 could not be converted to PNG</source>
        <translation>Не удалось преобразовать %1 в PNG</translation>
    </message>
    <message>
        <source>%1 could not be converted to WebP</source>
        <translation>Не удалось преобразовать %1 в WebP</translation>
    </message>
</context>
<context>
    <name>Window1</name>
    <message>
        <source>Morvane converter</source>
        <translation>Конвертер Morvane</translation>
    </message>
    <message>
        <source>.webp</source>
        <translation>.webp</translation>
    </message>
    <message>
        <source>WebP file to read</source>
        <translation>Исходный файл WebP</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>Обзор</translation>
    </message>
    <message>
        <source>Convert</source>
        <translation>Преобразовать</translation>
    </message>
    <message>
        <source>.png</source>
        <translation>.png</translation>
    </message>
    <message>
        <source>PNG file to write</source>
        <translation>Итоговый файл PNG</translation>
    </message>
    <message>
        <source>PNG file to read</source>
        <translation>Исходный файл PNG</translation>
    </message>
    <message>
        <source>WebP file to write</source>
        <translation>Итоговый файл WebP</translation>
    </message>
    <message>
        <source>quality 0-100</source>
        <translation>качество 0-100</translation>
    </message>
    <message>
        <source>WebP quality, 0 to 100</source>
        <translation>Качество WebP, от 0 до 100</translation>
    </message>
    <message>
        <source>.webp to .png</source>
        <translation>.webp в .png</translation>
    </message>
    <message>
        <source>.png to .webp</source>
        <translation>.png в .webp</translation>
    </message>
    <message>
        <source>Browse for the WebP file to read</source>
        <translation>Обзор: выбрать исходный файл WebP</translation>
    </message>
    <message>
        <source>Convert the WebP file to PNG</source>
        <translation>Преобразовать файл WebP в PNG</translation>
    </message>
    <message>
        <source>Browse for the PNG file to write</source>
        <translation>Обзор: выбрать итоговый файл PNG</translation>
    </message>
    <message>
        <source>Browse for the PNG file to read</source>
        <translation>Обзор: выбрать исходный файл PNG</translation>
    </message>
    <message>
        <source>Browse for the WebP file to write</source>
        <translation>Обзор: выбрать итоговый файл WebP</translation>
    </message>
    <message>
        <source>Convert the PNG file to WebP</source>
        <translation>Преобразовать файл PNG в WebP</translation>
    </message>
    <message>
        <source>Badge: a picture turned into WebP</source>
        <translation>Значок: изображение, преобразованное в WebP</translation>
    </message>
    <message>
        <source>Image file *.png</source>
        <translation>Файл изображения *.png</translation>
    </message>
    <message>
        <source>Untitled.png</source>
        <translation>Без имени.png</translation>
    </message>
    <message>
        <source>Image file *.webp</source>
        <translation>Файл изображения *.webp</translation>
    </message>
    <message>
        <source>Untitled.webp</source>
        <translation>Без имени.webp</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Остановить</translation>
    </message>
    <message>
        <source>Stop converting the WebP file to PNG</source>
        <translation>Остановить преобразование файла WebP в PNG</translation>
    </message>
    <message>
        <source>Stop converting the PNG file to WebP</source>
        <translation>Остановить преобразование файла PNG в WebP</translation>
    </message>
</context>
</TS>
