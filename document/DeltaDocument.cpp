/*
 * Loads a note body, given as a JSON array of delta operations, into a QTextDocument that
 * DeltaDocument owns, and hands the serializer that document to write it back. Loading parses the
 * operations with DeltaParser, then DocumentBuilder collects inline pieces until each newline,
 * whose attributes format the paragraph it closes. A paragraph holding only a table embed becomes
 * a native QTextTable unless the table is too large. A load runs with signals blocked and undo
 * disabled, then clears the undo stacks. The editing helpers applyListStyleToBlock and
 * insertTableWithFramingMarkers set the same list-type and table-framing properties that loading
 * sets.
 */
#include "document/DeltaDocument.h"

#include "document/DeltaFormat.h"
#include "document/DeltaParser.h"
#include "document/DeltaSerializer.h"
#include "document/EditorTheme.h"

#include <QBrush>
#include <QColor>
#include <QJsonDocument>
#include <QJsonValue>
#include <QList>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

#include <algorithm>

namespace {

// Qt's placeholder for an inline object: each embed is written as one such character carrying the
// embed's format.
constexpr QChar kObjectReplacement(0xFFFC);

// Tables larger than this stay one inline object: building them natively
// would freeze the editor for minutes.
constexpr qint64 kMaxNativeTableCells = 20000;

// A pending inline piece of the paragraph being built.
struct InlineFragment
{
    // Text of a text piece; empty for an embed, whose content is in `embed` and which `isEmbed`
    // marks.
    QString text;
    QJsonObject attributes;
    bool isEmbed = false;
    QJsonObject embed;
};

// Qt hashes a JSON object property by its type alone, so formats that differ
// only in kept keys all collide and each lookup compares every earlier one.
// A fingerprint of the kept keys beside them gives such formats their own
// hash; nothing reads it back.
enum KeptKeysFingerprint : int {
    ExtraBlockAttributesFingerprint = QTextFormat::UserProperty + 11,
    ExtraInlineAttributesFingerprint = QTextFormat::UserProperty + 21,
};

// Stores the kept keys and, beside them, the hash of their compact JSON text. QJsonObject keeps
// its keys sorted, so equal kept objects give equal text and equal fingerprints.
void setKeptKeys(QTextFormat& format, int property, int fingerprint, const QJsonObject& kept)
{
    format.setProperty(property, QVariant::fromValue(kept));
    const QByteArray text = QJsonDocument(kept).toJson(QJsonDocument::Compact);
    format.setProperty(fingerprint, int(qHash(text)));
}

// QJsonObject iterates in sorted key order, so this is the alphabetically first key; an embed is
// read by it as its kind. An empty object gives a null string.
QString firstKey(const QJsonObject& object)
{
    return object.isEmpty() ? QString() : object.constBegin().key();
}

// A table embed read far enough to know whether and how to build it.
struct ParsedTable
{
    // Rows of the table, each expected to be an array of cell values.
    QJsonArray cells;
    // True unless the JSON holds a boolean `hasHeader`.
    bool hasHeader = true;
    qsizetype rows = 0;
    qsizetype columns = 0;

