#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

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
    // A time past what the store holds was read as no time.
    bool timeOutOfRange = false;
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
// Whether a time lies past the year 9999, which no stored time text can hold.
bool isOutOfRange(const QDateTime& time);

} // namespace JoplinItemParser
