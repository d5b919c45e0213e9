#pragma once

#include "views/TodoListModel.h"
#include "views/TodoTaskIndex.h"

#include <QMutex>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class AppState;
class BackgroundReader;
class EmptyPaneHint;
class NoteReader;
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
    // The same, with the notes read and the rows made off the GUI thread;
    // the list shows them when they are ready.
    void refreshInBackground();

private:
    void applyRowFont();
    // What decides which tasks show, and in which order.
    struct RowChoice
    {
        bool showCompleted = false;
        bool alphabetical = false;
        QString filter;
    };
    // The task index with the lock that keeps the reading thread and this one
    // from using it at once.
    struct SharedIndex
    {
        QMutex lock;
        TodoTaskIndex index;
    };

    void loadTasks();
    static void loadInto(TodoTaskIndex& index, const NoteReader& notes);
    static void returnFreedMemory();
    void onNotesChanged();
    void refreshNote(const QString& noteId);
    void updateNote(const QString& noteId);
    void rebuildList();
    RowChoice rowChoice();
    RowChoice appliedChoice() const;
    static std::vector<TodoRow> rowsToShow(const TodoTaskIndex& index, const RowChoice& choice);
    static void appendRowsOf(
        const TodoTaskIndex::ListedNote& note, const RowChoice& choice, std::vector<TodoRow>& rows);
    static TodoListModel::RowOrder rowOrder(bool alphabetical);
    TodoTaskIndex::IncludeTest includeTest() const;
    void onTickRequested(int row, bool checked);
    void showSaveFailure(const QString& noteTitle);

    AppState* m_state;
    QComboBox* m_sortCombo;
    QCheckBox* m_showCompletedCheck;
    QLineEdit* m_filterEdit;
    QTreeView* m_taskList;
    TodoListModel* m_model;
    EmptyPaneHint* m_emptyHint;
    QTimer* m_filterTimer;
    std::shared_ptr<SharedIndex> m_index;
    BackgroundReader* m_reader;
    // The filter the shown rows went through; typing waits for a pause before it applies.
    QString m_appliedFilter;
    bool m_loaded = false;
    // The note of the store's single-note write whose change signal is on its way.
    QString m_writtenNote;
};
