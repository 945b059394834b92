// The rename decision from its facts alone, without root and without files: when the
// result is renamed onto the output, when it is written in place and why, and when the
// output is refused. The comparisons with the tool by hand on real files, as root and as
// another user, are in tst_outputplacement.

#include "placementdecision.h"

#include <QTest>

#include <cerrno>
#include <functional>

using Facts = PlacementFacts;
using Decision = PlacementDecision;
using Way = Decision::Way;
using Why = Decision::Why;

Q_DECLARE_METATYPE(Facts)
Q_DECLARE_METATYPE(Decision)

char *toString(const Decision &decision)
{
    return QTest::toString(QStringLiteral("way %1, why %2, error %3")
                               .arg(int(decision.way))
                               .arg(int(decision.why))
                               .arg(decision.error));
}

namespace {

constexpr uid_t user = 1000;
constexpr gid_t userGroup = 1000;
constexpr uid_t otherUser = 2000;
constexpr gid_t otherGroup = 2000;
constexpr gid_t extraGroup = 100;

// A regular output of the user's, staged beside it, that a rename replaces without losing
// anything; change makes the row's case of it.
Facts facts(const std::function<void(Facts &)> &change = {})
{
    FileIdentity identity;
    identity.owner = user;
    identity.group = userGroup;
    identity.mode = 0644;
    identity.links = 1;
    identity.attributes = QList<QByteArray>{"user.xdg.tags=cats"};
    identity.flags = 0;
    Facts facts;
    facts.exists = true;
    facts.staged = identity;
    facts.existing = identity;
    facts.writer.user = user;
    facts.writer.groups = {userGroup, extraGroup};
    if (change)
        change(facts);
    return facts;
}

// The same as a new output: nothing at its path.
Facts newFile(const std::function<void(Facts &)> &change = {})
{
    return facts([&](Facts &f) {
        f.exists = false;
        f.existing.reset();
        if (change)
            change(f);
    });
}

} // namespace

class tst_PlacementDecision : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decide_data();
    void decide();
};

