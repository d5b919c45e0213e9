/*
 * Reads one item file of a Joplin export into a JoplinItem: the text above a trailing block of
 * "key: value" lines, and the metadata drawn from that block. parse splits the file where the
 * block starts, gathers its keys into a hash, and converts the fields it knows. Each time goes
 * through isOutOfRange before parseTime, so a time too far ahead is kept only as text in
 * timesOutOfRange and the field stays unset. parseTime takes ISO 8601 or a positive count of
 * milliseconds and returns UTC.
 */
#include "services/JoplinItem.h"

#include <QHash>
#include <QRegularExpression>

namespace {

// The number, or fallback when the text is empty or not a whole decimal number, so a missing key
// keeps the struct's default.
int decimal(const QString& text, int fallback)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : fallback;
}

// The title used when the metadata has no title key; empty for text of blank lines only.
QString firstNonBlankLine(const QString& text)
{
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            return line.trimmed().toString();
    }
    return {};
}

} // namespace

namespace JoplinItemParser {

JoplinItem parse(const QByteArray& bytes)
{
    JoplinItem item;
    const QString text = QString::fromUtf8(bytes);
    // The last blank line before "id: " marks the block, so an "id: " line earlier in the text
    // does not split it; a file that starts with metadata has no blank line before it and falls
    // back to the first "id: ".
    qsizetype metaStart = text.lastIndexOf(QLatin1String("\n\nid: "));
    if (metaStart < 0)
        metaStart = text.indexOf(QLatin1String("id: "));
    // No metadata at all: the whole file is the text and every field keeps its default.
    if (metaStart < 0) {
        item.text = text.trimmed();
        return item;
    }
    item.text = text.left(metaStart).trimmed();

    // Only blanks and tabs may follow the colon: a key with an empty value
    // must not swallow the next line.
    static const QRegularExpression keyValue(
        QStringLiteral("^(\\w+):[ \\t]*(.*)$"), QRegularExpression::MultilineOption);
    QHash<QString, QString> values;
    const QString metadata = text.mid(metaStart).trimmed();
    QRegularExpressionMatchIterator it = keyValue.globalMatch(metadata);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // A key given twice keeps its last value, since insert replaces.
        values.insert(match.captured(1), match.captured(2));
    }

    JoplinMeta& meta = item.meta;
    meta.id = values.value(QStringLiteral("id"));
    // A title key that is present but empty gives an empty title; only a missing key falls back to
    // the first line.
    meta.title = values.contains(QStringLiteral("title")) ? values.value(QStringLiteral("title"))
                                                          : firstNonBlankLine(item.text);
    meta.parentId = values.value(QStringLiteral("parent_id"));
    meta.type = decimal(values.value(QStringLiteral("type_")), 0);
    meta.markupLanguage = decimal(values.value(QStringLiteral("markup_language")), 1);
    // Example: created_time "+10000-01-01T00:00:00Z" is stored as "created_time:
    // +10000-01-01T00:00:00Z" in timesOutOfRange and createdTime stays invalid.
    const std::pair<QString, QDateTime*> times[]
        = {{QStringLiteral("created_time"), &meta.createdTime}, {QStringLiteral("updated_time"), &meta.updatedTime}};
    for (const auto& [key, time] : times) {
        const QString text = values.value(key);
        if (isOutOfRange(text))
            meta.timesOutOfRange.append(QStringLiteral("%1: %2").arg(key, text));
        else
            *time = parseTime(text);
    }
    // Only the exact text "1" sets these flags; "true" or "01" read as false.
    meta.isTodo = values.value(QStringLiteral("is_todo")) == QLatin1String("1");
    meta.todoCompleted = decimal(values.value(QStringLiteral("todo_completed")), 0);
    meta.mime = values.value(QStringLiteral("mime"));
    meta.fileExtension = values.value(QStringLiteral("file_extension"));
    meta.encrypted = values.value(QStringLiteral("encryption_applied")) == QLatin1String("1");
    return item;
}

bool isOutOfRange(const QString& text)
{
    constexpr int kLastYear = 9999;
    // Qt reads no ISO year of five digits; milliseconds may not fit in 64 bits.
    static const QRegularExpression farIsoDate(QStringLiteral("^\\+?0*[1-9]\\d{4,}-\\d\\d-\\d\\d"));
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    // A year of five or more digits after an optional plus and leading zeros: "010000-01-01"
    // matches, "09999-01-01" does not.
    if (farIsoDate.match(text).hasMatch())
        return true;
    // An all-digit text too long for qint64 is a millisecond count no QDateTime can hold, so it
    // counts as out of range rather than as no time.
    if (digits.match(text).hasMatch()) {
        bool fits = false;
        text.toLongLong(&fits);
        if (!fits)
            return true;
    }
    // Any other readable time is out of range only when its UTC year passes 9999; unreadable text
    // gives false here and an invalid time from parseTime.
    const QDateTime time = parseTime(text);
    return time.isValid() && time.toUTC().date().year() > kLastYear;
}

QDateTime parseTime(const QString& text)
{
    if (text.isEmpty())
        return {};
    // The form with milliseconds is tried first, then plain ISO.
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(text, Qt::ISODate);
    if (time.isValid()) {
        // Without a zone designator the clock reading is UTC, not local time.
        if (time.timeSpec() == Qt::LocalTime)
            time.setTimeSpec(Qt::UTC);
        // A time with an offset is converted, so "2020-01-01T10:00:00+02:00" becomes 08:00 UTC.
        return time.toUTC();
    }
    bool ok = false;
    const qint64 milliseconds = text.toLongLong(&ok);
    // Zero, negative counts and text that is not a number give an invalid time.
    if (ok && milliseconds > 0)
        return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
    return {};
}

} // namespace JoplinItemParser
