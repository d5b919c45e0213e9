/*
 * Converts between arrays of delta operations and QTextDocumentFragment, counts how much text
 * operations insert, and splits a paste into text for a table cell and objects for after the
 * table. Each operation is an object whose "insert" is either a string or an embed object. Both
 * conversions go through a throwaway document: DeltaSerializer reads one, DeltaDocument builds
 * one.
 */
#include "editor/DeltaFragments.h"

#include "document/DeltaDocument.h"
#include "document/DeltaSerializer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTextCursor>
#include <QTextDocument>

namespace DeltaFragments {

namespace {

QJsonObject textOp(const QString& text)
{
    QJsonObject op;
    op.insert(QLatin1StringView("insert"), text);
    return op;
}

// A table embed as lines of tab-separated cell texts.
QString tableAsText(const QString& tableJson)
{
    // The embed holds a JSON object whose "cells" is an array of rows. Malformed JSON gives an
    // empty array and so an empty string.
    const QJsonArray rows
        = QJsonDocument::fromJson(tableJson.toUtf8()).object().value(QLatin1StringView("cells")).toArray();
    QStringList lines;
    for (const QJsonValue& row : rows) {
        QStringList cells;
        for (const QJsonValue& cell : row.toArray()) {
            // A cell is either a plain string or an array of operations whose string inserts are
            // joined.
            if (cell.isString()) {
                cells.append(cell.toString());
                continue;
            }
            QString text;
            for (const QJsonValue& op : cell.toArray())
                text += op.toObject().value(QLatin1StringView("insert")).toString();
            cells.append(text);
        }
        // Newlines inside a cell become spaces so each row stays one line: cells "a" and "b\nc"
        // give "a\tb c".
        lines.append(cells.join(QLatin1Char('\t')).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

qsizetype textLength(const QJsonArray& ops)
{
    qsizetype length = 0;
    for (const QJsonValue& op : ops) {
        const QJsonValue insert = op.toObject().value(QLatin1StringView("insert"));
        // An embed adds one: [{"insert":"ab"},{"insert":{...}}] gives 3.
        length += insert.isString() ? insert.toString().size() : 1;
    }
    return length;
}

QJsonArray opsOfFragment(const QTextDocumentFragment& fragment, const QFont& defaultFont)
{
    QTextDocument document;
    // The default font is set before the insert, so the serializer sees the same base font as the
    // editor.
    document.setDefaultFont(defaultFont);
    QTextCursor(&document).insertFragment(fragment);
    return DeltaSerializer::serialize(&document);
}

QTextDocumentFragment fragmentOfOps(const QJsonArray& ops, const QFont& defaultFont, bool leadingBreak)
{
    DeltaDocument converted;
    QTextDocument* document = converted.textDocument();
    document->setDefaultFont(defaultFont);
    if (leadingBreak) {
        QJsonArray led {textOp(QStringLiteral("\n"))};
        for (const QJsonValue& op : ops)
            led.append(op);
        converted.loadFromDelta(led);
    } else {
        converted.loadFromDelta(ops);
    }

    QTextCursor all(document);
    all.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    int end = all.position();
    // The end moves back past every trailing paragraph separator, so the selection stops at the
    // last real character.
    while (end > 0 && document->characterAt(end - 1) == QChar::ParagraphSeparator)
        --end;
    all.setPosition(0);
    all.setPosition(end, QTextCursor::KeepAnchor);
    return QTextDocumentFragment(all);
}

CellPaste splitForCell(const QJsonArray& ops)
{
    CellPaste split;
    for (const QJsonValue& value : ops) {
        const QJsonObject op = value.toObject();
        const QJsonValue insert = op.value(QLatin1StringView("insert"));
        if (insert.isString()) {
            QJsonObject textOnly = op;
            // An op containing a newline loses all its attributes, inline ones included, so no
            // paragraph format reaches the cell; text without a newline keeps its attributes.
            if (insert.toString().contains(QLatin1Char('\n')))
                textOnly.remove(QLatin1StringView("attributes"));
            split.cellOps.append(textOnly);
            continue;
        }
        const QJsonObject embed = insert.toObject();
        // An empty embed object is dropped.
        if (embed.isEmpty())
            continue;
        // Only the embed's first key is looked at.
        if (embed.constBegin().key() == QLatin1StringView("table")) {
            split.cellOps.append(textOp(tableAsText(embed.constBegin().value().toString())));
            continue;
        }
        // Every other embed goes after the table, each followed by its own newline so it sits in a
        // paragraph of its own.
        split.blockOps.append(op);
        split.blockOps.append(textOp(QStringLiteral("\n")));
    }
    return split;
}

} // namespace DeltaFragments
