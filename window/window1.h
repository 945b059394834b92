// The converter window Window1: its controls, by name, and their handlers.

#pragma once

#include <QList>
#include <QMainWindow>
#include <QRect>

#include <utility>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QShortcut;
class SectionConversion;

// The converter window: an upper section that turns a WebP file into PNG with dwebp and
// a lower one that turns a PNG file into WebP with cwebp. Browse buttons fill the path
// fields from file dialogs (or a file dropped on a field, FileDropFilter); each section's
// Convert button hands its request to the section's SectionConversion, which runs it and
// tells how it ended. While a section converts, its Convert button reads Stop, and Escape
// stops what runs. The window follows the desktop: its hints' colour (HintColor), its
// controls' size (TextFitting) and its badge (Badge) follow the theme, the font and the
// screen's scale.
class Window1 : public QMainWindow
{
    Q_OBJECT
public:
    explicit Window1(QWidget *parent = nullptr);

    // The program's one window: the existing one, or a new one when there is none.
    static Window1 *defaultWindow();

    // The controls, by their names.
    QLineEdit *TextField1() const;
    QLineEdit *TextField2() const;
    QLineEdit *TextField3() const;
    QLineEdit *TextField4() const;
    QLineEdit *TextField5() const;
    QPushButton *PushButton1() const;
    QPushButton *PushButton2() const;
    QPushButton *PushButton3() const;
    QPushButton *PushButton4() const;
    QPushButton *PushButton5() const;
    QPushButton *PushButton6() const;
    QLabel *Label4() const;
    QLabel *Label5() const;
    QFrame *Line1() const;
    QLabel *Canvas1() const;

    // The badge picture for a screen's device pixel ratio, loaded once per ratio from the
    // program's resources and kept.
    static QPixmap webpico(qreal devicePixelRatio = 1.0);

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Browse buttons: fill a path field from a file dialog.
    void PushButton1_Action();
    void PushButton3_Action();
    void PushButton4_Action();
    void PushButton5_Action();
    // Convert buttons.
    void PushButton2_Action();
    void PushButton6_Action();

    // The control table, and how each kind of control is made and placed.
    void createControls();
    void place(QWidget *widget, const char *name, const QRect &geometry);
    void addField(const char *name, const QRect &geometry, const QString &hint,
                  const QString &accessibleName);
    void addButton(const char *name, const QRect &geometry, const QString &caption,
                   void (Window1::*handler)());
    void addLabel(const char *name, const QRect &geometry, const QString &text);
    void addLine(const char *name, const QRect &geometry);
    void addPicture(const char *name, const QRect &geometry);
    void setTabOrder();
    void describeForScreenReaders();
    void fitControlsToText();
    void showHintsReadably();
    void showBadge();
    void followScreen();
    template <typename T> T *control(const char *name) const;

    enum class DialogKind
    {
        Open,
        Save
    };
    void chooseFile(QLineEdit *field, DialogKind kind, const QString &filterName,
                    const QString &extension, const QString &suggestedName);

    void createSections();
    // A section's button reads Convert, or Stop while its conversion runs.
    void showRunning(QPushButton *convertButton, bool running);
    void stopAll();

    // The conversions of the upper and of the lower section.
    SectionConversion *m_webpToPng = nullptr;
    SectionConversion *m_pngToWebp = nullptr;
    // Escape stops what runs; it is taken only while something runs.
    QShortcut *m_stopShortcut = nullptr;

    // Each control with the geometry it has at the default font, in creation order.
    QList<std::pair<QWidget *, QRect>> m_designedGeometry;
    // The screen scale the hint colour was chosen for.
    qreal m_hintsRatio = 0;
};
