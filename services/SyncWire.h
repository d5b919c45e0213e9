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
// The push request's JSON text, built a change at a time.
class PushRequestText
{
public:
    void add(const Note& note);
    QByteArray finish();

private:
    QByteArray m_text = QByteArrayLiteral("{\"changes\":[");
};

// Empty when the reply holds no readable "results" array.
std::optional<QList<PushResult>> readPushResults(const QJsonObject& reply);

// A number is milliseconds since the epoch (a fraction names an instant
// within its millisecond); text is ISO 8601 (UTC when it names no zone);
// empty text, null and a missing value give no time. A time the store cannot
// hold (before year 1 or after year 9999) is taken as the nearest one it can.
QDateTime flexibleTime(const QJsonValue& value);
// Milliseconds since the epoch as flexibleTime reads them; anything else
// reads as the epoch.
QDateTime numericTime(const QJsonValue& value);

enum class ReadStatus {
    Read,
    // Readable, but it names an id that cannot be taken in (see RecordId):
    // skipped and counted, the rest of the reply still applies.
    Refused,
    // Not an object, or a key holds a value of the wrong type: the whole
    // reply cannot be read.
    Unreadable,
};

template <typename Record> struct ReadResult
{
    ReadStatus status = ReadStatus::Unreadable;
    Record record;
};

// A record read from one element of a pull. Text that UTF-8 cannot hold (a
// lone UTF-16 surrogate) is stored as U+FFFD, so that it reads back as it was
// written. A note's times that the element leaves out stay invalid, and a
// deletion time that is named but unusable is an invalid time in deletedAt:
// settleTimes fills them in.
ReadResult<Note> readNote(const QJsonValue& element);
// Whether readNote would read the element (read or refuse it), without
// building the note.
bool isReadableNote(const QJsonValue& element);
ReadResult<Notebook> readNotebook(const QJsonValue& element);
ReadResult<Attachment> readAttachment(const QJsonValue& element);

// Fills in what readNote left open: a note the store holds (stored, null for
// a new note) keeps its stored times, and its deletion time when it is in the
// trash; a new note takes its other times, newest meaning first, then the
// current time.
void settleTimes(Note& pulled, const Note* stored);

// The array under key; empty when it is missing or not an array.
std::optional<QJsonArray> arrayOf(const QJsonObject& reply, QLatin1String key);
// The "timestamp" of a reply, read as flexibleTime reads numbers; 0 when
// missing, empty when it is not a number.
std::optional<qint64> timestampOf(const QJsonObject& reply);
// The same for the value of a reply's "timestamp".
std::optional<qint64> timestampOf(const QJsonValue& value);
// A version number from a reply: empty when missing, null or not a number.
std::optional<int> versionOf(const QJsonObject& reply);

} // namespace SyncWire
