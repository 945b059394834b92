<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>App</name>
    <message>
        <source>Morvane converter</source>
        <translation>Morvane 转换器</translation>
    </message>
</context>
<context>
    <name>ConversionJob</name>
    <message>
        <source>The program %1 was not found. It comes with the Debian package &quot;webp&quot;: install it with &quot;sudo apt install webp&quot;.</source>
        <translation>未找到程序 %1。它包含在 Debian 软件包“webp”中：请使用“sudo apt install webp”安装。</translation>
    </message>
    <message>
        <source>The program %1 could not be started: %2.</source>
        <translation>无法启动程序 %1：%2。</translation>
    </message>
    <message>
        <source>%1 made no progress for %2 s; is the input a pipe or a device?</source>
        <translation>%1 已有 %2 秒没有进展；输入是否为管道或设备？</translation>
    </message>
    <message>
        <source>%1 stopped before it had finished.</source>
        <translation>%1 在完成前停止了。</translation>
    </message>
    <message>
        <source>%1 ended with status %2.</source>
        <translation>%1 以状态 %2 退出。</translation>
    </message>
    <message>
        <source>%1 reported success without an output file.</source>
        <translation>%1 报告成功，但没有输出文件。</translation>
    </message>
    <message>
        <source>%1 reported success but the file it wrote is incomplete.</source>
        <translation>%1 报告成功，但其写入的文件不完整。</translation>
    </message>
    <message>
        <source>%1 made no progress for %2 s; is the output a pipe nobody reads?</source>
        <translation>%1 已有 %2 秒没有进展；输出是否为无人读取的管道？</translation>
    </message>
    <message>
        <source>it is not executable</source>
        <translation>该文件不可执行</translation>
    </message>
    <message>
        <source>%1 made no progress for %2 s after the program was quit, and was stopped.</source>
        <translation>程序退出后 %1 已有 %2 秒没有进展，已将其停止。</translation>
    </message>
    <message>
        <source>Cannot read %1: %2.</source>
        <translation>无法读取 %1：%2。</translation>
    </message>
    <message>
        <source>The colour profile of %1 is too large for a PNG file: the PNG would lose it.</source>
        <translation>%1 的颜色配置文件对 PNG 文件来说太大：PNG 会丢失它。</translation>
    </message>
    <message>
        <source>The disk did not finish writing the result for %1 s after the program was quit; the conversion was discarded, and %2 was kept as it was.</source>
        <translation>程序退出后 %1 秒内磁盘仍未写完结果；已放弃此次转换，%2 保持原样。</translation>
    </message>
    <message>
        <source>The disk did not finish writing %1 for %2 s after the program was quit; it may be incomplete.</source>
        <translation>程序退出后 %2 秒内磁盘仍未写完 %1；该文件可能不完整。</translation>
    </message>
