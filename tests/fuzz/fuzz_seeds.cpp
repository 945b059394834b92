// Writes the fuzz targets' seed files into FOLDER/pngprofile, FOLDER/webpprofile and
// FOLDER/outputcheck: the tests' pictures as the tools and Qt write them, and the same
// with the chunks the readers treat specially.
//   fuzz_seeds FOLDER

#include "chunks.h"
#include "testsupport.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

using namespace TestSupport;

namespace {

// Set by any failed write, so main exits with 1 only after trying every seed.
bool failed = false;

// Empty bytes count as a failure: png, withChunks and webp return an empty array when they cannot
// make their seed, so a missing seed is reported rather than written as an empty file.
void write(const QDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile file(dir.filePath(name));
    if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write the seed %s\n", qPrintable(file.fileName()));
        failed = true;
    }
}

// Encodes the image as a PNG in memory through Qt's PNG writer.
QByteArray png(const QImage &image)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

// The PNG with chunks added right after IHDR and before IEND.
QByteArray withChunks(const QByteArray &source, const QByteArray &afterIhdr,
                      const QByteArray &beforeIend)
{
    bool whole = false;
    QList<Chunks::PngChunk> chunks = Chunks::readPng(source, &whole);
    // A source that does not read as whole yields an empty result, which write then reports.
    if (!whole)
        return QByteArray();
    // Only the first piece keeps the signature; the others drop its 8 bytes with mid(8). A whole
    // PNG starts with IHDR and ends with IEND, so it has at least two chunks, and mid(1, size - 2)
    // takes everything between them with their original bytes.
    return Chunks::writePng({chunks.first()}) + afterIhdr +
           Chunks::writePng(chunks.mid(1, chunks.size() - 2)).mid(8) + beforeIend +
           Chunks::writePng({chunks.last()}).mid(8);
}

QByteArray webp(const QByteArray &png, const QStringList &options)
{
    // The temporary folder and both files in it are removed when dir goes out of scope, after the
    // output has been read.
    QTemporaryDir dir;
    const QString in = dir.filePath("in.png");
    const QString out = dir.filePath("out.webp");
    QFile file(in);
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size())
        return QByteArray();
    // Closed so that every byte is on disk before cwebp reads the file.
    file.close();
    // execute returns cwebp's exit code, or a negative value when it cannot start or crashes. Any
    // non-zero result yields an empty seed.
    if (QProcess::execute("cwebp", options + QStringList{"-quiet", in, "-o", out}) != 0)
        return QByteArray();
    return readAll(out);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds FOLDER\n");
        return 2;
    }
    const QDir root(QFile::decodeName(argv[1]));
    // Failures of mkpath are not checked here; they show up later as failed writes.
    for (const char *target : {"pngprofile", "webpprofile", "outputcheck"})
        root.mkpath(target);
    const QDir pngDir(root.filePath("pngprofile"));
    const QDir webpDir(root.filePath("webpprofile"));
    const QDir checkDir(root.filePath("outputcheck"));

    const QImage picture = photoLike(8, 6);
    QImage wide = picture;
    wide.setColorSpace(QColorSpace::DisplayP3);
    // The profile's bytes, reused for the WebP seed that holds nothing but a profile.
    const QByteArray icc = wide.colorSpace().iccProfile();

    const QByteArray plain = png(picture);
    const QByteArray withProfile = png(wide);
    const QByteArray grey = png(picture.convertToFormat(QImage::Format_Grayscale8));
    // Places each chunk type the PNG target replaces, except iCCP, after IHDR, and a tEXt chunk
    // before IEND that must come out unchanged.
    const QByteArray described =
        withChunks(plain,
                   Chunks::pngChunk("sRGB", QByteArray(1, '\0')) +
                       Chunks::pngChunk("gAMA", Chunks::bigEndian(45455)) +
                       Chunks::pngChunk("cHRM", QByteArray(32, '\x01')) +
                       Chunks::pngChunk("cICP", QByteArray("\x01\x0d\x00\x01", 4)),
                   Chunks::pngChunk("tEXt", QByteArray("Comment\0seed", 12)));

    // The PNG target's first byte chooses the profile: 0 for colour, 1 for grey.
    write(pngDir, "plain", '\0' + plain);
    write(pngDir, "with-profile", '\0' + withProfile);
    write(pngDir, "colour-described", '\0' + described);
    write(pngDir, "grey", '\1' + grey);
    // A grey PNG paired with the colour profile, which the PNG target must refuse as unsuitable.
    write(pngDir, "grey-given-colour", '\0' + grey);

    const QByteArray lossy = webp(plain, {});
    const QByteArray lossless = webp(plain, {"-lossless"});
    // "-metadata icc" makes cwebp copy the PNG's profile into the WebP.
    const QByteArray lossyProfile = webp(withProfile, {"-metadata", "icc"});
    const QByteArray losslessProfile = webp(withProfile, {"-lossless", "-metadata", "icc"});
    write(webpDir, "lossy", lossy);
    write(webpDir, "lossless", lossless);
    write(webpDir, "lossy-profile", lossyProfile);
    write(webpDir, "lossless-profile", losslessProfile);
    write(webpDir, "profile-only", Chunks::webpWithProfile(icc));
    // The VP8X header announces a profile, but no ICCP chunk follows it.
    write(webpDir, "announced-not-there",
          Chunks::riff(Chunks::vp8x(0x20, 8, 6) + Chunks::riffChunk("ALPH", "x")));

    write(checkDir, "plain.png", plain);
    write(checkDir, "lossy.webp", lossy);
    // Three bytes of data get a pad byte, so the RIFF size is 16 and the file is 24 bytes long, a
    // padded chunk inside the container.
    write(checkDir, "odd.webp", Chunks::riff(Chunks::riffChunk("VP8L", "abc")));
    return failed ? 1 : 0;
}
