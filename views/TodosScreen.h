#pragma once

#include "views/TodoListModel.h"
#include "views/TodoTaskIndex.h"

#include <QString>
#include <QWidget>

#include <vector>

class AppState;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QTimer;
class QTreeView;

// The to-do items of all notes in one list, with a sort choice, a switch for
// completed items and a filter. Ticking a check-list item saves its note.
class TodosScreen : public QWidget
{
    Q_OBJECT

public:
    enum ItemRole {
        NoteIdRole = TodoListModel::NoteIdRole,
        LineIndexRole = TodoListModel::LineIndexRole,
        SourceRole = TodoListModel::SourceRole,
    };

    TodosScreen(AppState* state, QWidget* parent);

    // Reads the notes again and rebuilds the list.
    void refresh();

private:
    void applyRowFont();
    void loadTasks();
    static void returnFreedMemory();
    void onNotesChanged();
    void updateNote(const QString& noteId);
    void rebuildList();
    std::vector<TodoRow> rowsToShow() const;
    void appendRowsOf(const TodoTaskIndex::ListedNote& note, std::vector<TodoRow>& rows) const;
    TodoListModel::RowOrder rowOrder() const;
    TodoTaskIndex::IncludeTest includeTest() const;
    void onTickRequested(int row, bool checked);
    void showSaveFailure(const QString& noteTitle);

    AppState* m_state;
    QComboBox* m_sortCombo;
    QCheckBox* m_showCompletedCheck;
    QLineEdit* m_filterEdit;
    QTreeView* m_taskList;
    TodoListModel* m_model;
    QTimer* m_filterTimer;
    TodoTaskIndex m_index;
    // The filter the shown rows went through; typing waits for a pause before it applies.
    QString m_appliedFilter;
    bool m_loaded = false;
    // The note of the store's single-note write whose change signal is on its way.
    QString m_writtenNote;
};