    // A malformed or empty table has zero rows or columns and is not built at all.
    bool isBuildable() const { return rows > 0 && columns > 0; }
    // Multiplied in 64 bits so huge counts cannot overflow; for example 150 rows by 150 columns is
    // 22500 cells, over the limit.
    bool isTooLarge() const { return qint64(rows) * qint64(columns) > kMaxNativeTableCells; }
};

// Text that is not a JSON object gives zero rows, so the table is unbuildable. For
// {"cells":[["a","b"],"x",["c"]]} rows is 3 and columns 2: the string row counts as a row but adds
// no columns.
ParsedTable readParsedTable(const QString& tableJsonText)
{
    ParsedTable parsed;
    const QJsonDocument json = QJsonDocument::fromJson(tableJsonText.toUtf8());
    if (!json.isObject())
        return parsed;
    const QJsonObject object = json.object();
    parsed.cells = object.value(QLatin1StringView("cells")).toArray();
    const QJsonValue header = object.value(QLatin1StringView("hasHeader"));
    parsed.hasHeader = header.isBool() ? header.toBool() : true;
    parsed.rows = parsed.cells.size();
    for (const QJsonValue& row : std::as_const(parsed.cells)) {
        if (row.isArray())
            parsed.columns = std::max(parsed.columns, row.toArray().size());
    }
    return parsed;
}

// Known flags apply only when exactly true; any other value, such as "bold": false, falls through
// and is kept. Block-level keys are skipped, and every unknown key is stored as JSON so it
// survives a round trip.
QTextCharFormat buildCharFormat(const QJsonObject& attributes)
{
    QTextCharFormat format;
    QJsonObject kept;
    // The inline-code font carries every font property; applying it first
    // keeps the flags that follow (bold sorts before code).
    if (attributes.value(QLatin1StringView("code")) == QJsonValue(true))
        format.merge(EditorTheme::inlineCodeCharFormat());
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        const bool isTrue = value == QJsonValue(true);
        if (key == QLatin1StringView("bold") && isTrue) {
            format.setFontWeight(QFont::Bold);
        } else if (key == QLatin1StringView("italic") && isTrue) {
            format.setFontItalic(true);
        } else if (key == QLatin1StringView("underline") && isTrue) {
            format.setFontUnderline(true);
        } else if (key == QLatin1StringView("strike") && isTrue) {
            format.setFontStrikeOut(true);
        } else if (key == QLatin1StringView("code") && isTrue) {
            continue;
        } else if (key == QLatin1StringView("link")) {
            format.setAnchor(true);
            format.setAnchorHref(value.toString());
            format.setFontUnderline(true);
            format.setForeground(QBrush(EditorTheme::linkColor(), Qt::SolidPattern));
        } else if (key == QLatin1StringView("header") || key == QLatin1StringView("list")
            || key == QLatin1StringView("code-block") || key == QLatin1StringView("blockquote")) {
            continue;
        } else {
            kept.insert(key, value);
        }
    }
    if (!kept.isEmpty())
        setKeptKeys(format, ExtraInlineAttributesProperty, ExtraInlineAttributesFingerprint, kept);
    return format;
}

// Turns the attributes of a paragraph's closing newline into block properties. Inline keys are
// skipped and unknown keys kept as JSON.
QTextBlockFormat buildBlockFormat(const QJsonObject& attributes)
{
    QTextBlockFormat format;
    QJsonObject kept;
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        if (key == QLatin1StringView("header")) {
            // Only a numeric level from 1 to 6 is stored: a level of 7 or the string "2" leaves
            // the paragraph a plain one.
            const int level = value.toInt(0);
            if (value.isDouble() && level >= 1 && level <= 6)
                format.setProperty(HeaderLevelProperty, level);
        } else if (key == QLatin1StringView("list")) {
            format.setProperty(ListTypeProperty, value.toString());
        } else if (key == QLatin1StringView("code-block")) {
            // A string value is stored as given; any other value is stored as true.
            format.setProperty(CodeBlockProperty, value.isString() ? QVariant(value.toString()) : QVariant(true));
        } else if (key == QLatin1StringView("blockquote")) {
            format.setProperty(BlockquoteProperty, true);
        } else if (key == QLatin1StringView("align")) {
            // Any value other than center, right or justify, including a missing one, aligns left.
            const QString align = value.toString();
            if (align == QLatin1StringView("center"))
                format.setAlignment(Qt::AlignHCenter);
            else if (align == QLatin1StringView("right"))
                format.setAlignment(Qt::AlignRight);
            else if (align == QLatin1StringView("justify"))
                format.setAlignment(Qt::AlignJustify);
            else
                format.setAlignment(Qt::AlignLeft);
        } else if (key == QLatin1StringView("bold") || key == QLatin1StringView("italic")
            || key == QLatin1StringView("underline") || key == QLatin1StringView("strike")
            || key == QLatin1StringView("code") || key == QLatin1StringView("link")) {
            continue;
        } else {
            kept.insert(key, value);
        }
    }
    if (!kept.isEmpty())
        setKeptKeys(format, ExtraBlockAttributesProperty, ExtraBlockAttributesFingerprint, kept);
    // Runs last, so the theme styles the format from the properties set above.
    EditorTheme::applyBlockStyleForProperties(format);
    return format;
}

