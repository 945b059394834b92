// Room for a dialog's title in the title bar that Qt draws itself on Wayland.
//
// A Wayland compositor may leave the window frame to the program (GNOME does), and Qt's
// Wayland plugin then draws a title bar of its own: the title centred over the whole
// width, but shown only between the window icon and the three buttons, and cut where it
// does not fit. QMessageBox sizes itself to its texts, so a dialog with a short message
// and a long title would show only the title's start.

#pragma once

class QMessageBox;

// On Wayland, makes box at least as wide as its title needs in Qt's own title bar. Call
// it once the box has its texts, just before it is shown. Elsewhere it does nothing: the
// desktop draws the title bar there.
void makeRoomForTitle(QMessageBox *box);
