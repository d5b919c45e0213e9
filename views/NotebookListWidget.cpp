/*
 * The sidebar list, rebuilt from the notebooks as All Notes, each notebook that is not deleted,
 * Trash, and New Notebook, in that order. Each row's kind and data sit in NotebookListRole roles,
 * which the NotebookListDelegate reads. setNotebooks and selectNotebook change rows and the
 * current row with signals blocked, and only a click emits a selection signal for the clicked
 * row's kind. A note dragged from a note list can be dropped on All Notes or a notebook, which
 * emits noteDroppedOnNotebook and leaves the move to the store.
 */
#include "views/NotebookListWidget.h"

#include "views/NoteListWidget.h"
#include "views/NotebookListDelegate.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

namespace {

int kindOf(const QListWidgetItem* item)
{
    return item->data(NotebookListRole::Kind).toInt();
}

// This matches the drop flag that addRow sets, so rows that show drops and rows that take them
// agree.
bool acceptsNotes(const QListWidgetItem* item)
{
    const int kind = kindOf(item);
    return kind == NotebookRowKind::AllNotes || kind == NotebookRowKind::Notebook;
}

// Only note ids dragged from one of our own note lists are taken; the same
// bytes from another program or another widget are not.
bool carriesOurNote(const QDropEvent* event)
{
    return event->mimeData()->hasFormat(kNoteMimeType) && qobject_cast<const NoteListMimeData*>(event->mimeData());
}

// The note list keeps its row: the sidebar only asks for a move in the store,
// and the lists are rebuilt from there.
void acceptAsCopy(QDropEvent* event)
{
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

} // namespace

NotebookListWidget::NotebookListWidget(QWidget* parent)
    : QListWidget(parent)
{
    setContextMenuPolicy(Qt::CustomContextMenu);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);

    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setDropIndicatorShown(true);

    setItemDelegate(new NotebookListDelegate(this));

    // Only mouse clicks emit; moving the current row with the keyboard sends no selection signal.
    connect(this, &QListWidget::itemClicked, this, &NotebookListWidget::onItemActivated);
    connect(this, &QWidget::customContextMenuRequested, this, &NotebookListWidget::onContextMenu);
}

QListWidgetItem* NotebookListWidget::addRow(int kind, const QString& label, int count)
{
    auto* row = new QListWidgetItem(this);
    row->setData(NotebookListRole::Kind, kind);
    row->setData(NotebookListRole::Label, label);
    // The New Notebook row gets no Count, so the delegate reads 0 for it.
    if (kind != NotebookRowKind::NewNotebook)
        row->setData(NotebookListRole::Count, count);
    if (kind == NotebookRowKind::AllNotes || kind == NotebookRowKind::Notebook)
        row->setFlags(row->flags() | Qt::ItemIsDropEnabled);
    else
        row->setFlags(row->flags() & ~Qt::ItemIsDropEnabled);
    return row;
}

void NotebookListWidget::setNotebooks(
    const QList<Notebook>& notebooks, const QHash<QString, int>& counts, const QString& selectedId, int trashCount)
{
    // clear and addRow change the current row, and blocking signals keeps that from reaching
    // listeners; the earlier blocked state is restored rather than cleared.
    const bool wasBlocked = blockSignals(true);
    clear();
    // Counts are keyed by notebook id, and the All Notes total sits under the empty id.
    addRow(NotebookRowKind::AllNotes, tr("All Notes"), counts.value(QString(), 0));
    for (const Notebook& notebook : notebooks) {
        if (notebook.isDeleted())
            continue;
        QListWidgetItem* row = addRow(NotebookRowKind::Notebook, notebook.name, counts.value(notebook.id, 0));
        row->setData(NotebookListRole::NotebookId, notebook.id);
        row->setData(NotebookListRole::Shared, notebook.isShared);
    }
    addRow(NotebookRowKind::Trash, tr("Trash"), trashCount);
    addRow(NotebookRowKind::NewNotebook, tr("New Notebook\u2026"), 0);
    blockSignals(wasBlocked);
    selectNotebook(selectedId);
}

