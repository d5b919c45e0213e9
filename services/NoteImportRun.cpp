/*
 * Runs the note part of an import as a pipeline: notes are prepared in index order, their texts
 * submitted to a BodyConversionQueue, and results taken back to be completed and written. The
 * in-flight list keeps submission order, so each takeNext is paired with the oldest prepared note.
 * Before writing, each note gets an embed for any attachment its converted body does not show, and
 * the pictures the conversion kept become its attachments. How far preparing runs ahead is bounded
 * by the queue's lookAhead and by a byte budget over held text and attachments.
 */
#include "services/NoteImportRun.h"

#include "document/DeltaFormat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSet>

namespace {

// Text and attachment bytes held by notes waiting for their conversion: a
// note larger than this is converted alone.
constexpr qint64 kMaxBytesInFlight = 32 * 1024 * 1024;

qint64 heldBytes(const PreparedNote& note)
{
    // QString holds UTF-16, so text counts two bytes per character; attachment data counts its own
    // size.
    qint64 bytes = note.text.size() * qint64(sizeof(QChar));
    for (const StagedAttachment& attachment : note.staged.attachments)
        bytes += attachment.data.size();
    return bytes;
}

// The attachment ids the body shows as embeds.
QSet<QString> shownAttachments(const QJsonArray& ops)
{
    QSet<QString> shown;
    for (const QJsonValue& op : ops) {
        // An insert that is an object is an embed; any string value in it that starts with the
        // attachment scheme names an attachment by the rest of the string.
        const QJsonObject embed = op.toObject().value(QLatin1String("insert")).toObject();
        for (auto it = embed.constBegin(); it != embed.constEnd(); ++it) {
            const QString value = it.value().toString();
            if (value.startsWith(kAttachmentScheme))
                shown.insert(value.mid(kAttachmentScheme.size()));
        }
    }
    return shown;
}

// An attachment the converted text does not show (its place was lost, or
// the text never named it) follows the text, or the user could never reach it.
void showEveryAttachment(StagedNote& staged)
{
    if (staged.attachments.isEmpty())
        return;
    // A body that is not a JSON array reads as an empty array here.
    QJsonArray ops = QJsonDocument::fromJson(staged.note.body.toUtf8()).array();
    const QSet<QString> shown = shownAttachments(ops);
    bool appended = false;
    for (const StagedAttachment& attachment : std::as_const(staged.attachments)) {
        if (shown.contains(attachment.attachment.id))
            continue;
        const QString address = kAttachmentScheme + attachment.attachment.id;
        const QJsonObject embed {{QString(DeltaEmbedKind::Attachment), address}};
        ops.append(QJsonObject {{QStringLiteral("insert"), embed}});
        // Each appended embed is followed by a line end of its own.
        ops.append(QJsonObject {{QStringLiteral("insert"), QStringLiteral("\n")}});
        appended = true;
    }
    // The body is rewritten only when something was appended; otherwise it stays as converted.
    if (appended)
        staged.note.body = QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
}

// The pictures the text carried itself, as attachments of the note.
void stagePictures(StagedNote& staged, const QList<InlinePictureCollector::Kept>& pictures)
{
    // All pictures of one note share one creation time.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const InlinePictureCollector::Kept& kept : pictures) {
        StagedAttachment attachment;
        attachment.attachment.id = kept.attachmentId;
        attachment.attachment.noteId = staged.note.id;
        attachment.attachment.filename = kept.picture.fileName;
        attachment.attachment.mimeType = kept.picture.mimeType;
        attachment.attachment.sizeBytes = kept.picture.bytes.size();
        attachment.attachment.createdAt = now;
        attachment.data = kept.picture.bytes;
        staged.attachments.append(std::move(attachment));
    }
}

} // namespace

namespace NoteImportRun {

void run(int total, const Prepare& prepare, const Report& report, ImportedNoteWriter& writer)
{
    struct InFlight
    {
        int position;
        qint64 held;
        PreparedNote note;
    };
    BodyConversionQueue conversions;
    QList<InFlight> inFlight;
    qint64 bytesInFlight = 0;
    int next = 0;
    while (next < total || !inFlight.isEmpty()) {
        // More notes are prepared while none is held, or while no more than lookAhead are held and
        // the budget is not reached; the first case lets a note over 32 MiB through alone.
        while (next < total
            && (inFlight.isEmpty()
                || (inFlight.size() <= conversions.lookAhead() && bytesInFlight < kMaxBytesInFlight))) {
            std::optional<PreparedNote> prepared = prepare(next);
            ++next;
            // An index with no note is skipped; next has already moved on.
            if (!prepared)
                continue;
            const qint64 held = heldBytes(*prepared);
            conversions.submit(prepared->text, prepared->markup);
            // held was measured before the text is cleared, so its bytes count against the budget
            // until the note leaves inFlight.
            prepared->text.clear();
            bytesInFlight += held;
            // next was advanced already, so the stored position is 1-based: index 0 is reported as
            // 1.
            inFlight.append({next, held, std::move(*prepared)});
        }
        // Reached when every remaining index held no note.
        if (inFlight.isEmpty())
            continue;
        InFlight current = inFlight.takeFirst();
        bytesInFlight -= current.held;
        report(current.position, current.note.title);
        // takeNext is paired with the oldest in-flight note, so the queue must give results back
        // in the order they were submitted.
        BodyConversionQueue::Converted converted = conversions.takeNext();
        current.note.staged.note.body = std::move(converted.body);
        // This runs before stagePictures, so only the attachments the note already had are
        // checked, not the pictures from the conversion.
        showEveryAttachment(current.note.staged);
        stagePictures(current.note.staged, converted.pictures);
        writer.add(std::move(current.note.staged));
    }
    // Called once after the last note, also when total is zero or no index held a note.
    writer.finish();
}

} // namespace NoteImportRun
