/*
 * Keeps attachment rows in the attachments table and each attachment's bytes in a file under the
 * attachments directory, named by its id. Reads go through readAttachments, which looks up the
 * column positions by name once per result. Writes bind the seven columns in one fixed order
 * through bindRow. Every call that turns an id into a path first checks it with isValidId, so only
 * plain names of 1 to 64 characters reach the file system. Inserts and deletes emit
 * attachmentsChanged; markSynced does not.
 */
#include "store/AttachmentRepository.h"

#include "store/Database.h"
#include "store/DateUtil.h"
#include "store/Platform.h"
#include "store/SaveFileCommit.h"
#include "store/SqliteStatement.h"
#include "store/SyncStatus.h"

#include <QDebug>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include <cstdio>

namespace {

// The values of one row, in the column order the inserts name, on a Qt query
// or a statement bound straight through SQLite.
template <typename Statement> void bindRow(Statement& query, const Attachment& attachment)
{
    query.addBindValue(attachment.id);
    query.addBindValue(attachment.noteId);
    query.addBindValue(attachment.filename);
    query.addBindValue(attachment.mimeType);
    query.addBindValue(attachment.sizeBytes);
    // Dates and statuses are stored as text and turned back by readAttachment through
    // DateUtil::fromIso and syncStatusFromString.
    query.addBindValue(DateUtil::toIso(attachment.createdAt));
    query.addBindValue(syncStatusToString(attachment.syncStatus));
}

// Column positions are looked up once per result, not per row.
struct AttachmentColumns
{
    // A column absent from the result gets -1, and query.value(-1) yields an invalid QVariant, so
    // that field comes back empty or zero.
    explicit AttachmentColumns(const QSqlRecord& record)
        : id(record.indexOf(QLatin1String("id")))
        , noteId(record.indexOf(QLatin1String("note_id")))
        , filename(record.indexOf(QLatin1String("filename")))
        , mimeType(record.indexOf(QLatin1String("mime_type")))
        , sizeBytes(record.indexOf(QLatin1String("size_bytes")))
        , createdAt(record.indexOf(QLatin1String("created_at")))
        , syncStatus(record.indexOf(QLatin1String("sync_status")))
    { }

    int id;
    int noteId;
    int filename;
    int mimeType;
    int sizeBytes;
    int createdAt;
    int syncStatus;
};

Attachment readAttachment(const QSqlQuery& query, const AttachmentColumns& column)
{
    Attachment attachment;
    attachment.id = query.value(column.id).toString();
    attachment.noteId = query.value(column.noteId).toString();
    attachment.filename = query.value(column.filename).toString();
    attachment.mimeType = query.value(column.mimeType).toString();
    attachment.sizeBytes = query.value(column.sizeBytes).toLongLong();
    attachment.createdAt = DateUtil::fromIso(query.value(column.createdAt).toString());
    attachment.syncStatus = syncStatusFromString(query.value(column.syncStatus).toString());
    return attachment;
}

QList<Attachment> readAttachments(QSqlQuery& query)
{
    QList<Attachment> attachments;
    // The record is available right after exec, before the first next(), so the positions hold for
    // every row.
    const AttachmentColumns columns(query.record());
    while (query.next())
        attachments.append(readAttachment(query, columns));
    return attachments;
}

bool acceptId(const char* operation, const QString& id)
{
    if (AttachmentRepository::isValidId(id))
        return true;
    qWarning().nospace() << "AttachmentRepository::" << operation << " refused id: " << id;
    return false;
}

// Builds the path without checking; each caller runs acceptId on the id first.
QString pathOf(const QString& id)
{
    return Platform::attachmentsDir() + QLatin1Char('/') + id;
}

} // namespace

AttachmentRepository::AttachmentRepository(Database* database, QObject* parent)
    : QObject(parent)
    , m_database(database)
{ }

std::optional<Attachment> AttachmentRepository::getById(const QString& id) const
{
    QSqlQuery query(m_database->db());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT * FROM attachments WHERE id = ?"));
    query.addBindValue(id);
    // A failed query and a missing row both give nullopt, so callers cannot tell them apart.
    if (!query.exec() || !query.next())
        return std::nullopt;
    return readAttachment(query, AttachmentColumns(query.record()));
}

QList<Attachment> AttachmentRepository::getByNoteId(const QString& noteId) const
{
    QSqlQuery query(m_database->db());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT * FROM attachments WHERE note_id = ? ORDER BY created_at ASC"));
    query.addBindValue(noteId);
    // A failed query returns an empty list, the same as a note with no attachments.
    if (!query.exec())
        return {};
    return readAttachments(query);
}

QList<Attachment> AttachmentRepository::getAll() const
{
    QSqlQuery query(m_database->db());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT * FROM attachments ORDER BY created_at ASC")))
        return {};
    return readAttachments(query);
}

QList<Attachment> AttachmentRepository::getPending() const
{
    QSqlQuery query(m_database->db());
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT * FROM attachments WHERE sync_status = 'pending' "
                                      "ORDER BY created_at ASC"))
        || !query.exec())
        return {};
    return readAttachments(query);
}

