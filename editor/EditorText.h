#pragma once

#include <QTextBlock>
#include <QTextCursor>

// Small facts about the editor's text shared by the editor's sources.
namespace EditorText {

inline bool isInTable(const QTextBlock& block)
{
    return QTextCursor(block).currentTable() != nullptr;
}

} // namespace EditorText
