<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>App</name>
    <message>
        <source>Morvane converter</source>
        <translation>Morvane コンバーター</translation>
    </message>
</context>
<context>
    <name>ConversionJob</name>
    <message>
        <source>The program %1 was not found. It comes with the Debian package &quot;webp&quot;: install it with &quot;sudo apt install webp&quot;.</source>
        <translation>プログラム %1 が見つかりません。Debian パッケージ「webp」に含まれています。「sudo apt install webp」でインストールしてください。</translation>
    </message>
    <message>
        <source>The program %1 could not be started: %2.</source>
        <translation>プログラム %1 を起動できませんでした: %2。</translation>
    </message>
    <message>
        <source>%1 made no progress for %2 s; is the input a pipe or a device?</source>
        <translation>%1 の処理が %2 秒間進みませんでした。入力がパイプまたはデバイスになっていませんか？</translation>
    </message>
    <message>
        <source>%1 stopped before it had finished.</source>
        <translation>%1 は完了する前に停止しました。</translation>
    </message>
    <message>
        <source>%1 ended with status %2.</source>
        <translation>%1 はステータス %2 で終了しました。</translation>
    </message>
    <message>
        <source>%1 reported success without an output file.</source>
        <translation>%1 は成功を報告しましたが、出力ファイルがありません。</translation>
    </message>
    <message>
        <source>%1 reported success but the file it wrote is incomplete.</source>
        <translation>%1 は成功を報告しましたが、書き出したファイルが不完全です。</translation>
    </message>
    <message>
        <source>%1 made no progress for %2 s; is the output a pipe nobody reads?</source>
        <translation>%1 の処理が %2 秒間進みませんでした。出力先が誰も読み取らないパイプになっていませんか？</translation>
    </message>
    <message>
        <source>it is not executable</source>
        <translation>実行可能ファイルではありません</translation>
    </message>
    <message>
        <source>%1 made no progress for %2 s after the program was quit, and was stopped.</source>
        <translation>プログラムの終了後、%1 の処理が %2 秒間進まなかったため、停止しました。</translation>
    </message>
    <message>
        <source>Cannot read %1: %2.</source>
        <translation>%1 を読み込めません: %2。</translation>
    </message>
    <message>
        <source>The colour profile of %1 is too large for a PNG file: the PNG would lose it.</source>
        <translation>%1 のカラープロファイルは PNG ファイルには大きすぎます。PNG ではプロファイルが失われます。</translation>
    </message>
    <message>
        <source>The disk did not finish writing the result for %1 s after the program was quit; the conversion was discarded, and %2 was kept as it was.</source>
        <translation>プログラムの終了後 %1 秒たってもディスクが結果の書き込みを終えなかったため、変換を破棄し、%2 は元のままにしました。</translation>
    </message>
    <message>
        <source>The disk did not finish writing %1 for %2 s after the program was quit; it may be incomplete.</source>
        <translation>プログラムの終了後 %2 秒たってもディスクが %1 の書き込みを終えませんでした。ファイルは不完全になっている可能性があります。</translation>
    </message>