void tst_PlacementDecision::decide_data()
{
    QTest::addColumn<Facts>("facts");
    QTest::addColumn<Decision>("decision");

    // Renamed: nothing but the contents changes.
    QTest::newRow("same owner, group, mode, attributes and flags")
        << facts() << Decision{Way::Rename, Why::KeepsAll};
    QTest::newRow("another mode, which the new file can take")
        << facts([](Facts &f) { f.existing->mode = 0600; }) << Decision{Way::Rename, Why::KeepsAll};
    QTest::newRow("set-user-ID, own file") << facts([](Facts &f) { f.existing->mode = 04755; })
                                           << Decision{Way::Rename, Why::KeepsAll};
    QTest::newRow("another group the user is in")
        << facts([](Facts &f) { f.existing->group = extraGroup; })
        << Decision{Way::Rename, Why::KeepsAll};
    QTest::newRow("set-group-ID with a group the user is in") << facts([](Facts &f) {
        f.existing->group = extraGroup;
        f.existing->mode = 02755;
    }) << Decision{Way::Rename, Why::KeepsAll};
    QTest::newRow("another user's file, as root") << facts([](Facts &f) {
        f.writer = FileWriter{0, {0}};
        f.staged->owner = 0;
        f.staged->group = 0;
        f.existing->owner = otherUser;
        f.existing->group = otherGroup;
        f.existing->mode = 06755;
    }) << Decision{Way::Rename, Why::KeepsAll};
    QTest::newRow("new file") << newFile() << Decision{Way::Rename, Why::NewFile};
    // Only an unnamed file is staged there, and it gets its name in one step.
    QTest::newRow("new file in an append-only folder")
        << newFile([](Facts &f) { f.appendOnlyFolder = true; })
        << Decision{Way::Rename, Why::NewFile};

    // Written in place: a rename would lose something, or cannot replace the output.
    QTest::newRow("a symbolic link put at the output")
        << facts([](Facts &f) { f.isLink = true; })
        << Decision{Way::WriteInPlace, Why::LinkAtOutput};
    QTest::newRow("a dangling link put at a new output")
        << newFile([](Facts &f) { f.isLink = true; })
        << Decision{Way::WriteInPlace, Why::LinkAtOutput};
    QTest::newRow("existing file in an append-only folder")
        << facts([](Facts &f) { f.appendOnlyFolder = true; })
        << Decision{Way::WriteInPlace, Why::AppendOnlyFolder};
    QTest::newRow("staged in the temporary folder")
        << facts([](Facts &f) { f.stagedInTemporaryFolder = true; })
        << Decision{Way::WriteInPlace, Why::StagedInTemporaryFolder};
    QTest::newRow("new file, staged in the temporary folder")
        << newFile([](Facts &f) { f.stagedInTemporaryFolder = true; })
        << Decision{Way::WriteInPlace, Why::StagedInTemporaryFolder};
    QTest::newRow("a second hard link") << facts([](Facts &f) { f.existing->links = 2; })
                                        << Decision{Way::WriteInPlace, Why::OtherHardLinks};
    QTest::newRow("another user's file") << facts([](Facts &f) { f.existing->owner = otherUser; })
                                         << Decision{Way::WriteInPlace, Why::OwnerOrMode};
    QTest::newRow("a group the user is not in")
        << facts([](Facts &f) { f.existing->group = otherGroup; })
        << Decision{Way::WriteInPlace, Why::OwnerOrMode};
    // A folder's set-group-ID bit gave both files a group the user is not in.
    QTest::newRow("set-group-ID with a group the user is not in") << facts([](Facts &f) {
        f.staged->group = otherGroup;
        f.existing->group = otherGroup;
        f.existing->mode = 02755;
    }) << Decision{Way::WriteInPlace, Why::OwnerOrMode};
    QTest::newRow("an extended attribute the new file lacks")
        << facts([](Facts &f) { f.staged->attributes = QList<QByteArray>(); })
        << Decision{Way::WriteInPlace, Why::AttributesOrFlags};
    QTest::newRow("an inode flag the new file lacks")
        << facts([](Facts &f) { f.existing->flags = 0x40; })
        << Decision{Way::WriteInPlace, Why::AttributesOrFlags};
    // What cannot be read may be lost.
    QTest::newRow("the output's attributes cannot be read")
        << facts([](Facts &f) { f.existing->attributes.reset(); })
        << Decision{Way::WriteInPlace, Why::AttributesOrFlags};
    QTest::newRow("the staged file's attributes cannot be read")
        << facts([](Facts &f) { f.staged->attributes.reset(); })
        << Decision{Way::WriteInPlace, Why::AttributesOrFlags};
    QTest::newRow("the output's flags cannot be read")
        << facts([](Facts &f) { f.existing->flags.reset(); })
        << Decision{Way::WriteInPlace, Why::AttributesOrFlags};
    QTest::newRow("the output cannot be opened to look at")
        << facts([](Facts &f) { f.existing.reset(); })
        << Decision{Way::WriteInPlace, Why::AttributesOrFlags};

    // Refused: the output is left as it is.
    QTest::newRow("the output cannot be looked at")
        << newFile([](Facts &f) { f.lookError = EACCES; })
        << Decision{Way::Refuse, Why::CannotLook, EACCES};
    QTest::newRow("no longer a regular file")
        << facts([](Facts &f) { f.regular = false; }) << Decision{Way::Refuse, Why::NotRegular};
    QTest::newRow("made read-only meanwhile") << facts([](Facts &f) { f.writeError = EACCES; })
                                              << Decision{Way::Refuse, Why::NotWritable, EACCES};
    QTest::newRow("a lease never given up") << facts([](Facts &f) { f.writeError = EWOULDBLOCK; })
                                            << Decision{Way::Refuse, Why::NotWritable, EWOULDBLOCK};
    // The tool opening a link to a file the user may not write is refused too.
    QTest::newRow("a link to a file the user may not write") << facts([](Facts &f) {
        f.isLink = true;
        f.writeError = EACCES;
    }) << Decision{Way::Refuse, Why::NotWritable, EACCES};

    // A link put at the output after the tool opened it (cwebp opens it as it starts) is
    // none the tool wrote through: where the tool had made a new file, the result takes the
    // link's place; where the output existed, nothing is changed.
    QTest::newRow("a link put at a new output after the tool opened it") << newFile([](Facts &f) {
        f.isLink = true;
        f.linkAfterToolOpened = true;
    }) << Decision{Way::ReplaceLink, Why::LinkAfterToolOpened};
    QTest::newRow("a link put at an existing output after the tool opened it")
        << newFile([](Facts &f) {
               f.isLink = true;
               f.linkAfterToolOpened = true;
               f.existedAtToolOpen = true;
           })
        << Decision{Way::Refuse, Why::PlantedLink};
    // Beyond the tool: never through a link to what its owner may not write.
    QTest::newRow("a link to what its owner may not write") << facts([](Facts &f) {
        f.isLink = true;
        f.linkOwnersMayWrite = false;
    }) << Decision{Way::Refuse, Why::PlantedLink};
}

void tst_PlacementDecision::decide()
{
    QFETCH(Facts, facts);
    QFETCH(Decision, decision);
    QCOMPARE(PlacementDecision::from(facts), decision);
}

QTEST_GUILESS_MAIN(tst_PlacementDecision)
#include "tst_placementdecision.moc"
