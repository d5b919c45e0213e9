#include "services/SyncWire.h"

namespace SyncWire {

namespace {

const QLatin1String IdKey("id");

bool isAbsent(const QJsonValue& value)
{
    return value.isUndefined() || value.isNull();
}

bool isTextOrAbsent(const QJsonValue& value)
{
    return value.isString() || isAbsent(value);
}

bool isNumberOrAbsent(const QJsonValue& value)
{
    return value.isDouble() || isAbsent(value);
}

bool isFlagOrAbsent(const QJsonValue& value)
{
    return value.isBool() || isAbsent(value);
}

bool isTimeOrAbsent(const QJsonValue& value)
{
    return value.isDouble() || value.isString() || isAbsent(value);
}

// Stored in NOT NULL columns, so never a null string.
QString textOf(const QJsonValue& value)
{
    const QString text = value.toString();
    return text.isNull() ? QStringLiteral("") : text;
}

qint64 millisecondsOf(const QDateTime& time)
{
    return time.isValid() ? time.toMSecsSinceEpoch() : 0;
}

// A time the reply left out falls back to the note's other times, newest
// meaning first, then to now, so no column is stored without a time.
void fillMissingTimes(Note& note)
{
    QDateTime fallback;
    for (const QDateTime& candidate : {note.modifiedAt, note.updatedAt, note.createdAt}) {
        if (candidate.isValid()) {
            fallback = candidate;
            break;
        }
    }
    if (!fallback.isValid())
        fallback = QDateTime::currentDateTimeUtc();
    for (QDateTime* time : {&note.createdAt, &note.updatedAt, &note.modifiedAt}) {
        if (!time->isValid())
            *time = fallback;
    }
}

} // namespace

QJsonObject noteChange(const Note& note)
{
    QJsonObject data {
        {QLatin1String("body"), note.body},
        {QLatin1String("created_at"), millisecondsOf(note.createdAt)},
        {QLatin1String("updated_at"), millisecondsOf(note.updatedAt)},
        {QLatin1String("modified_at"), millisecondsOf(note.modifiedAt)},
    };
    if (!note.notebookId.isEmpty())
        data.insert(QLatin1String("notebook_id"), note.notebookId);
    if (note.deletedAt)
        data.insert(QLatin1String("deleted_at"), millisecondsOf(*note.deletedAt));
    return {
        {QLatin1String("entity_type"), QLatin1String("note")},
        {QLatin1String("entity_id"), note.id},
        {QLatin1String("action"), note.deletedAt ? QLatin1String("delete") : QLatin1String("update")},
        {QLatin1String("version"), note.version},
        {QLatin1String("data"), data},
    };
}

QJsonObject pushRequest(const QList<Note>& notes)
{
    QJsonArray changes;
    for (const Note& note : notes)
        changes.append(noteChange(note));
    return {{QLatin1String("changes"), changes}};
}

std::optional<QList<PushResult>> readPushResults(const QJsonObject& reply)
{
    const std::optional<QJsonArray> entries = arrayOf(reply, QLatin1String("results"));
    if (!entries)
        return std::nullopt;
    QList<PushResult> results;
    results.reserve(entries->size());
    for (const QJsonValue& element : *entries) {
        const QJsonObject entry = element.toObject();
        const QJsonValue id = entry.value(QLatin1String("entity_id"));
        const QJsonValue status = entry.value(QLatin1String("status"));
        const QJsonValue version = entry.value(QLatin1String("version"));
        const QJsonValue message = entry.value(QLatin1String("message"));
        if (!element.isObject() || !isTextOrAbsent(id) || !isTextOrAbsent(status) || !isNumberOrAbsent(version)
            || !isTextOrAbsent(message))
            return std::nullopt;
        PushResult result;
        result.entityId = id.toString();
        const QString statusText = status.toString();
        if (statusText == QLatin1String("ok"))
            result.status = PushResult::Status::Ok;
        else if (statusText == QLatin1String("conflict"))
            result.status = PushResult::Status::Conflict;
        result.version = version.toInt();
        result.message = message.toString();
        results.append(result);
    }
    return results;
}

QDateTime flexibleTime(const QJsonValue& value)
{
    if (value.isDouble())
        return QDateTime::fromMSecsSinceEpoch(value.toInteger(), Qt::UTC);
    const QString text = value.toString();
    if (text.isEmpty())
        return {};
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        return {};
    // The service keeps its times in UTC; a text without a zone is one of them.
    if (time.timeSpec() == Qt::LocalTime)
        time.setTimeSpec(Qt::UTC);
    return time.toUTC();
}

QDateTime numericTime(const QJsonValue& value)
{
    return QDateTime::fromMSecsSinceEpoch(value.isDouble() ? value.toInteger() : 0, Qt::UTC);
}

std::optional<Note> readNote(const QJsonValue& element)
{
    const QJsonObject object = element.toObject();
    const QJsonValue id = object.value(IdKey);
    const QJsonValue notebookId = object.value(QLatin1String("notebook_id"));
    const QJsonValue body = object.value(QLatin1String("body"));
    const QJsonValue version = object.value(QLatin1String("version"));
    const QJsonValue createdAt = object.value(QLatin1String("created_at"));
    const QJsonValue updatedAt = object.value(QLatin1String("updated_at"));
    const QJsonValue modifiedAt = object.value(QLatin1String("modified_at"));
    const QJsonValue deletedAt = object.value(QLatin1String("deleted_at"));
    const QJsonValue ownerId = object.value(QLatin1String("owner_id"));
    const QJsonValue isShared = object.value(QLatin1String("is_shared"));
    const QJsonValue permission = object.value(QLatin1String("permission"));
    if (!element.isObject() || !isTextOrAbsent(id) || !isTextOrAbsent(notebookId) || !isTextOrAbsent(body)
        || !isNumberOrAbsent(version) || !isTimeOrAbsent(createdAt) || !isTimeOrAbsent(updatedAt)
        || !isTimeOrAbsent(modifiedAt) || !isTimeOrAbsent(deletedAt) || !isTextOrAbsent(ownerId)
        || !isFlagOrAbsent(isShared) || !isTextOrAbsent(permission))
        return std::nullopt;

    Note note;
    note.id = textOf(id);
    note.notebookId = textOf(notebookId);
    note.body = textOf(body);
    note.version = version.toInt();
    note.syncStatus = SyncStatus::Synced;
    note.createdAt = flexibleTime(createdAt);
    note.updatedAt = flexibleTime(updatedAt);
    note.modifiedAt = flexibleTime(modifiedAt);
    fillMissingTimes(note);
    if (!isAbsent(deletedAt)) {
        // In the trash even when the service sent no usable time for it.
        const QDateTime deleted = flexibleTime(deletedAt);
        note.deletedAt = deleted.isValid() ? deleted : QDateTime::currentDateTimeUtc();
    }
    note.ownerId = ownerId.toString();
    note.isShared = isShared.toBool();
    note.permission = permission.toString();
    return note;
}

std::optional<Notebook> readNotebook(const QJsonValue& element)
{
    const QJsonObject object = element.toObject();
    const QJsonValue id = object.value(IdKey);
    const QJsonValue name = object.value(QLatin1String("name"));
    const QJsonValue isDefault = object.value(QLatin1String("is_default"));
    const QJsonValue isShared = object.value(QLatin1String("is_shared"));
    const QJsonValue version = object.value(QLatin1String("version"));
    if (!element.isObject() || !isTextOrAbsent(id) || !isTextOrAbsent(name) || !isFlagOrAbsent(isDefault)
        || !isFlagOrAbsent(isShared) || !isNumberOrAbsent(version))
        return std::nullopt;

    Notebook notebook;
    notebook.id = textOf(id);
    notebook.name = textOf(name);
    notebook.isDefault = isDefault.toBool();
    notebook.isShared = isShared.toBool();
    notebook.version = version.toInt();
    notebook.syncStatus = SyncStatus::Synced;
    notebook.createdAt = numericTime(object.value(QLatin1String("created_at")));
    notebook.updatedAt = numericTime(object.value(QLatin1String("updated_at")));
    return notebook;
}

std::optional<Attachment> readAttachment(const QJsonValue& element)
{
    const QJsonObject object = element.toObject();
    const QJsonValue id = object.value(IdKey);
    const QJsonValue noteId = object.value(QLatin1String("note_id"));
    const QJsonValue filename = object.value(QLatin1String("filename"));
    const QJsonValue mimeType = object.value(QLatin1String("mime_type"));
    const QJsonValue sizeBytes = object.value(QLatin1String("size_bytes"));
    const QJsonValue createdAt = object.value(QLatin1String("created_at"));
    if (!element.isObject() || !isTextOrAbsent(id) || !isTextOrAbsent(noteId) || !isTextOrAbsent(filename)
        || !isTextOrAbsent(mimeType) || !isNumberOrAbsent(sizeBytes) || !isTimeOrAbsent(createdAt))
        return std::nullopt;

    Attachment attachment;
    attachment.id = textOf(id);
    attachment.noteId = textOf(noteId);
    attachment.filename = textOf(filename);
    attachment.mimeType = textOf(mimeType);
    attachment.sizeBytes = sizeBytes.toInteger();
    attachment.createdAt = flexibleTime(createdAt);
    if (!attachment.createdAt.isValid())
        attachment.createdAt = QDateTime::currentDateTimeUtc();
    attachment.syncStatus = SyncStatus::Synced;
    return attachment;
}

std::optional<QJsonArray> arrayOf(const QJsonObject& reply, QLatin1String key)
{
    const QJsonValue value = reply.value(key);
    if (!value.isArray())
        return std::nullopt;
    return value.toArray();
}

std::optional<qint64> timestampOf(const QJsonObject& reply)
{
    const QJsonValue value = reply.value(QLatin1String("timestamp"));
    if (isAbsent(value))
        return 0;
    if (!value.isDouble())
        return std::nullopt;
    return value.toInteger();
}

std::optional<int> versionOf(const QJsonObject& reply)
{
    const QJsonValue value = reply.value(QLatin1String("version"));
    if (!value.isDouble())
        return std::nullopt;
    return value.toInt();
}

} // namespace SyncWire