bool AttachmentRepository::insert(const Attachment& attachment)
{
    // Refused before any row exists, so a stored row always names an id that can become a file
    // name.
    if (!acceptId("insert", attachment.id))
        return false;
    QSqlQuery query(m_database->db());
    query.prepare(QStringLiteral("INSERT INTO attachments (id, note_id, filename, mime_type, size_bytes, created_at, "
                                 "sync_status) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    bindRow(query, attachment);
    if (!query.exec()) {
        qWarning() << "AttachmentRepository::insert failed:" << query.lastError().text();
        return false;
    }
    Q_EMIT attachmentsChanged();
    return true;
}

bool AttachmentRepository::insertTogether(const QList<Attachment>& attachments)
{
    // Nothing to insert succeeds without a statement or a signal.
    if (attachments.isEmpty())
        return true;
    // Larger batches are refused outright, so the caller splits them: 2500 attachments must go as
    // 1000, 1000 and 500.
    if (attachments.size() > kMaxTogether)
        return false;
    // One bad id refuses the whole batch, silently, unlike acceptId in insert().
    for (const Attachment& attachment : attachments) {
        if (!isValidId(attachment.id))
            return false;
    }
    // One placeholder group per row. Three attachments give three groups, filled by 21 values in
    // order.
    QStringList rows(attachments.size(), QStringLiteral("(?, ?, ?, ?, ?, ?, ?)"));
    const QByteArray statement
        = QStringLiteral("INSERT INTO attachments (id, note_id, filename, mime_type, size_bytes, "
                         "created_at, sync_status) VALUES %1")
              .arg(rows.join(QStringLiteral(", ")))
              .toUtf8();
    // Bound straight through SQLite: the Qt driver names each placeholder,
    // and SQLite looks every name up among all the others, thousands of them.
    SqliteStatement insert(m_database, statement.constData());
    // Each bindRow appends its seven values in list order, matching the groups left to right.
    for (const Attachment& attachment : attachments)
        bindRow(insert, attachment);
    if (!insert.exec())
        return false;
    Q_EMIT attachmentsChanged();
    return true;
}

bool AttachmentRepository::markSynced(const QString& id)
{
    QSqlQuery query(m_database->db());
    // An unknown id matches no row, yet the statement still succeeds, so the result is true.
    query.prepare(QStringLiteral("UPDATE attachments SET sync_status = 'synced' WHERE id = ?"));
    query.addBindValue(id);
    if (!query.exec()) {
        qWarning() << "AttachmentRepository::markSynced failed:" << query.lastError().text();
        return false;
    }
    return true;
}

bool AttachmentRepository::deleteById(const QString& id)
{
    // The row goes first: a failed delete must not leave a row whose file is gone.
    QSqlQuery query(m_database->db());
    query.prepare(QStringLiteral("DELETE FROM attachments WHERE id = ?"));
    query.addBindValue(id);
    if (!query.exec()) {
        qWarning() << "AttachmentRepository::deleteById failed:" << query.lastError().text();
        return false;
    }
    // Inside a caller's transaction, the file waits until its commit is written.
    if (acceptId("deleteById", id))
        m_database->removeFilesAfterCommit({pathOf(id)});
    Q_EMIT attachmentsChanged();
    return true;
}

bool AttachmentRepository::deleteByNoteId(const QString& noteId)
{
    bool allDeleted = true;
    // The list is taken first and each attachment is deleted through deleteById, which emits a
    // signal per attachment. One failure does not stop the rest; it only makes the result false. A
    // note with no attachments gives true.
    const QList<Attachment> attachments = getByNoteId(noteId);
    for (const Attachment& attachment : attachments) {
        if (!deleteById(attachment.id))
            allDeleted = false;
    }
    return allDeleted;
}

bool AttachmentRepository::isValidId(const QString& id)
{
    // Anchored as a whole: "$" alone would let a trailing line end through.
    static const QRegularExpression plainName(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{1,64}")));
    // For example, "a_1-B" passes, while "../x", "a/b", the empty string and any 65-character id
    // fail.
    return plainName.match(id).hasMatch();
}

QString AttachmentRepository::filePath(const QString& id)
{
    if (!acceptId("filePath", id))
        return {};
    return pathOf(id);
}

bool AttachmentRepository::saveFile(const QString& id, const QByteArray& data)
{
    if (!acceptId("saveFile", id))
        return false;
    // Written beside the old file and renamed over it, so a failed write keeps the old bytes.
    QSaveFile file(pathOf(id));
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "AttachmentRepository::saveFile open failed:" << file.errorString();
        return false;
    }
    // The user's alone, as the files an import stages are.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // Returning before the commit drops the QSaveFile uncommitted, which discards its temporary
    // file and leaves the old file in place.
    const qint64 written = file.write(data);
    if (written != data.size()) {
        qWarning() << "AttachmentRepository::saveFile short write:" << written << "/" << data.size();
        return false;
    }
    QString error;
    // commitSaveFile fills `error` on failure, and that text is logged.
    if (!commitSaveFile(file, &error)) {
        qWarning() << "AttachmentRepository::saveFile commit failed:" << error;
        return false;
    }
    return true;
}

std::unique_ptr<QSaveFile> AttachmentRepository::openFileWriter(const QString& id)
{
    if (!acceptId("openFileWriter", id))
        return nullptr;
    // The caller writes the pieces and commits. Dropping the pointer uncommitted discards the
    // partial file.
    auto file = std::make_unique<QSaveFile>(pathOf(id));
    // Unbuffered: each piece is on its way to the disk as soon as it is written.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        qWarning() << "AttachmentRepository::openFileWriter open failed:" << file->errorString();
        return nullptr;
    }
    return file;
}

QByteArray AttachmentRepository::loadFile(const QString& id) const
{
    if (!acceptId("loadFile", id))
        return {};
    QFile file(pathOf(id));
    // A refused id, a missing file and an empty attachment all return an empty array.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
