/*
 * Turns a stored note body into the text that search looks in. The body is parsed as JSON, and
 * anything that is not an array is returned unchanged as plain text. In each operation, a string
 * insert is appended as it is. An object insert is an embed: a table adds its cells' text, and an
 * attachment or image adds the name that `attachmentName` gives for its id. Every embed is wrapped
 * in newlines, other kinds included, so its words stay apart from the text around it.
 */
#include "store/NoteSearchText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

namespace {

const QLatin1String AttachmentUrlPrefix("zorvelidane-notes://attachment/");
const QLatin1String InsertKey("insert");

// Table cells hold operation arrays too; only their string inserts count, so embeds nested in a
// cell add nothing.
void appendTextRuns(const QJsonArray& operations, QString& text)
{
    for (const QJsonValue& operation : operations) {
        const QJsonValue insert = operation.toObject().value(InsertKey);
        if (insert.isString())
            text += insert.toString();
    }
}

// Unparsable table JSON gives an empty object and adds nothing; for cells [["a",
// [{"insert":"b"}]]] this appends "a\tb\t\n".
void appendTableText(const QString& tableJson, QString& text)
{
    const QJsonObject table = QJsonDocument::fromJson(tableJson.toUtf8()).object();
    for (const QJsonValue& row : table.value(QLatin1String("cells")).toArray()) {
        for (const QJsonValue& cell : row.toArray()) {
            if (cell.isString())
                text += cell.toString();
            else
                appendTextRuns(cell.toArray(), text);
            text += u'\t';
        }
        text += u'\n';
    }
}

// The attachment id an embed shows, or an empty text for any other embed.
QString attachmentIdOf(const QString& kind, const QString& value)
{
    // A URL with the prefix yields the text after it, whatever the kind: prefix + "abc" gives
    // "abc".
    if (value.startsWith(AttachmentUrlPrefix))
        return value.mid(AttachmentUrlPrefix.size());
    // The attachment kind also takes a bare id; an image shows only attachment URLs.
    return kind == QLatin1String("zorvelidane-notes-attachment") ? value : QString();
}

} // namespace

namespace NoteSearchText {

QString of(const QByteArray& bodyUtf8, const std::function<QString(const QString& attachmentId)>& attachmentName)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bodyUtf8, &error);
    // A parse error, or valid JSON that is an object or scalar, falls back to the raw body.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return QString::fromUtf8(bodyUtf8);

    QString text;
    // Only a first guess at capacity; the text grows past it when needed.
    text.reserve(bodyUtf8.size() / 2);
    for (const QJsonValue& element : document.array()) {
        const QJsonValue insert = element.toObject().value(InsertKey);
        if (insert.isString()) {
            text += insert.toString();
            continue;
        }
        const QJsonObject embed = insert.toObject();
        // An insert that is missing, a number or an empty object adds nothing, not even the
        // newlines.
        if (embed.isEmpty())
            continue;
        // An embed's kind is its first key; it stands apart from the words around it.
        const QString kind = embed.begin().key();
        // A non-string value becomes an empty text, so such a table adds only its newlines and
        // such an attachment looks up no name.
        const QString value = embed.begin().value().toString();
        text += u'\n';
        if (kind == QLatin1String("table")) {
            appendTableText(value, text);
        } else if (kind == QLatin1String("zorvelidane-notes-attachment") || kind == QLatin1String("image")) {
            const QString id = attachmentIdOf(kind, value);
            // The callback is never called with an empty id.
            if (!id.isEmpty())
                text += attachmentName(id);
        }
        text += u'\n';
    }
    return text;
}

} // namespace NoteSearchText
