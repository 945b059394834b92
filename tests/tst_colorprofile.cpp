// The picture's ICC colour profile across both conversions, with the real cwebp and dwebp:
// kept byte for byte, absent where there was none, and damaged or hostile files refused
// without harm. Then the same round trip through the window.

#include "chunks.h"
#include "colorprofile.h"
#include "conversionjob.h"
#include "testsupport.h"
#include "window1.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace TestSupport;
using ColorProfile::Result;
using ColorProfile::Status;
// The tests' own reading and writing of the formats, kept apart from the program's.
using Chunks::bigEndian;
using Chunks::pngChunk;
using Chunks::riff;
using Chunks::riffChunk;
using Chunks::vp8x;

namespace ColorProfile {
// Names in failure messages.
char *toString(Status status)
{
    const char *names[] = {"Found", "None", "Damaged", "Unreadable", "TooLarge"};
    return qstrdup(names[int(status)]);
}
char *toString(Result result)
{
    const char *names[] = {"Added",      "NoProfile",   "DamagedProfile", "UnsuitableProfile",
                           "DamagedPng", "CannotWrite", "CannotRead",     "ProfileTooLarge"};
    return qstrdup(names[int(result)]);
}
} // namespace ColorProfile

namespace {

// Profiles as Qt writes them, two of them wide-gamut.
QByteArray namedProfile(const QByteArray &name)
{
    if (name == "Display P3")
        return QColorSpace(QColorSpace::DisplayP3).iccProfile();
    if (name == "Adobe RGB")
        return QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    if (name == "ProPhoto RGB")
        return QColorSpace(QColorSpace::ProPhotoRgb).iccProfile();
    return QColorSpace(QColorSpace::SRgb).iccProfile();
}

// The photo-like test picture saved as PNG with the profile in an iCCP chunk.
bool writePngWithProfile(const QString &path, const QByteArray &icc, int width = 96,
                         int height = 64)
{
    QImage image = photoLike(width, height);
    image.setColorSpace(QColorSpace::fromIccProfile(icc));
    return image.save(path, "PNG") && QImage(path).colorSpace().iccProfile() == icc;
}

// The chunk types of a PNG, in order.
QList<QByteArray> pngChunkTypes(const QByteArray &png)
{
    QList<QByteArray> types;
    for (qsizetype pos = 8; pos + 12 <= png.size();
         pos += 12 + qFromBigEndian<quint32>(png.constData() + pos))
        types.append(png.mid(pos + 4, 4));
    return types;
}

// The PNG with extra chunks right after IHDR.
QByteArray withChunksAfterIhdr(const QByteArray &png, const QByteArray &chunks)
{
    constexpr int ihdrEnd = 8 + 12 + 13;
    return png.left(ihdrEnd) + chunks + png.mid(ihdrEnd);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The pixels as they decode, whatever profile the file says they are in.
QByteArray pixels(const QString &path)
{
    const QImage image = QImage(path).convertToFormat(QImage::Format_ARGB32);
    QByteArray bytes;
    for (int y = 0; y < image.height(); ++y)
        bytes.append(reinterpret_cast<const char *>(image.constScanLine(y)), image.width() * 4);
    return bytes;
}

int runTool(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(tool, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

// Carries the WebP's profile into the PNG file as a conversion does, into a new unnamed
// file beside it, whose bytes then replace the PNG's; a PNG that is not rewritten stays
// as it is.
Result carryIntoPng(const QString &webp, const QString &png)
{
    const int in = ::open(QFile::encodeName(png).constData(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(QFile::encodeName(QFileInfo(png).path()).constData(),
                           O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (in < 0 || out < 0)
        qFatal("Cannot open %s or a file beside it", qPrintable(png));
    const Result result = TestSupport::carryIntoPng(webp, in, out);
    if (result == Result::Added) {
        QFile written(QStringLiteral("/proc/self/fd/%1").arg(out));
        QFile replaced(png);
        if (!written.open(QIODevice::ReadOnly) ||
            !replaced.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            replaced.write(written.readAll()) < 0)
            qFatal("Cannot write %s", qPrintable(png));
    }
    ::close(in);
    ::close(out);
    return result;
}

} // namespace

Q_DECLARE_METATYPE(ColorProfile::Status)
Q_DECLARE_METATYPE(ColorProfile::Result)

class tst_ColorProfile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTripKeepsProfile_data();
    void roundTripKeepsProfile();
    void longOutputNameKeepsProfile();
    void withoutProfileAsBefore_data();
    void withoutProfileAsBefore();

    void webpChunks_data();
    void webpChunks();
    void inputThatIsNoRegularFile_data();
    void inputThatIsNoRegularFile();
    void profileMustSuitThePng_data();
    void profileMustSuitThePng();
    void damagedPngIsLeftAlone_data();
    void damagedPngIsLeftAlone();
    void profileReplacesColorDescription();
    void failedReadOrWriteIsReported_data();
    void failedReadOrWriteIsReported();
    void largeProfileIsCarried();
    void profileTooLargeForPngIsSaid();
    void writeThatFailsOnceFailsTheRewrite();

    void roundTripThroughWindow();

private:
    // A WebP with the photo-like picture, from cwebp without any metadata.
    QByteArray m_simpleWebp;
    QTemporaryDir m_fixtures;
    void makeSimpleWebp();
};

void tst_ColorProfile::makeSimpleWebp()
{
    if (!m_simpleWebp.isEmpty())
        return;
    const QString png = m_fixtures.filePath("simple.png");
    const QString webp = m_fixtures.filePath("simple.webp");
    QVERIFY(writePng(png));
    QCOMPARE(runTool("cwebp", {"-quiet", png, "-o", webp}), 0);
    m_simpleWebp = readAll(webp);
    QVERIFY(m_simpleWebp.startsWith("RIFF") && m_simpleWebp.mid(12, 4) == "VP8 ");
}

void tst_ColorProfile::roundTripKeepsProfile_data()
{
    QTest::addColumn<QByteArray>("icc");
    for (const char *name : {"Display P3", "Adobe RGB", "ProPhoto RGB", "sRGB"})
        QTest::newRow(name) << namedProfile(name);
}

void tst_ColorProfile::roundTripKeepsProfile()
{
    QFETCH(QByteArray, icc);
    QVERIFY(icc.size() > 128);
    QTemporaryDir dir;
    const QString png = dir.filePath("in.png");
    const QString webp = dir.filePath("mid.webp");
    const QString back = dir.filePath("back.png");
    QVERIFY(writePngWithProfile(png, icc));

    ConversionOutcome outcome = runJob(ConversionRequest::pngToWebp("80", png, webp));
    QVERIFY2(outcome.succeeded, qPrintable(outcome.reason));
    const ColorProfile::WebpProfile inWebp = ColorProfile::readWebp(webp);
    QCOMPARE(inWebp.status, Status::Found);
    QCOMPARE(inWebp.icc, icc);
    // The WebP tools read the same bytes; and nothing but the profile came along.
    const QString extracted = dir.filePath("extracted.icc");
    QCOMPARE(runTool("webpmux", {"-get", "icc", webp, "-o", extracted}), 0);
    QCOMPARE(readAll(extracted), icc);
    QVERIFY(QFile::remove(extracted));
    QVERIFY(!readAll(webp).contains("EXIF") && !readAll(webp).contains("XMP "));

    outcome = runJob(ConversionRequest::webpToPng(webp, back));
    QVERIFY2(outcome.succeeded, qPrintable(outcome.reason));
    const QImage decoded(back, "PNG");
    QCOMPARE(decoded.colorSpace(), QColorSpace::fromIccProfile(icc));
    QCOMPARE(decoded.colorSpace().iccProfile(), icc);
    const QList<QByteArray> types = pngChunkTypes(readAll(back));
    QCOMPARE(types.mid(0, 2), (QList<QByteArray>{"IHDR", "iCCP"}));
    QCOMPARE(types.count("iCCP"), 1);

    // The pixels are what dwebp alone decodes.
    const QString plain = dir.filePath("plain.png");
    QCOMPARE(runTool("dwebp", {"-quiet", webp, "-o", plain}), 0);
    QCOMPARE(pixels(back), pixels(plain));
    QCOMPARE(entries(dir.path()), (QStringList{"back.png", "in.png", "mid.webp", "plain.png"}));
}

// The longest name the file system allows: the staged PNG's name then takes up all of it,
// and the profile must still find room to be added.
void tst_ColorProfile::longOutputNameKeepsProfile()
{
    const QByteArray icc = namedProfile("Display P3");
    QTemporaryDir dir;
    const QString png = dir.filePath("in.png");
    const QString webp = dir.filePath("mid.webp");
    const QString back = dir.filePath(QString(251, QLatin1Char('n')) + ".png");
    QVERIFY(writePngWithProfile(png, icc));
    ConversionOutcome outcome = runJob(ConversionRequest::pngToWebp("80", png, webp));
    QVERIFY2(outcome.succeeded, qPrintable(outcome.reason));

    outcome = runJob(ConversionRequest::webpToPng(webp, back));
    QVERIFY2(outcome.succeeded, qPrintable(outcome.reason));
    QCOMPARE(QImage(back, "PNG").colorSpace().iccProfile(), icc);
    QCOMPARE(entries(dir.path()), (QStringList{"in.png", "mid.webp", QFileInfo(back).fileName()}));
}

void tst_ColorProfile::withoutProfileAsBefore_data()
{
    QTest::addColumn<bool>("sRgbChunk");
    QTest::newRow("no colour information") << false;
    QTest::newRow("sRGB and gAMA chunks") << true;
}

void tst_ColorProfile::withoutProfileAsBefore()
{
    QFETCH(bool, sRgbChunk);
    QTemporaryDir dir;
    const QString png = dir.filePath("in.png");
    QVERIFY(writePng(png));
    if (sRgbChunk) {
        const QByteArray chunks =
            pngChunk("sRGB", QByteArray(1, '\0')) + pngChunk("gAMA", bigEndian(45455));
        QVERIFY(writeFile(png, withChunksAfterIhdr(readAll(png), chunks)));
        QVERIFY(!QImage(png).isNull());
    }
    QCOMPARE(pngChunkTypes(readAll(png)).count("iCCP"), 0);

    // Byte for byte what the tools give on their own, as before.
    const QString webp = dir.filePath("mid.webp");
    const QString plainWebp = dir.filePath("plain.webp");
    QVERIFY(runJob(ConversionRequest::pngToWebp("80", png, webp)).succeeded);
    QCOMPARE(runTool("cwebp", {"-quiet", "-q", "80", png, "-o", plainWebp}), 0);
    QCOMPARE(readAll(webp), readAll(plainWebp));
    QCOMPARE(ColorProfile::readWebp(webp).status, Status::None);

    const QString back = dir.filePath("back.png");
    const QString plainPng = dir.filePath("plain.png");
    QVERIFY(runJob(ConversionRequest::webpToPng(webp, back)).succeeded);
    QCOMPARE(runTool("dwebp", {"-quiet", webp, "-o", plainPng}), 0);
    QCOMPARE(readAll(back), readAll(plainPng));
    QCOMPARE(entries(dir.path()).size(), 5);
}

void tst_ColorProfile::webpChunks_data()
{
    QTest::addColumn<QByteArray>("webp");
    QTest::addColumn<Status>("status");
    QTest::addColumn<QByteArray>("icc");

    makeSimpleWebp();
    const QByteArray vp8 = m_simpleWebp.mid(12);
    const QByteArray icc = namedProfile("Display P3");
    const QByteArray iccp = riffChunk("ICCP", icc);
    QByteArray odd = icc + 'x';
    qToBigEndian<quint32>(odd.size(), odd.data());
    const QByteArray good = riff(vp8x(0x20, 96, 64) + iccp + vp8);
    // Where the sizes sit: the RIFF's at 4, the profile chunk's at 34.
    constexpr int riffSizeAt = 4;
    constexpr int iccpSizeAt = 12 + 18 + 4;
    const auto patched = [&](int at, quint32 value) {
        QByteArray bytes = good;
        qToLittleEndian(value, bytes.data() + at);
        return bytes;
    };

    QTest::newRow("profile") << good << Status::Found << icc;
    QTest::newRow("odd-sized profile, padded")
        << riff(vp8x(0x20, 96, 64) + riffChunk("ICCP", odd) + vp8) << Status::Found << odd;
    QTest::newRow("odd-sized chunk before the profile")
        << riff(vp8x(0x20, 96, 64) + riffChunk("XTRA", "odd") + iccp + vp8) << Status::Found << icc;
    QTest::newRow("bytes after the RIFF data") << good + "junk" << Status::Found << icc;
    QTest::newRow("simple format") << m_simpleWebp << Status::None << QByteArray();
    QTest::newRow("profile chunk without the flag")
        << riff(vp8x(0x00, 96, 64) + iccp + vp8) << Status::None << QByteArray();

    QTest::newRow("flag without profile chunk")
        << riff(vp8x(0x20, 96, 64) + vp8) << Status::Damaged << QByteArray();
    QTest::newRow("profile after the picture")
        << riff(vp8x(0x20, 96, 64) + vp8 + iccp) << Status::Damaged << QByteArray();
    QTest::newRow("profile is no ICC profile")
        << riff(vp8x(0x20, 96, 64) + riffChunk("ICCP", QByteArray(400, 'z')) + vp8)
        << Status::Damaged << QByteArray();
    QTest::newRow("profile size past the end")
        << patched(iccpSizeAt, good.size()) << Status::Damaged << QByteArray();
    QTest::newRow("profile size 0xFFFFFFFF")
        << patched(iccpSizeAt, 0xffffffffu) << Status::Damaged << QByteArray();
    QTest::newRow("RIFF size 0xFFFFFFFF")
        << patched(riffSizeAt, 0xffffffffu) << Status::Damaged << QByteArray();
    QTest::newRow("RIFF size ends inside the profile")
        << patched(riffSizeAt, 4 + 18 + 100) << Status::Damaged << QByteArray();
    QTest::newRow("cut off inside the profile")
        << good.left(iccpSizeAt + 200) << Status::Damaged << QByteArray();
    QTest::newRow("VP8X too short")
        << riff(riffChunk("VP8X", "\x20") + iccp + vp8) << Status::Damaged << QByteArray();
    QTest::newRow("empty") << QByteArray() << Status::Damaged << QByteArray();
    QTest::newRow("a PNG") << pngChunk("IHDR", QByteArray(13, '\0')).prepend("\x89PNG\r\n\x1a\n")
                           << Status::Damaged << QByteArray();
}

// The WebP's profile as the program reads it, and what becomes of the PNG that dwebp
// makes of the same file, judged against dwebp run by hand.
void tst_ColorProfile::webpChunks()
{
    QFETCH(QByteArray, webp);
    QFETCH(Status, status);
    QFETCH(QByteArray, icc);
    QTemporaryDir dir;
    const QString input = dir.filePath("in.webp");
    QVERIFY(writeFile(input, webp));

    const ColorProfile::WebpProfile profile = ColorProfile::readWebp(input);
    QCOMPARE(profile.status, status);
    QCOMPARE(profile.icc, icc);

    // Carried into a whole PNG, whatever dwebp makes of the file.
    const QString carried = dir.filePath("carried.png");
    QVERIFY(writePng(carried));
    const QByteArray before = readAll(carried);
    const Result expected = status == Status::Found  ? Result::Added
                            : status == Status::None ? Result::NoProfile
                                                     : Result::DamagedProfile;
    QCOMPARE(carryIntoPng(input, carried), expected);
    if (status == Status::Found)
        QCOMPARE(QImage(carried).colorSpace().iccProfile(), icc);
    else
        QCOMPARE(readAll(carried), before);
    QCOMPARE(entries(dir.path()), (QStringList{"carried.png", "in.webp"}));
    QVERIFY(QFile::remove(carried));

    const QString plain = dir.filePath("plain.png");
    const int toolStatus = runTool("dwebp", {"-quiet", input, "-o", plain});
    const QString output = dir.filePath("out.png");
    const ConversionOutcome outcome = runJob(ConversionRequest::webpToPng(input, output));
    QCOMPARE(outcome.succeeded, toolStatus == 0);
    if (!outcome.succeeded) {
        QCOMPARE(entries(dir.path()), QStringList{"in.webp"});
        return;
    }
    if (status == Status::Found) {
        QCOMPARE(QImage(output).colorSpace().iccProfile(), icc);
        QCOMPARE(pixels(output), pixels(plain));
    } else {
        // A damaged profile gives the picture without one.
        QCOMPARE(readAll(output), readAll(plain));
    }
    QCOMPARE(entries(dir.path()), (QStringList{"in.webp", "out.png", "plain.png"}));
}

void tst_ColorProfile::inputThatIsNoRegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << "missing";
    QTest::newRow("named pipe without a writer") << "pipe";
    QTest::newRow("device") << "device";
    QTest::newRow("folder") << "folder";
}

// None of these is read: a pipe would wait for a writer, a device might never end.
void tst_ColorProfile::inputThatIsNoRegularFile()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString input = dir.filePath("in.webp");
    if (kind == "pipe")
        QCOMPARE(::mkfifo(QFile::encodeName(input).constData(), 0600), 0);
    else if (kind == "device")
        input = "/dev/zero";
    else if (kind == "folder")
        input = dir.path();
    QCOMPARE(ColorProfile::readWebp(input).status, Status::None);

    const QString png = dir.filePath("out.png");
    QVERIFY(writePng(png));
    const QByteArray before = readAll(png);
    QCOMPARE(carryIntoPng(input, png), Result::NoProfile);
    QCOMPARE(readAll(png), before);
}

void tst_ColorProfile::profileMustSuitThePng_data()
{
    QTest::addColumn<QByteArray>("colorSpace");
    QTest::addColumn<bool>("greyPng");
    QTest::addColumn<Result>("result");
    QTest::newRow("RGB profile, colour PNG") << QByteArray("RGB ") << false << Result::Added;
    QTest::newRow("grey profile, colour PNG")
        << QByteArray("GRAY") << false << Result::UnsuitableProfile;
    QTest::newRow("CMYK profile, colour PNG")
        << QByteArray("CMYK") << false << Result::UnsuitableProfile;
    QTest::newRow("grey profile, grey PNG") << QByteArray("GRAY") << true << Result::Added;
    QTest::newRow("RGB profile, grey PNG")
        << QByteArray("RGB ") << true << Result::UnsuitableProfile;
}

// PNG allows only a profile for the picture's own kind of colours; dwebp always writes a
// PNG in colour, so a WebP with a grey or CMYK profile gives a PNG without one.
void tst_ColorProfile::profileMustSuitThePng()
{
    QFETCH(QByteArray, colorSpace);
    QFETCH(bool, greyPng);
    QFETCH(Result, result);
    makeSimpleWebp();
    QByteArray icc = namedProfile("Display P3");
    icc.replace(16, 4, colorSpace);
    QTemporaryDir dir;
    const QString webp = dir.filePath("in.webp");
    QVERIFY(
        writeFile(webp, riff(vp8x(0x20, 96, 64) + riffChunk("ICCP", icc) + m_simpleWebp.mid(12))));
    QCOMPARE(ColorProfile::readWebp(webp).status, Status::Found);

    const QString png = dir.filePath("out.png");
    const QImage picture = photoLike(96, 64);
    QVERIFY((greyPng ? picture.convertToFormat(QImage::Format_Grayscale8) : picture).save(png));
    const QByteArray before = readAll(png);
    QCOMPARE(carryIntoPng(webp, png), result);
    if (result == Result::Added)
        QCOMPARE(pngChunkTypes(readAll(png)).mid(0, 2), (QList<QByteArray>{"IHDR", "iCCP"}));
    else
        QCOMPARE(readAll(png), before);
    QCOMPARE(entries(dir.path()), (QStringList{"in.webp", "out.png"}));

    if (result != Result::Added && !greyPng) {
        QVERIFY(QFile::remove(png));
        const QString plain = dir.filePath("plain.png");
        QCOMPARE(runTool("dwebp", {"-quiet", webp, "-o", plain}), 0);
        QVERIFY(runJob(ConversionRequest::webpToPng(webp, png)).succeeded);
        QCOMPARE(readAll(png), readAll(plain));
    }
}

void tst_ColorProfile::damagedPngIsLeftAlone_data()
{
    QTest::addColumn<QByteArray>("png");

    makeSimpleWebp();
    const QString plain = m_fixtures.filePath("plain.png");
    QCOMPARE(runTool("dwebp", {"-quiet", m_fixtures.filePath("simple.webp"), "-o", plain}), 0);
    const QByteArray good = readAll(plain);
    const QList<QByteArray> types = pngChunkTypes(good);
    QCOMPARE(types.first(), QByteArray("IHDR"));
    QCOMPARE(types.last(), QByteArray("IEND"));
    // The first chunk after IHDR, which dwebp makes an IDAT.
    constexpr int secondAt = 8 + 12 + 13;
    QCOMPARE(good.mid(secondAt + 4, 4), QByteArray("IDAT"));
    const auto patched = [&](int at, const QByteArray &bytes) {
        QByteArray copy = good;
        copy.replace(at, bytes.size(), bytes);
        return copy;
    };

    QTest::newRow("chunk length past the end") << patched(secondAt, bigEndian(good.size()));
    QTest::newRow("chunk length of 2 GiB, past the end")
        << patched(secondAt, bigEndian(0x7fff0000));
    QTest::newRow("chunk length 0xFFFFFFFF") << patched(secondAt, bigEndian(0xffffffffu));
    QTest::newRow("missing IEND") << good.left(good.size() - 12);
    QTest::newRow("wrong CRC") << patched(secondAt + 8, "\x01");
    QTest::newRow("chunk type not letters") << patched(secondAt + 4, "ID4T");
    QTest::newRow("chunk before IHDR")
        << good.left(8) + pngChunk("tEXt", QByteArray("a\0b", 3)) + good.mid(8);
    QTest::newRow("bytes after IEND") << good + pngChunk("IEND", "");
    QTest::newRow("IEND with data") << good.left(good.size() - 12) + pngChunk("IEND", "x");
    QTest::newRow("signature only") << good.left(8);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("a WebP") << m_simpleWebp;
}

// A PNG that does not hold together is not rewritten: it stays as it is, for the
// completeness check to judge, and no other file is left beside it.
void tst_ColorProfile::damagedPngIsLeftAlone()
{
    QFETCH(QByteArray, png);
    QTemporaryDir dir;
    const QString webp = dir.filePath("in.webp");
    const QString output = dir.filePath("out.png");
    QVERIFY(writePngWithProfile(dir.filePath("in.png"), namedProfile("Display P3")));
    QCOMPARE(runTool("cwebp", {"-quiet", "-metadata", "icc", dir.filePath("in.png"), "-o", webp}),
             0);
    QVERIFY(writeFile(output, png));

    QCOMPARE(carryIntoPng(webp, output), Result::DamagedPng);
    QCOMPARE(readAll(output), png);
    QCOMPARE(entries(dir.path()), (QStringList{"in.png", "in.webp", "out.png"}));
}

void tst_ColorProfile::profileReplacesColorDescription()
{
    QTemporaryDir dir;
    const QByteArray icc = namedProfile("Display P3");
    QVERIFY(writePngWithProfile(dir.filePath("in.png"), icc));
    const QString webp = dir.filePath("in.webp");
    QCOMPARE(runTool("cwebp", {"-quiet", "-metadata", "icc", dir.filePath("in.png"), "-o", webp}),
             0);

    // A PNG that already says what its colours are, otherwise than the WebP's profile.
    const QString png = dir.filePath("out.png");
    QVERIFY(writePngWithProfile(png, namedProfile("sRGB")));
    const QByteArray chunks = pngChunk("sRGB", QByteArray(1, '\0')) +
                              pngChunk("gAMA", bigEndian(45455)) +
                              pngChunk("tEXt", QByteArray("Comment\0kept", 12));
    QVERIFY(writeFile(png, withChunksAfterIhdr(readAll(png), chunks)));
    const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(png, mode));
    QList<QByteArray> expected = pngChunkTypes(readAll(png));
    expected.removeAll("sRGB");
    expected.removeAll("gAMA");
    expected.removeAll("iCCP");
    expected.insert(1, "iCCP");

    QCOMPARE(carryIntoPng(webp, png), Result::Added);
    QCOMPARE(pngChunkTypes(readAll(png)), expected);
    QCOMPARE(QImage(png).colorSpace().iccProfile(), icc);
    QCOMPARE(QFile::permissions(png) & ~(QFile::ReadUser | QFile::WriteUser), mode);
    QCOMPARE(entries(dir.path()), (QStringList{"in.png", "in.webp", "out.png"}));
}

void tst_ColorProfile::failedReadOrWriteIsReported_data()
{
    // How the PNG and the new file are opened; what comes of it, and why.
    QTest::addColumn<int>("pngFlags");
    QTest::addColumn<int>("outFlags");
    QTest::addColumn<Result>("result");
    QTest::newRow("the PNG cannot be read") << int(O_WRONLY) << int(O_RDWR) << Result::CannotRead;
    QTest::newRow("the new file cannot be written")
        << int(O_RDONLY) << int(O_RDONLY) << Result::CannotWrite;
}

// A file that cannot be read or written is an error with its reason, for the conversion
// to report, not a signal and not a silent loss of the profile.
void tst_ColorProfile::failedReadOrWriteIsReported()
{
    QFETCH(int, pngFlags);
    QFETCH(int, outFlags);
    QFETCH(Result, result);
    QTemporaryDir dir;
    const QString png = dir.filePath("out.png");
    const QString out = dir.filePath("new.png");
    QVERIFY(writePng(png));
    QVERIFY(writeFile(out, QByteArray()));
    const QByteArray before = readAll(png);
    const int pngFd = ::open(QFile::encodeName(png).constData(), pngFlags | O_CLOEXEC);
    const int outFd = ::open(QFile::encodeName(out).constData(), outFlags | O_CLOEXEC);
    QVERIFY(pngFd >= 0 && outFd >= 0);
    int error = 0;
    QCOMPARE(ColorProfile::addProfile(namedProfile("Display P3"), pngFd, outFd, &error), result);
    QCOMPARE(error, EBADF);
    ::close(pngFd);
    ::close(outFd);
    QCOMPARE(readAll(png), before);
}

// Real profiles take a few megabytes; a valid one of any size a PNG can hold is carried,
// never dropped without a word.
void tst_ColorProfile::largeProfileIsCarried()
{
    QTemporaryDir dir;
    const QString png = dir.filePath("in.png");
    const QString plainWebp = dir.filePath("plain.webp");
    const QString icc = dir.filePath("large.icc");
    const QString webp = dir.filePath("in.webp");
    const QString output = dir.filePath("out.png");
    QVERIFY(writePng(png));
    QCOMPARE(runTool("cwebp", {"-quiet", png, "-o", plainWebp}), 0);
    // Just over 32 MiB, of noise, which compression cannot make smaller.
    QByteArray profile(32 * 1024 * 1024 + 4096, Qt::Uninitialized);
    for (char &byte : profile)
        byte = char(QRandomGenerator::global()->generate());
    profile = Chunks::iccProfile("RGB ", profile.mid(128));
    QFile iccFile(icc);
    QVERIFY(iccFile.open(QIODevice::WriteOnly) && iccFile.write(profile) == profile.size());
    iccFile.close();
    QCOMPARE(runTool("webpmux", {"-set", "icc", icc, plainWebp, "-o", webp}), 0);
    QCOMPARE(ColorProfile::readWebp(webp).status, Status::Found);

    const ConversionOutcome outcome = runJob(ConversionRequest::webpToPng(webp, output));
    QVERIFY2(outcome.succeeded, qPrintable(outcome.reason));
    // The iCCP chunk: the name, its end, compression method 0, then the zlib stream.
    const QByteArray written = readAll(output);
    const qsizetype at = written.indexOf("iCCP");
    QVERIFY(at > 0);
    const qsizetype length = qFromBigEndian<quint32>(written.constData() + at - 4);
    const QByteArray data = written.mid(at + 4, length);
    const qsizetype stream = data.indexOf('\0') + 2;
    QByteArray sized(4, '\0');
    qToBigEndian<quint32>(quint32(profile.size()), sized.data());
    QVERIFY(qUncompress(sized + data.mid(stream)) == profile);
}

// A profile larger than a PNG chunk can hold (2 GiB) is not read at all, and the
// conversion says why it cannot keep it. The WebP is a sparse file: its profile takes no
// room on the disk.
void tst_ColorProfile::profileTooLargeForPngIsSaid()
{
    QTemporaryDir dir;
    const QString webp = dir.filePath("in.webp");
    const qint64 profileSize = qint64(0x80000000u);
    QByteArray start = "RIFF" + QByteArray(4, '\0') + "WEBP" + vp8x(0x20, 1, 1);
    QByteArray iccpHeader = "ICCP" + QByteArray(4, '\0');
    qToLittleEndian<quint32>(quint32(profileSize), iccpHeader.data() + 4);
    start += iccpHeader;
    const qint64 total = start.size() + profileSize;
    qToLittleEndian<quint32>(quint32(total - 8), start.data() + 4);
    QFile file(webp);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(start) == start.size());
    QVERIFY(file.resize(total));
    file.close();
    QCOMPARE(ColorProfile::readWebp(webp).status, Status::TooLarge);

    // A stand-in for dwebp writes a PNG; the profile cannot go into it.
    const QString png = dir.filePath("picture.png");
    QVERIFY(writePng(png));
    const StubTools tools("dwebp",
                          "for last; do :; done\ncp '" + QFile::encodeName(png) + "' \"$last\"");
    const QString output = dir.filePath("out.png");
    const ConversionOutcome outcome = runJob(ConversionRequest::webpToPng(webp, output));
    QVERIFY(!outcome.succeeded);
    QCOMPARE(outcome.reason, "The colour profile of " + webp +
                                 " is too large for a PNG file: the PNG would lose it.");
    QVERIFY(!QFileInfo::exists(output));
}

// The new PNG goes to a network folder whose server is gone for a moment: one write fails
// part way, and the writes after it go through. The PNG, with a hole where that write's
// bytes were, is no PNG to place: the rewrite fails with that write's error.
void tst_ColorProfile::writeThatFailsOnceFailsTheRewrite()
{
    if (::geteuid() != 0)
        QSKIP("Mounts a file system: needs root, as the tests run in CI");
#ifndef MORVANE_FLAKYFS
    QSKIP("Needs libfuse3 to build tests/flakyfs.c (scripts/deps.sh --test installs it)");
#endif
    QTemporaryDir dir;
    // A picture of noise: its PNG of about 800 KiB is written in several pieces.
    QImage noise(512, 512, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, QRandomGenerator::global()->generate());
    }
    const QString png = dir.filePath("in.png");
    QVERIFY(noise.save(png));
    const QString backing = dir.filePath("backing");
    const QString folder = dir.filePath("network folder");
    QVERIFY(QDir().mkpath(backing) && QDir().mkpath(folder));
    const FlakyMount mount(backing, "onewritefailsat=300000", folder);
    if (!mount.mounted())
        QSKIP("Cannot mount a FUSE file system here (needs /dev/fuse and mount rights)");

