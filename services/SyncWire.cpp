/*
 * Reads the notes service's JSON into records and builds the text of push requests. Each reader
 * first checks that every key it uses holds its expected JSON type or nothing, and returns an
 * unreadable result before building anything when one does not. It then fills the record, with
 * textOf for stored text and flexibleTime or numericTime for times, and marks it refused when its
 * ids fail the RecordId or AttachmentRepository checks. Every number-to-time conversion goes
 * through timeOfMilliseconds, which clamps to years 1 through 9999. A note's missing times stay
 * invalid until settleTimes fills them from the stored note or from the pulled note's other times.
 */
#include "services/SyncWire.h"

#include "store/AttachmentRepository.h"
#include "store/RecordId.h"

#include <QJsonDocument>

#include <cmath>

namespace SyncWire {

namespace {

const QLatin1String IdKey("id");

// A missing key and a JSON null count alike, so both give the field's default rather than making
// the element unreadable.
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
    // Times may be numbers or text because flexibleTime reads both.
    return value.isDouble() || value.isString() || isAbsent(value);
}

// Stored in NOT NULL columns, so never a null string. UTF-8 cannot hold a
// lone surrogate: it is stored as U+FFFD, so the text reads back as written
// and a pull of the same text finds nothing changed.
QString textOf(const QJsonValue& value)
{
    QString text = value.toString();
    // toString gives a null string for a missing or null value, which would break the rule above.
    if (text.isNull())
        return QStringLiteral("");
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        if (!unit.isSurrogate())
            continue;
        if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else
            text[i] = QChar::ReplacementCharacter;
    }
    return text;
}

qint64 millisecondsOf(const QDateTime& time)
{
    // An invalid time is sent as 0, the epoch.
    return time.isValid() ? time.toMSecsSinceEpoch() : 0;
}

// The instant a number of milliseconds names, within what the store can hold.
QDateTime timeOfMilliseconds(double milliseconds)
{
    // Both bounds are computed once, on the first call.
    static const qint64 first = QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    static const qint64 last = QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC).toMSecsSinceEpoch();
    // NaN and infinities give an invalid time, which callers treat as no time.
    if (!std::isfinite(milliseconds))
        return {};
    // Flooring maps a fraction to the millisecond it falls in: 1.9 gives 1 and -0.5 gives -1.
    const double instant = std::floor(milliseconds);
    qint64 clamped = first;
    // The comparison is made in double before converting, so a value like 1e300 becomes last
    // instead of overflowing the cast to qint64.
    if (instant >= double(last))
        clamped = last;
    else if (instant > double(first))
        clamped = qint64(instant);
    return QDateTime::fromMSecsSinceEpoch(clamped, Qt::UTC);
}

bool isSafeReference(const QString& id)
{
    // An empty reference, such as a note in no notebook, is allowed.
    return id.isEmpty() || RecordId::isSafe(id);
}

template <typename Record> ReadResult<Record> unreadable()
{
    return {ReadStatus::Unreadable, Record()};
}

