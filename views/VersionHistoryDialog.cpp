/*
 * Lists the stored snapshots of one note, shows the selected one read-only in a NoteEditor, saves
 * a new snapshot of the stored body on a button or the Save key, and restores a chosen snapshot.
 * The list items carry only snapshot ids, so each preview and restore reads the snapshot from
 * SnapshotRepository again. A restore runs inside NoteRepository::modify, which first inserts a
 * snapshot of the content being replaced and then swaps in the chosen body. loadSnapshots rebuilds
 * the list after each save or restore and leaves no row current, so restoring always needs a fresh
 * choice.
 */
#include "views/VersionHistoryDialog.h"

#include "app/AppState.h"
#include "editor/NoteEditor.h"
#include "store/Note.h"
#include "store/NoteRepository.h"
#include "store/NoteSnapshot.h"
#include "store/SnapshotRepository.h"
#include "store/UuidGenerator.h"
#include "views/EmptyPaneHint.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QVBoxLayout>

#include <optional>

namespace {

// The item data role under which each row keeps its snapshot id, read back by onSnapshotSelected
// and onRestore.
constexpr int kSnapshotIdRole = Qt::UserRole;
// Every snapshot shares one editor id, so switching rows keeps the reading position.
const QString kPreviewId = QStringLiteral("preview");

} // namespace

