// When a running tool counts as stuck: the progress rule over sequences of looks at a
// process, without any process.

#include "progresswatch.h"

#include <QTest>

#include <vector>

using namespace std::chrono_literals;
using State = ProgressWatch::Look::State;
using Verdict = ProgressWatch::Verdict;

namespace {

// One look at the tool: its state, processor ticks and bytes written (-1: /proc did not
// tell), taken at a time in milliseconds, and the verdict expected for it.
struct Step
{
    State state;
    qint64 cpuTicks;
    qint64 bytesWritten;
    int atMs;
    Verdict expected;
};

constexpr Verdict going = Verdict::Going;
constexpr Verdict stuck = Verdict::Stuck;

} // namespace

Q_DECLARE_METATYPE(std::vector<Step>)

class tst_ProgressWatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void verdicts_data();
    void verdicts();
};

void tst_ProgressWatch::verdicts_data()
{
    // watched: what the tool reads or writes that may keep it waiting for ever; quitAtMs:
    // when the window went (the program was quit), -1 if it stays. The timeout is 30 s.
    QTest::addColumn<ProgressWatch::Watched>("watched");
    QTest::addColumn<int>("quitAtMs");
    QTest::addColumn<std::vector<Step>>("steps");
    const auto input = ProgressWatch::Watched::Input;
    const auto output = ProgressWatch::Watched::Output;
    const auto nothing = ProgressWatch::Watched::Nothing;

    // Without change, the verdict turns at exactly the timeout: 29999 ms is still going, and 30000
    // ms is stuck.
    QTest::newRow("asleep on a pipe: stuck once the time is up")
        << input << -1
        << std::vector<Step>{{State::Sleeping, 5, 0, 0, going},
                             {State::Sleeping, 5, 0, 29999, going},
                             {State::Sleeping, 5, 0, 30000, stuck}};
    // The tick count changes from 5 to 6 at 20000 ms, so the time counts again from there. The
    // tool is stuck at 20000 + 30000 = 50000 ms, not at 30000.
    QTest::newRow("processor time is progress, and the time counts again from it")
        << input << -1
        << std::vector<Step>{{State::Sleeping, 5, 0, 0, going},
                             {State::Sleeping, 6, 0, 20000, going},
                             {State::Sleeping, 6, 0, 49999, going},
                             {State::Sleeping, 6, 0, 50000, stuck}};
    // The byte count grows at 25000 and at 50000 ms. The last growth moves the limit to 50000 +
    // 30000 = 80000 ms.
    QTest::newRow("bytes taken by a slow reader are progress")
        << output << -1
        << std::vector<Step>{{State::Sleeping, 5, 100, 0, going},
                             {State::Sleeping, 5, 200, 25000, going},
                             {State::Sleeping, 5, 300, 50000, going},
                             {State::Sleeping, 5, 300, 79999, going},
                             {State::Sleeping, 5, 300, 80000, stuck}};
    // The gap at 10000 ms changes nothing, and 100 at 20000 ms equals the count at 0. So the time
    // still runs from 0, and the tool is stuck at 30000 ms.
    QTest::newRow("bytes /proc did not tell are not a change")
        << output << -1
        << std::vector<Step>{{State::Sleeping, 5, 100, 0, going},
                             {State::Sleeping, 5, -1, 10000, going},
                             {State::Sleeping, 5, 100, 20000, going},
                             {State::Sleeping, 5, 100, 30000, stuck}};
    // At 120000 ms the tool has waited four timeouts and is still judged going.
    QTest::newRow("waiting for a disk with the window open is working")
        << input << -1
        << std::vector<Step>{{State::DiskWait, 5, 0, 0, going},
                             {State::DiskWait, 5, 0, 60000, going},
                             {State::DiskWait, 5, 0, 120000, going}};
    QTest::newRow("stopped by its user with the window open is working")
        << input << -1
        << std::vector<Step>{{State::Stopped, 5, 0, 0, going},
                             {State::Stopped, 5, 0, 60000, going}};
    QTest::newRow("waiting for a processor is working")
        << input << 0
        << std::vector<Step>{{State::Running, 5, 0, 0, going},
                             {State::Running, 5, 0, 60000, going}};
    // Once the window is gone and nothing is watched, a state that counted as working before Quit
    // no longer holds the verdict back.
    QTest::newRow("after Quit, waiting for a disk is no progress")
        << nothing << 0
        << std::vector<Step>{{State::DiskWait, 5, 0, 0, going},
                             {State::DiskWait, 5, 0, 29999, going},
                             {State::DiskWait, 5, 0, 30000, stuck}};
    QTest::newRow("after Quit, stopped is no progress")
        << nothing << 0
        << std::vector<Step>{{State::Stopped, 5, 0, 0, going},
                             {State::Stopped, 5, 0, 30000, stuck}};
    // The first step is at Quit itself, 40000 ms, and the limit is 40000 + 30000 = 70000 ms.
    QTest::newRow("after Quit, the time counts from Quit for a tool not watched before")
        << nothing << 40000
        << std::vector<Step>{{State::Sleeping, 5, 0, 40000, going},
                             {State::Sleeping, 5, 0, 69999, going},
                             {State::Sleeping, 5, 0, 70000, stuck}};
    // For a watched tool, Quit at 20000 ms does not start the time again: it is stuck at 30000 ms,
    // not at 50000.
    QTest::newRow("after Quit, a watched tool's time goes on")
        << input << 20000
        << std::vector<Step>{{State::Sleeping, 5, 0, 0, going},
                             {State::Sleeping, 5, 0, 20000, going},
                             {State::Sleeping, 5, 0, 30000, stuck}};
}

void tst_ProgressWatch::verdicts()
{
    QFETCH(ProgressWatch::Watched, watched);
    QFETCH(int, quitAtMs);
    QFETCH(std::vector<Step>, steps);

    // The watch is built with what it watches and a 30 s timeout. It reports watching only when
    // what it watches is not Nothing.
    ProgressWatch watch(watched, 30s);
    QCOMPARE(watch.timeout(), 30s);
    QCOMPARE(watch.isWatching(), watched != ProgressWatch::Watched::Nothing);
    for (const Step &step : steps) {
        // setUnattended runs once, at the first step whose time has reached quitAtMs and before
        // that step is judged, with Quit's own time rather than the step's. From then on the watch
        // reports watching, even when it was built with Nothing.
        if (quitAtMs >= 0 && step.atMs >= quitAtMs && !watch.isUnattended()) {
            watch.setUnattended(std::chrono::milliseconds(quitAtMs));
            QVERIFY(watch.isWatching());
        }
        ProgressWatch::Look look;
        look.state = step.state;
        look.cpuTicks = step.cpuTicks;
        // A negative figure leaves the look's bytes as the Look default. So a row can say that
        // /proc gave no count, which is different from a count of zero.
        if (step.bytesWritten >= 0)
            look.bytesWritten = step.bytesWritten;
        // Each step's time counts from the start of its sequence, and the watch is judged on the
        // steps in order, one after another.
        QCOMPARE(watch.judge(look, std::chrono::milliseconds(step.atMs)), step.expected);
    }
}

// The rule is judged without a window or a process, so no GUI application object is needed.
QTEST_GUILESS_MAIN(tst_ProgressWatch)
#include "tst_progresswatch.moc"
