/*
 * Writes a QTextDocument back out as a JSON array of operations. Each paragraph becomes its text
 * runs followed by a newline op that carries the block attributes. Each embed object character
 * becomes an embed op, and each table becomes one table embed whose cells hold their own operation
 * arrays. serialize first lists every block together with its innermost table and marks empty
 * framing paragraphs beside tables for dropping. It then walks that list and writes each table
 * once, at its first block. Kept extra attributes are merged in without overriding the computed
 * ones.
 */
#include "document/DeltaSerializer.h"

#include "document/DeltaFormat.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QTextTableCell>
#include <QVariant>

namespace DeltaSerializer {

namespace {

// QTextDocument uses U+FFFC for each inline object; it becomes an embed only where the format
// marks an embed and is removed everywhere else.
constexpr QChar kObjectReplacement(0xFFFC);

QString withoutObjectCharacters(QString text)
{
    text.remove(kObjectReplacement);
    return text;
}

// The attributes key is left out when empty, so plain text gives an op with only insert.
QJsonObject textOp(const QString& text, const QJsonObject& attributes)
{
    QJsonObject op;
    op.insert(QLatin1StringView("insert"), text);
    if (!attributes.isEmpty())
        op.insert(QLatin1StringView("attributes"), attributes);
    return op;
}

QJsonObject paragraphEnd(const QJsonObject& attributes)
{
    return textOp(QStringLiteral("\n"), attributes);
}

// Computed values win over kept ones for the same key, and a kept key is added only when the
// computed attributes lack it. A missing or non-object property adds nothing.
void mergeKeptKeys(QJsonObject& attrs, const QVariant& kept)
{
    if (!kept.isValid() || !kept.canConvert<QJsonObject>())
        return;
    const QJsonObject extra = kept.toJsonObject();
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it) {
        if (!attrs.contains(it.key()))
            attrs.insert(it.key(), it.value());
    }
}

QJsonObject blockFormatToAttrs(const QTextBlockFormat& format)
{
    QJsonObject attrs;
    // A missing property reads as 0, so only levels 1 to 6 write a header. Checkbox markers take
    // precedence over the stored list type.
    const int level = format.property(HeaderLevelProperty).toInt();
    if (level >= 1 && level <= 6)
        attrs.insert(QLatin1StringView("header"), level);

    if (format.marker() == QTextBlockFormat::MarkerType::Checked) {
        attrs.insert(QLatin1StringView("list"), QStringLiteral("checked"));
    } else if (format.marker() == QTextBlockFormat::MarkerType::Unchecked) {
        attrs.insert(QLatin1StringView("list"), QStringLiteral("unchecked"));
    } else {
        const QString listType = format.stringProperty(ListTypeProperty);
        if (!listType.isEmpty())
            attrs.insert(QLatin1StringView("list"), listType);
    }

    const QVariant codeBlock = format.property(CodeBlockProperty);
    if (codeBlock.isValid()) {
        // A non-empty string is written as the language; any other valid value, such as true or an
        // empty string, writes true.
        const bool isLanguage = codeBlock.typeId() == QMetaType::QString && !codeBlock.toString().isEmpty();
        attrs.insert(QLatin1StringView("code-block"), isLanguage ? QJsonValue(codeBlock.toString()) : QJsonValue(true));
    }

    if (format.boolProperty(BlockquoteProperty))
        attrs.insert(QLatin1StringView("blockquote"), true);

    // Only the horizontal part is checked. Left or unset alignment writes no align key, and the
    // first match among center, right and justify is used.
    const Qt::Alignment horizontal = format.alignment() & Qt::AlignHorizontal_Mask;
    if (horizontal.testFlag(Qt::AlignHCenter))
        attrs.insert(QLatin1StringView("align"), QStringLiteral("center"));
    else if (horizontal.testFlag(Qt::AlignRight))
        attrs.insert(QLatin1StringView("align"), QStringLiteral("right"));
    else if (horizontal.testFlag(Qt::AlignJustify))
        attrs.insert(QLatin1StringView("align"), QStringLiteral("justify"));

    mergeKeptKeys(attrs, format.property(ExtraBlockAttributesProperty));
    return attrs;
}

bool isEmbedObject(const QTextCharFormat& format)
{
    const int type = format.objectType();
    return type == AttachmentObjectType || type == DividerObjectType || type == TableEmbedObjectType;
}

QJsonObject embedOp(const QTextCharFormat& format)
{
    // Dividers have one written form, whatever value they were read with.
    const QString value
        = format.objectType() == DividerObjectType ? QStringLiteral("hr") : format.stringProperty(EmbedValueProperty);
    QJsonObject embed;
    // The embed is an object with one key, the stored kind, mapped to its value, for example
    // {insert:{image:value}}.
    embed.insert(format.stringProperty(EmbedKindProperty), value);
    QJsonObject op;
    op.insert(QLatin1StringView("insert"), embed);
    return op;
}

// Qt joins neighbouring identical objects into one fragment: each object
// character is its own embed, and stray text typed with an object format
// still keeps its characters.
void appendEmbedFragment(const QTextFragment& fragment, QJsonArray& out)
{
    const QTextCharFormat format = fragment.charFormat();
    const QString text = fragment.text();
    QString pending;
    // Example: text "ab" followed by two object characters gives a text op "ab" and then two embed
    // ops; any text after the last object is flushed after the loop.
    for (const QChar ch : text) {
        if (ch != kObjectReplacement) {
            pending.append(ch);
            continue;
        }
        if (!pending.isEmpty()) {
            out.append(textOp(pending, charFormatToAttrs(format)));
            pending.clear();
        }
        out.append(embedOp(format));
    }
    if (!pending.isEmpty())
        out.append(textOp(pending, charFormatToAttrs(format)));
}

void appendTextFragment(const QTextFragment& fragment, QJsonArray& out)
{
    // Used only for table cells, where object characters are dropped rather than written as
    // embeds.
    const QString text = withoutObjectCharacters(fragment.text());
    if (!text.isEmpty())
        out.append(textOp(text, charFormatToAttrs(fragment.charFormat())));
}

// Text on both sides of characters that are not written (an embed of a kind
// the format drops) is read back as one run, so it is written as one run
// now: the written body is then already the one every later write gives.
void appendParagraph(const QTextBlock& block, QJsonArray& out)
{
    // lastTextOp indexes the last text op written in this paragraph, or is -1 after an embed
    // breaks the run. droppedSinceText records that a fragment made only of object characters was
    // skipped since that op.
    qsizetype lastTextOp = -1;
    bool droppedSinceText = false;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        if (isEmbedObject(fragment.charFormat())) {
            appendEmbedFragment(fragment, out);
            lastTextOp = -1;
            continue;
        }
        const QString text = withoutObjectCharacters(fragment.text());
        if (text.isEmpty()) {
            droppedSinceText = true;
            continue;
        }
        const QJsonObject attrs = charFormatToAttrs(fragment.charFormat());
        // A join needs an earlier text op, a dropped fragment in between and equal attributes. For
        // example, "ab", a dropped object and "cd" in the same format write one op "abcd".
        // Adjacent fragments with equal attributes and nothing dropped between them stay separate
        // ops.
        if (lastTextOp >= 0 && droppedSinceText
            && out.at(lastTextOp).toObject().value(QLatin1StringView("attributes")).toObject() == attrs) {
            QJsonObject joined = out.at(lastTextOp).toObject();
            joined.insert(
                QLatin1StringView("insert"), QString(joined.value(QLatin1StringView("insert")).toString() + text));
            out.replace(lastTextOp, joined);
        } else {
            out.append(textOp(text, attrs));
            lastTextOp = out.size() - 1;
        }
        droppedSinceText = false;
    }
    // Every paragraph, even an empty one, ends with a newline op, which is where its block
    // attributes are written.
    out.append(paragraphEnd(blockFormatToAttrs(block.blockFormat())));
}

