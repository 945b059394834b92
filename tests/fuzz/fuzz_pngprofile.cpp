// Adding a WebP's colour profile to the PNG that dwebp wrote. The input's first byte
// chooses the profile (for colour, for grey, or for CMYK, which no PNG may take); the
// rest is the PNG.
//
// A PNG that is taken comes out whole: valid CRCs, IHDR first as it was, one iCCP right
// after it holding the profile, none of the chunks the profile replaces, and every other
// chunk in its order, byte for byte. A PNG is taken exactly when it is whole and the
// profile suits its colours. The PNG that is read is never changed, and no other file is
// left beside it.

#include "chunks.h"
#include "colorprofile.h"
#include "fuzzcheck.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

using ColorProfile::Result;

namespace {

const QByteArray replaced[] = {"iCCP", "sRGB", "cICP", "gAMA", "cHRM"};

bool isReplaced(const QByteArray &type)
{
    return std::find(std::begin(replaced), std::end(replaced), type) != std::end(replaced);
}

// A profile for the colour space: an ICC header that gives its size, the colour space
// and "acsp", then a few bytes of tags.
QByteArray profile(const QByteArray &space)
{
    QByteArray icc(200, '\0');
    for (int i = 128; i < icc.size(); ++i)
        icc[i] = char(i * 7);
    qToBigEndian<quint32>(quint32(icc.size()), icc.data());
    icc.replace(16, 4, space);
    icc.replace(36, 4, "acsp");
    return icc;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const QByteArray profiles[] = {profile("RGB "), profile("GRAY"), profile("CMYK")};
    const QByteArray &icc = profiles[data[0] % 3];
    const QByteArray png(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1);

    // As a conversion does it: the profile read from the WebP, the PNG's new file unnamed
    // beside it.
    const QDir dir(FuzzCheck::folder());
    const QString pngPath = dir.filePath("out.png");
    const QString webpPath = dir.filePath("in.webp");
    FUZZ_CHECK(FuzzCheck::writeFile(pngPath, png));
    FUZZ_CHECK(FuzzCheck::writeFile(webpPath, Chunks::webpWithProfile(icc)));
    const ColorProfile::WebpProfile read = ColorProfile::readWebp(webpPath);
    FUZZ_CHECK(read.status == ColorProfile::Status::Found && read.icc == icc);
    const int pngFd = ::open(QFile::encodeName(pngPath).constData(), O_RDONLY | O_CLOEXEC);
    const int outFd =
        ::open(QFile::encodeName(dir.path()).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    FUZZ_CHECK(pngFd >= 0 && outFd >= 0);
    const Result result = ColorProfile::addProfile(read.icc, pngFd, outFd);
    const QByteArray out = FuzzCheck::readFile(QStringLiteral("/proc/self/fd/%1").arg(outFd));
    ::close(pngFd);
    ::close(outFd);

    bool whole = false;
    const QList<Chunks::PngChunk> chunks = Chunks::readPng(png, &whole);
    const bool ihdrFirst =
        !chunks.isEmpty() && chunks.first().type == "IHDR" && chunks.first().data.size() == 13;
    const bool inColor = ihdrFirst && (chunks.first().data[9] & 2);
    const bool suits = Chunks::iccColorSpace(icc) == (inColor ? "RGB " : "GRAY");

    if (whole && suits)
        FUZZ_CHECK(result == Result::Added);
    if (result == Result::Added) {
        FUZZ_CHECK(whole && suits);
        bool outWhole = false;
        const QList<Chunks::PngChunk> written = Chunks::readPng(out, &outWhole);
        FUZZ_CHECK(outWhole);
        FUZZ_CHECK(written.size() >= 3);
        FUZZ_CHECK(written[0].bytes == chunks[0].bytes);
        // The iCCP chunk: a name, its end, compression method 0 and the zlib stream.
        FUZZ_CHECK(written[1].type == "iCCP");
        const QByteArray &iccp = written[1].data;
        const qsizetype nameEnd = iccp.indexOf('\0');
        FUZZ_CHECK(nameEnd >= 1 && nameEnd <= 79 && nameEnd + 2 < iccp.size());
        FUZZ_CHECK(iccp[nameEnd + 1] == '\0');
        FUZZ_CHECK(qUncompress(Chunks::bigEndian(quint32(icc.size())) + iccp.mid(nameEnd + 2)) ==
                   icc);
        // The rest: every chunk that stays, in order and as it was.
        QList<QByteArray> kept;
        for (qsizetype i = 1; i < chunks.size(); ++i) {
            if (!isReplaced(chunks[i].type))
                kept << chunks[i].bytes;
        }
        QList<QByteArray> rest;
        for (qsizetype i = 2; i < written.size(); ++i)
            rest << written[i].bytes;
        FUZZ_CHECK(rest == kept);
    } else if (result == Result::UnsuitableProfile) {
        // Said as soon as IHDR has been read.
        FUZZ_CHECK(ihdrFirst && !suits);
    } else {
        FUZZ_CHECK(result == Result::DamagedPng);
        FUZZ_CHECK(!whole);
    }

    // The PNG itself never changes, and no other file is left beside it.
    FUZZ_CHECK(FuzzCheck::readFile(pngPath) == png);
    FUZZ_CHECK(dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name) ==
               (QStringList{"in.webp", "out.png"}));
    return 0;
}
