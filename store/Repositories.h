#pragma once

class AttachmentRepository;
class Database;
class NotebookRepository;
class NoteRepository;
class PreferencesRepository;
class SnapshotRepository;

// The store as the services see it: the repositories, and the database they
// share for the services that write in transactions. Nothing is owned.
struct Repositories
{
    NoteRepository* notes = nullptr;
    NotebookRepository* notebooks = nullptr;
    PreferencesRepository* preferences = nullptr;
    SnapshotRepository* snapshots = nullptr;
    AttachmentRepository* attachments = nullptr;
    Database* database = nullptr;

    // What an import, a restore or a backup needs of the store.
    bool holdsNotes() const { return notes && notebooks && attachments; }
};
