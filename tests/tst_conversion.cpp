// The conversion itself, without a window: the argument vector, the completeness checks,
// and ConversionJob against the real cwebp and dwebp and against stub tools.

#include "conversionjob.h"
#include "outputcheck.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace TestSupport;

// Data-driven test object: each slot ending in _data fills a table of rows, and QtTest runs the
// slot of the same name once per row, fetching its columns with QFETCH.
class tst_Conversion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void arguments_data();
    void arguments();
    void completeness_data();
    void completeness();

    void roundTrip_data();
    void roundTrip();
    void sameBytesAsToolByHand_data();
    void sameBytesAsToolByHand();
    void pathsReachTheToolUnchanged_data();
    void pathsReachTheToolUnchanged();
    void outputOnAnotherFileSystem_data();
    void outputOnAnotherFileSystem();

    void failures_data();
    void failures();
    void failedEncodeKeepsExistingOutput();
    void toolRefusalShowsItsErrorNotItsUsage();
    void replacedOutputKeepsItsPermissions();
    void waitForAllLetsRunningJobsFinish();

private:
    // Runs a job to its end and returns its outcome.
    static ConversionOutcome run(const ConversionRequest &request);
};

// Every test runs its jobs through this one helper, which hands the request to runJob and returns
// the outcome once the job has finished.
ConversionOutcome tst_Conversion::run(const ConversionRequest &request)
{
    return runJob(request);
}

void tst_Conversion::arguments_data()
{
    QTest::addColumn<bool>("toPng");
    QTest::addColumn<QString>("quality");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("expected");

    // dwebp takes no quality: the empty quality column is ignored, and the list is only "-mt", the
    // input, "-o" and the output.
    QTest::newRow("dwebp plain") << true << QString() << "/tmp/in.webp"
                                 << "/tmp/out.png"
                                 << QStringList{"-mt", "/tmp/in.webp", "-o", "/tmp/out.png"};
    // cwebp's fixed order: quality, keep the ICC profile, use several threads, report progress,
    // then the input and "-o" before the output.
    QTest::newRow("cwebp plain") << false << "80"
                                 << "/tmp/a.png"
                                 << "/tmp/a.webp"
                                 << QStringList{"-q",         "80",  "-metadata",
                                                "icc",        "-mt", "-progress",
                                                "/tmp/a.png", "-o",  "/tmp/a.webp"};
    // Every value stays one argument word: no shell parses the list, so the semicolon, $( ),
    // blanks and quotes are only characters of the word.
    QTest::newRow("blanks and shell text stay one word")
        << false << "80; rm -rf ~"
        << "/tmp/my pic $(id).png"
        << "/tmp/a b'c\".webp" << QStringList{"-q",
                                              "80; rm -rf ~",
                                              "-metadata",
                                              "icc",
                                              "-mt",
                                              "-progress",
                                              "/tmp/my pic $(id).png",
                                              "-o",
                                              "/tmp/a b'c\".webp"};
    // A relative name that starts with a dash gets "./" in front, so "-h.webp" becomes "./-h.webp"
    // and an output named "-o" becomes "./-o"; the tool reads both as files.
    QTest::newRow("leading dash is a file, not an option")
        << true << QString() << "-h.webp"
        << "-o" << QStringList{"-mt", "./-h.webp", "-o", "./-o"};
    // A lone "-" also gets the prefix, so it becomes "./-" and is not read as a stream.
    QTest::newRow("lone dash is a file, not a stream")
        << false << "50"
        << "-"
        << "-"
        << QStringList{"-q", "50", "-metadata", "icc", "-mt", "-progress", "./-", "-o", "./-"};
    // Empty values are neither prefixed nor dropped, so the list keeps all nine words, three of
    // them empty.
    QTest::newRow("empty fields reach the tool empty")
        << false << QString() << QString() << QString()
        << QStringList{"-q", "", "-metadata", "icc", "-mt", "-progress", "", "-o", ""};
    // The quality is not checked at this point: "-5" is passed on as typed, and the tool decides
    // whether to accept it.
    QTest::newRow("quality as typed, even negative")
        << false << "-5"
        << "a.png"
        << "b.webp"
        << QStringList{"-q", "-5", "-metadata", "icc", "-mt", "-progress", "a.png", "-o", "b.webp"};
}

