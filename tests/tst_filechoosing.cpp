// Filling the path fields: the four Browse buttons with the real file dialog, and files
// dropped from a file manager.

#include "testsupport.h"
#include "window1.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <tuple>

using namespace TestSupport;

namespace {

const QStringList pathFields = {"TextField1", "TextField2", "TextField3", "TextField4"};

// What a file dialog showed when it came up.
struct DialogSeen
{
    bool opened = false;
    QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
    QStringList nameFilters;
    QString selectedNameFilter;
    QStringList filterComboItems;
    QString suggestedName;
    QStringList listedFiles; // in the folder browse opened
};

QLineEdit *fileNameEdit(QFileDialog *dialog)
{
    return dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
}

// The file names the dialog lists in its current folder, sorted.
QStringList listedFiles(QFileDialog *dialog)
{
    auto *view = dialog->findChild<QListView *>(QStringLiteral("listView"));
    QStringList names;
    for (int row = 0; view && row < view->model()->rowCount(view->rootIndex()); ++row)
        names << view->model()->index(row, 0, view->rootIndex()).data().toString();
    names.sort();
    return names;
}

// Presses the dialog's Open or Save button. A question the dialog asks on the way (such
// as whether to replace a file) is answered with answer, or else turned down, so that a
// fault fails the test instead of leaving it waiting; its text goes to asked.
void pressAccept(QFileDialog *dialog, QMessageBox::StandardButton answer = QMessageBox::NoButton,
                 QString *asked = nullptr)
{
    auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QPushButton *accept =
        buttons->button(dialog->acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save
                                                                        : QDialogButtonBox::Open);
    QTimer::singleShot(0, dialog, [dialog, answer, asked] {
        auto *question = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!question || question == dialog)
            return;
        auto *box = qobject_cast<QMessageBox *>(question);
        if (asked && box)
            *asked = box->text();
        if (box && answer != QMessageBox::NoButton && box->button(answer))
            box->button(answer)->click();
        else
            question->reject();
    });
    QTest::mouseClick(accept, Qt::LeftButton);
}

// Types path into the dialog's file name field and accepts it.
void choose(QFileDialog *dialog, const QString &path)
{
    fileNameEdit(dialog)->clear();
    typeText(fileNameEdit(dialog), path);
    pressAccept(dialog);
}

} // namespace

class tst_FileChoosing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void browse_data();
    void browse();
    void cancelKeepsField_data();
    void cancelKeepsField();
    void saveChoiceCreatesNoFile_data();
    void saveChoiceCreatesNoFile();
    void choiceNeedsAnswer_data();
    void choiceNeedsAnswer();
    void dropOnPathField_data();
    void dropOnPathField();

private:
    // Clicks the button; once its file dialog is up, notes what it shows and hands it to
    // act, which must close it. Opens folder in the dialog first when one is given.
    DialogSeen browse(const QString &button, const std::function<void(QFileDialog *)> &act,
                      const QString &folder = QString());
    QLineEdit *field(const QString &name) const { return m_window->findChild<QLineEdit *>(name); }
    QMap<QString, QString> fieldTexts() const;

    Window1 *m_window = nullptr;
};

void tst_FileChoosing::init()
{
    m_window = new Window1;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void tst_FileChoosing::cleanup()
{
    delete m_window;
    m_window = nullptr;
}

DialogSeen tst_FileChoosing::browse(const QString &button,
                                    const std::function<void(QFileDialog *)> &act,
                                    const QString &folder)
{
    DialogSeen seen;
    bool called = false;
    QTimer::singleShot(0, this, [&] {
        called = true;
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (!fileNameEdit(dialog)) {
            dialog->reject();
            return;
        }
        auto *combo = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        seen.opened = true;
        seen.acceptMode = dialog->acceptMode();
        seen.nameFilters = dialog->nameFilters();
        seen.selectedNameFilter = dialog->selectedNameFilter();
        for (int i = 0; combo && i < combo->count(); ++i)
            seen.filterComboItems << combo->itemText(i);
        seen.suggestedName = fileNameEdit(dialog)->text();
        if (!folder.isEmpty()) {
            // As a user going there: the folder is read in the background, and what is
            // typed before it is listed can be taken for something else.
            QSignalSpy loaded(dialog->findChild<QFileSystemModel *>(),
                              &QFileSystemModel::directoryLoaded);
            dialog->setDirectory(folder);
            (void)QTest::qWaitFor([&] {
                return std::any_of(
                    loaded.cbegin(), loaded.cend(),
                    [&](const QList<QVariant> &args) { return args.first().toString() == folder; });
            });
            seen.listedFiles = listedFiles(dialog);
        }
        act(dialog);
        // Never leave the test waiting on a dialog that act did not close.
        if (dialog->isVisible())
            dialog->reject();
    });
    QTest::mouseClick(m_window->findChild<QPushButton *>(button), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return called; }))
        qWarning("the dialog callback never ran");
    return seen;
}

