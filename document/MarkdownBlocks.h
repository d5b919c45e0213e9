#pragma once

#include <QBitArray>
#include <QList>
#include <QString>
#include <QStringView>

// The block structure of Markdown text as the GitHub dialect reads it, as
// far as rewriting the text before Qt's reader needs it: which lines are
// code or raw HTML, which lines form one block, and where list items start.
// Block quotes and list items are followed with their indentation, so code
// indented inside a list item is code and an indented line that continues a
// paragraph is not.
class MarkdownBlocks
{
public:
    // Underline: the "===" or "---" under a paragraph that makes it a heading.
    enum class LineKind { Blank, Text, Underline, Code, Html };

    struct Line
    {
        qsizetype start = 0;
        qsizetype end = 0; // before the line break
        qsizetype contentStart = 0; // after the markers of the quotes and list items the line is in
        LineKind kind = LineKind::Blank;
        int block = -1; // the leaf block the line belongs to; -1 for blank lines
    };

    struct ListItem
    {
        qsizetype marker = 0; // offset of the marker's first character
        qsizetype markerLength = 0;
        int list = 0; // lists are numbered in document order
        qsizetype index = 0; // the item's place in its list
    };

    explicit MarkdownBlocks(const QString& markdown);

    const QList<Line>& lines() const { return m_lines; }
    const QList<ListItem>& listItems() const { return m_listItems; }
    // Characters inside code: code blocks and code spans.
    const QBitArray& code() const { return m_code; }
    // The line holding the character at pos (a line break belongs to its line).
    qsizetype lineAt(qsizetype pos) const;
    // The end of the last line of the block that the line belongs to.
    qsizetype blockEnd(qsizetype line) const;
    // The line that closes the fenced code the text ends in, outside any
    // quote or list item; empty when it ends in none.
    const QString& openFence() const { return m_openFence; }

    // Whether text without its indentation opens with the "#" marks of a heading.
    static bool isAtxHeading(QStringView text);

private:
    QList<Line> m_lines;
    QList<ListItem> m_listItems;
    QList<qsizetype> m_blockEnds;
    QBitArray m_code;
    QString m_openFence;
};