// Only builds the request and compares the tool name and the argument list; no process is started.
void tst_Conversion::arguments()
{
    QFETCH(bool, toPng);
    QFETCH(QString, quality);
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QStringList, expected);
    // pngToWebp takes the quality first, webpToPng has no quality parameter.
    const ConversionRequest request = toPng ? ConversionRequest::webpToPng(input, output)
                                            : ConversionRequest::pngToWebp(quality, input, output);
    QCOMPARE(request.tool(), toPng ? QStringLiteral("dwebp") : QStringLiteral("cwebp"));
    QCOMPARE(request.arguments(), expected);
}

void tst_Conversion::completeness_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("webp");
    QTest::addColumn<bool>("complete");

    // The folder exists only while this function runs, so the PNG's bytes are read into memory
    // before it is removed.
    QTemporaryDir dir;
    const QString png = dir.filePath("a.png");
    QVERIFY(writePng(png));
    const QByteArray pngBytes = readAll(png);
    // The PNG must be more than 100 bytes, so that the half cut and the one-byte cut are real
    // truncations and differ from the 8-byte signature row.
    QVERIFY(pngBytes.size() > 100);

    // Two minimal WebP containers, 22 bytes each, built by hand; the second ends with an
    // odd-length chunk followed by its padding byte, which must count as complete.
    QByteArray webp("RIFF\x0e\0\0\0WEBPVP8 \x02\0\0\0xy", 22);
    QByteArray oddWebp("RIFF\x0d\0\0\0WEBPVP8 \x01\0\0\0x\0", 22);

    QTest::newRow("png whole") << pngBytes << false << true;
    QTest::newRow("png cut short") << pngBytes.left(pngBytes.size() - 1) << false << false;
    QTest::newRow("png cut in half") << pngBytes.left(pngBytes.size() / 2) << false << false;
    QTest::newRow("png signature only") << pngBytes.left(8) << false << false;
    QTest::newRow("empty as png") << QByteArray() << false << false;
    QTest::newRow("webp whole") << webp << true << true;
    QTest::newRow("webp with padding byte") << oddWebp << true << true;
    QTest::newRow("webp cut short") << webp.left(20) << true << false;
    // Extra bytes beyond the container's declared size make a WebP incomplete, as missing bytes
    // do.
    QTest::newRow("webp with bytes after") << webp + "zz" << true << false;
    QTest::newRow("empty as webp") << QByteArray() << true << false;
    // The check is made against the requested format: a complete file of the other format fails.
    QTest::newRow("png is no webp") << pngBytes << true << false;
    QTest::newRow("webp is no png") << webp << false << false;
}

