#pragma once

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

// Puts the caret in the middle of the text, outside tables, and shows it.
inline void caretToMiddle(QTextEdit& edit)
{
    QTextCursor cursor(edit.document());
    cursor.setPosition(edit.document()->characterCount() / 2);
    while (cursor.currentTable() || cursor.block().length() < 20)
        cursor.movePosition(QTextCursor::NextBlock);
    cursor.movePosition(QTextCursor::StartOfBlock);
    cursor.movePosition(QTextCursor::NextWord);
    edit.setTextCursor(cursor);
    edit.ensureCursorVisible();
}
