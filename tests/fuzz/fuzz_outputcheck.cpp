// Whether a file the tool wrote is whole, from its first and last bytes. The answer for
// the file on disk is the one its whole bytes give: a WebP is a RIFF container whose size
// field counts every byte after the first 8 (and a padding byte after an odd size), a PNG
// starts with its signature and ends with the IEND chunk.

#include "fuzzcheck.h"
#include "outputcheck.h"

#include <QDir>
#include <QtEndian>

using OutputCheck::Format;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    bool webp = bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP";
    if (webp) {
        const qint64 riffSize = qFromLittleEndian<quint32>(bytes.constData() + 4);
        webp = bytes.size() == riffSize + 8 || (riffSize % 2 && bytes.size() == riffSize + 9);
    }
    const bool png = bytes.size() >= 20 && bytes.startsWith("\x89PNG\r\n\x1a\n") &&
                     bytes.endsWith(QByteArray("\0\0\0\0IEND\xae\x42\x60\x82", 12));

    FUZZ_CHECK(OutputCheck::isCompleteWebp(bytes.left(12), bytes.size()) == webp);
    FUZZ_CHECK(OutputCheck::isCompletePng(bytes, bytes) == png);

    const QString path = QDir(FuzzCheck::folder()).filePath("out");
    FUZZ_CHECK(FuzzCheck::writeFile(path, bytes));
    FUZZ_CHECK(OutputCheck::isCompleteFile(path, Format::Webp) == webp);
    FUZZ_CHECK(OutputCheck::isCompleteFile(path, Format::Png) == png);
    return 0;
}