// The theme formats a rebuild needs, read once per load.
struct ThemeFormats
{
    // Read once per load rather than once per paragraph. forBlock picks a header level first, then
    // a code block, else the plain paragraph format.
    QTextCharFormat paragraph = EditorTheme::paragraphCharFormat();
    QTextCharFormat codeBlock = EditorTheme::codeBlockCharFormat();
    QTextCharFormat headers[6]
        = {EditorTheme::headerCharFormat(1), EditorTheme::headerCharFormat(2), EditorTheme::headerCharFormat(3),
            EditorTheme::headerCharFormat(4), EditorTheme::headerCharFormat(5), EditorTheme::headerCharFormat(6)};

    QTextCharFormat forBlock(const QTextBlockFormat& block) const
    {
        const int level = block.property(HeaderLevelProperty).toInt();
        if (level >= 1 && level <= 6)
            return headers[level - 1];
        if (block.hasProperty(CodeBlockProperty))
            return codeBlock;
        return paragraph;
    }
};

// Every change of a Qt list's members marks all its paragraphs changed, so
// building one list costs the square of its length. Long runs of list
// paragraphs are split into several lists: bullets and check boxes look the
// same either way; numbered runs are split only far later, since each split
// starts counting again.
constexpr int kMaxBulletListLength = 1000;
constexpr int kMaxNumberedListLength = 2000;

// With the bullet limit, 2500 bullet paragraphs in a row become lists of 1000, 1000 and 500.
int maxListLength(QTextListFormat::Style style)
{
    return style == QTextListFormat::ListDecimal ? kMaxNumberedListLength : kMaxBulletListLength;
}

// Every type but "ordered" (bullet, checked, unchecked or unknown) uses the disc style, so check
// lists join bullet lists and differ only by marker.
QTextListFormat::Style listStyle(const QString& listType)
{
    return listType == QLatin1StringView("ordered") ? QTextListFormat::ListDecimal : QTextListFormat::ListDisc;
}

QTextBlockFormat::MarkerType listMarker(const QString& listType)
{
    if (listType == QLatin1StringView("checked"))
        return QTextBlockFormat::MarkerType::Checked;
    if (listType == QLatin1StringView("unchecked"))
        return QTextBlockFormat::MarkerType::Unchecked;
    return QTextBlockFormat::MarkerType::NoMarker;
}

// An attachment embed, or an image whose value already starts with the attachment scheme, is an
// attachment; its value gets the scheme prefixed if missing, so both spellings store the same
// value. Kinds other than attachment, divider and table get no object type, only the kind and
// value properties. An empty embed gives a default format.
QTextCharFormat embedFormat(const QJsonObject& embed)
{
    QTextCharFormat format;
    if (embed.isEmpty())
        return format;
    const QString kind = firstKey(embed);
    QString value = embed.constBegin().value().toString();
    const bool isAttachment
        = kind == DeltaEmbedKind::Attachment || (kind == DeltaEmbedKind::Image && value.startsWith(kAttachmentScheme));
    if (isAttachment && !value.startsWith(kAttachmentScheme))
        value.prepend(kAttachmentScheme);
    format.setProperty(EmbedKindProperty, kind);
    format.setProperty(EmbedValueProperty, value);
    if (isAttachment)
        format.setObjectType(AttachmentObjectType);
    else if (kind == DeltaEmbedKind::Divider)
        format.setObjectType(DividerObjectType);
    else if (kind == DeltaEmbedKind::Table)
        format.setObjectType(TableEmbedObjectType);
    return format;
}

