#pragma once

#include <QWidget>

class AppState;
class NoteListWidget;
class QPushButton;

// The notes in the trash, to restore or delete for good.
class TrashScreen : public QWidget
{
    Q_OBJECT

public:
    TrashScreen(AppState* state, QWidget* parent = nullptr);

    void refresh();

private:
    void onNoteSelected(const QString& noteId);
    void restoreSelected();
    void deleteSelected();
    void emptyTrash();

    AppState* m_state;
    NoteListWidget* m_list;
    QPushButton* m_restoreButton;
    QPushButton* m_deleteButton;
    QPushButton* m_emptyButton;
};