template <typename Record> ReadResult<Record> readIfSafe(Record record, bool safe)
{
    // The record is kept even when refused, so the caller still has its id.
    return {safe ? ReadStatus::Read : ReadStatus::Refused, std::move(record)};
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
    // A note without a notebook sends no notebook_id key, and a note outside the trash sends no
    // deleted_at.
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

void PushRequestText::add(const Note& note)
{
    // m_text starts with the opening of the changes array, so only the first change finds it
    // ending in '['; every later change is preceded by a comma.
    if (!m_text.endsWith('['))
        m_text += ',';
    m_text += QJsonDocument(noteChange(note)).toJson(QJsonDocument::Compact);
}

QByteArray PushRequestText::finish()
{
    m_text += "]}";
    // The text is handed over and the member is left empty.
    return std::exchange(m_text, QByteArray());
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
        // One entry of the wrong shape rejects the whole reply. For a non-object element, toObject
        // gave an empty object, so the values read above were simply undefined.
        if (!element.isObject() || !isTextOrAbsent(id) || !isTextOrAbsent(status) || !isNumberOrAbsent(version)
            || !isTextOrAbsent(message))
            return std::nullopt;
        PushResult result;
        result.entityId = id.toString();
        const QString statusText = status.toString();
        // A missing or unknown status stays Other.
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
    // Any value that is not a number or a string gives empty text here, and so no time.
    if (value.isDouble())
        return timeOfMilliseconds(value.toDouble());
    const QString text = value.toString();
    if (text.isEmpty())
        return {};
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        return {};
    // The service keeps its times in UTC; a text without a zone is one of them.
    if (time.timeSpec() == Qt::LocalTime)
        time.setTimeSpec(Qt::UTC);
    // A text with an offset such as +02:00 is converted to the same instant in UTC.
    return time.toUTC();
}

QDateTime numericTime(const QJsonValue& value)
{
    const QDateTime time = timeOfMilliseconds(value.isDouble() ? value.toDouble() : 0);
    // Non-numbers read as 0. An infinite or NaN number gives an invalid time, which is replaced by
    // the epoch here.
    return time.isValid() ? time : QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
}

bool isReadableNote(const QJsonValue& element)
{
    const QJsonObject object = element.toObject();
    return element.isObject() && isTextOrAbsent(object.value(IdKey))
        && isTextOrAbsent(object.value(QLatin1String("notebook_id")))
        && isTextOrAbsent(object.value(QLatin1String("body")))
        && isNumberOrAbsent(object.value(QLatin1String("version")))
        && isTimeOrAbsent(object.value(QLatin1String("created_at")))
        && isTimeOrAbsent(object.value(QLatin1String("updated_at")))
        && isTimeOrAbsent(object.value(QLatin1String("modified_at")))
        && isTimeOrAbsent(object.value(QLatin1String("deleted_at")))
        && isTextOrAbsent(object.value(QLatin1String("owner_id")))
        && isFlagOrAbsent(object.value(QLatin1String("is_shared")))
        && isTextOrAbsent(object.value(QLatin1String("permission")));
}

ReadResult<Note> readNote(const QJsonValue& element)
{
    if (!isReadableNote(element))
        return unreadable<Note>();
    const QJsonObject object = element.toObject();
    const QJsonValue id = object.value(IdKey);
    const QJsonValue notebookId = object.value(QLatin1String("notebook_id"));
    const QJsonValue deletedAt = object.value(QLatin1String("deleted_at"));

    Note note;
    note.id = id.toString();
    note.notebookId = notebookId.toString();
    note.body = textOf(object.value(QLatin1String("body")));
    // A missing version reads as 0.
    note.version = object.value(QLatin1String("version")).toInt();
    note.syncStatus = SyncStatus::Synced;
    note.createdAt = flexibleTime(object.value(QLatin1String("created_at")));
    note.updatedAt = flexibleTime(object.value(QLatin1String("updated_at")));
    note.modifiedAt = flexibleTime(object.value(QLatin1String("modified_at")));
    // Empty text names no deletion, as null does.
    if (!isAbsent(deletedAt) && !(deletedAt.isString() && deletedAt.toString().isEmpty()))
        note.deletedAt = flexibleTime(deletedAt);
    note.ownerId = textOf(object.value(QLatin1String("owner_id")));
    note.isShared = object.value(QLatin1String("is_shared")).toBool();
    note.permission = textOf(object.value(QLatin1String("permission")));
    // Safety is judged before a missing notebook id is turned into empty text; isSafeReference
    // accepts both.
    const bool safe = RecordId::isSafe(note.id) && isSafeReference(note.notebookId);
    if (note.notebookId.isNull())
        note.notebookId = QStringLiteral("");
    return readIfSafe(std::move(note), safe);
}

void settleTimes(Note& pulled, const Note* stored)
{
    if (stored) {
        // A note already stored keeps each stored time that the pull left out.
        if (!pulled.createdAt.isValid())
            pulled.createdAt = stored->createdAt;
        if (!pulled.updatedAt.isValid())
            pulled.updatedAt = stored->updatedAt;
        if (!pulled.modifiedAt.isValid())
            pulled.modifiedAt = stored->modifiedAt;
    } else {
        QDateTime fallback;
        // A new note with only updatedAt valid gives that time to both createdAt and modifiedAt.
        for (const QDateTime& candidate : {pulled.modifiedAt, pulled.updatedAt, pulled.createdAt}) {
            if (candidate.isValid()) {
                fallback = candidate;
                break;
            }
        }
        // With no valid time at all, each of the three times becomes the current time.
        if (!fallback.isValid())
            fallback = QDateTime::currentDateTimeUtc();
        for (QDateTime* time : {&pulled.createdAt, &pulled.updatedAt, &pulled.modifiedAt}) {
            if (!time->isValid())
                *time = fallback;
        }
    }
    // In the trash even when the service sent no usable time for it.
    if (pulled.deletedAt && !pulled.deletedAt->isValid()) {
        const bool storedInTrash = stored && stored->deletedAt && stored->deletedAt->isValid();
        // The stored deletion time is kept only when the stored note was itself in the trash with
        // a valid time; otherwise the note is put in the trash now.
        pulled.deletedAt = storedInTrash ? *stored->deletedAt : QDateTime::currentDateTimeUtc();
    }
}

ReadResult<Notebook> readNotebook(const QJsonValue& element)
{
    const QJsonObject object = element.toObject();
    const QJsonValue id = object.value(IdKey);
    const QJsonValue name = object.value(QLatin1String("name"));
    const QJsonValue isDefault = object.value(QLatin1String("is_default"));
    const QJsonValue isShared = object.value(QLatin1String("is_shared"));
    const QJsonValue version = object.value(QLatin1String("version"));
    // created_at and updated_at are not type-checked here: numericTime reads any non-number as the
    // epoch.
    if (!element.isObject() || !isTextOrAbsent(id) || !isTextOrAbsent(name) || !isFlagOrAbsent(isDefault)
        || !isFlagOrAbsent(isShared) || !isNumberOrAbsent(version))
        return unreadable<Notebook>();

    Notebook notebook;
    notebook.id = id.toString();
    notebook.name = textOf(name);
    notebook.isDefault = isDefault.toBool();
    notebook.isShared = isShared.toBool();
    notebook.version = version.toInt();
    notebook.syncStatus = SyncStatus::Synced;
    notebook.createdAt = numericTime(object.value(QLatin1String("created_at")));
    notebook.updatedAt = numericTime(object.value(QLatin1String("updated_at")));
    // An unsafe id refuses the notebook; there is no notebook reference to check.
    const bool safe = RecordId::isSafe(notebook.id);
    return readIfSafe(std::move(notebook), safe);
}

ReadResult<Attachment> readAttachment(const QJsonValue& element)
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
        return unreadable<Attachment>();

    Attachment attachment;
    attachment.id = id.toString();
    attachment.noteId = noteId.toString();
    attachment.filename = textOf(filename);
    attachment.mimeType = textOf(mimeType);
    // A missing size reads as 0, as does a number that is not a whole qint64.
    attachment.sizeBytes = sizeBytes.toInteger();
    attachment.createdAt = flexibleTime(createdAt);
    // A missing or unreadable creation time becomes the current time, so an attachment always has
    // one.
    if (!attachment.createdAt.isValid())
        attachment.createdAt = QDateTime::currentDateTimeUtc();
    attachment.syncStatus = SyncStatus::Synced;
    // The id names the attachment's file.
    const bool safe = AttachmentRepository::isValidId(attachment.id) && RecordId::isSafe(attachment.noteId);
    return readIfSafe(std::move(attachment), safe);
}

std::optional<QJsonArray> arrayOf(const QJsonObject& reply, QLatin1String key)
{
    const QJsonValue value = reply.value(key);
    // A missing key also gives no array, because its value is undefined.
    if (!value.isArray())
        return std::nullopt;
    return value.toArray();
}

std::optional<qint64> timestampOf(const QJsonObject& reply)
{
    return timestampOf(reply.value(QLatin1String("timestamp")));
}

std::optional<qint64> timestampOf(const QJsonValue& value)
{
    // A missing or null timestamp gives 0, while a value of another type gives nothing, so callers
    // can tell a reply without a timestamp from one they cannot read.
    if (isAbsent(value))
        return 0;
    if (!value.isDouble())
        return std::nullopt;
    const QDateTime time = timeOfMilliseconds(value.toDouble());
    // An infinite or NaN timestamp also gives 0.
    return time.isValid() ? time.toMSecsSinceEpoch() : 0;
}

std::optional<int> versionOf(const QJsonObject& reply)
{
    const QJsonValue value = reply.value(QLatin1String("version"));
    if (!value.isDouble())
        return std::nullopt;
    // toInt gives 0 for a number that is not a whole int, such as 2.5.
    return value.toInt();
}

} // namespace SyncWire
