#pragma once

class AttachmentRepository;
class NoteRepository;
class NotebookRepository;
class PreferencesRepository;
class SnapshotRepository;

// The five repositories of one store, handed to the services that write
// through them; none of them is owned.
struct Repositories
{
    NoteRepository* notes = nullptr;
    NotebookRepository* notebooks = nullptr;
    PreferencesRepository* preferences = nullptr;
    SnapshotRepository* snapshots = nullptr;
    AttachmentRepository* attachments = nullptr;
};
