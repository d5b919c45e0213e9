#pragma once

#include <QString>

namespace AttachmentNames {

// The file name an imported attachment is stored under: the last segment of
// `proposed` without control characters, or `fallback` treated the same way
// when nothing is left. Archives name files freely; the name must stay one
// plain segment when the file is later saved or opened.
QString fileName(const QString& proposed, const QString& fallback);

} // namespace AttachmentNames