// isCompleteFile takes a path, so each row's bytes are first written to a file named "out".
void tst_Conversion::completeness()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, webp);
    QFETCH(bool, complete);
    QTemporaryDir dir;
    QFile file(dir.filePath("out"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    QCOMPARE(OutputCheck::isCompleteFile(file.fileName(), webp ? OutputCheck::Format::Webp
                                                               : OutputCheck::Format::Png),
             complete);
}

void tst_Conversion::roundTrip_data()
{
    QTest::addColumn<QString>("quality");
    QTest::newRow("quality 80") << "80";
    // A fractional quality such as "80.5" is passed on as text; 0 and 100 test both ends of the
    // range.
    QTest::newRow("quality 80.5") << "80.5";
    QTest::newRow("quality 0") << "0";
    QTest::newRow("quality 100") << "100";
}

void tst_Conversion::roundTrip()
{
    QFETCH(QString, quality);
    QTemporaryDir dir;
    const QString png = dir.filePath("in.png");
    const QString webp = dir.filePath("mid.webp");
    const QString back = dir.filePath("back.png");
    // A 120 by 80 picture; below, the decoded pixel at (60, 10) is compared with photoLike(120,
    // 80).
    QVERIFY(writePng(png, 120, 80));

    ConversionOutcome outcome = run(ConversionRequest::pngToWebp(quality, png, webp));
    QVERIFY2(outcome.succeeded, qPrintable(outcome.reason));
    // The "RIFF" prefix is only a quick sign that a WebP container was written; the tool's exit
    // status already had to report success.
    QVERIFY(readAll(webp).startsWith("RIFF"));

    outcome = run(ConversionRequest::webpToPng(webp, back));
    QVERIFY2(outcome.succeeded, qPrintable(outcome.reason));
    QImage decoded(back, "PNG");
    QCOMPARE(decoded.size(), QSize(120, 80));
    // The lossy round trip stays close to the original.
    const QColor before = photoLike(120, 80).pixelColor(60, 10);
    const QColor after = decoded.pixelColor(60, 10);
    // Red and blue may each differ by up to 39, which leaves room for lossy loss even at quality
    // 0.
    QVERIFY2(qAbs(before.red() - after.red()) < 40 && qAbs(before.blue() - after.blue()) < 40,
             qPrintable(QStringLiteral("%1 vs %2").arg(before.name(), after.name())));
    // Only the three named files remain, so no staging file is left behind by either run.
    QCOMPARE(entries(dir.path()), (QStringList{"back.png", "in.png", "mid.webp"}));
}

// The tools run on several cores through the program; what they write must be what the
// same tool writes by hand with its defaults, on one core. The pictures are large enough
// for many rows of macroblocks, with alpha and lossless, where the threads share work.
void tst_Conversion::sameBytesAsToolByHand_data()
{
    QTest::addColumn<bool>("toPng");
    QTest::addColumn<bool>("alpha");
    // The rows that go from PNG to WebP leave this column empty, because their input is the PNG
    // itself.
    QTest::addColumn<QStringList>("encoding"); // how the WebP input is made
    QTest::newRow("PNG to WebP, opaque") << false << false << QStringList();
    QTest::newRow("PNG to WebP, with alpha") << false << true << QStringList();
    QTest::newRow("WebP to PNG, lossy") << true << false << QStringList{"-q", "80"};
    QTest::newRow("WebP to PNG, lossy with alpha") << true << true << QStringList{"-q", "80"};
    QTest::newRow("WebP to PNG, lossless") << true << false << QStringList{"-lossless"};
    QTest::newRow("WebP to PNG, lossless with alpha") << true << true << QStringList{"-lossless"};
}

void tst_Conversion::sameBytesAsToolByHand()
{
    QFETCH(bool, toPng);
    QFETCH(bool, alpha);
    QFETCH(QStringList, encoding);
    QTemporaryDir dir;
    // ARGB32 gives the picture an alpha channel for the gradient below to write into.
    QImage picture = photoLike(1280, 960).convertToFormat(QImage::Format_ARGB32);
    if (alpha) {
        QPainter painter(&picture);
        // DestinationIn keeps the colours and multiplies their alpha by the gradient's: opaque at
        // the top left, fully transparent at the bottom right.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient fade(0, 0, picture.width(), picture.height());
        fade.setColorAt(0, QColor(0, 0, 0, 255));
        fade.setColorAt(1, QColor(0, 0, 0, 0));
        painter.fillRect(picture.rect(), fade);
    }
    const QString png = dir.filePath("in.png");
    QVERIFY(picture.save(png, "PNG"));
    QString input = png;
    if (toPng) {
        input = dir.filePath("in.webp");
        // The WebP input is made with this row's encoding flags; the test stops unless cwebp exits
        // with 0.
        QCOMPARE(QProcess::execute("cwebp", QStringList{"-quiet"} + encoding +
                                                QStringList{png, "-o", input}),
                 0);
    }

    const QString byHand = dir.filePath(toPng ? "hand.png" : "hand.webp");
    // The hand-run arguments leave out "-mt" and "-progress", so equal bytes show that those two
    // flags do not change the output.
    const QStringList handArguments =
        toPng ? QStringList{input, "-o", byHand}
              : QStringList{"-q", "80", "-metadata", "icc", input, "-o", byHand};
    QCOMPARE(QProcess::execute(toPng ? "dwebp" : "cwebp", handArguments), 0);

    const QString output = dir.filePath(toPng ? "out.png" : "out.webp");
    const ConversionOutcome outcome =
        run(toPng ? ConversionRequest::webpToPng(input, output)
                  : ConversionRequest::pngToWebp("80", input, output));
    QVERIFY2(outcome.succeeded, qPrintable(outcome.reason + '\n' + outcome.toolLines.join('\n')));
    const QByteArray expected = readAll(byHand);
    // More than 1000 bytes, so the comparison is not between two trivial files that happen to
    // match.
    QVERIFY(expected.size() > 1000);
    QVERIFY2(readAll(output) == expected, "the program's output differs from the tool's by hand");
}

void tst_Conversion::pathsReachTheToolUnchanged_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("blanks") << "my holiday picture";
    QTest::newRow("quotes") << "it's \"here\"";
    QTest::newRow("command substitution") << "$(touch pwned)";
    QTest::newRow("backticks") << "`touch pwned`";
    QTest::newRow("semicolon") << "a; touch pwned";
    QTest::newRow("non-ASCII") << "Grüße Ærø 写真";
    QTest::newRow("leading dash") << "-o";
    QTest::newRow("lone dash") << "-";
}