</context>
<context>
    <name>MainMenuBar</name>
    <message>
        <source>&amp;File</source>
        <translation>ファイル(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>終了(&amp;Q)</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>編集(&amp;E)</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>元に戻す(&amp;U)</translation>
    </message>
    <message>
        <source>Cu&amp;t</source>
        <translation>切り取り(&amp;T)</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>コピー(&amp;C)</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>貼り付け(&amp;P)</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>削除(&amp;D)</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>すべて選択(&amp;A)</translation>
    </message>
</context>
<context>
    <name>Notifier</name>
    <message>
        <source>Show</source>
        <translation>表示</translation>
    </message>
    <message>
        <source>Show in Folder</source>
        <translation>フォルダーに表示</translation>
    </message>
</context>
<context>
    <name>OutputPlacement</name>
    <message>
        <source>Cannot write in the folder %1: %2.</source>
        <translation>フォルダー %1 に書き込めません: %2。</translation>
    </message>
    <message>
        <source>Cannot write %1: the disk could not store the result (%2).</source>
        <translation>%1 に書き込めません: ディスクが結果を保存できませんでした (%2)。</translation>
    </message>
    <message>
        <source>Cannot write %1: it is no longer a regular file.</source>
        <translation>%1 に書き込めません: 通常のファイルではなくなりました。</translation>
    </message>
    <message>
        <source>The file %1 may now be incomplete.</source>
        <translation>ファイル %1 は不完全になっている可能性があります。</translation>
    </message>
    <message>
        <source>Cannot write %1: %2.</source>
        <translation>%1 に書き込めません: %2。</translation>
    </message>
    <message>
        <source>The disk is full: there is no room for %1.</source>
        <translation>ディスクがいっぱいです: %1 を書き込む空き容量がありません。</translation>
    </message>
    <message>
        <source>Cannot write %1: its folder %2 was removed during the conversion.</source>
        <translation>%1 に書き込めません: フォルダー %2 が変換中に削除されました。</translation>
    </message>
    <message>
        <source>Cannot write in the working folder: %1.</source>
        <translation>作業フォルダーに書き込めません: %1。</translation>
    </message>
    <message>
        <source>The temporary folder %1 is full: there is no room to convert %2.</source>
        <translation>一時フォルダー %1 がいっぱいです: %2 を変換する空き容量がありません。</translation>
    </message>
    <message>
        <source>Cannot write %1: a symbolic link to %2 appeared at %3 during the conversion. It was not followed, and nothing was changed.</source>
        <translation>%1 に書き込めません: 変換中に %3 に %2 へのシンボリックリンクが作られました。リンクはたどらず、何も変更していません。</translation>
    </message>
</context>
<context>
    <name>SectionConversion</name>
    <message>
        <source>WebP to PNG conversion failed</source>
        <translation>WebP から PNG への変換に失敗しました</translation>
    </message>
    <message>
        <source>PNG to WebP conversion failed</source>
        <translation>PNG から WebP への変換に失敗しました</translation>
    </message>
    <message>
        <source>Could not convert the WebP file to PNG.</source>
        <translation>WebP ファイルを PNG に変換できませんでした。</translation>
    </message>
    <message>
        <source>Could not convert the PNG file to WebP.</source>
        <translation>PNG ファイルを WebP に変換できませんでした。</translation>
    </message>
    <message>
        <source>Input: %1</source>
        <translation>入力: %1</translation>
    </message>
    <message>
        <source>Output: %1</source>
        <translation>出力: %1</translation>
    </message>
    <message>
        <source>Converting %1 to WebP</source>
        <translation>%1 を WebP に変換中</translation>
    </message>
    <message>
        <source>%1 is ready</source>
        <translation>%1 ができました</translation>
    </message>
    <message>
        <source>%1 (from %2, %3)</source>
        <translation>%1 (元: %2、%3)</translation>
    </message>
    <message>
        <source>%1 could not be converted to PNG</source>
        <translation>%1 を PNG に変換できませんでした</translation>
    </message>
    <message>
        <source>%1 could not be converted to WebP</source>
        <translation>%1 を WebP に変換できませんでした</translation>
    </message>
</context>
<context>
    <name>Window1</name>
    <message>
        <source>Morvane converter</source>
        <translation>Morvane コンバーター</translation>
    </message>
    <message>
        <source>.webp</source>
        <translation>.webp</translation>
    </message>
    <message>
        <source>WebP file to read</source>
        <translation>読み込む WebP ファイル</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>参照</translation>
    </message>
    <message>
        <source>Convert</source>
        <translation>変換</translation>
    </message>
    <message>
        <source>.png</source>
        <translation>.png</translation>
    </message>
    <message>
        <source>PNG file to write</source>
        <translation>書き出す PNG ファイル</translation>
    </message>
    <message>
        <source>PNG file to read</source>
        <translation>読み込む PNG ファイル</translation>
    </message>
    <message>
        <source>WebP file to write</source>
        <translation>書き出す WebP ファイル</translation>
    </message>
    <message>
        <source>quality 0-100</source>
        <translation>品質 0-100</translation>
    </message>
    <message>
        <source>WebP quality, 0 to 100</source>
        <translation>WebP の品質 (0～100)</translation>
    </message>
    <message>
        <source>.webp to .png</source>
        <translation>.webp から .png へ</translation>
    </message>
    <message>
        <source>.png to .webp</source>
        <translation>.png から .webp へ</translation>
    </message>
    <message>
        <source>Browse for the WebP file to read</source>
        <translation>参照して読み込む WebP ファイルを選択</translation>
    </message>
    <message>
        <source>Convert the WebP file to PNG</source>
        <translation>変換 (WebP ファイルを PNG に)</translation>
    </message>
    <message>
        <source>Browse for the PNG file to write</source>
        <translation>参照して書き出す PNG ファイルを選択</translation>
    </message>
    <message>
        <source>Browse for the PNG file to read</source>
        <translation>参照して読み込む PNG ファイルを選択</translation>
    </message>
    <message>
        <source>Browse for the WebP file to write</source>
        <translation>参照して書き出す WebP ファイルを選択</translation>
    </message>
    <message>
        <source>Convert the PNG file to WebP</source>
        <translation>変換 (PNG ファイルを WebP に)</translation>
    </message>
    <message>
        <source>Badge: a picture turned into WebP</source>
        <translation>バッジ: WebP に変換された画像</translation>
    </message>
    <message>
        <source>Image file *.png</source>
        <translation>画像ファイル *.png</translation>
    </message>
    <message>
        <source>Untitled.png</source>
        <translation>無題.png</translation>
    </message>
    <message>
        <source>Image file *.webp</source>
        <translation>画像ファイル *.webp</translation>
    </message>
    <message>
        <source>Untitled.webp</source>
        <translation>無題.webp</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Stop converting the WebP file to PNG</source>
        <translation>停止 (WebP ファイルの PNG への変換)</translation>
    </message>
    <message>
        <source>Stop converting the PNG file to WebP</source>
        <translation>停止 (PNG ファイルの WebP への変換)</translation>
    </message>
</context>
</TS>
