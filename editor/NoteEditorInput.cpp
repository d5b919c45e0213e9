#include "editor/NoteEditor.h"

bool NoteEditor::event(QEvent* event)
{
    return QTextEdit::event(event);
}

void NoteEditor::mousePressEvent(QMouseEvent* event)
{
    QTextEdit::mousePressEvent(event);
}

void NoteEditor::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTextEdit::mouseDoubleClickEvent(event);
}

void NoteEditor::mouseMoveEvent(QMouseEvent* event)
{
    QTextEdit::mouseMoveEvent(event);
}

void NoteEditor::keyPressEvent(QKeyEvent* event)
{
    QTextEdit::keyPressEvent(event);
}

void NoteEditor::contextMenuEvent(QContextMenuEvent* event)
{
    QTextEdit::contextMenuEvent(event);
}