// Clearing removes the property rather than storing false, so hasProperty checks see the flag as
// gone.
void setBlockFlag(const QTextBlock& block, int property, bool set)
{
    QTextBlockFormat format = block.blockFormat();
    if (set)
        format.setProperty(property, true);
    else
        format.clearProperty(property);
    QTextCursor(block).setBlockFormat(format);
}

// Same marks as DeltaDocument::insertTableWithFramingMarkers without touching
// every paragraph: a table inserted into a paragraph keeps that paragraph
// before it, and only the paragraph after it can be new. Loads with many
// tables stay linear this way.
QTextTable* insertTableWhileLoading(QTextCursor& cursor, int rows, int columns, const QTextTableFormat& format)
{
    QTextDocument* document = cursor.document();
    const int blocksBefore = document->blockCount();
    QTextTable* table = cursor.insertTable(rows, columns, format);
    if (!table)
        return nullptr;
    const bool createdParagraphAfter = document->blockCount() == blocksBefore + rows * columns + 1;
    const QTextBlock after = document->findBlock(table->lastPosition() + 1);
    if (createdParagraphAfter && after.isValid())
        setBlockFlag(after, TableFramingProperty, true);
    return table;
}

// A cell value is either a string or an array of ops whose string inserts are written in; newlines
// in them start new paragraphs. Any other value leaves the cell empty. Header cells get bold text.
void applyCellOps(const QTextTableCell& cell, const QJsonValue& value, bool isHeader)
{
    QTextCursor cursor = cell.firstCursorPosition();
    QTextCharFormat base;
    if (isHeader)
        base.setFontWeight(QFont::Bold);
    // A cell's first paragraph format is the cell format itself: merge, so
    // the header background stays.
    cursor.mergeBlockCharFormat(base);

    if (value.isString()) {
        const QString text = value.toString();
        if (!text.isEmpty())
            cursor.insertText(text, base);
        return;
    }
    if (!value.isArray())
        return;

    const QJsonArray ops = value.toArray();
    for (const QJsonValue& element : ops) {
        if (!element.isObject())
            continue;
        const QJsonObject op = element.toObject();
        const QJsonValue insert = op.value(QLatin1StringView("insert"));
        if (!insert.isString() || insert.toString().isEmpty())
            continue;
        QTextCharFormat format = base;
        if (op.contains(QLatin1StringView("attributes")))
            format.merge(buildCharFormat(op.value(QLatin1StringView("attributes")).toObject()));
        const QString text = insert.toString();
        qsizetype start = 0;
        qsizetype newline = text.indexOf(QLatin1Char('\n'));
        while (newline >= 0) {
            if (newline > start)
                cursor.insertText(text.mid(start, newline - start), format);
            cursor.insertBlock();
            // Each new paragraph in the cell starts from the base format, bold only in the header
            // row, not from the attributes of the text before it.
            cursor.setBlockCharFormat(base);
            start = newline + 1;
            newline = text.indexOf(QLatin1Char('\n'), start);
        }
        if (start < text.size())
            cursor.insertText(text.mid(start), format);
    }
}

// Rows and columns fit in int here, since the caller refuses tables over the cell limit. Cells
// missing from a short row are written as null, which leaves them empty.
void insertNativeTable(QTextCursor& cursor, const ParsedTable& parsed)
{
    const int rows = int(parsed.rows);
    const int columns = int(parsed.columns);
    QTextTable* table = insertTableWhileLoading(cursor, rows, columns, EditorTheme::tableFormat(parsed.hasHeader));
    if (!table)
        return;
    const QTextTableCellFormat headerFormat = EditorTheme::headerCellFormat();
    for (int r = 0; r < rows; ++r) {
        const QJsonArray row = parsed.cells.at(r).toArray();
        for (int c = 0; c < columns; ++c) {
            const bool isHeader = parsed.hasHeader && r == 0;
            QTextTableCell cell = table->cellAt(r, c);
            if (isHeader)
                cell.setFormat(headerFormat);
            applyCellOps(cell, c < row.size() ? row.at(c) : QJsonValue(QJsonValue::Null), isHeader);
        }
    }
    // Leaves the cursor in the paragraph after the table, where the next content goes.
    cursor.setPosition(table->lastPosition() + 1);
}

