/*
 * Constructing this blocks both repositories' signals, and the destructor restores the earlier
 * blocking state before sending the notebook signal and then the note signal, each only if its
 * flag was set.
 */
#include "services/ChangeNotifications.h"

#include "store/NoteRepository.h"
#include "store/NotebookRepository.h"

ChangeNotifications::ChangeNotifications(NoteRepository* notes, NotebookRepository* notebooks)
    : m_notes(notes)
    , m_notebooks(notebooks)
    , m_notesBlocker(notes)
    , m_notebooksBlocker(notebooks)
{ }

ChangeNotifications::~ChangeNotifications()
{
    // The earlier state is restored before emitting, so under an outer batch the signals stay
    // blocked and these emits go unheard.
    m_notesBlocker.unblock();
    m_notebooksBlocker.unblock();
    if (m_notebooksWritten && m_notebooks)
        m_notebooks->emitNotebooksChanged();
    if (m_notesWritten && m_notes)
        m_notes->emitNotesChanged();
}
