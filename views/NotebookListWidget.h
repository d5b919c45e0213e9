#pragma once

#include "store/Notebook.h"

#include <QHash>
#include <QList>
#include <QListWidget>
#include <QString>

// What each sidebar row holds for its painter.
namespace NotebookListRole {
enum : int {
    Kind = Qt::UserRole,
    NotebookId,
    Label,
    Count,
    Shared = Qt::UserRole + 5,
};
} // namespace NotebookListRole

// The kinds of sidebar rows, top to bottom.
namespace NotebookRowKind {
enum : int {
    AllNotes = 0,
    Notebook = 1,
    Trash = 2,
    NewNotebook = 3,
};
} // namespace NotebookRowKind

// The notebook sidebar: All Notes, the notebooks, Trash and New Notebook.
// It never reads the store; a note dragged from a note list and dropped on
// All Notes or a notebook asks its owner to move that note.
class NotebookListWidget : public QListWidget
{
    Q_OBJECT

public:
    explicit NotebookListWidget(QWidget* parent = nullptr);

    // counts maps notebook ids to their live notes and holds the total under "".
    void setNotebooks(
        const QList<Notebook>& notebooks, const QHash<QString, int>& counts, const QString& selectedId, int trashCount);
    QString selectedNotebookId() const;
    // Makes the notebook's row current, All Notes for an empty or unknown id,
    // without a signal: the sidebar shows what the note list shows.
    void selectNotebook(const QString& notebookId);

Q_SIGNALS:
    void allNotesSelected();
    void notebookSelected(const QString& notebookId);
    void trashSelected();
    void newNotebookRequested();
    void notebookContextMenuRequested(const QString& notebookId, const QPoint& globalPos);
    // An empty target means no notebook.
    void noteDroppedOnNotebook(const QString& noteId, const QString& targetNotebookId);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void onItemActivated(QListWidgetItem* item);
    void onContextMenu(const QPoint& pos);
    QListWidgetItem* dropTargetAt(const QDropEvent* event) const;

    QListWidgetItem* addRow(int kind, const QString& label, int count);
};