QMap<QString, QString> tst_FileChoosing::fieldTexts() const
{
    QMap<QString, QString> texts;
    for (const QLineEdit *edit :
         m_window->findChildren<QLineEdit *>(QRegularExpression(QStringLiteral("^TextField\\d$"))))
        texts.insert(edit->objectName(), edit->text());
    return texts;
}

void tst_FileChoosing::browse_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QFileDialog::AcceptMode>("acceptMode");
    QTest::addColumn<QString>("filterName");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("suggestedName");

    QTest::newRow("PushButton1 opens a WebP file")
        << "PushButton1"
        << "TextField1" << QFileDialog::AcceptOpen << "image/webp"
        << "webp" << QString();
    QTest::newRow("PushButton3 saves a PNG file")
        << "PushButton3"
        << "TextField2" << QFileDialog::AcceptSave << "Image file *.png"
        << "png"
        << "Untitled.png";
    QTest::newRow("PushButton4 opens a PNG file")
        << "PushButton4"
        << "TextField3" << QFileDialog::AcceptOpen << "image/png"
        << "png" << QString();
    QTest::newRow("PushButton5 saves a WebP file")
        << "PushButton5"
        << "TextField4" << QFileDialog::AcceptSave << "Image file *.webp"
        << "webp"
        << "Untitled.webp";
}

void tst_FileChoosing::browse()
{
    QFETCH(QString, button);
    QFETCH(QString, target);
    QFETCH(QFileDialog::AcceptMode, acceptMode);
    QFETCH(QString, filterName);
    QFETCH(QString, extension);
    QFETCH(QString, suggestedName);

    // Blanks and letters outside ASCII in the folder and in the file name.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/dossier été XXXXXX"));
    QVERIFY(dir.isValid());
    for (const char *name : {"photo d'été ü.webp", "photo d'été ü.png", "notes ñ.txt"}) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QStringList before = entries(dir.path());
    const QString chosen =
        dir.filePath(acceptMode == QFileDialog::AcceptSave ? "nouvelle image ñ." + extension
                                                           : "photo d'été ü." + extension);
    for (const QString &name : pathFields + QStringList{"TextField5"})
        typeText(field(name), "typed in " + name);
    QMap<QString, QString> expected = fieldTexts();
    expected[target] = chosen;

    const DialogSeen seen = browse(
        button, [&](QFileDialog *dialog) { choose(dialog, chosen); }, dir.path());
    QVERIFY(seen.opened);
    QCOMPARE(seen.acceptMode, acceptMode);
    // Shown by its name alone, while still listing only files with the extension.
    QCOMPARE(seen.nameFilters, QStringList{filterName + " (*." + extension + ")"});
    // Qt 6.4 answers with the name as shown, later versions with the whole filter.
    QVERIFY2(seen.selectedNameFilter == filterName ||
                 seen.selectedNameFilter == seen.nameFilters.first(),
             qPrintable(seen.selectedNameFilter));
    QCOMPARE(seen.filterComboItems, QStringList{filterName});
    QCOMPARE(seen.listedFiles, QStringList{"photo d'été ü." + extension});
    QCOMPARE(seen.suggestedName, suggestedName);

    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(fieldTexts(), expected);
    QCOMPARE(entries(dir.path()), before);
}

