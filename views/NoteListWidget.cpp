/*
 * A list view of notes over a NoteListModel, painted by a NoteListDelegate. The owner pushes notes
 * in through setNotes, moveNote, placeNote and removeNote, and the widget turns the user's actions
 * (current row changed, double click, Return or Enter, Delete, context menu) into signals that
 * carry note ids. Each of those pushing calls raises m_quiet for its whole scope, so
 * onCurrentChanged emits noteSelected only for changes made outside them. Each also reads the
 * scroll bar before changing the model and puts it back afterwards, moved by one row step when a
 * row appears or disappears above the first visible one.
 */
#include "views/NoteListWidget.h"

#include "store/DateUtil.h"
#include "views/EmptyPaneHint.h"
#include "views/NoteListDelegate.h"

#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTimer>

// The empty hint starts with no text; setEmptyText supplies the line it shows.
NoteListWidget::NoteListWidget(QWidget* parent)
    : QListView(parent)
    , m_model(new NoteListModel(this))
    , m_delegate(new NoteListDelegate(this))
    , m_emptyHint(new EmptyPaneHint(this, QString()))
{
    setContextMenuPolicy(Qt::CustomContextMenu);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // keepRowsInView takes row 0's height as the scroll step for every row, which holds only while
    // all rows share one height.
    setUniformItemSizes(true);
    setMouseTracking(true);

    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    // NotebookListWidget answers a drop with CopyAction, so this Move default never takes the row
    // out of this list.
    setDefaultDropAction(Qt::MoveAction);

    setModel(m_model);
    setItemDelegate(m_delegate);

    // One timer for the whole list: the relative dates are painted afresh.
    auto* dateRefresh = new QTimer(this);
    dateRefresh->setObjectName(QStringLiteral("relativeTimeTimer"));
    dateRefresh->setInterval(DateUtil::ListDateRefreshMs);
    // Only the visible rows are repainted; the model is not touched, so no row data is re-read.
    connect(dateRefresh, &QTimer::timeout, this, [this] {
        viewport()->update();
        Q_EMIT relativeDatesRefreshed();
    });
    dateRefresh->start();

    // This fires for clicks, keys and calls from code alike; m_quiet is what tells them apart.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this](const QModelIndex& current) { onCurrentChanged(current); });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            Q_EMIT noteDoubleClicked(m_model->noteIdAt(index.row()));
    });
    connect(this, &QWidget::customContextMenuRequested, this, &NoteListWidget::onContextMenu);
}

void NoteListWidget::setEmptyText(const QString& text)
{
    m_emptyHint->setText(text);
}

void NoteListWidget::setPendingSyncShown(bool shown)
{
    m_delegate->setPendingSyncShown(shown);
    viewport()->update();
}

void NoteListWidget::setNotebookNameResolver(std::function<QString(const QString&)> resolver)
{
    m_model->setNotebookNameResolver(std::move(resolver));
}

void NoteListWidget::setBodyReader(std::function<QString(const QString& noteId)> reader)
{
    m_model->setBodyReader(std::move(reader));
}

void NoteListWidget::setNotes(const QList<Note>& notes)
{
    replaceRows([&] { m_model->setNotes(notes); });
}

void NoteListWidget::setNotes(const QList<NoteListEntry>& entries)
{
    replaceRows([&] { m_model->setEntries(entries); });
}

void NoteListWidget::replaceRows(const std::function<void()>& replace)
{
    // The id is read before the replace because row numbers change and the id does not. For
    // example, if the selected note was row 3 and becomes row 7, row 7 is made current and the old
    // scroll value is restored.
    const QString selectedId = selectedNoteId();
    const int scrollPosition = verticalScrollBar()->value();
    // The flag stays raised through setCurrentIndex below, so restoring the selection emits no
    // noteSelected; the rollback puts back the previous value, so nested calls stay quiet.
    const QScopedValueRollback quiet(m_quiet, true);
    replace();
    const int row = selectedId.isEmpty() ? -1 : m_model->rowOf(selectedId);
    // Either nothing was selected or the selected note is no longer listed.
    if (row < 0) {
        scrollToTop();
        return;
    }
    setCurrentIndex(m_model->index(row));
    keepScrollPosition(scrollPosition);
}

bool NoteListWidget::moveNote(const Note& note, bool oldestFirst)
{
    const int scrollPosition = verticalScrollBar()->value();
    const QScopedValueRollback quiet(m_quiet, true);
    if (!m_model->moveNote(note, oldestFirst))
        return false;
    keepScrollPosition(scrollPosition);
    return true;
}

