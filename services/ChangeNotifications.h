#pragma once

#include <QSignalBlocker>

class NotebookRepository;
class NoteRepository;

// Holds back the note and notebook change signals while a batch writes, and
// sends each at most once afterwards, for what was written. The earlier
// blocking state is restored, so a batch inside another stays silent.
class ChangeNotifications
{
public:
    ChangeNotifications(NoteRepository* notes, NotebookRepository* notebooks);
    ~ChangeNotifications();
    ChangeNotifications(const ChangeNotifications&) = delete;
    ChangeNotifications& operator=(const ChangeNotifications&) = delete;

    void noteWritten() { m_notesWritten = true; }
    void notebookWritten() { m_notebooksWritten = true; }

private:
    NoteRepository* m_notes;
    NotebookRepository* m_notebooks;
    QSignalBlocker m_notesBlocker;
    QSignalBlocker m_notebooksBlocker;
    bool m_notesWritten = false;
    bool m_notebooksWritten = false;
};