bool isStrippableFramingBlock(const QTextBlock& block)
{
    // A paragraph can be dropped only if it has the framing flag and holds no text apart from
    // object characters.
    if (!block.blockFormat().boolProperty(TableFramingProperty))
        return false;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.isValid() && !withoutObjectCharacters(fragment.text()).isEmpty())
            return false;
    }
    return true;
}

// The innermost table holding the block, as a cursor placed there would report it.
QTextTable* tableOf(const QTextDocument* doc, const QTextBlock& block)
{
    // frameAt gives the innermost frame at the position; walking up through the parents finds the
    // table even when the block sits in a plain frame inside a cell.
    for (QTextFrame* frame = doc->frameAt(block.position()); frame; frame = frame->parentFrame()) {
        if (auto* table = qobject_cast<QTextTable*>(frame))
            return table;
    }
    return nullptr;
}

void appendTableEmbed(QTextTable* table, QJsonArray& out)
{
    QJsonArray rows;
    // Every grid position gets an entry, so each row has columns() entries. Positions covered by a
    // merged cell anchored elsewhere get an empty array, and spans themselves are not written.
    for (int r = 0; r < table->rows(); ++r) {
        QJsonArray row;
        for (int c = 0; c < table->columns(); ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            const bool ownPosition = cell.row() == r && cell.column() == c;
            row.append(ownPosition ? serializeCell(cell) : QJsonArray());
        }
        rows.append(row);
    }
    QJsonObject tableJson;
    tableJson.insert(QLatin1StringView("cells"), rows);
    tableJson.insert(QLatin1StringView("hasHeader"), table->format().headerRowCount() > 0);
    // The table JSON is stored as a compact string under the table key and is followed by an
    // attribute-less paragraph end.
    const QString text = QString::fromUtf8(QJsonDocument(tableJson).toJson(QJsonDocument::Compact));

    QJsonObject embed;
    embed.insert(QLatin1StringView("table"), text);
    QJsonObject op;
    op.insert(QLatin1StringView("insert"), embed);
    out.append(op);
    out.append(paragraphEnd({}));
}

