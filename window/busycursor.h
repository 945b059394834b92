// The cursor that shows a conversion is running, and whether the platform in use can be
// given the theme's animated busy cursor safely.
//
// Qt's Wayland plugin animates a theme cursor of several frames with a frame callback of
// its cursor surface. In Qt 6.4 (Debian 12's) that callback frees itself while it runs and
// then reads the freed memory: the program dies now and then while the pointer rests on a
// window showing such a cursor, and no later Qt 6 is known to be free of the fault. A
// cursor made from a picture is never animated, so on Wayland the window shows a still
// busy cursor of its own instead; on X11 and on the other platforms it keeps the theme's
// animated one.

#pragma once

#include <QCursor>
#include <QStringView>

// Whether the theme's animated busy cursor is safe on the platform platformName (as
// QGuiApplication::platformName() gives it) with Qt version qtVersion (as qVersion()).
bool themeBusyCursorIsSafe(QStringView platformName, QStringView qtVersion);

// The busy cursor for platformName and qtVersion: Qt::BusyCursor where it is safe,
// otherwise a still arrow with a clock, a picture drawn for a screen at scale.
QCursor busyCursor(QStringView platformName, QStringView qtVersion, qreal scale);

// busyCursor() for the platform and the Qt library the program runs on, at the highest
// scale of its screens.
QCursor busyCursor();
