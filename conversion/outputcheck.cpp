// Reads a written file's first and last bytes to tell whether it is complete.

#include "outputcheck.h"

#include <QFile>
#include <QtEndian>

namespace OutputCheck {

namespace {
const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);
// Length 0, type IEND, and the CRC of "IEND".
const QByteArray pngEnd("\0\0\0\0IEND\xae\x42\x60\x82", 12);
constexpr int webpHeaderSize = 12;
} // namespace

bool isCompleteWebp(const QByteArray &head, qint64 fileSize)
{
    if (head.size() < webpHeaderSize || !head.startsWith("RIFF") || head.mid(8, 4) != "WEBP")
        return false;
    const quint32 riffSize = qFromLittleEndian<quint32>(head.constData() + 4);
    // RIFF pads an odd-sized payload with one byte, which the size field does not count.
    const qint64 expected = qint64(riffSize) + 8;
    return fileSize == expected || (riffSize % 2 == 1 && fileSize == expected + 1);
}

bool isCompletePng(const QByteArray &head, const QByteArray &tail)
{
    return head.startsWith(pngSignature) && tail.endsWith(pngEnd);
}

bool isCompleteFile(const QString &path, Format format)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    const QByteArray head = file.read(webpHeaderSize);
    if (format == Format::Webp)
        return isCompleteWebp(head, size);
    if (size < pngSignature.size() + pngEnd.size() || !file.seek(size - pngEnd.size()))
        return false;
    return isCompletePng(head, file.read(pngEnd.size()));
}

} // namespace OutputCheck
