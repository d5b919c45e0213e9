#pragma once

#include "app/AppState.h"

#include <QObject>
#include <QString>
#include <QWidget>

// Stands in for the note window: an empty widget named after its note that
// deletes itself on close and then tells the state, as the real window does.
inline QWidget* makeStandInNoteWindow(AppState* state, const QString& noteId)
{
    auto* window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(noteId);
    QObject::connect(window, &QObject::destroyed, state, [state, noteId] { state->onNoteWindowClosed(noteId); });
    return window;
}
