// The program's icon in the taskbar and the window's title bar.

#pragma once

class QApplication;

namespace AppIcon {

// Gives the program its icon (the sizes installed in the icon theme, from the resources)
// just after its first window has been painted, or a second after it was shown if it is
// never exposed: on X11 every size is decoded and sent to the X server as the window
// gets its icon, which would make the window appear later.
void setAfterFirstFrame(QApplication *app);
// Gives the program its icon now, before any window is shown: for a title bar that Qt
// draws itself (on Wayland), which shows the icon only if it is there from the first frame.
void setNow();

} // namespace AppIcon
