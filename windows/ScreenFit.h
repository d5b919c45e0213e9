#pragma once

#include <QSize>

class QWidget;

// Keeps top-level windows within the part of their screen that windows may
// use (the available geometry), frame included.
namespace ScreenFit {

// The wanted size where it fits the window's screen, else as much of it as fits.
QSize fittedSize(const QWidget* window, QSize wanted);

// Shrinks and moves the window, as little as needed, so that it lies within
// its screen; a window that fits already stays as it is.
void bringOntoScreen(QWidget* window);

// From now on, every dialog the program shows is brought within its screen
// as it opens. Safe to call more than once.
void keepDialogsOnScreen();

} // namespace ScreenFit
