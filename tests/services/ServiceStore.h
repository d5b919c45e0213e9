/*
 * Puts one repository of each kind on the database of the TempStore base and hands them out, with
 * that database, as one Repositories bundle. Tests can then reach the same repositories directly,
 * and also the attachment files under the data directory.
 */
#pragma once

#include "TempStore.h"

#include "store/AttachmentRepository.h"
#include "store/NoteRepository.h"
#include "store/NotebookRepository.h"
#include "store/PreferencesRepository.h"
#include "store/Repositories.h"
#include "store/SnapshotRepository.h"

#include <QDir>
#include <QSqlQuery>

// A migrated store in a data directory of its own, with all five
// repositories, as the services are handed it.
class ServiceStore : public TempStore
{
public:
    // The base is built before the members, so database() is ready for each repository.
    ServiceStore()
        : m_notes(database())
        , m_notebooks(database())
        , m_preferences(database())
        , m_snapshots(database())
        , m_attachments(database())
    { }

    Repositories repositories()
    {
        // The pointers point into this object, so the bundle must not outlive it.
        return {&m_notes, &m_notebooks, &m_preferences, &m_snapshots, &m_attachments, database()};
    }

    NoteRepository& notes() { return m_notes; }
    NotebookRepository& notebooks() { return m_notebooks; }
    PreferencesRepository& preferences() { return m_preferences; }
    AttachmentRepository& attachments() { return m_attachments; }

    QString attachmentsPath() const { return dataDir() + QStringLiteral("/attachments"); }
    QStringList attachmentFiles() const
    {
        // Hidden and system entries are listed too, sorted by name, so no stray file escapes a
        // test's count.
        return QDir(attachmentsPath()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    QString integrityCheck() { return value(QStringLiteral("PRAGMA integrity_check")).toString(); }

private:
    NoteRepository m_notes;
    NotebookRepository m_notebooks;
    PreferencesRepository m_preferences;
    SnapshotRepository m_snapshots;
    AttachmentRepository m_attachments;
};
