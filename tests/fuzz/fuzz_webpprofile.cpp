// Reading the colour profile of a WebP file, checked two ways, each on a file that holds
// the bytes.
//
// Any bytes, against the facts of the answer in the file's RIFF chunks as this target reads
// them (Chunks::readWebp): a profile that is found is the data of the first ICCP chunk,
// byte for byte, in a WebP whose first chunk is a VP8X header that announces one; a file
// has none exactly when its first chunk is whole and is no VP8X header, or one that
// announces no profile; any other answer has an empty profile. Which profiles are whole
// and where they may stand is checked by the files below, whose answer is known.
//
// Files made from the input with the target's own writer, whose answer is known whatever
// the input holds: the input as the data of an ICC profile is found, also after chunks of
// any size, and not found where the header does not announce it or is too short, where it
// comes after the picture, where its own size is wrong or where the file is cut short.
//
// Bytes after the RIFF size are never read.

#include "chunks.h"
#include "colorprofile.h"
#include "fuzzcheck.h"

#include <QDir>
#include <QtEndian>

#include <algorithm>

using Chunks::riff;
using Chunks::riffChunk;
using Chunks::vp8x;
using ColorProfile::Status;
using ColorProfile::WebpProfile;

namespace {

// The flags of VP8X: the file has a profile, has EXIF metadata.
constexpr quint8 iccFlag = 0x20;
constexpr quint8 exifFlag = 0x08;

// The profile the program reads from a file that holds webp.
WebpProfile parsed(const QByteArray &webp)
{
    const QString path = QDir(FuzzCheck::folder()).filePath("in.webp");
    FUZZ_CHECK(FuzzCheck::writeFile(path, webp));
    return ColorProfile::readWebp(path);
}

bool sameProfile(const WebpProfile &a, const WebpProfile &b)
{
    return a.status == b.status && a.icc == b.icc;
}

void checkAgainstChunks(const QByteArray &webp, const WebpProfile &read)
{
    const Chunks::WebpChunks file = Chunks::readWebp(webp);
    const QList<Chunks::RiffChunk> &chunks = file.chunks;
    const bool header = !chunks.isEmpty() && chunks.first().type == "VP8X";
    const bool headerWhole = header && chunks.first().data.size() >= 10;
    const bool announced = headerWhole && (quint8(chunks.first().data.at(0)) & iccFlag);

    // A file in memory is never unreadable.
    FUZZ_CHECK(read.status != Status::Unreadable);
    if (read.status == Status::Found) {
        FUZZ_CHECK(file.isWebp && announced);
        const auto iccp = std::find_if(chunks.begin(), chunks.end(),
                                       [](const Chunks::RiffChunk &c) { return c.type == "ICCP"; });
        FUZZ_CHECK(iccp != chunks.end() && read.icc == iccp->data);
    } else {
        FUZZ_CHECK(read.icc.isEmpty());
    }
    const bool none = file.isWebp && !chunks.isEmpty() && (!header || (headerWhole && !announced));
    FUZZ_CHECK((read.status == Status::None) == none);
}

Status statusOf(const QByteArray &webp)
{
    return parsed(webp).status;
}

void checkMadeFiles(const QByteArray &input)
{
    const QByteArray icc = Chunks::iccProfile("RGB ", input);
    const WebpProfile found{Status::Found, icc};
    FUZZ_CHECK(sameProfile(parsed(Chunks::webpWithProfile(icc)), found));
    // Chunks of any size before it (one of the two odd, so padded) and the picture after it.
    const QByteArray withMetadata =
        riff(vp8x(iccFlag | exifFlag, 1, 1) + riffChunk("EXIF", input) +
             riffChunk("XMP ", input + 'x') + riffChunk("ICCP", icc) + riffChunk("VP8L", input));
    FUZZ_CHECK(sameProfile(parsed(withMetadata), found));

    // Not announced, or a simple format without the header that could: none.
    FUZZ_CHECK(statusOf(riff(vp8x(exifFlag, 1, 1) + riffChunk("ICCP", icc))) == Status::None);
    FUZZ_CHECK(statusOf(riff(riffChunk("VP8L", input) + riffChunk("ICCP", icc))) == Status::None);

    // Announced by a header shorter than VP8X's 10 bytes, announced but after the picture or
    // not there, no ICC profile (no signature, or a size that counts more than there is), or
    // the file cut short: damaged.
    const QByteArray shortHeader = riffChunk("VP8X", (char(iccFlag) + input).left(9));
    FUZZ_CHECK(statusOf(riff(shortHeader + riffChunk("ICCP", icc))) == Status::Damaged);
    FUZZ_CHECK(statusOf(riff(vp8x(iccFlag, 1, 1) + riffChunk("VP8L", input) +
                             riffChunk("ICCP", icc))) == Status::Damaged);
    FUZZ_CHECK(statusOf(riff(vp8x(iccFlag, 1, 1) + riffChunk("EXIF", input))) == Status::Damaged);
    QByteArray noSignature = icc;
    noSignature.replace(36, 4, "ACSP");
    FUZZ_CHECK(statusOf(Chunks::webpWithProfile(noSignature)) == Status::Damaged);
    QByteArray overlong = icc;
    overlong.replace(0, 4, Chunks::bigEndian(icc.size() + 1));
    FUZZ_CHECK(statusOf(Chunks::webpWithProfile(overlong)) == Status::Damaged);
    FUZZ_CHECK(statusOf(Chunks::webpWithProfile(icc).chopped(1)) == Status::Damaged);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray webp(reinterpret_cast<const char *>(data), qsizetype(size));
    const WebpProfile read = parsed(webp);
    checkAgainstChunks(webp, read);
    checkMadeFiles(webp);

    // What follows the RIFF size is not read: other bytes there change nothing.
    if (webp.size() >= 8) {
        const qint64 end = 8 + qint64(qFromLittleEndian<quint32>(webp.constData() + 4));
        if (end < webp.size()) {
            QByteArray changed = webp;
            for (qint64 i = end; i < changed.size(); ++i)
                changed[i] = char(~changed[i]);
            FUZZ_CHECK(sameProfile(parsed(changed), read));
        }
    }
    return 0;
}
