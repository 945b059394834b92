// Reading the colour profile of a WebP file. The program's reading is set against this
// target's own walk through the RIFF chunks: a profile is found only in an ICCP chunk
// after a VP8X header that announces it and before the picture, and is an ICC profile;
// a file that says it has none has none; anything else is damaged. Bytes after the
// RIFF size are never read, and the file on disk reads as its bytes do.

#include "colorprofile.h"
#include "fuzzcheck.h"

#include <QDir>
#include <QtEndian>

using ColorProfile::Status;
using ColorProfile::WebpProfile;

namespace {

bool sameProfile(const WebpProfile &a, const WebpProfile &b)
{
    return a.status == b.status && a.icc == b.icc;
}

WebpProfile expected(const QByteArray &webp)
{
    const WebpProfile none{Status::None, {}};
    const WebpProfile damaged{Status::Damaged, {}};
    if (webp.size() < 12 || !webp.startsWith("RIFF") || webp.mid(8, 4) != "WEBP")
        return damaged;
    const qint64 end = 8 + qint64(qFromLittleEndian<quint32>(webp.constData() + 4));
    if (end > webp.size())
        return damaged;
    for (qint64 pos = 12, index = 0; pos + 8 <= end; ++index) {
        const QByteArray type = webp.mid(pos, 4);
        const qint64 size = qFromLittleEndian<quint32>(webp.constData() + pos + 4);
        if (pos + 8 + size > end)
            return damaged;
        const QByteArray chunk = webp.mid(pos + 8, size);
        if (index == 0) {
            if (type != "VP8X")
                return none;
            if (size < 10)
                return damaged;
            if (!(chunk[0] & 0x20))
                return none;
        } else if (type == "ICCP") {
            const bool isIcc = size >= 128 && chunk.mid(36, 4) == "acsp" &&
                               qFromBigEndian<quint32>(chunk.constData()) >= 128 &&
                               qFromBigEndian<quint32>(chunk.constData()) <= size;
            return isIcc ? WebpProfile{Status::Found, chunk} : damaged;
        } else if (QByteArrayList{"VP8 ", "VP8L", "ALPH", "ANIM", "ANMF"}.contains(type)) {
            return damaged;
        }
        pos += 8 + size + size % 2;
    }
    return damaged;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray webp(reinterpret_cast<const char *>(data), qsizetype(size));
    const WebpProfile read = ColorProfile::parseWebp(webp);
    FUZZ_CHECK(sameProfile(read, expected(webp)));

    // What follows the RIFF size is not read: other bytes there change nothing.
    if (webp.size() >= 8) {
        const qint64 end = 8 + qint64(qFromLittleEndian<quint32>(webp.constData() + 4));
        if (end < webp.size()) {
            QByteArray changed = webp;
            for (qint64 i = end; i < changed.size(); ++i)
                changed[i] = char(~changed[i]);
            FUZZ_CHECK(sameProfile(ColorProfile::parseWebp(changed), read));
        }
    }

    const QString path = QDir(FuzzCheck::folder()).filePath("in.webp");
    FUZZ_CHECK(FuzzCheck::writeFile(path, webp));
    const WebpProfile fromFile = ColorProfile::readWebp(path);
    // An empty file cannot be mapped; it is as damaged as its bytes.
    FUZZ_CHECK(sameProfile(fromFile, read));
    return 0;
}
