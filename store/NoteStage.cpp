/*
 * Gathers notes in a temporary table of its own on the store's connection, then moves them into
 * the notes table inside the caller's transaction. Each add() batch is written through one raw
 * SQLite prepared statement within a savepoint. Afterwards clearNotebook and clearMissingNotebooks
 * may blank notebook ids, settleExisting overwrites or drops rows whose ids the store already
 * holds, and moveIntoStore copies the rest in one INSERT ... SELECT, or row by row when a
 * constraint refuses one. Failures keep SQLite's reason in m_error; a note-level refusal skips
 * that note only while the transaction still stands.
 */
#include "store/NoteStage.h"

#include "store/Database.h"
#include "store/DateUtil.h"
#include "store/NoteRepository.h"
#include "store/SqlValues.h"
#include "store/SqliteStatement.h"
#include "store/SyncStatus.h"
#include "store/TransactionCheck.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

#include <atomic>

namespace {

// Shared by the staging insert and both move statements; add() binds its 14 values in exactly this
// order.
const QLatin1String kColumns("id, notebook_id, body, created_at, updated_at, modified_at, deleted_at, version, "
                             "op_version, sync_status, is_sample, owner_id, is_shared, permission");

int nextStageNumber()
{
    // Atomic, so stages built on any thread get distinct numbers: the first gives
    // temp.note_stage_1.
    static std::atomic<int> number = 0;
    return ++number;
}

// SQLite's own words, without the driver's.
QString reasonOf(const QSqlQuery& query)
{
    const QString reason = query.lastError().databaseText();
    // Falls back to the driver's whole message when SQLite gave no text of its own.
    return reason.isEmpty() ? query.lastError().text() : reason;
}

} // namespace

NoteStage::NoteStage(NoteRepository* notes)
    : m_notes(notes)
    , m_table(QStringLiteral("temp.note_stage_%1").arg(nextStageNumber()))
{ }

NoteStage::~NoteStage()
{
    // The statement goes first: SQLite drops no table a statement still uses.
    m_insert.reset();
    // IF EXISTS lets a stage that never staged anything, or failed to create its table, drop
    // quietly.
    exec(QStringLiteral("DROP TABLE IF EXISTS ") + m_table);
}

bool NoteStage::exec(const QString& statement)
{
    QSqlQuery query(m_notes->database()->db());
    if (query.exec(statement))
        return true;
    qWarning() << "NoteStage failed:" << query.lastError().text();
    m_error = reasonOf(query);
    return false;
}