// Builds the document paragraph by paragraph from parsed operations.
class DocumentBuilder
{
public:
    // The document is cleared before building, so the cursor starts in its single empty paragraph.
    explicit DocumentBuilder(QTextDocument* document)
        : m_cursor(document)
    { }

    // The whole rebuild is one edit block. Embeds and text gather as pending pieces, and op types
    // other than the two inserts are ignored. Pieces left after the last newline form a final
    // paragraph with no block attributes.
    void build(const QList<DeltaOp>& ops)
    {
        m_cursor.beginEditBlock();
        for (const DeltaOp& op : ops) {
            if (op.type == DeltaOp::InsertEmbed)
                m_pending.append({QString(), op.attributes, true, op.embed});
            else if (op.type == DeltaOp::Insert)
                appendText(op);
        }
        if (!m_pending.isEmpty())
            flush({});
        m_cursor.endEditBlock();
    }

private:
    // Each newline closes the pending paragraph with this op's attributes as its block attributes.
    // For "ab\ncd" in bold, "ab" is flushed as a paragraph whose block format skips bold, and "cd"
    // stays pending.
    void appendText(const DeltaOp& op)
    {
        const QString& text = op.text;
        qsizetype start = 0;
        qsizetype newline = text.indexOf(QLatin1Char('\n'));
        while (newline >= 0) {
            if (newline > start)
                m_pending.append({text.mid(start, newline - start), op.attributes, false, {}});
            flush(op.attributes);
            start = newline + 1;
            newline = text.indexOf(QLatin1Char('\n'), start);
        }
        if (start < text.size())
            m_pending.append({text.mid(start), op.attributes, false, {}});
    }

    // Handles a paragraph made of exactly one table embed. A too-large table returns false so the
    // normal flush writes it as one inline object. An unbuildable table is dropped: the pending
    // piece is cleared and nothing is written.
    bool flushLoneTable()
    {
        if (m_pending.size() != 1 || !m_pending.first().isEmbed
            || firstKey(m_pending.first().embed) != DeltaEmbedKind::Table)
            return false;
        const ParsedTable parsed = readParsedTable(m_pending.first().embed.value(DeltaEmbedKind::Table).toString());
        if (parsed.isBuildable() && parsed.isTooLarge())
            return false;
        m_pending.clear();
        if (!parsed.isBuildable())
            return true;
        // The empty paragraph a table is built into at the very start is no
        // paragraph of the body; mark it so the writer drops it again.
        if (m_freshParagraph)
            setBlockFlag(m_cursor.block(), TableFramingProperty, true);
        insertNativeTable(m_cursor, parsed);
        // The cursor now sits in the paragraph after the table, which the next paragraph reuses
        // instead of inserting another.
        m_freshParagraph = true;
        return true;
    }

