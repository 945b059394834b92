// Frames drawn as a line are separators to a screen reader.

#include "lineaccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFrame>

namespace {

QAccessibleInterface *lineAccessible(const QString &className, QObject *object)
{
    auto *frame = qobject_cast<QFrame *>(object);
    if (className != QLatin1String("QFrame") || !frame ||
        (frame->frameShape() != QFrame::HLine && frame->frameShape() != QFrame::VLine))
        return nullptr;
    return new QAccessibleWidget(frame, QAccessible::Separator);
}

} // namespace

namespace LineAccessibility {

void install()
{
    static const bool installed = [] {
        QAccessible::installFactory(lineAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace LineAccessibility
