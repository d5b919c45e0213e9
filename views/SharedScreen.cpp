/*
 * Lists the notes shared by the user or shared with the user, as the mode picks, and swaps the
 * list for a centred message when there are none. The list reloads from the NoteRepository each
 * time the screen is shown and, while visible, whenever notes change. Selecting a row sets the
 * current note; activating it opens the note in its own window.
 */
#include "views/SharedScreen.h"

#include "app/AppState.h"
#include "store/NoteRepository.h"
#include "views/NoteListWidget.h"

#include <QLabel>
#include <QVBoxLayout>

SharedScreen::SharedScreen(AppState* state, Mode mode, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_mode(mode)
    , m_list(new NoteListWidget(this))
    , m_emptyLabel(new QLabel(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(m_list, 1);
    m_emptyLabel->setText(
        mode == SharedByMe ? tr("You haven't shared any notes yet.") : tr("No notes have been shared with you yet."));
    m_emptyLabel->setTextFormat(Qt::PlainText);
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    // Disabled so the style draws the message greyed.
    m_emptyLabel->setEnabled(false);
    m_emptyLabel->hide();
    layout->addWidget(m_emptyLabel, 0);

    connect(m_list, &NoteListWidget::noteSelected, this, [this](const QString& noteId) {
        // Rows that carry no note id are ignored.
        if (!noteId.isEmpty())
            m_state->setCurrentNoteId(noteId);
    });
    connect(m_list, &NoteListWidget::noteActivated, this, [this](const QString& noteId) {
        if (!noteId.isEmpty())
            m_state->openNoteInWindow(noteId);
    });
    connect(m_state->notes(), &NoteRepository::notesChanged, this, &SharedScreen::onNotesChanged);
}

void SharedScreen::refresh()
{
    const QList<Note> notes
        = m_mode == SharedByMe ? m_state->notes()->getSharedByMe() : m_state->notes()->getSharedWithMe();
    m_list->setNotes(notes);
    // Exactly one of the list and the message is shown.
    m_list->setVisible(!notes.isEmpty());
    m_emptyLabel->setVisible(notes.isEmpty());
}

void SharedScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

// A hidden screen is brought up to date when it is shown again.
void SharedScreen::onNotesChanged()
{
    if (isVisible())
        refresh();
}
