#include "store/Note.h"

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
        const QJsonValue insert = element.toObject().value(QLatin1String("insert"));
        if (insert.isString())
            text += insert.toString();
    }
    return text;
}

} // namespace

QString Note::title() const
{
    const QString text = extractPlainText(body);
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    return (lineEnd < 0 ? text : text.left(lineEnd)).trimmed();
}

QString Note::preview() const
{
    const QString text = extractPlainText(body);
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    if (lineEnd < 0)
        return {};
    QString rest = text.mid(lineEnd + 1).trimmed();
    rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (rest.size() <= PreviewLength)
        return rest;
    return rest.left(PreviewLength) + QLatin1String("...");
}

bool Note::isEmpty() const
{
    if (body.isEmpty())
        return true;
    const std::optional<QJsonArray> operations = parseOperations(body);
    if (!operations)
        return body.trimmed().isEmpty();
    for (const QJsonValue& element : *operations) {
        if (!element.isObject())
            continue;
        const QJsonValue insert = element.toObject().value(QLatin1String("insert"));
        if (insert.isString() && !insert.toString().trimmed().isEmpty())
            return false;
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
    return ownerId.isEmpty() || permission == QLatin1String("edit");
}

void Note::takeEditedBody(const QString& editedBody, const QDateTime& at)
{
    body = editedBody;
    updatedAt = at;
    modifiedAt = at;
    version += 1;
    syncStatus = SyncStatus::Pending;
}