void tst_Conversion::pathsReachTheToolUnchanged()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    // Relative paths, as typed, from the program's working folder.
    const QString savedCwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    // The scope guard restores the working folder on every exit, including an early return from a
    // failed QVERIFY.
    const auto restore = qScopeGuard([&] { QDir::setCurrent(savedCwd); });

    QVERIFY(QDir(dir.path()).mkdir("in"));
    QVERIFY(QDir(dir.path()).mkdir("out"));
    // The input lies under "in/", so even a name such as "-o" is reached as "in/-o" and does not
    // begin with a dash.
    QVERIFY(writePng(dir.filePath("in/" + name)));
    ConversionOutcome outcome =
        run(ConversionRequest::pngToWebp("75", "in/" + name, "out/" + name));
    QVERIFY2(outcome.succeeded, qPrintable(outcome.reason + outcome.toolLines.join('\n')));

    // A name that is only a relative word, leading dash and all.
    QVERIFY(QFile::rename(dir.filePath("out/" + name), dir.filePath(name)));
    outcome = run(ConversionRequest::webpToPng(name, name + ".png"));
    QVERIFY2(outcome.succeeded, qPrintable(outcome.reason + outcome.toolLines.join('\n')));
    // No size is given to writePng above, and this size is expected after the round trip.
    QCOMPARE(QImage(dir.filePath(name + ".png"), "PNG").size(), QSize(96, 64));

    // A file named "pwned" would exist only if a shell had run the name as a command.
    QVERIFY(!QFile::exists(dir.filePath("pwned")));
    QCOMPARE(entries(dir.filePath("out")), QStringList());
    const QStringList left = entries(dir.path());
    // The entries are compared as sets, so their order is not checked.
    QCOMPARE(QSet<QString>(left.begin(), left.end()),
             (QSet<QString>{name, name + ".png", "in", "out"}));
}

void tst_Conversion::outputOnAnotherFileSystem_data()
{
    QTest::addColumn<bool>("toPng");
    QTest::newRow("WebP to PNG") << true;
    QTest::newRow("PNG to WebP") << false;
}

void tst_Conversion::outputOnAnotherFileSystem()
{
    QFETCH(bool, toPng);
    // The input in the temporary folder, the output on a memory file system, as a
    // picture from the home folder goes to a USB stick.
    QTemporaryDir dir;
    struct stat here = {};
    struct stat there = {};
    // Both stat calls must succeed and report different device numbers; otherwise the output would
    // not go to another file system, and the test is skipped.
    if (::stat(QFile::encodeName(dir.path()).constData(), &here) != 0 ||
        ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev)
        QSKIP("/dev/shm is missing or on the same file system as the temporary folder");
    // QTemporaryDir replaces the XXXXXX with unique characters and removes the folder afterwards.
    QTemporaryDir other(QStringLiteral("/dev/shm/morvane-XXXXXX"));
    QVERIFY(other.isValid());

    const QString input = dir.filePath(toPng ? "in.webp" : "in.png");
    QVERIFY(toPng ? writeWebp(input) : writePng(input));
    const QString output = other.filePath(toPng ? "out.png" : "out.webp");
    const ConversionOutcome outcome =
        run(toPng ? ConversionRequest::webpToPng(input, output)
                  : ConversionRequest::pngToWebp("80", input, output));
    QVERIFY2(outcome.succeeded, qPrintable(outcome.reason + '\n' + outcome.toolLines.join('\n')));
    QVERIFY(OutputCheck::isCompleteFile(output, toPng ? OutputCheck::Format::Png
                                                      : OutputCheck::Format::Webp));
    // Each folder holds only its own file, so no staging file is left on either file system.
    QCOMPARE(entries(other.path()), QStringList{QFileInfo(output).fileName()});
    QCOMPARE(entries(dir.path()), QStringList{QFileInfo(input).fileName()});
}

