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
    for (QTextFrame* frame = cursor.currentFrame(); frame; frame = frame->parentFrame()) {
        if (auto* table = qobject_cast<QTextTable*>(frame))
            outermost = table;
    }
    if (!outermost)
        return cursor;
    QTextCursor after(cursor.document());
    after.setPosition(outermost->lastPosition() + 1);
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
    const QTextBlock last = document->findBlock(to);
    for (QTextBlock block = document->findBlock(from); block.isValid(); block = block.next()) {
        if (block.length() > 1 && block.blockFormat().hasProperty(TableFramingProperty)) {
            QTextBlockFormat format = block.blockFormat();
            format.clearProperty(TableFramingProperty);
            QTextCursor(block).setBlockFormat(format);
        }
        if (block == last)
            break;
    }
}

} // namespace EmbedFormats
