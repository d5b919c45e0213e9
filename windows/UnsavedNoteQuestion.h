#pragma once

#include <QString>

class AppState;
class QWidget;

// Asked when a window is about to go while its note's typing could not be
// stored: true when the typing may be given up. Nobody is asked while the
// program quits unattended, and a question open when that began goes
// unanswered; the answer is then yes.
bool mayDiscardUnsavedNote(const AppState* state, QWidget* parent, const QString& noteText);
