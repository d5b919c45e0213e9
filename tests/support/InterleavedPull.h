#pragma once

#include "store/Database.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

#include <sqlite3.h>

#include <utility>

// The sync's pull writing a note through a connection of its own at the
// moment the program's connection begins a statement starting with
// `trigger`: after what the program read before it, before its write. SQLite
// announces a statement before the statement takes any lock, so the pull's
// write commits there unless the program already holds the write lock; then
// the pull cannot write until the program commits.
class InterleavedPull
{
public:
    InterleavedPull(Database* program, QByteArray trigger, QString noteId, QString pulledBody)
        : m_program(program->handle())
        , m_trigger(std::move(trigger))
        , m_noteId(std::move(noteId))
        , m_pulledBody(std::move(pulledBody))
    {
        const QByteArray path = program->db().databaseName().toUtf8();
        m_ready = m_program && sqlite3_open_v2(path.constData(), &m_pull, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
            && sqlite3_trace_v2(m_program, SQLITE_TRACE_STMT, &InterleavedPull::onStatement, this) == SQLITE_OK;
        // The pull runs on the test's thread here: it must not wait for a lock
        // the program, paused inside its statement, cannot give up.
        if (m_pull)
            sqlite3_busy_timeout(m_pull, 0);
    }

    ~InterleavedPull()
    {
        if (m_program)
            sqlite3_trace_v2(m_program, 0, nullptr, nullptr);
        sqlite3_close_v2(m_pull);
    }

    InterleavedPull(const InterleavedPull&) = delete;
    InterleavedPull& operator=(const InterleavedPull&) = delete;

    bool isReady() const { return m_ready; }
    // The program began the statement.
    bool fired() const { return m_fired; }
    // The pull's write committed at that moment.
    bool landed() const { return m_landed; }
    QString pulledBody() const { return m_pulledBody; }

    // The pull's write in a write transaction of its own, as a pull slice
    // writes: the body and a raised version, synced.
    bool write()
    {
        if (sqlite3_exec(m_pull, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
        sqlite3_stmt* update = nullptr;
        bool written
            = sqlite3_prepare_v2(m_pull, "UPDATE notes SET body=?, version=version+1, sync_status='synced' WHERE id=?",
                  -1, &update, nullptr)
            == SQLITE_OK;
        const QByteArray body = m_pulledBody.toUtf8();
        const QByteArray id = m_noteId.toUtf8();
        written = written
            && sqlite3_bind_text(update, 1, body.constData(), int(body.size()), SQLITE_TRANSIENT) == SQLITE_OK
            && sqlite3_bind_text(update, 2, id.constData(), int(id.size()), SQLITE_TRANSIENT) == SQLITE_OK
            && sqlite3_step(update) == SQLITE_DONE && sqlite3_changes(m_pull) == 1;
        sqlite3_finalize(update);
        written = written && sqlite3_exec(m_pull, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!sqlite3_get_autocommit(m_pull))
            sqlite3_exec(m_pull, "ROLLBACK", nullptr, nullptr, nullptr);
        return written;
    }

private:
    static int onStatement(unsigned int, void* context, void*, void* text)
    {
        auto* self = static_cast<InterleavedPull*>(context);
        if (!self->m_fired
            && qstrncmp(static_cast<const char*>(text), self->m_trigger.constData(), size_t(self->m_trigger.size()))
                == 0) {
            self->m_fired = true;
            self->m_landed = self->write();
        }
        return 0;
    }

    sqlite3* m_program = nullptr;
    sqlite3* m_pull = nullptr;
    QByteArray m_trigger;
    QString m_noteId;
    QString m_pulledBody;
    bool m_ready = false;
    bool m_fired = false;
    bool m_landed = false;
};
