/*
 * Builds the character and block formats for the objects placed into a note (attachments and
 * dividers) and keeps the paragraphs around tables in order. Each object format carries an embed
 * kind and an embed value as properties beside its object type. paragraphAfterTable moves a cursor
 * out of any nesting of tables into an empty plain paragraph. markFraming, unframeBlocks and
 * removeEmptyFramingParagraph set, clear and act on TableFramingProperty, which only empty
 * paragraphs keep.
 */
#include "editor/EmbedFormats.h"

#include "document/DeltaFormat.h"
#include "document/EditorTheme.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

namespace EmbedFormats {

QTextCharFormat attachmentFormat(const QString& id)
{
    QTextCharFormat format;
    format.setObjectType(AttachmentObjectType);
    format.setProperty(EmbedKindProperty, QString(DeltaEmbedKind::Attachment));
    // The value is kAttachmentScheme with the id appended.
    format.setProperty(EmbedValueProperty, QString(kAttachmentScheme + id));
    return format;
}

QTextCharFormat dividerFormat()
{
    QTextCharFormat format;
    format.setObjectType(DividerObjectType);
    format.setProperty(EmbedKindProperty, QString(DeltaEmbedKind::Divider));
    format.setProperty(EmbedValueProperty, QStringLiteral("hr"));
    return format;
}

QTextBlockFormat plainParagraphFormat()
{
    QTextBlockFormat format;
    EditorTheme::applyParagraphBlockStyle(format);
    return format;
}

QTextCharFormat plainParagraphCharFormat()
{
    return EditorTheme::paragraphCharFormat();
}

QTextCursor paragraphAfterTable(const QTextCursor& cursor)
{
    QTextTable* outermost = nullptr;
    // The walk goes from the innermost frame outward and overwrites outermost at each table, so a
    // caret in a cell of a nested table still ends up after the top-level table.
    for (QTextFrame* frame = cursor.currentFrame(); frame; frame = frame->parentFrame()) {
        if (auto* table = qobject_cast<QTextTable*>(frame))
            outermost = table;
    }
    if (!outermost)
        return cursor;
    QTextCursor after(cursor.document());
    // One past the table's last inner position is the first position of the block that follows the
    // table.
    after.setPosition(outermost->lastPosition() + 1);
    // A block longer than 1 holds text. A new block is split off at its start and the cursor steps
    // back into that empty block, so the existing text stays below and the returned paragraph is
    // empty.
    if (after.block().length() > 1) {
        after.insertBlock();
        after.movePosition(QTextCursor::PreviousBlock);
    }
    after.setBlockFormat(plainParagraphFormat());
    after.setBlockCharFormat(plainParagraphCharFormat());
    return after;
}

void unframeBlocks(QTextDocument* document, int from, int to)
{
    // The end block is found once, and the walk stops after handling it, so the blocks at both
    // positions are included.
    const QTextBlock last = document->findBlock(to);
    for (QTextBlock block = document->findBlock(from); block.isValid(); block = block.next()) {
        // Only blocks that now hold text lose the mark; empty framing paragraphs in the range keep
        // it.
        if (block.length() > 1 && block.blockFormat().hasProperty(TableFramingProperty)) {
            QTextBlockFormat format = block.blockFormat();
            format.clearProperty(TableFramingProperty);
            QTextCursor(block).setBlockFormat(format);
        }
        if (block == last)
            break;
    }
}

void markFraming(const QTextBlock& block)
{
    // A block of length 1 holds only its separator, so only an empty paragraph can be marked.
    if (!block.isValid() || block.length() > 1)
        return;
    QTextBlockFormat format = block.blockFormat();
    format.setProperty(TableFramingProperty, true);
    QTextCursor(block).setBlockFormat(format);
}

void removeEmptyFramingParagraph(QTextCursor& cursor)
{
    const QTextBlock block = cursor.block();
    const QTextBlock previous = block.previous();
    // Nothing is removed when the block has text, is not a framing paragraph, is the document's
    // first block, or directly follows a table, because a table's last cell cannot take the caret
    // in its place.
    if (block.length() > 1 || !block.blockFormat().boolProperty(TableFramingProperty) || !previous.isValid()
        || QTextCursor(previous).currentTable())
        return;
    // Selecting from the end of the previous block to the start of this one removes the separator
    // between them. This merges the empty block away and leaves the cursor at the end of the
    // previous paragraph.
    cursor.setPosition(block.position() - 1);
    cursor.setPosition(block.position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

} // namespace EmbedFormats
