#pragma once

#include <QString>

// Everything a note can hold, in the note body format: headings, inline
// formats, lists and check boxes, code, a quote, a table, a file card, a
// divider and a picture.
QString sampleNote(const QString& pictureId, const QString& fileId);
