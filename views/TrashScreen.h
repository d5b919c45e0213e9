#pragma once

#include <QStringList>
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
    // Of the notes asked to be deleted, those that are still there.
    struct Left
    {
        // In the trash still: their delete failed.
        qsizetype stayed = 0;
        // Out of the trash: taken out while the question was open.
        qsizetype keptLive = 0;
    };
    Left whatLeftTheTrash(const QStringList& ids) const;

    AppState* m_state;
    NoteListWidget* m_list;
    QPushButton* m_restoreButton;
    QPushButton* m_deleteButton;
    QPushButton* m_emptyButton;
};