    // Inline text gets the theme format of its paragraph merged with its own attributes; embeds
    // get only their embed format.
    void flush(const QJsonObject& blockAttributes)
    {
        if (flushLoneTable())
            return;

        QTextBlockFormat blockFormat = buildBlockFormat(blockAttributes);
        for (const InlineFragment& piece : std::as_const(m_pending)) {
            if (!piece.isEmbed)
                continue;
            const QString kind = firstKey(piece.embed);
            if (kind == DeltaEmbedKind::Attachment || kind == DeltaEmbedKind::Image) {
                // One attachment or image is enough to set this; the search stops at the first
                // one.
                blockFormat.setLineHeight(0, QTextBlockFormat::SingleHeight);
                break;
            }
        }
        startParagraph(blockFormat, blockAttributes.value(QLatin1StringView("list")).toString());

        const QTextCharFormat paragraphFormat = m_theme.forBlock(blockFormat);
        m_cursor.setBlockCharFormat(paragraphFormat);

        for (const InlineFragment& piece : std::as_const(m_pending)) {
            if (piece.isEmbed) {
                m_cursor.insertText(QString(kObjectReplacement), embedFormat(piece.embed));
            } else if (!piece.text.isEmpty()) {
                QTextCharFormat format = paragraphFormat;
                format.merge(buildCharFormat(piece.attributes));
                m_cursor.insertText(piece.text, format);
            }
        }
        m_pending.clear();
    }

    // Gives the paragraph its final format, list membership included, in one
    // step: every change of a Qt list's members marks all its paragraphs
    // changed, so each extra step costs the length of the list.
    void startParagraph(QTextBlockFormat format, const QString& listType)
    {
        const QTextListFormat::Style style = listStyle(listType);
        QTextList* joined = nullptr;
        if (!listType.isEmpty()) {
            format.setMarker(listMarker(listType));
            format.setIndent(0);
            format.setProperty(ListTypeProperty, listType);
            // When fresh, the cursor's paragraph is the empty one being filled, so the last
            // written paragraph is the one before it.
            const QTextBlock previous = m_freshParagraph ? m_cursor.block().previous() : m_cursor.block();
            QTextList* previousList = previous.isValid() ? previous.textList() : nullptr;
            if (previousList && previousList->format().style() == style && previousList->count() < maxListLength(style))
                joined = previousList;
        }
        // An index of -1 keeps the paragraph out of any list; a joined list's index makes it a
        // member in the same step.
        format.setObjectIndex(joined ? joined->objectIndex() : -1);
        if (m_freshParagraph)
            m_cursor.setBlockFormat(format);
        else
            m_cursor.insertBlock(format);
        m_freshParagraph = false;
        if (!listType.isEmpty() && !joined) {
            QTextListFormat listFormat;
            listFormat.setStyle(style);
            listFormat.setIndent(1);
            m_cursor.createList(listFormat);
        }
    }

    QTextCursor m_cursor;
    const ThemeFormats m_theme;
    QList<InlineFragment> m_pending;
    // True at the start because a cleared document already holds one empty paragraph.
    bool m_freshParagraph = true;
};

// Signals are blocked, so neither the clear nor the rebuild forwards contentsChanged. If parsing
// yields no ops, the document stays empty.
void applyDeltaToDocument(QTextDocument* document, const QJsonArray& array)
{
    const QSignalBlocker blocker(document);
    document->clear();
    const QList<DeltaOp> ops = DeltaParser::parse(array);
    if (ops.isEmpty())
        return;
    DocumentBuilder(document).build(ops);
}

} // namespace

// The document is a child of this object; its contentsChanged is forwarded as this object's own
// signal.
DeltaDocument::DeltaDocument(QObject* parent)
    : QObject(parent)
    , m_document(new QTextDocument(this))
{
    EditorTheme::applyDocumentDefaults(m_document);
    connect(m_document, &QTextDocument::contentsChanged, this, &DeltaDocument::contentsChanged);
}

// An empty body clears the document, and text that is not a JSON array loads as plain text; these
// two paths skip the undo handling of the array overload.
void DeltaDocument::loadFromDelta(const QString& body)
{
    if (body.isEmpty()) {
        m_document->clear();
        return;
    }
    const QJsonDocument json = QJsonDocument::fromJson(body.toUtf8());
    if (!json.isArray()) {
        m_document->setPlainText(body);
        return;
    }
    loadFromDelta(json.array());
}

