#pragma once

#include <QSize>

class QWidget;

// Keeps top-level windows within the part of their screen that windows may
// use (the available geometry), frame included.
namespace ScreenFit {

// The wanted size where it fits the window's screen, else as much of it as
// fits; the window's least size counts only as far as the screen has room.
QSize fittedSize(const QWidget* window, QSize wanted);

// Shrinks the window about its centre and moves it, as little as needed, so
// that it lies within its screen, lowering a least size that the screen has
// no room for; a window that fits already stays as it is.
void bringOntoScreen(QWidget* window);

// Opens the window centred over another, frame included, on that window's
// screen: the wanted size where it fits there, then brought within the screen.
void placeOver(QWidget* window, QSize wanted, const QWidget* anchor);

// From now on, every dialog the program shows is brought within its screen
// as it opens, a message box first widened to show its title in full
// (TitleRoom). Safe to call more than once.
void keepDialogsOnScreen();

} // namespace ScreenFit