void tst_FileChoosing::cancelKeepsField_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("text");
    const QStringList buttons = {"PushButton1", "PushButton3", "PushButton4", "PushButton5"};
    for (const QString &button : buttons) {
        QTest::addRow("%s, empty field", qPrintable(button)) << button << QString();
        QTest::addRow("%s, filled field", qPrintable(button)) << button << "/tmp/kept ü.img";
    }
}

void tst_FileChoosing::cancelKeepsField()
{
    QFETCH(QString, button);
    QFETCH(QString, text);
    for (const QString &name : pathFields)
        typeText(field(name), text);
    const QMap<QString, QString> before = fieldTexts();

    QVERIFY(browse(button, [](QFileDialog *dialog) {
                // The user has picked a name, then changes their mind.
                typeText(fileNameEdit(dialog), "x");
                dialog->reject();
            }).opened);
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(fieldTexts(), before);
}

void tst_FileChoosing::saveChoiceCreatesNoFile_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("fileName");
    // The suggested name taken as it is, and a name typed without extension, which stays so.
    QTest::newRow("PushButton3, suggested") << "PushButton3"
                                            << "TextField2" << QString() << "Untitled.png";
    QTest::newRow("PushButton5, suggested") << "PushButton5"
                                            << "TextField4" << QString() << "Untitled.webp";
    QTest::newRow("PushButton3, no extension") << "PushButton3"
                                               << "TextField2"
                                               << "picture"
                                               << "picture";
    QTest::newRow("PushButton5, no extension") << "PushButton5"
                                               << "TextField4"
                                               << "picture"
                                               << "picture";
}

void tst_FileChoosing::saveChoiceCreatesNoFile()
{
    QFETCH(QString, button);
    QFETCH(QString, target);
    QFETCH(QString, typed);
    QFETCH(QString, fileName);
    QTemporaryDir dir;

    QVERIFY(browse(
                button,
                [&](QFileDialog *dialog) {
                    if (typed.isNull())
                        pressAccept(dialog);
                    else
                        choose(dialog, typed);
                },
                dir.path())
                .opened);
    QCOMPARE(field(target)->text(), dir.filePath(fileName));
    QCOMPARE(entries(dir.path()), QStringList());
}

void tst_FileChoosing::choiceNeedsAnswer_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("fileExists");
    // What the dialog must ask before it takes the name (nothing: it cannot take it), and
    // the answer given.
    QTest::addColumn<QString>("question");
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    // Whether the name is then taken.
    QTest::addColumn<bool>("taken");

    // A file to read must be there: Open does nothing with a name that is not.
    QTest::newRow("PushButton1, no such file")
        << "PushButton1"
        << "TextField1"
        << "missing.webp" << false << QString() << QMessageBox::Ok << false;
    QTest::newRow("PushButton4, no such file")
        << "PushButton4"
        << "TextField3"
        << "missing.png" << false << QString() << QMessageBox::Ok << false;
    // A file to write that is there is replaced only when the user says so.
    for (const auto &[button, target, name] :
         {std::tuple{"PushButton3", "TextField2", "taken.png"},
          std::tuple{"PushButton5", "TextField4", "taken.webp"}}) {
        QTest::addRow("%s, existing file, kept", button)
            << button << target << name << true << "already exists" << QMessageBox::No << false;
        QTest::addRow("%s, existing file, replaced", button)
            << button << target << name << true << "already exists" << QMessageBox::Yes << true;
    }
}

void tst_FileChoosing::choiceNeedsAnswer()
{
    QFETCH(QString, button);
    QFETCH(QString, target);
    QFETCH(QString, fileName);
    QFETCH(bool, fileExists);
    QFETCH(QString, question);
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, taken);

    QTemporaryDir dir;
    const QString path = dir.filePath(fileName);
    if (fileExists) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("the user's picture");
    }
    for (const QString &name : pathFields)
        typeText(field(name), "typed in " + name);
    QMap<QString, QString> expected = fieldTexts();
    if (taken)
        expected[target] = path;

    QString asked;
    bool stayedOpen = false;
    QVERIFY(browse(
                button,
                [&](QFileDialog *dialog) {
                    fileNameEdit(dialog)->clear();
                    typeText(fileNameEdit(dialog), fileName);
                    pressAccept(dialog, answer, &asked);
                    stayedOpen = dialog->isVisible();
                },
                dir.path())
                .opened);
    QVERIFY2(question.isEmpty() ? asked.isEmpty() : asked.contains(question), qPrintable(asked));
    QCOMPARE(stayedOpen, !taken);
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(fieldTexts(), expected);
    // Choosing a name writes nothing: the file is replaced only by a conversion.
    QCOMPARE(entries(dir.path()), fileExists ? QStringList{fileName} : QStringList());
    if (fileExists)
        QCOMPARE(readAll(path), QByteArray("the user's picture"));
}

