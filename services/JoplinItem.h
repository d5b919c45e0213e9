#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// What the import reads of one item file of a Joplin export.
struct JoplinMeta
{
    QString id;
    QString title;
    QString parentId;
    int type = 0;
    int markupLanguage = 1;
    QDateTime createdTime;
    QDateTime updatedTime;
    bool isTodo = false;
    int todoCompleted = 0;
    QString mime;
    QString fileExtension;
    bool encrypted = false;
    // Times past what the store holds, read as no time: each as its key and text.
    QStringList timesOutOfRange;
};

struct JoplinItem
{
    JoplinMeta meta;
    // The text above the metadata block, trimmed; empty when the file starts with it.
    QString text;
};

namespace JoplinItemKind {
inline constexpr int Note = 1;
inline constexpr int Folder = 2;
inline constexpr int Resource = 4;
} // namespace JoplinItemKind

namespace JoplinItemParser {

JoplinItem parse(const QByteArray& bytes);
// ISO 8601 (a time without zone is read as UTC) or milliseconds since 1970;
// an invalid time for anything else.
QDateTime parseTime(const QString& text);
// Whether a time text names a time past the year 9999, which no stored time
// text can hold, whether or not it could be read as a time.
bool isOutOfRange(const QString& text);

} // namespace JoplinItemParser
