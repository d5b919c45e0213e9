#pragma once

#include <QLatin1StringView>
#include <QTextBlock>
#include <QTextCursor>

// Small facts about the editor's text shared by the editor's sources.
namespace EditorText {

inline constexpr QLatin1StringView kLinkColor("#1565C0");

inline bool isInTable(const QTextBlock& block)
{
    return QTextCursor(block).currentTable() != nullptr;
}

} // namespace EditorText
