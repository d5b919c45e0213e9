#pragma once

#include "views/TodoTaskIndex.h"

#include <QString>
#include <QWidget>

#include <vector>

class AppState;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QTimer;

// The to-do items of all notes in one list, with a sort choice, a switch for
// completed items and a filter. Ticking a check-list item saves its note.
class TodosScreen : public QWidget
{
    Q_OBJECT

public:
    enum ItemRole {
        NoteIdRole = Qt::UserRole,
        LineIndexRole = Qt::UserRole + 1,
        SourceRole = Qt::UserRole + 2,
    };

    TodosScreen(AppState* state, QWidget* parent);

    // Reads the notes again and rebuilds the list.
    void refresh();

private:
    // What one row of the list shows: a row equal to the one shown keeps its item.
    struct Row
    {
        int lineIndex = 0;
        int source = 0;
        bool tickable = false;
        bool completed = false;
        // The user changed the item's check box since it was made.
        bool ticked = false;
        QString noteId;
        QString taskText;
        QString noteTitle;

        bool operator==(const Row& other) const = default;
    };

    void loadTasks();
    void rebuildList();
    std::vector<Row> rowsToShow() const;
    void showChangedRows(std::vector<Row> rows);
    void removeRows(size_t first, size_t count);
    void insertRows(size_t position, const std::vector<Row>& rows, size_t first, size_t last);
    void markTicked(const QListWidgetItem* item, bool ticked);
    void onItemChanged(QListWidgetItem* item);
    void switchBack(QListWidgetItem* item);
    void showSaveFailure(const QString& noteTitle);
    void restoreScrollWhenLaidOut(int position);

    AppState* m_state;
    QComboBox* m_sortCombo;
    QCheckBox* m_showCompletedCheck;
    QLineEdit* m_filterEdit;
    QListWidget* m_taskList;
    bool m_populating = false;
    QTimer* m_filterTimer;
    // Where a reload found the list scrolled to, until the rows reach that far again.
    int m_pendingScroll = 0;
    TodoTaskIndex m_index;
    // The rows the list shows, in its order.
    std::vector<Row> m_rows;
};