VersionHistoryDialog::VersionHistoryDialog(AppState* state, const QString& noteId, QWidget* parent)
    : QDialog(parent)
    , m_state(state)
    , m_noteId(noteId)
{
    setWindowTitle(tr("Version History"));
    resize(800, 500);

    auto* layout = new QVBoxLayout(this);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(splitter);

    auto* listPane = new QWidget(splitter);
    auto* listLayout = new QVBoxLayout(listPane);
    listLayout->setContentsMargins(0, 0, 0, 0);
    m_list = new QListWidget(listPane);
    // Rows and the empty pane's line are longer than the pane is wide.
    m_list->setWordWrap(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setResizeMode(QListView::Adjust);
    new EmptyPaneHint(m_list, tr("No snapshots yet. Press Ctrl+S to save one."));
    listLayout->addWidget(m_list);
    auto* buttons = new QHBoxLayout;
    m_saveButton = new QPushButton(tr("Save Snapshot Now"), listPane);
    m_restoreButton = new QPushButton(tr("Restore Selected"), listPane);
    m_restoreButton->setEnabled(false);
    buttons->addWidget(m_saveButton);
    buttons->addWidget(m_restoreButton);
    listLayout->addLayout(buttons);
    splitter->addWidget(listPane);

    m_preview = new NoteEditor(splitter);
    m_preview->setAttachmentRepository(state->attachments());
    m_preview->setReadOnly(true);
    splitter->addWidget(m_preview);
    splitter->setSizes({250, 550});

    connect(m_list, &QListWidget::currentRowChanged, this, &VersionHistoryDialog::onCurrentRowChanged);
    connect(m_saveButton, &QPushButton::clicked, this, &VersionHistoryDialog::onSaveSnapshot);
    connect(m_restoreButton, &QPushButton::clicked, this, &VersionHistoryDialog::onRestore);
    // The empty pane's line promises this key.
    auto* saveShortcut = new QShortcut(QKeySequence::Save, this);
    connect(saveShortcut, &QShortcut::activated, this, &VersionHistoryDialog::onSaveSnapshot);

    // onSnapshotSelected(-1) is called directly so the preview starts cleared and shows its
    // placeholder, because the constructor leaves no row current.
    loadSnapshots();
    onSnapshotSelected(-1);
}

void VersionHistoryDialog::loadSnapshots()
{
    m_list->clear();
    const QList<NoteSnapshot> snapshots = m_state->snapshots()->getByNoteId(m_noteId);
    for (const NoteSnapshot& snapshot : snapshots) {
        // Shown in local time, 12-hour clock: a version 7 snapshot reads "v7 — " followed by
        // month, day, year and time.
        const QString when = snapshot.createdAt.toLocalTime().toString(QStringLiteral("MMM d, yyyy h:mm AP"));
        auto* item = new QListWidgetItem(QStringLiteral("v%1 \u2014 %2").arg(snapshot.version).arg(when), m_list);
        item->setData(kSnapshotIdRole, snapshot.id);
    }
    // Marks the empty current row as chosen, so focusing the list does not
    // quietly make the first version current and ready to restore.
    m_list->setCurrentIndex(QModelIndex());
}

void VersionHistoryDialog::onCurrentRowChanged(int row)
{
    // A missing note counts as editable here, since noteIsReadOnly returns false for it; onRestore
    // then meets Missing from modify.
    m_restoreButton->setEnabled(row >= 0 && !noteIsReadOnly());
    onSnapshotSelected(row);
}

void VersionHistoryDialog::onSnapshotSelected(int row)
{
    if (row < 0) {
        m_preview->clearNote();
        m_preview->setPlaceholderText(tr("Select a version to preview it."));
        return;
    }
    const QString id = m_list->item(row)->data(kSnapshotIdRole).toString();
    // A row without an id, or a snapshot no longer in the store, returns early and leaves the
    // preview as it was.
    if (id.isEmpty())
        return;
    const std::optional<NoteSnapshot> snapshot = m_state->snapshots()->getById(id);
    if (!snapshot)
        return;
    m_preview->loadNote(kPreviewId, snapshot->body, false);
    // Read-only is set again after every loadNote, so each loaded snapshot stays read-only in the
    // preview.
    m_preview->setReadOnly(true);
    m_preview->setPlaceholderText(tr("This version is empty."));
}

void VersionHistoryDialog::onSaveSnapshot()
{
    // The snapshot is taken from the stored note, not from any unsaved editor text. A note that is
    // gone saves nothing.
    const std::optional<Note> note = m_state->notes()->getById(m_noteId);
    if (!note)
        return;
    if (!m_state->snapshots()->insert(snapshotOf(*note)))
        QMessageBox::warning(this, tr("Snapshot Not Saved"), tr("The snapshot could not be saved."));
    // Reloaded even after a failed insert, which also drops the current row.
    loadSnapshots();
}

void VersionHistoryDialog::onRestore()
{
    const QListWidgetItem* item = m_list->currentItem();
    if (!item)
        return;
    const QString id = item->data(kSnapshotIdRole).toString();
    if (id.isEmpty())
        return;
    // The snapshot is looked up before the question, so one that has vanished returns without
    // asking.
    const std::optional<NoteSnapshot> chosen = m_state->snapshots()->getById(id);
    if (!chosen)
        return;
    const QMessageBox::StandardButton answer = QMessageBox::question(this, tr("Restore Snapshot"),
        tr("Replace current content with this snapshot? A snapshot of the current content will be saved first."),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;

    bool snapshotRefused = false;
    // Both refusals return false, which leaves the note unchanged. The flag tells a failed
    // snapshot insert apart from a note that cannot be edited.
    const NoteRepository::Modified modified = m_state->notes()->modify(m_noteId, [&](Note& note) {
        if (!note.canEdit())
            return false;
        // Without a copy of the current content, restoring would lose it for good.
        if (!m_state->snapshots()->insert(snapshotOf(note))) {
            snapshotRefused = true;
            return false;
        }
        note.takeEditedBody(chosen->body, QDateTime::currentDateTimeUtc());
        return true;
    });
    if (modified == NoteRepository::Modified::Missing) {
        loadSnapshots();
        return;
    }
    // Checked before Unchanged, because a refused snapshot also comes back as an unchanged note.
    if (snapshotRefused) {
        QMessageBox::warning(this, tr("Restore Failed"),
            tr("The current content could not be saved as a snapshot, so nothing was restored."));
        return;
    }
    // Unchanged without a refused snapshot means canEdit was false, and nothing is shown.
    if (modified == NoteRepository::Modified::Unchanged)
        return;
    // Any result other than Written is a failed write. The list is still reloaded, since the
    // snapshot inserted inside the callback may already be stored.
    const bool written = modified == NoteRepository::Modified::Written;
    if (written)
        m_state->emitNoteUpdatedFrom(m_noteId, this);
    loadSnapshots();
    if (!written) {
        QMessageBox::warning(
            this, tr("Restore Failed"), tr("The snapshot could not be restored. The note keeps its current content."));
        return;
    }
    QMessageBox::information(this, tr("Restored"), tr("Snapshot restored successfully."), QMessageBox::Ok);
}

bool VersionHistoryDialog::noteIsReadOnly() const
{
    const std::optional<Note> note = m_state->notes()->getById(m_noteId);
    // A note that no longer exists reads as not read-only.
    return note && !note->canEdit();
}

NoteSnapshot VersionHistoryDialog::snapshotOf(const Note& note) const
{
    NoteSnapshot snapshot;
    snapshot.id = UuidGenerator::create();
    // Filed under this dialog's note id. It takes the note's version number and body, a fresh UUID
    // and the current UTC time.
    snapshot.noteId = m_noteId;
    snapshot.version = note.version;
    snapshot.body = note.body;
    snapshot.createdAt = QDateTime::currentDateTimeUtc();
    return snapshot;
}
