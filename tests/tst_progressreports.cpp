// cwebp's progress reports taken out of its standard error, the rest left as it was.

#include "progressreports.h"

#include <QTest>

class tst_ProgressReports : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void split_data();
    void split();
};

void tst_ProgressReports::split_data()
{
    // The input's name as the tool was given it; what the tool writes; the text left of it,
    // and the last percentage in it.
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("percent");

    QTest::newRow("reports as cwebp writes them")
        << QByteArray("in.png")
        << QByteArray("Saving file 'out.webp'\n[in.png]:   1 %                      \r"
                      "[in.png]:  42 %                      \r"
                      "[in.png]: 100 %                      \r"
                      "File:      in.png\nOutput:    1234 bytes\n")
        << QByteArray("Saving file 'out.webp'\nFile:      in.png\nOutput:    1234 bytes\n") << 100;
    QTest::newRow("a name with blanks, colons and brackets")
        << QByteArray("my: [x] pic.png") << QByteArray("[my: [x] pic.png]:   7 %  \r")
        << QByteArray() << 7;
    QTest::newRow("the tool's error lines after the reports")
        << QByteArray("a.png")
        << QByteArray("[a.png]:  12 %   \rError! Cannot encode picture as WebP\n"
                      "Error code: 6 (PARTITION0_OVERFLOW: Partition #0 is too big)\n")
        << QByteArray("Error! Cannot encode picture as WebP\n"
                      "Error code: 6 (PARTITION0_OVERFLOW: Partition #0 is too big)\n")
        << 12;
    QTest::newRow("no reports") << QByteArray("a.png")
                                << QByteArray("Error! Could not process file a.png\n")
                                << QByteArray("Error! Could not process file a.png\n") << -1;
    QTest::newRow("a last line without its line end")
        << QByteArray("a.png") << QByteArray("[a.png]:  50 % \rError! out of memory")
        << QByteArray("Error! out of memory") << 50;
    QTest::newRow("a carriage return that ends no report")
        << QByteArray("in.png") << QByteArray("progress: fine\r\n50 %\r: %\r")
        << QByteArray("progress: fine\r\n50 %\r: %\r") << -1;
    QTest::newRow("more than 100 is no report")
        << QByteArray("a") << QByteArray("[a]: 101 %\r[a]: 1000 %\r")
        << QByteArray("[a]: 101 %\r[a]: 1000 %\r") << -1;
    QTest::newRow("a figure without a name is no report")
        << QByteArray("a.png") << QByteArray(": 5 %\r") << QByteArray(": 5 %\r") << -1;
    QTest::newRow("a report left unfinished is text")
        << QByteArray("a.png") << QByteArray("[a.png]:  20 %  \r[a.png]:  3")
        << QByteArray("[a.png]:  3") << 20;

    // Names that hold what a report is made of.
    const QByteArray breaks("pic\r[pic]:  99 %  \rx\n.png");
    QTest::newRow("a name with carriage returns and a line feed")
        << breaks
        << "Saving file 'out.webp'\n[" + breaks + "]:   5 %      \r[" + breaks +
               "]:  60 %      \rError! Cannot encode picture as WebP\n"
        << QByteArray("Saving file 'out.webp'\nError! Cannot encode picture as WebP\n") << 60;
    const QByteArray percents("50 %: done: 7 %.png");
    QTest::newRow("a name with '%' and ': '")
        << percents << "[" + percents + "]:   7 %      \r[" + percents + "]: 100 %      \r"
        << QByteArray() << 100;
    // cwebp names the file in its error lines: a name that ends as a report does stays text.
    const QByteArray fake("x: 99 %\r.png");
    QTest::newRow("an error line naming a file that looks like a report")
        << fake << "Error! Could not process file " + fake + "\n"
        << "Error! Could not process file " + fake + "\n"
        << -1;
    QTest::newRow("another name's report is text")
        << QByteArray("a.png") << QByteArray("[b.png]:  50 %      \r")
        << QByteArray("[b.png]:  50 %      \r") << -1;
    QTest::newRow("a figure not as cwebp writes it is text")
        << QByteArray("a.png") << QByteArray("[a.png]: 5 %      \r[a.png]:  05 %      \r")
        << QByteArray("[a.png]: 5 %      \r[a.png]:  05 %      \r") << -1;
}

void tst_ProgressReports::split()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, text);
    QFETCH(int, percent);

    // Whole, and as a pipe may hand it over: cut after every byte.
    ProgressReports whole(input);
    QByteArray wholeText = whole.take(stream);
    wholeText += whole.finish();
    QCOMPARE(wholeText, text);
    QCOMPARE(whole.percent(), percent);

    ProgressReports cut(input);
    QByteArray cutText;
    for (const char c : std::as_const(stream)) {
        const int before = cut.percent();
        cutText += cut.take(QByteArray(1, c));
        // A figure counts once its report is complete, never from a part of one.
        if (c != '\r')
            QCOMPARE(cut.percent(), before);
    }
    cutText += cut.finish();
    QCOMPARE(cutText, text);
    QCOMPARE(cut.percent(), percent);
}

QTEST_GUILESS_MAIN(tst_ProgressReports)
#include "tst_progressreports.moc"