    const int pngFd = ::open(QFile::encodeName(png).constData(), O_RDONLY | O_CLOEXEC);
    const int outFd = ::open(QFile::encodeName(folder + "/new.png").constData(),
                             O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    QVERIFY(pngFd >= 0 && outFd >= 0);
    int error = 0;
    const Result result =
        ColorProfile::addProfile(namedProfile("Display P3"), pngFd, outFd, &error);
    ::close(pngFd);
    ::close(outFd);
    QCOMPARE(result, Result::CannotWrite);
    QCOMPARE(error, EIO);
}

// PNG to WebP to PNG as a user does it: fields typed in the window, Convert pressed.
void tst_ColorProfile::roundTripThroughWindow()
{
    QTemporaryDir dir;
    const QByteArray icc = namedProfile("Display P3");
    const QString png = dir.filePath("wide gamut.png");
    const QString webp = dir.filePath("wide gamut.webp");
    const QString back = dir.filePath("wide gamut back.png");
    QVERIFY(writePngWithProfile(png, icc, 120, 80));

    Window1 window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto convert = [&](QPushButton *button) {
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(ConversionJob::runningCount(), 0, 60000);
        QTRY_VERIFY(button->isEnabled());
        QCOMPARE(window.findChild<QMessageBox *>("ConversionFailed"), nullptr);
    };

    typeText(window.TextField3(), png);
    typeText(window.TextField4(), webp);
    typeText(window.TextField5(), "80");
    convert(window.PushButton6());
    QCOMPARE(ColorProfile::readWebp(webp).icc, icc);

    typeText(window.TextField1(), webp);
    typeText(window.TextField2(), back);
    convert(window.PushButton2());
    const QImage decoded(back);
    QCOMPARE(decoded.size(), QSize(120, 80));
    QCOMPARE(decoded.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
    QCOMPARE(decoded.colorSpace().iccProfile(), icc);

    const QString plain = dir.filePath("plain.png");
    QCOMPARE(runTool("dwebp", {"-quiet", webp, "-o", plain}), 0);
    QCOMPARE(pixels(back), pixels(plain));
    QCOMPARE(entries(dir.path()).size(), 4);
}

QTEST_MAIN(tst_ColorProfile)
#include "tst_colorprofile.moc"
