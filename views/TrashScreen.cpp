#include "views/TrashScreen.h"

#include "app/AppState.h"
#include "store/NoteRepository.h"
#include "store/TransactionCheck.h"
#include "store/WriteScope.h"
#include "views/NoteListWidget.h"

#include <ZorvAccount/Client.h>

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

TrashScreen::TrashScreen(AppState* state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_list(new NoteListWidget(this))
    , m_restoreButton(new QPushButton(tr("Restore"), this))
    , m_deleteButton(new QPushButton(tr("Delete Permanently"), this))
    , m_emptyButton(new QPushButton(tr("Empty Trash"), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    auto* buttons = new QHBoxLayout;
    m_restoreButton->setEnabled(false);
    m_deleteButton->setEnabled(false);
    buttons->addWidget(m_restoreButton);
    buttons->addWidget(m_deleteButton);
    buttons->addStretch();
    buttons->addWidget(m_emptyButton);
    layout->addLayout(buttons);
    layout->addWidget(m_list);
    m_list->setEmptyText(tr("Trash is empty"));

    connect(m_list, &NoteListWidget::noteSelected, this, &TrashScreen::onNoteSelected);
    connect(m_restoreButton, &QPushButton::clicked, this, &TrashScreen::restoreSelected);
    connect(m_deleteButton, &QPushButton::clicked, this, &TrashScreen::deleteSelected);
    connect(m_emptyButton, &QPushButton::clicked, this, &TrashScreen::emptyTrash);
}

void TrashScreen::refresh()
{
    const QList<Note> trashed = m_state->notes()->getDeleted();
    const ZorvAccount::Client* account = m_state->zorvAccount();
    m_list->setPendingSyncShown(account && account->isAuthenticated());
    m_list->setNotes(trashed);
    m_restoreButton->setEnabled(false);
    m_deleteButton->setEnabled(false);
    m_emptyButton->setEnabled(!trashed.isEmpty());
}

void TrashScreen::onNoteSelected(const QString& noteId)
{
    m_restoreButton->setEnabled(!noteId.isEmpty());
    m_deleteButton->setEnabled(!noteId.isEmpty());
}

void TrashScreen::restoreSelected()
{
    const QString noteId = m_list->selectedNoteId();
    if (noteId.isEmpty())
        return;
    if (!m_state->notes()->restore(noteId)) {
        QMessageBox::warning(this, tr("Restore"), tr("The note could not be restored. It stays in the trash."));
        return;
    }
    refresh();
}

void TrashScreen::deleteSelected()
{
    const QString noteId = m_list->selectedNoteId();
    if (noteId.isEmpty())
        return;
    const auto answer = QMessageBox::question(this, tr("Delete Permanently"),
        tr("This note will be permanently deleted. This cannot be undone."), QMessageBox::Yes | QMessageBox::No,
        QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // Deleted only if it is still in the trash: while the question was open,
    // a sync or another program may have taken it out.
    if (m_state->notes()->hardDelete(noteId)) {
        refresh();
        return;
    }
    const Left left = whatLeftTheTrash({noteId});
    refresh();
    if (left.stayed > 0) {
        QMessageBox::warning(
            this, tr("Delete Permanently"), tr("The note could not be deleted. It stays in the trash."));
    } else if (left.keptLive > 0) {
        QMessageBox::information(this, tr("Delete Permanently"),
            tr("The note was kept: a sync or another program took it out of the trash while you were asked."));
    }
}

void TrashScreen::emptyTrash()
{
    const QList<Note> trashed = m_state->notes()->getDeleted();
    if (trashed.isEmpty())
        return;
    const auto answer = QMessageBox::question(this, tr("Empty Trash"),
        tr("Permanently delete the %n note(s) in the trash? This cannot be undone.", nullptr, int(trashed.size())),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // One change notification for the whole trash instead of one per note.
    NoteRepository* notes = m_state->notes();
    Database* database = notes->database();
    const bool wasBlocked = notes->blockSignals(true);
    {
        // One wait for the write lock, as a save waits, for the whole trash:
        // note by note, each delete would wait its turn after the sync's pull.
        WriteScope scope(database, "empty_trash");
        for (const Note& note : trashed) {
            // Once SQLite rolled the transaction back on its own (a full disk,
            // an I/O error), a delete would stand alone, outside of it.
            if (!TransactionCheck::isOpen(database))
                break;
            // Each note only if it is still in the trash.
            notes->hardDelete(note.id);
        }
        scope.commit();
    }
    notes->blockSignals(wasBlocked);
    QStringList ids;
    for (const Note& note : trashed)
        ids.append(note.id);
    const Left left = whatLeftTheTrash(ids);
    if (left.stayed < ids.size())
        notes->emitNotesChanged();
    refresh();
    QStringList told;
    if (left.keptLive > 0) {
        told.append(tr("Kept %n note(s) that a sync or another program took out of the trash while you were asked.",
            nullptr, int(left.keptLive)));
    }
    if (left.stayed > 0)
        told.append(tr("%n note(s) could not be deleted and will stay in the trash.", nullptr, int(left.stayed)));
    if (told.isEmpty())
        return;
    const QString text = told.join(QStringLiteral("\n\n"));
    if (left.stayed > 0)
        QMessageBox::warning(this, tr("Empty Trash"), text);
    else
        QMessageBox::information(this, tr("Empty Trash"), text);
}

// Read afterwards, from the store: a commit that failed, or a transaction
// SQLite rolled back part-way, leaves in the trash more than the deletes said.
TrashScreen::Left TrashScreen::whatLeftTheTrash(const QStringList& ids) const
{
    Left left;
    for (const Note& note : m_state->notes()->getByIds(ids)) {
        if (note.isDeleted())
            ++left.stayed;
        else
            ++left.keptLive;
    }
    return left;
}