</context>
<context>
    <name>MainMenuBar</name>
    <message>
        <source>&amp;File</source>
        <translation>文件(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>退出(&amp;Q)</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>编辑(&amp;E)</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>撤销(&amp;U)</translation>
    </message>
    <message>
        <source>Cu&amp;t</source>
        <translation>剪切(&amp;T)</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>复制(&amp;C)</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>粘贴(&amp;P)</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>删除(&amp;D)</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>全选(&amp;A)</translation>
    </message>
</context>
<context>
    <name>Notifier</name>
    <message>
        <source>Show</source>
        <translation>显示</translation>
    </message>
    <message>
        <source>Show in Folder</source>
        <translation>在文件夹中显示</translation>
    </message>
</context>
<context>
    <name>OutputPlacement</name>
    <message>
        <source>Cannot write in the folder %1: %2.</source>
        <translation>无法写入文件夹 %1：%2。</translation>
    </message>
    <message>
        <source>Cannot write %1: the disk could not store the result (%2).</source>
        <translation>无法写入 %1：磁盘未能保存结果（%2）。</translation>
    </message>
    <message>
        <source>Cannot write %1: it is no longer a regular file.</source>
        <translation>无法写入 %1：它已不再是普通文件。</translation>
    </message>
    <message>
        <source>The file %1 may now be incomplete.</source>
        <translation>文件 %1 现在可能不完整。</translation>
    </message>
    <message>
        <source>Cannot write %1: %2.</source>
        <translation>无法写入 %1：%2。</translation>
    </message>
    <message>
        <source>The disk is full: there is no room for %1.</source>
        <translation>磁盘已满：没有空间存放 %1。</translation>
    </message>
    <message>
        <source>Cannot write %1: its folder %2 was removed during the conversion.</source>
        <translation>无法写入 %1：其文件夹 %2 在转换过程中被删除。</translation>
    </message>
    <message>
        <source>Cannot write in the working folder: %1.</source>
        <translation>无法写入工作文件夹：%1。</translation>
    </message>
    <message>
        <source>The temporary folder %1 is full: there is no room to convert %2.</source>
        <translation>临时文件夹 %1 已满：没有空间转换 %2。</translation>
    </message>
    <message>
        <source>Cannot write %1: a symbolic link to %2 appeared at %3 during the conversion. It was not followed, and nothing was changed.</source>
        <translation>无法写入 %1：转换期间 %3 处出现了指向 %2 的符号链接。未跟随该链接，也未做任何更改。</translation>
    </message>
</context>
<context>
    <name>SectionConversion</name>
    <message>
        <source>WebP to PNG conversion failed</source>
        <translation>WebP 转 PNG 失败</translation>
    </message>
    <message>
        <source>PNG to WebP conversion failed</source>
        <translation>PNG 转 WebP 失败</translation>
    </message>
    <message>
        <source>Could not convert the WebP file to PNG.</source>
        <translation>无法将 WebP 文件转换为 PNG。</translation>
    </message>
    <message>
        <source>Could not convert the PNG file to WebP.</source>
        <translation>无法将 PNG 文件转换为 WebP。</translation>
    </message>
    <message>
        <source>Input: %1</source>
        <translation>输入：%1</translation>
    </message>
    <message>
        <source>Output: %1</source>
        <translation>输出：%1</translation>
    </message>
    <message>
        <source>Converting %1 to WebP</source>
        <translation>正在将 %1 转换为 WebP</translation>
    </message>
    <message>
        <source>%1 is ready</source>
        <translation>%1 已完成</translation>
    </message>
    <message>
        <source>%1 (from %2, %3)</source>
        <translation>%1（来自 %2，%3）</translation>
    </message>
    <message>
        <source>%1 could not be converted to PNG</source>
        <translation>无法将 %1 转换为 PNG</translation>
    </message>
    <message>
        <source>%1 could not be converted to WebP</source>
        <translation>无法将 %1 转换为 WebP</translation>
    </message>
</context>
<context>
    <name>Window1</name>
    <message>
        <source>Morvane converter</source>
        <translation>Morvane 转换器</translation>
    </message>
    <message>
        <source>.webp</source>
        <translation>.webp</translation>
    </message>
    <message>
        <source>WebP file to read</source>
        <translation>要读取的 WebP 文件</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>浏览</translation>
    </message>
    <message>
        <source>Convert</source>
        <translation>转换</translation>
    </message>
    <message>
        <source>.png</source>
        <translation>.png</translation>
    </message>
    <message>
        <source>PNG file to write</source>
        <translation>要写入的 PNG 文件</translation>
    </message>
    <message>
        <source>PNG file to read</source>
        <translation>要读取的 PNG 文件</translation>
    </message>
    <message>
        <source>WebP file to write</source>
        <translation>要写入的 WebP 文件</translation>
    </message>
    <message>
        <source>quality 0-100</source>
        <translation>质量 0-100</translation>
    </message>
    <message>
        <source>WebP quality, 0 to 100</source>
        <translation>WebP 质量，0 到 100</translation>
    </message>
    <message>
        <source>.webp to .png</source>
        <translation>.webp 转 .png</translation>
    </message>
    <message>
        <source>.png to .webp</source>
        <translation>.png 转 .webp</translation>
    </message>
    <message>
        <source>Browse for the WebP file to read</source>
        <translation>浏览要读取的 WebP 文件</translation>
    </message>
    <message>
        <source>Convert the WebP file to PNG</source>
        <translation>转换：将 WebP 文件转换为 PNG</translation>
    </message>
    <message>
        <source>Browse for the PNG file to write</source>
        <translation>浏览要写入的 PNG 文件</translation>
    </message>
    <message>
        <source>Browse for the PNG file to read</source>
        <translation>浏览要读取的 PNG 文件</translation>
    </message>
    <message>
        <source>Browse for the WebP file to write</source>
        <translation>浏览要写入的 WebP 文件</translation>
    </message>
    <message>
        <source>Convert the PNG file to WebP</source>
        <translation>转换：将 PNG 文件转换为 WebP</translation>
    </message>
    <message>
        <source>Badge: a picture turned into WebP</source>
        <translation>徽标：转换为 WebP 的图片</translation>
    </message>
    <message>
        <source>Image file *.png</source>
        <translation>图像文件 *.png</translation>
    </message>
    <message>
        <source>Untitled.png</source>
        <translation>未命名.png</translation>
    </message>
    <message>
        <source>Image file *.webp</source>
        <translation>图像文件 *.webp</translation>
    </message>
    <message>
        <source>Untitled.webp</source>
        <translation>未命名.webp</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Stop converting the WebP file to PNG</source>
        <translation>停止将 WebP 文件转换为 PNG</translation>
    </message>
    <message>
        <source>Stop converting the PNG file to WebP</source>
        <translation>停止将 PNG 文件转换为 WebP</translation>
    </message>
</context>
</TS>
