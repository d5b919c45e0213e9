/*
 * Applies DeltaDocument's list styling to the cursor's block. It then removes a marker property
 * set to NoMarker and an indent property of 0, so a paragraph taken out of a list carries neither
 * property.
 */
#include "editor/ListStyle.h"

#include "document/DeltaDocument.h"

#include <QTextBlockFormat>
#include <QTextCursor>

namespace ListStyle {

void apply(QTextCursor& cursor, const QString& listType)
{
    DeltaDocument::applyListStyleToBlock(cursor, listType);
    QTextBlockFormat format = cursor.blockFormat();
    if (format.hasProperty(QTextFormat::BlockMarker) && format.marker() == QTextBlockFormat::MarkerType::NoMarker)
        format.clearProperty(QTextFormat::BlockMarker);
    if (format.hasProperty(QTextFormat::BlockIndent) && format.indent() == 0)
        format.clearProperty(QTextFormat::BlockIndent);
    cursor.setBlockFormat(format);
}

} // namespace ListStyle