void NotebookListWidget::selectNotebook(const QString& notebookId)
{
    // Row 0, All Notes, is the fallback when the id is empty or no notebook row has it; Trash is
    // never restored by this call.
    int currentRow = 0;
    for (int row = 0; row < count() && !notebookId.isEmpty(); ++row) {
        const QListWidgetItem* candidate = item(row);
        if (kindOf(candidate) == NotebookRowKind::Notebook
            && candidate->data(NotebookListRole::NotebookId).toString() == notebookId) {
            currentRow = row;
            break;
        }
    }
    const bool wasBlocked = blockSignals(true);
    setCurrentRow(currentRow);
    blockSignals(wasBlocked);
}

QString NotebookListWidget::selectedNotebookId() const
{
    const QListWidgetItem* current = currentItem();
    // All Notes, Trash and New Notebook all give an empty id.
    if (!current || kindOf(current) != NotebookRowKind::Notebook)
        return {};
    return current->data(NotebookListRole::NotebookId).toString();
}

void NotebookListWidget::onItemActivated(QListWidgetItem* item)
{
    if (!item)
        return;
    switch (kindOf(item)) {
    case NotebookRowKind::AllNotes:
        Q_EMIT allNotesSelected();
        break;
    case NotebookRowKind::Notebook:
        Q_EMIT notebookSelected(item->data(NotebookListRole::NotebookId).toString());
        break;
    case NotebookRowKind::Trash:
        Q_EMIT trashSelected();
        break;
    case NotebookRowKind::NewNotebook:
        Q_EMIT newNotebookRequested();
        break;
    default:
        break;
    }
}

void NotebookListWidget::onContextMenu(const QPoint& pos)
{
    const QListWidgetItem* hit = itemAt(pos);
    if (hit && kindOf(hit) == NotebookRowKind::Notebook)
        Q_EMIT notebookContextMenuRequested(hit->data(NotebookListRole::NotebookId).toString(), mapToGlobal(pos));
}

QListWidgetItem* NotebookListWidget::dropTargetAt(const QDropEvent* event) const
{
    return itemAt(event->position().toPoint());
}

void NotebookListWidget::dragEnterEvent(QDragEnterEvent* event)
{
    // Drags of any other format get the base view's handling.
    if (!event->mimeData()->hasFormat(kNoteMimeType)) {
        QAbstractItemView::dragEnterEvent(event);
        return;
    }
    // Entering is decided by the payload alone; the row under the cursor is checked as the drag
    // moves.
    if (carriesOurNote(event))
        acceptAsCopy(event);
    else
        event->ignore();
}

void NotebookListWidget::dragMoveEvent(QDragMoveEvent* event)
{
    if (!event->mimeData()->hasFormat(kNoteMimeType)) {
        QListView::dragMoveEvent(event);
        return;
    }
    QListWidgetItem* target = dropTargetAt(event);
    if (!target || !acceptsNotes(target) || !carriesOurNote(event)) {
        event->ignore();
        return;
    }
    // The hovered target becomes current as a highlight; itemClicked does not fire, so no
    // selection signal follows.
    setCurrentItem(target);
    acceptAsCopy(event);
}

void NotebookListWidget::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasFormat(kNoteMimeType)) {
        QListWidget::dropEvent(event);
        return;
    }
    const QListWidgetItem* target = dropTargetAt(event);
    // The payload is the note id as UTF-8.
    const QString noteId = QString::fromUtf8(event->mimeData()->data(kNoteMimeType));
    if (!target || noteId.isEmpty() || !acceptsNotes(target) || !carriesOurNote(event)) {
        event->ignore();
        return;
    }
    // A drop on All Notes sends a null notebook id.
    const QString notebookId = kindOf(target) == NotebookRowKind::Notebook
        ? target->data(NotebookListRole::NotebookId).toString()
        : QString();
    acceptAsCopy(event);
    Q_EMIT noteDroppedOnNotebook(noteId, notebookId);
}