void DeltaDocument::loadFromDelta(const QJsonArray& ops)
{
    // The rebuild is no user edit: it records no undo steps at all.
    const bool undoEnabled = m_document->isUndoRedoEnabled();
    m_document->setUndoRedoEnabled(false);
    applyDeltaToDocument(m_document, ops);
    m_document->setUndoRedoEnabled(undoEnabled);
    // Restores the earlier undo setting, then clears both stacks so undo cannot reach anything
    // from before the load.
    m_document->clearUndoRedoStacks(QTextDocument::UndoAndRedoStacks);
}

QJsonArray DeltaDocument::toDelta() const
{
    return DeltaSerializer::serialize(m_document);
}

QString DeltaDocument::toDeltaString() const
{
    return DeltaSerializer::serializeToString(m_document);
}

QString DeltaDocument::toPlainText() const
{
    return m_document->toPlainText();
}

QTextDocument* DeltaDocument::textDocument() const
{
    return m_document;
}

// Gives editing code the same inline formatting that loading uses.
QTextCharFormat DeltaDocument::inlineCharFormat(const QJsonObject& attributes)
{
    return buildCharFormat(attributes);
}

// Takes the paragraph out of its list and strips the marker, indent and list type; an empty type
// leaves it a plain paragraph. Otherwise it joins the previous paragraph's list of the same style,
// with no length cap, or starts a new list.
void DeltaDocument::applyListStyleToBlock(QTextCursor& cursor, const QString& listType)
{
    QTextBlock block = cursor.block();
    if (QTextList* list = block.textList())
        list->remove(block);

    QTextBlockFormat format = cursor.blockFormat();
    format.setMarker(QTextBlockFormat::MarkerType::NoMarker);
    format.setObjectIndex(-1);
    format.setIndent(0);
    format.clearProperty(ListTypeProperty);
    cursor.setBlockFormat(format);
    if (listType.isEmpty())
        return;

    const QTextListFormat::Style style
        = listType == QLatin1StringView("ordered") ? QTextListFormat::ListDecimal : QTextListFormat::ListDisc;
    const QTextBlock previous = cursor.block().previous();
    QTextList* previousList = previous.isValid() ? previous.textList() : nullptr;
    if (previousList && previousList->format().style() == style) {
        previousList->add(cursor.block());
    } else {
        QTextListFormat listFormat;
        listFormat.setStyle(style);
        listFormat.setIndent(1);
        cursor.createList(listFormat);
    }

    // Read back after the list change, since add and createList alter the paragraph's format;
    // writing the earlier copy would undo the membership.
    format = cursor.blockFormat();
    if (listType == QLatin1StringView("checked"))
        format.setMarker(QTextBlockFormat::MarkerType::Checked);
    else if (listType == QLatin1StringView("unchecked"))
        format.setMarker(QTextBlockFormat::MarkerType::Unchecked);
    format.setProperty(ListTypeProperty, listType);
    cursor.setBlockFormat(format);
}

// The temporary marks tell paragraphs that were there before from ones insertTable creates. Only a
// new paragraph right before or after the table is flagged as framing. Each call touches every
// paragraph twice.
QTextTable* DeltaDocument::insertTableWithFramingMarkers(
    QTextCursor& cursor, int rows, int columns, const QTextTableFormat& format)
{
    QTextDocument* document = cursor.document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        setBlockFlag(block, PreexistingBlockProperty, true);

    QTextTable* table = cursor.insertTable(rows, columns, format);
    if (table) {
        const QTextBlock before = document->findBlock(table->firstPosition() - 1);
        const QTextBlock after = document->findBlock(table->lastPosition() + 1);
        for (const QTextBlock& neighbour : {before, after}) {
            if (neighbour.isValid() && !neighbour.blockFormat().boolProperty(PreexistingBlockProperty))
                setBlockFlag(neighbour, TableFramingProperty, true);
        }
    }

    // The temporary mark is removed, not set false, so it is gone from every paragraph format.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().hasProperty(PreexistingBlockProperty))
            setBlockFlag(block, PreexistingBlockProperty, false);
    }
    return table;
}