// Pairs a block with its innermost table, or null, and marks whether it is a framing paragraph to
// skip.
struct BlockEntry
{
    QTextBlock block;
    QTextTable* table = nullptr;
    bool dropped = false;
};

// A framing paragraph is checked once per run of blocks of one table; the
// result equals checking it from every block of the run.
void markFramingParagraphs(QList<BlockEntry>& entries)
{
    const qsizetype count = entries.size();
    qsizetype i = 0;
    // For each run of consecutive blocks in one table, only the non-table blocks directly before
    // and after the run are checked. For example, blocks [p, t, t, q] check p and q once each.
    while (i < count) {
        QTextTable* table = entries.at(i).table;
        if (!table) {
            ++i;
            continue;
        }
        if (i > 0 && !entries.at(i - 1).table && isStrippableFramingBlock(entries.at(i - 1).block))
            entries[i - 1].dropped = true;
        qsizetype next = i + 1;
        while (next < count && entries.at(next).table == table)
            ++next;
        if (next < count && !entries.at(next).table && isStrippableFramingBlock(entries.at(next).block))
            entries[next].dropped = true;
        i = next;
    }
}

} // namespace

QJsonObject charFormatToAttrs(const QTextCharFormat& format)
{
    QJsonObject attrs;
    // Bold means a weight of 700 or more. Underline is written only for non-anchor text. Link is
    // written only for anchors with a non-empty href, and code comes from fixed pitch or a
    // monospace family.
    if (format.fontWeight() > 699)
        attrs.insert(QLatin1StringView("bold"), true);
    if (format.fontItalic())
        attrs.insert(QLatin1StringView("italic"), true);
    if (format.fontUnderline() && !format.isAnchor())
        attrs.insert(QLatin1StringView("underline"), true);
    if (format.fontStrikeOut())
        attrs.insert(QLatin1StringView("strike"), true);
    if (format.fontFixedPitch() || format.fontFamilies().toStringList().contains(QLatin1StringView("monospace")))
        attrs.insert(QLatin1StringView("code"), true);
    if (format.isAnchor()) {
        const QString href = format.anchorHref();
        if (!href.isEmpty())
            attrs.insert(QLatin1StringView("link"), href);
    }
    mergeKeptKeys(attrs, format.property(ExtraInlineAttributesProperty));
    return attrs;
}

QJsonArray serializeCell(const QTextTableCell& cell)
{
    QJsonArray ops;
    // Blocks are joined by attribute-less newline ops with none after the last one, so a cell
    // holding one empty block gives an empty array. Block attributes inside cells are not written.
    bool first = true;
    for (auto frameIt = cell.begin(); !frameIt.atEnd(); ++frameIt) {
        const QTextBlock block = frameIt.currentBlock();
        if (!block.isValid())
            continue;
        if (!first)
            ops.append(paragraphEnd({}));
        first = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid())
                appendTextFragment(fragment, ops);
        }
    }
    return ops;
}

QJsonArray serialize(const QTextDocument* doc)
{
    QJsonArray out;
    if (!doc)
        return out;

    QList<BlockEntry> entries;
    entries.reserve(doc->blockCount());
    // Every block is paired with its table before anything is written, so the framing checks can
    // look at neighbouring blocks.
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        entries.append({block, tableOf(doc, block), false});
    markFramingParagraphs(entries);

    // A table spans many blocks; this set makes each table write once, at its first block, and
    // skips its later blocks.
    QSet<QTextTable*> written;
    for (const BlockEntry& entry : std::as_const(entries)) {
        if (entry.dropped)
            continue;
        if (entry.table) {
            if (!written.contains(entry.table)) {
                written.insert(entry.table);
                appendTableEmbed(entry.table, out);
            }
            continue;
        }
        appendParagraph(entry.block, out);
    }
    return out;
}

QString serializeToString(const QTextDocument* doc)
{
    // Compact output puts no whitespace between tokens.
    return QString::fromUtf8(QJsonDocument(serialize(doc)).toJson(QJsonDocument::Compact));
}

} // namespace DeltaSerializer