void tst_Conversion::failures_data()
{
    QTest::addColumn<QByteArray>("stub");
    QTest::addColumn<bool>("hideSystemTools");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QStringList>("toolLines");

    // With the system tools hidden and no stub, dwebp cannot be found, and the reason names the
    // install command.
    QTest::newRow("tool not installed")
        << QByteArray() << true << "sudo apt install webp" << QStringList();
    // The tool's standard error line reaches toolLines, and the reason names the exit status.
    QTest::newRow("non-zero exit")
        << QByteArray("echo 'Error! Cannot read input' >&2\nexit 3") << false
        << "ended with status 3" << QStringList{"Error! Cannot read input"};
    // The last line need not end with a line end.
    QTest::newRow("non-zero exit, last line without a line end")
        << QByteArray(
               "echo 'Decoding failed.' >&2\nprintf 'Status: 3 (BITSTREAM_ERROR)' >&2\nexit 3")
        << false << "ended with status 3"
        << QStringList{"Decoding failed.", "Status: 3 (BITSTREAM_ERROR)"};
    // The stub kills its own shell with signal 9: the line it printed first is kept, and the
    // reason says the tool stopped early.
    QTest::newRow("killed") << QByteArray("echo dying >&2\nkill -9 $$") << false
                            << "stopped before it had finished" << QStringList{"dying"};
    // Writes half a PNG to the file after -o and claims success.
    QTest::newRow("truncated output, status 0")
        << QByteArray("for last; do :; done\n"
                      "printf '\\211PNG\\r\\n\\032\\n\\0\\0\\0\\rIHDR' > \"$last\"\nexit 0")
        << false << "incomplete" << QStringList();
    // Status 0 alone is not success: without an output file the result is reported as incomplete.
    QTest::newRow("no output, status 0")
        << QByteArray("exit 0") << false << "incomplete" << QStringList();
    // Forty lines are printed and only the last twelve, 29 to 40, are kept.
    QTest::newRow("only the last lines are kept")
        << QByteArray("i=1; while [ $i -le 40 ]; do echo \"line $i\" >&2; i=$((i+1)); done\n"
                      "exit 1")
        << false << "status 1"
        << QStringList{"line 29", "line 30", "line 31", "line 32", "line 33", "line 34",
                       "line 35", "line 36", "line 37", "line 38", "line 39", "line 40"};
}

void tst_Conversion::failures()
{
    QFETCH(QByteArray, stub);
    QFETCH(bool, hideSystemTools);
    QFETCH(QString, reason);
    QFETCH(QStringList, toolLines);

    // The stub dwebp stays in place for as long as tools exists, that is, to the end of this
    // function.
    const StubTools tools("dwebp", stub, hideSystemTools);

    QTemporaryDir dir;
    const QString output = dir.filePath("out.png");
    QFile existing(output);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    // Whatever the failure, this existing output must come through with its bytes unchanged.
    existing.write("keep me");
    existing.close();

    const ConversionOutcome outcome =
        run(ConversionRequest::webpToPng(dir.filePath("in.webp"), output));
    QVERIFY(!outcome.succeeded);
    QVERIFY2(outcome.reason.contains(reason), qPrintable(outcome.reason));
    QCOMPARE(outcome.toolLines, toolLines);
    QCOMPARE(readAll(output), QByteArray("keep me"));
    // Only out.png remains, so a failed run leaves nothing else behind.
    QCOMPARE(entries(dir.path()), QStringList{"out.png"});
}

void tst_Conversion::failedEncodeKeepsExistingOutput()
{
    // cwebp cannot encode a picture wider than 16383 pixels; it opens its output before
    // it finds out, so the output must not be the file the user already has.
    QTemporaryDir dir;
    const QString wide = dir.filePath("wide.png");
    // 16384 pixels wide is one pixel past the limit named above.
    QVERIFY(writePng(wide, 16384, 2));
    const QString output = dir.filePath("precious.webp");
    QVERIFY(writePng(dir.filePath("small.png")));
    // A first, successful run writes the output whose bytes the failed run must keep.
    ConversionOutcome outcome =
        run(ConversionRequest::pngToWebp("80", dir.filePath("small.png"), output));
    QVERIFY(outcome.succeeded);
    const QByteArray before = readAll(output);

    outcome = run(ConversionRequest::pngToWebp("80", wide, output));
    QVERIFY(!outcome.succeeded);
    QVERIFY2(outcome.reason.contains("cwebp ended with status"), qPrintable(outcome.reason));
    QVERIFY(!outcome.toolLines.isEmpty());
    QCOMPARE(readAll(output), before);
    QCOMPARE(entries(dir.path()), (QStringList{"precious.webp", "small.png", "wide.png"}));
}