bool NoteStage::run(const char* statement)
{
    sqlite3* connection = m_notes->database()->handle();
    // A null handle means no store is open, and that becomes the kept reason.
    if (connection && sqlite3_exec(connection, statement, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    keepStagingFailure(connection ? QString::fromUtf8(sqlite3_errmsg(connection)) : QStringLiteral("no store is open"));
    qWarning() << "NoteStage failed:" << statement << m_error;
    return false;
}

void NoteStage::keepStagingFailure(const QString& words)
{
    // Staging writes the temporary database alone: a full disk is the temporary folder's.
    sqlite3* connection = m_notes->database()->handle();
    // Without a connection SQLITE_OK is passed as the code, and only the words carry the reason.
    m_error = TransactionCheck::temporaryReason(connection ? sqlite3_extended_errcode(connection) : SQLITE_OK, words);
}

void NoteStage::abandonBatch()
{
    // After a full disk or an I/O error SQLite may have rolled the batch back
    // by itself: then nothing is left to undo, and the reason kept is that
    // failure's, not that of undoing it again.
    sqlite3* connection = m_notes->database()->handle();
    if (!TransactionCheck::isOpen(m_notes->database()))
        return;
    // ROLLBACK TO undoes the batch but keeps the savepoint, so RELEASE is still needed to pop it;
    // their results are ignored so m_error keeps the first failure.
    sqlite3_exec(connection, "ROLLBACK TO note_stage_add", nullptr, nullptr, nullptr);
    sqlite3_exec(connection, "RELEASE note_stage_add", nullptr, nullptr, nullptr);
}

bool NoteStage::add(const QList<Note>& notes)
{
    // An empty batch creates no table and opens no savepoint.
    if (notes.isEmpty())
        return true;
    if (!m_insert) {
        // CREATE TEMP TABLE takes the bare name (the part after "temp."); WHERE 0 copies the notes
        // columns with no rows. Such a table has none of the store's constraints, so a note the
        // store would refuse is only refused at the move.
        if (!exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS %1 AS SELECT * FROM notes WHERE 0")
                      .arg(m_table.section(QLatin1Char('.'), 1)))) {
            // exec already kept the driver's reason; this turns it into the staging reason.
            keepStagingFailure(m_error);
            return false;
        }
        // Bound straight through SQLite: the driver's per-value conversions
        // took as long as the inserts themselves.
        const QByteArray statement
            = QStringLiteral("INSERT INTO %1 (%2) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                  .arg(m_table, kColumns)
                  .toUtf8();
        // Built on the first successful call only; when preparing fails, m_insert stays empty and
        // the next add() tries again.
        auto insert = std::make_unique<SqliteStatement>(m_notes->database(), statement.constData());
        if (insert->failed()) {
            keepStagingFailure(insert->errorText());
            qWarning() << "NoteStage failed:" << m_error;
            return false;
        }
        m_insert = std::move(insert);
    }
    // One transaction per batch instead of one commit per row. A savepoint
    // begins no write on the store: the stage lies in the connection's
    // temporary database, which no other connection locks, so another writer
    // never holds staging up or makes it fail.
    if (!run("SAVEPOINT note_stage_add"))
        return false;
    for (const Note& note : notes) {
        m_insert->reset();
        m_insert->addBindValue(note.id);
        // A note without a notebook is staged with an empty id, the same "no notebook" that
        // clearNotebook writes.
        m_insert->addBindValue(note.notebookId.isNull() ? QStringLiteral("") : note.notebookId);
        m_insert->addBindValue(note.body);
        m_insert->addBindValue(DateUtil::toIso(note.createdAt));
        m_insert->addBindValue(DateUtil::toIso(note.updatedAt));
        m_insert->addBindValue(DateUtil::toIso(note.modifiedAt));
        m_insert->addBindValue(note.deletedAt ? DateUtil::toIso(*note.deletedAt) : QString());
        m_insert->addBindValue(note.version);
        m_insert->addBindValue(note.opVersion);
        m_insert->addBindValue(syncStatusToString(note.syncStatus));
        m_insert->addBindValue(SqlValues::flag(note.isSample));
        m_insert->addBindValue(note.ownerId.isEmpty() ? QString() : note.ownerId);
        m_insert->addBindValue(SqlValues::flag(note.isShared));
        m_insert->addBindValue(note.permission.isEmpty() ? QString() : note.permission);
        if (!m_insert->exec()) {
            keepStagingFailure(m_insert->errorText());
            qWarning() << "NoteStage failed:" << m_error;
            // Reset before the rollback so no half-run statement is left pending on the savepoint.
            m_insert->reset();
            abandonBatch();
            return false;
        }
    }
    m_insert->reset();
    if (!run("RELEASE note_stage_add")) {
        abandonBatch();
        return false;
    }
    // Counted only once the batch is released: two batches of 100 give 200, and a failed batch
    // adds none.
    m_count += int(notes.size());
    return true;
}

bool NoteStage::clearNotebook(const QString& notebookId)
{
    // Nothing staged, or already moved: no statement runs.
    if (m_count == 0)
        return true;
    QSqlQuery query(m_notes->database()->db());
    query.prepare(QStringLiteral("UPDATE %1 SET notebook_id = '' WHERE notebook_id = ?").arg(m_table));
    query.addBindValue(notebookId);
    if (query.exec())
        return true;
    qWarning() << "NoteStage failed:" << query.lastError().text();
    m_error = reasonOf(query);
    return false;
}

bool NoteStage::clearMissingNotebooks()
{
    if (m_count == 0)
        return true;
    // Empty ids are left alone; only ids that name no row of notebooks are blanked.
    return exec(QStringLiteral("UPDATE %1 SET notebook_id = '' WHERE notebook_id <> ''"
                               " AND notebook_id NOT IN (SELECT id FROM notebooks)")
                    .arg(m_table));
}

bool NoteStage::settleExisting(const Replaces& replaces, Settled* settled)
{
    if (m_count == 0)
        return true;
    QSqlDatabase& db = m_notes->database()->db();
    QSqlQuery overlap(db);
    overlap.setForwardOnly(true);
    // The stage keeps no unique ids, so its rowid names the exact staged row; an id staged twice
    // gives two rows and two questions to `replaces`.
    if (!overlap.exec(QStringLiteral("SELECT s.rowid, n.updated_at, s.updated_at FROM %1 s JOIN notes n ON n.id = s.id")
                          .arg(m_table))) {
        qWarning() << "NoteStage failed:" << overlap.lastError().text();
        m_error = reasonOf(overlap);
        return false;
    }
    QList<qint64> replacing;
    int found = 0;
    while (overlap.next()) {
        ++found;
        // The store's time goes first, then the stage's: with 10:00 in the store and 11:00 staged,
        // a newer-wins rule picks the row.
        if (replaces(DateUtil::fromIso(overlap.value(1).toString()), DateUtil::fromIso(overlap.value(2).toString())))
            replacing.append(overlap.value(0).toLongLong());
    }
    // The read ends before any write on the same connection.
    overlap.finish();
    if (found == 0)
        return true;

    QSqlQuery update(db);
    // Every column but id and created_at is copied, so the store keeps the note's creation time.
    update.prepare(
        QStringLiteral("UPDATE notes SET notebook_id = s.notebook_id, body = s.body, updated_at = s.updated_at,"
                       " modified_at = s.modified_at, deleted_at = s.deleted_at, version = s.version,"
                       " op_version = s.op_version, sync_status = s.sync_status, is_sample = s.is_sample,"
                       " owner_id = s.owner_id, is_shared = s.is_shared, permission = s.permission"
                       " FROM %1 s WHERE s.rowid = ? AND notes.id = s.id")
            .arg(m_table));
    for (const qint64 rowid : std::as_const(replacing)) {
        update.addBindValue(rowid);
        if (update.exec()) {
            ++settled->replaced;
            continue;
        }
        qWarning() << "NoteStage: the store refused a note:" << update.lastError().text();
        if (!refusedAlone(update))
            return false;
        ++settled->refused;
    }
    update.finish();
    QSqlQuery remove(db);
    // Every staged row whose id the store holds leaves, whether it replaced, was kept or was
    // refused.
    if (!remove.exec(QStringLiteral("DELETE FROM %1 WHERE id IN (SELECT id FROM notes)").arg(m_table))) {
        qWarning() << "NoteStage failed:" << remove.lastError().text();
        m_error = reasonOf(remove);
        return false;
    }
    const int removed = remove.numRowsAffected();
    m_count -= removed;
    // With 5 overlapping rows and 3 picked, one of them refused: replaced 2, refused 1, removed 5,
    // kept 5 - 3 = 2.
    settled->kept += removed - int(replacing.size());
    return true;
}

void NoteStage::finishMove(int moved)
{
    // The rows stay until the stage is dropped: deleting them here would
    // write the temporary folder inside the caller's transaction, and a
    // full temporary folder would then take the whole move with it.
    m_count = 0;
    // notesChanged is sent only when at least one note reached the store.
    if (moved > 0)
        m_notes->emitNotesChanged();
}

bool NoteStage::refusedAlone(const QSqlQuery& failed)
{
    // A constraint refuses that note alone; anything else (a full disk, an
    // I/O error) ends the move, and may have taken the transaction with it.
    const int code = failed.lastError().nativeErrorCode().toInt() & 0xff;
    const bool noteAtFault = code == SQLITE_CONSTRAINT || code == SQLITE_MISMATCH || code == SQLITE_TOOBIG;
    // Even a note-level code ends the move once the transaction is gone.
    if (noteAtFault && TransactionCheck::isOpen(m_notes->database()))
        return true;
    m_error
        = TransactionCheck::reason(m_notes->database(), failed.lastError().nativeErrorCode().toInt(), reasonOf(failed));
    qWarning() << "NoteStage: the move failed:" << failed.lastError().text();
    return false;
}

bool NoteStage::moveIntoStore(QStringList* refused)
{
    if (m_count == 0)
        return true;
    QSqlQuery query(m_notes->database()->db());
    // One statement inserts all or none; rowid order keeps the order in which the notes were
    // staged.
    if (query.exec(QStringLiteral("INSERT INTO notes (%1) SELECT %1 FROM %2 ORDER BY rowid").arg(kColumns, m_table))) {
        finishMove(m_count);
        return true;
    }
    qWarning() << "NoteStage: the store refused the notes:" << query.lastError().text();
    if (!refusedAlone(query))
        return false;
    query.finish();
    // Retried row by row, so only the refused notes are left out.
    return moveEachIntoStore(refused);
}

bool NoteStage::moveEachIntoStore(QStringList* refused)
{
    QSqlDatabase& db = m_notes->database()->db();
    QSqlQuery rows(db);
    // All rowids and ids are read first, so no read stays open while inserting.
    if (!rows.exec(QStringLiteral("SELECT rowid, id FROM %1 ORDER BY rowid").arg(m_table))) {
        m_error = reasonOf(rows);
        return false;
    }
    QList<std::pair<qint64, QString>> staged;
    while (rows.next())
        staged.append({rows.value(0).toLongLong(), rows.value(1).toString()});
    rows.finish();

    QSqlQuery move(db);
    move.prepare(QStringLiteral("INSERT INTO notes (%1) SELECT %1 FROM %2 WHERE rowid = ?").arg(kColumns, m_table));
    int moved = 0;
    for (const auto& [rowid, id] : std::as_const(staged)) {
        move.addBindValue(rowid);
        if (move.exec()) {
            ++moved;
            continue;
        }
        qWarning() << "NoteStage: the store refused a note:" << move.lastError().text();
        if (!refusedAlone(move))
            return false;
        refused->append(id);
    }
    move.finish();
    // May be fewer than were staged; the refused notes are not counted.
    finishMove(moved);
    return true;
}
