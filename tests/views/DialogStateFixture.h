#pragma once

#include "NextModal.h"
#include "TempStore.h"

#include "app/AppState.h"
#include "store/Database.h"
#include "store/Note.h"
#include "store/NoteRepository.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

// An initialised application state whose database lies in a temporary data
// directory of its own.
class DialogStateFixture
{
public:
    DialogStateFixture() { m_ready = m_dir.isReady() && m_state.initialize(); }

    bool isReady() const { return m_ready; }
    AppState* state() { return &m_state; }

    // Runs a statement on the state's own database.
    bool exec(const QString& statement)
    {
        QSqlQuery query(m_state.repositories().database->db());
        if (query.exec(statement))
            return true;
        qWarning("test statement failed: %s", qPrintable(query.lastError().text()));
        return false;
    }

    int count(const QString& table, const QString& where = QStringLiteral("1"))
    {
        QSqlQuery query(m_state.repositories().database->db());
        const QString statement = QStringLiteral("SELECT COUNT(*) FROM ") + table + QStringLiteral(" WHERE ") + where;
        return query.exec(statement) && query.next() ? query.value(0).toInt() : -1;
    }

    Note addNote(const QString& body, int version = 1)
    {
        static int serial = 0;
        Note note;
        note.id = QStringLiteral("test-note-%1").arg(++serial);
        note.body = body;
        note.createdAt = QDateTime::currentDateTimeUtc();
        note.updatedAt = note.createdAt;
        note.modifiedAt = note.createdAt;
        note.version = version;
        note.syncStatus = SyncStatus::Synced;
        if (!m_state.notes()->insert(note))
            qWarning("test note not stored");
        return note;
    }

private:
    TempStore m_dir;
    AppState m_state;
    bool m_ready = false;
};

// A body of one plain paragraph.
inline QString plainBody(const QString& text)
{
    return QStringLiteral(R"([{"insert":"%1\n"}])").arg(text);
}

// Answers the next file chooser: goes into the file's folder, types its name
// and presses Return; a null path cancels.
inline void answerNextFileDialog(const QString& path)
{
    onNextModal<QFileDialog>([path](QFileDialog* dialog) {
        if (!path.isNull()) {
            dialog->setDirectory(QFileInfo(path).path());
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            edit->clear();
            QTest::keyClicks(edit, QFileInfo(path).fileName());
            QTest::keyClick(edit, Qt::Key_Return);
        }
        if (dialog->isVisible())
            dialog->reject();
    });
}
