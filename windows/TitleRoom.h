#pragma once

class QMessageBox;
class QWidget;

// Room in a window's title bar for the whole title. The window manager draws
// the title with its own font beside its icon and buttons, and cuts what does
// not fit; a message box, sized to its text, can be too narrow for that.
namespace TitleRoom {

// The width that shows the window's title in full under a usual window
// manager: the title in a bold face of the window's font, and the room of
// the title bar's icon and buttons.
int widthForTitle(const QWidget* window);

// Makes a message box at least that wide; called as it shows, before it
// sizes and centres itself.
void widenForTitle(QMessageBox* box);

} // namespace TitleRoom
