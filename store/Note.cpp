/*
 * Derives a note's title, preview and emptiness from its body. The body is read either as a JSON
 * array of operations or, when it does not parse as one, as plain text. The plain text of the
 * operations is the concatenation of their string "insert" values, which is then passed to
 * NoteText. takeEditedBody records a local edit and marks the note for sending.
 */
#include "store/Note.h"

#include "store/NoteText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

namespace {

constexpr int PreviewLength = 120;

// The body's operations, or nothing when the body is not a JSON array
// (such a body counts as plain text).
std::optional<QJsonArray> parseOperations(const QString& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    return document.array();
}

QString extractPlainText(const QString& body)
{
    if (body.isEmpty())
        return {};
    const std::optional<QJsonArray> operations = parseOperations(body);
    if (!operations)
        return body;
    QString text;
    for (const QJsonValue& element : *operations) {
        // Elements that are not objects, or whose insert is not a string, add nothing to the text.
        const QJsonValue insert = element.toObject().value(QLatin1String("insert"));
        if (insert.isString())
            text += insert.toString();
    }
    return text;
}

} // namespace

QString Note::title() const
{
    return NoteText::title(extractPlainText(body));
}

QString Note::preview() const
{
    return NoteText::preview(extractPlainText(body), PreviewLength);
}

bool Note::isEmpty() const
{
    if (body.isEmpty())
        return true;
    const std::optional<QJsonArray> operations = parseOperations(body);
    // Plain text made only of whitespace counts as empty.
    if (!operations)
        return body.trimmed().isEmpty();
    for (const QJsonValue& element : *operations) {
        if (!element.isObject())
            continue;
        const QJsonValue insert = element.toObject().value(QLatin1String("insert"));
        if (insert.isString() && !insert.toString().trimmed().isEmpty())
            return false;
        // An object insert counts as content even with no text, so a note that holds only such an
        // insert is not empty.
        if (insert.isObject())
            return false;
    }
    return true;
}

bool Note::isDeleted() const
{
    return deletedAt.has_value();
}

bool Note::canEdit() const
{
    // A note with no owner id is the user's own and can always be edited; otherwise only the
    // "edit" permission allows edits.
    return ownerId.isEmpty() || permission == QLatin1String("edit");
}

void Note::takeEditedBody(const QString& editedBody, const QDateTime& at)
{
    body = editedBody;
    updatedAt = at;
    modifiedAt = at;
    // Each edit raises the version by one and sets the status back to Pending, whatever it was
    // before.
    version += 1;
    syncStatus = SyncStatus::Pending;
}