void tst_FileChoosing::dropOnPathField_data()
{
    QTest::addColumn<QString>("target");
    for (const QString &name : pathFields)
        QTest::newRow(qPrintable(name)) << name;
}

void tst_FileChoosing::dropOnPathField()
{
    QFETCH(QString, target);
    QLineEdit *edit = field(target);
    const QPoint end(edit->width() - 4, edit->height() / 2);
    // Drags mime over the field and drops it at the end of its text; returns the action
    // the field answered with, or IgnoreAction when it refused the drag.
    const auto drop = [&](const QMimeData &mime, Qt::KeyboardModifiers modifiers,
                          Qt::DropActions offered =
                              Qt::CopyAction | Qt::MoveAction | Qt::LinkAction) {
        QDragEnterEvent enter(end, offered, &mime, Qt::LeftButton, modifiers);
        QApplication::sendEvent(edit, &enter);
        QDragMoveEvent move(end, offered, &mime, Qt::LeftButton, modifiers);
        QApplication::sendEvent(edit, &move);
        QDropEvent dropped(end, offered, &mime, Qt::LeftButton, modifiers);
        QApplication::sendEvent(edit, &dropped);
        const bool taken = enter.isAccepted() && move.isAccepted() && dropped.isAccepted();
        return taken ? dropped.dropAction() : Qt::IgnoreAction;
    };

    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/dossier été XXXXXX"));
    const QString file = dir.filePath("photo d'été ü.png");
    QVERIFY(QFile(file).open(QIODevice::WriteOnly));

    // A file from a file manager replaces the text, even when the drag offers a move:
    // the field only reads the name, so the file manager must keep its file.
    typeText(edit, "typed");
    QMimeData fileDrag;
    fileDrag.setUrls({QUrl::fromLocalFile(file)});
    QCOMPARE(drop(fileDrag, Qt::ShiftModifier), Qt::CopyAction);
    QCOMPARE(edit->text(), file);

    // A drag that can only move the file is refused and changes nothing.
    edit->setText("typed");
    QCOMPARE(drop(fileDrag, Qt::NoModifier, Qt::MoveAction), Qt::IgnoreAction);
    QCOMPARE(edit->text(), QStringLiteral("typed"));
    QVERIFY(QFile::exists(file));

    // Several files at once are refused: the field holds one path. File managers may
    // send the paths as text as well, which must not land in the field either.
    const QString second = dir.filePath("second.png");
    QVERIFY(QFile(second).open(QIODevice::WriteOnly));
    QMimeData severalFiles;
    severalFiles.setUrls({QUrl::fromLocalFile(file), QUrl::fromLocalFile(second)});
    QMimeData severalFilesAsText;
    severalFilesAsText.setUrls(severalFiles.urls());
    severalFilesAsText.setText(file + '\n' + second);
    for (const QMimeData *several : {&severalFiles, &severalFilesAsText}) {
        edit->setText("typed");
        QCOMPARE(drop(*several, Qt::NoModifier), Qt::IgnoreAction);
        QCOMPARE(edit->text(), QStringLiteral("typed"));
    }

    // Plain text is inserted where it is dropped, as in any text field.
    edit->setText("typed");
    QMimeData textDrag;
    textDrag.setText(" more");
    QVERIFY(drop(textDrag, Qt::NoModifier) != Qt::IgnoreAction);
    QCOMPARE(edit->text(), QStringLiteral("typed more"));
}

QTEST_MAIN(tst_FileChoosing)
#include "tst_filechoosing.moc"
