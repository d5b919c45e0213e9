#pragma once

#include <QString>

class QTextCursor;

namespace ListStyle {

// Gives the cursor's paragraph the list type (empty: no list). A paragraph
// without a check box carries no marker at all: the text edit takes an empty
// paragraph with a marker for a check-list item and would swallow the next
// Enter on it.
void apply(QTextCursor& cursor, const QString& listType);

} // namespace ListStyle
