// Takes the path of a local file dropped on a path field, as a copy of its name.

#include "filedropfilter.h"

#include <QDir>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

namespace {

// Takes a dragged file's name as a copy (or a link), whatever the drag proposes: the field
// only reads the name, and answering "move" could make the file manager remove its file.
// A drag that offers nothing but a move is refused.
bool acceptAsCopy(QDropEvent *event)
{
    const Qt::DropActions possible = event->possibleActions();
    const Qt::DropAction action = possible & Qt::CopyAction   ? Qt::CopyAction
                                  : possible & Qt::LinkAction ? Qt::LinkAction
                                                              : Qt::IgnoreAction;
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return false;
    }
    event->setDropAction(action);
    event->accept();
    return true;
}

// Whether a drag carries more than one file: a path field holds one, and the names must
// not land in it as text either (file managers offer them as text too).
bool carriesSeveralFiles(const QMimeData *mime)
{
    return mime && mime->hasUrls() && mime->urls().size() > 1;
}

// The local file a drag carries, or an empty string when it carries something else.
QString droppedLocalFile(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls())
        return QString();
    const QList<QUrl> urls = mime->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return QString();
    return QDir::toNativeSeparators(QFileInfo(urls.first().toLocalFile()).absoluteFilePath());
}

// A drag over the field: taken when it carries one local file.
bool dragOver(QDragMoveEvent *drag)
{
    if (carriesSeveralFiles(drag->mimeData())) {
        drag->ignore();
        return true;
    }
    if (droppedLocalFile(drag->mimeData()).isEmpty())
        return false;
    acceptAsCopy(drag);
    return true;
}

// A drop on the field: one local file's path replaces its text.
bool drop(QLineEdit *field, QDropEvent *drop)
{
    if (carriesSeveralFiles(drop->mimeData())) {
        drop->ignore();
        return true;
    }
    const QString path = droppedLocalFile(drop->mimeData());
    if (path.isEmpty())
        return false;
    if (acceptAsCopy(drop)) {
        field->setText(path);
        field->setFocus(Qt::OtherFocusReason);
    }
    return true;
}

} // namespace

bool FileDropFilter::eventFilter(QObject *watched, QEvent *event)
{
    auto *field = qobject_cast<QLineEdit *>(watched);
    if (field) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
            if (dragOver(static_cast<QDragMoveEvent *>(event)))
                return true;
            break;
        case QEvent::Drop:
            if (drop(field, static_cast<QDropEvent *>(event)))
                return true;
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
