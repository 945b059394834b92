// Dropping a file on a path field: the field takes the file's path.

#pragma once

#include <QObject>

// Watches the path fields it is installed on: a local file dragged from a file manager
// and dropped on one replaces the field's text with the file's absolute path, and the
// field takes the focus. A drag of several files is refused, so that their names do not
// land in the field as text either; any other drag (text, say) is left to the field.
class FileDropFilter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
