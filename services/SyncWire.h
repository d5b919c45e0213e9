#pragma once

#include "store/Attachment.h"
#include "store/Note.h"
#include "store/Notebook.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// The notes service's JSON: what a push sends and how replies are read.
// Readers are lenient about missing keys (they give the field's default) but
// refuse a key that holds a value of another JSON type, so that a reply the
// program cannot read is never half applied.
namespace SyncWire {

// One entry of a push reply.
struct PushResult
{
    enum class Status { Ok, Conflict, Other };

    QString entityId;
    Status status = Status::Other;
    // 0 when the reply named no usable version.
    int version = 0;
    QString message;
};

QJsonObject noteChange(const Note& note);
QJsonObject pushRequest(const QList<Note>& notes);

// Empty when the reply holds no readable "results" array.
std::optional<QList<PushResult>> readPushResults(const QJsonObject& reply);

// A number is milliseconds since the epoch; text is ISO 8601 (UTC when it
// names no zone); empty text, null and a missing value give no time.
QDateTime flexibleTime(const QJsonValue& value);
// Milliseconds since the epoch; anything else reads as the epoch.
QDateTime numericTime(const QJsonValue& value);

// A record read from one element of a pull; empty when a key holds a value of
// the wrong type or the element is not an object.
std::optional<Note> readNote(const QJsonValue& element);
std::optional<Notebook> readNotebook(const QJsonValue& element);
std::optional<Attachment> readAttachment(const QJsonValue& element);

// The array under key; empty when it is missing or not an array.
std::optional<QJsonArray> arrayOf(const QJsonObject& reply, QLatin1String key);
// The "timestamp" of a reply; 0 when missing, empty when it is not a number.
std::optional<qint64> timestampOf(const QJsonObject& reply);
// A version number from a reply: empty when missing, null or not a number.
std::optional<int> versionOf(const QJsonObject& reply);

} // namespace SyncWire