void NoteListWidget::placeNote(const NoteListEntry& entry, bool oldestFirst)
{
    const int scrollPosition = verticalScrollBar()->value();
    // Both values are read before the model changes, because they describe the rows the user was
    // looking at.
    const int firstInView = firstRowInView();
    const int rowsBefore = count();
    const QScopedValueRollback quiet(m_quiet, true);
    const int row = m_model->placeEntry(entry, oldestFirst);
    // Only an added row shifts the view, so the count must have grown. For example, with row 10 at
    // the top, a new row placed at 4 pushes every visible row down one, and the scroll bar moves
    // one step down with it. A row that was only moved keeps the count, so the adjustment is 0.
    keepRowsInView(scrollPosition, count() > rowsBefore && row < firstInView ? 1 : 0);
}

void NoteListWidget::removeNote(const QString& noteId)
{
    const int row = m_model->rowOf(noteId);
    if (row < 0)
        return;
    const int scrollPosition = verticalScrollBar()->value();
    const int firstInView = firstRowInView();
    // This must be read before removal, since afterwards the selection model has already moved
    // current to a neighbour.
    const bool wasCurrent = row == currentRow();
    const QScopedValueRollback quiet(m_quiet, true);
    m_model->removeEntryAt(row);
    // The selection model made a neighbour current; the owner decides which row is.
    if (wasCurrent)
        selectionModel()->clear();
    // A row removed above the top one pulls the visible rows up by one, so the scroll bar moves
    // back one step.
    keepRowsInView(scrollPosition, row < firstInView ? -1 : 0);
}

void NoteListWidget::refreshNotebookNames()
{
    m_model->refreshNotebookNames();
}

int NoteListWidget::firstRowInView() const
{
    // Viewport point (0,0) lies on the top visible row; over empty space the index is invalid and
    // its row is -1.
    return indexAt(QPoint(0, 0)).row();
}

void NoteListWidget::keepRowsInView(int position, int rows)
{
    // The step of the scroll bar is a row, or a row's height in pixels.
    const int rowStep = verticalScrollMode() == QAbstractItemView::ScrollPerItem ? 1 : sizeHintForRow(0);
    keepScrollPosition(position + rows * rowStep);
}

// Making a row current scrolls to it; the user's place in the list is kept instead.
void NoteListWidget::keepScrollPosition(int position)
{
    // This forces the pending layout first, so the scroll bar's range already covers the new rows;
    // otherwise setValue would be clamped to the old range.
    executeDelayedItemsLayout();
    verticalScrollBar()->setValue(position);
}

void NoteListWidget::selectNote(const QString& noteId)
{
    const int row = m_model->rowOf(noteId);
    // This path is not quiet: when the row becomes current, noteSelected is emitted.
    if (row >= 0)
        setCurrentRow(row);
}

QString NoteListWidget::selectedNoteId() const
{
    return m_model->noteIdAt(currentRow());
}

int NoteListWidget::count() const
{
    return m_model->rowCount();
}

int NoteListWidget::currentRow() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

void NoteListWidget::setCurrentRow(int row)
{
    setCurrentIndex(m_model->index(row));
}

QString NoteListWidget::noteIdAt(int row) const
{
    return m_model->noteIdAt(row);
}

void NoteListWidget::keyPressEvent(QKeyEvent* event)
{
    const QString noteId = selectedNoteId();
    // Return, Enter and Delete are handled here only while a note is selected; every other key
    // goes to the base view for its navigation.
    if (!noteId.isEmpty()) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Q_EMIT noteActivated(noteId);
            event->accept();
            return;
        case Qt::Key_Delete:
            Q_EMIT noteDeleteRequested(noteId);
            event->accept();
            return;
        default:
            break;
        }
    }
    QAbstractItemView::keyPressEvent(event);
}

void NoteListWidget::onCurrentChanged(const QModelIndex& current)
{
    // An invalid current, as after the rows are cleared, emits nothing.
    if (current.isValid() && !m_quiet)
        Q_EMIT noteSelected(m_model->noteIdAt(current.row()));
}

void NoteListWidget::onContextMenu(const QPoint& pos)
{
    const QModelIndex hit = indexAt(pos);
    if (hit.isValid())
        Q_EMIT noteContextMenuRequested(m_model->noteIdAt(hit.row()), mapToGlobal(pos));
}