void tst_Conversion::toolRefusalShowsItsErrorNotItsUsage()
{
    QTemporaryDir dir;
    QVERIFY(writePng(dir.filePath("a.png")));
    const ConversionOutcome outcome =
        run(ConversionRequest::pngToWebp("abc", dir.filePath("a.png"), dir.filePath("a.webp")));
    QVERIFY(!outcome.succeeded);
    const QString lines = outcome.toolLines.join('\n');
    QVERIFY2(lines.contains("'abc' is not a floating point number"), qPrintable(lines));
    QVERIFY2(!lines.contains("Usage"), qPrintable(lines));
    QCOMPARE(entries(dir.path()), QStringList{"a.png"});
}

void tst_Conversion::replacedOutputKeepsItsPermissions()
{
    QTemporaryDir dir;
    QVERIFY(writePng(dir.filePath("a.png")));
    const QString output = dir.filePath("a.webp");
    const QString fresh = dir.filePath("fresh.webp");
    QFile existing(output);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();
    // Read and write for the owner and the group, mode 0660; QFile reports the User flags
    // alongside the Owner ones for a file the process owns.
    const auto mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser |
                      QFile::ReadGroup | QFile::WriteGroup;
    QVERIFY(QFile::setPermissions(output, mode));

    // Replacing an existing file keeps that file's mode.
    QVERIFY(run(ConversionRequest::pngToWebp("80", dir.filePath("a.png"), output)).succeeded);
    QCOMPARE(QFile::permissions(output), mode);
    QVERIFY(readAll(output).startsWith("RIFF"));

    // A new file gets the mode the umask gives new files, not the staging file's private
    // one.
    const mode_t savedUmask = ::umask(027);
    const auto restore = qScopeGuard([&] { ::umask(savedUmask); });
    QVERIFY(run(ConversionRequest::pngToWebp("80", dir.filePath("a.png"), fresh)).succeeded);
    QCOMPARE(QFile::permissions(fresh) & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    ::umask(002);
    // The file is removed so that the next run creates it anew instead of replacing it.
    QVERIFY(QFile::remove(fresh));
    QVERIFY(run(ConversionRequest::pngToWebp("80", dir.filePath("a.png"), fresh)).succeeded);
    QCOMPARE(QFile::permissions(fresh) & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup |
                 QFile::ReadOther);
}

void tst_Conversion::waitForAllLetsRunningJobsFinish()
{
    StubTools tools;
    // A slow tool that writes a real PNG in the end.
    QTemporaryDir dir;
    const QString source = dir.filePath("source.png");
    QVERIFY(writePng(source));
    // The stub sleeps for a second, leaves its last argument in "last" and copies the source PNG
    // there.
    tools.add("dwebp",
              "sleep 1\nfor last; do :; done\ncat '" + QFile::encodeName(source) + "' > \"$last\"");
    const QString output = dir.filePath("out.png");
    auto *job = new ConversionJob(ConversionRequest::webpToPng("in.webp", output));
    job->start();
    // The job counts as running as soon as start() returns.
    QCOMPARE(ConversionJob::runningCount(), 1);
    // Blocks until every running job has ended; afterwards the count is back to 0 and the output
    // is complete.
    ConversionJob::waitForAll();
    QCOMPARE(ConversionJob::runningCount(), 0);
    // in.webp does not exist; the stub never reads it, so the output is the source PNG byte for
    // byte.
    QCOMPARE(readAll(output), readAll(source));
    QCOMPARE(entries(dir.path()), (QStringList{"out.png", "source.png"}));
}

// Runs the tests under a core application, without creating any window.
QTEST_GUILESS_MAIN(tst_Conversion)
#include "tst_conversion.moc"
