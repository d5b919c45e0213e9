#pragma once

class QMessageBox;

// Room in a window's title bar for the whole title. The window manager draws
// the title with its own font beside its icon and buttons, and cuts what does
// not fit; a message box, sized to its text, can be too narrow for that.
namespace TitleRoom {

// Makes a message box wide enough to show its title in full under a usual
// window manager; called as it shows, before it sizes and centres itself.
void widenForTitle(QMessageBox* box);

} // namespace TitleRoom
