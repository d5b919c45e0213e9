#pragma once

#include <QDialog>
#include <QString>

class AppState;
class NoteEditor;
class QListWidget;
class QPushButton;
struct Note;
struct NoteSnapshot;

// The saved versions of one note: a preview of each, a snapshot of the
// stored body on demand, and a restore that keeps the replaced content as a
// snapshot of its own.
class VersionHistoryDialog : public QDialog
{
    Q_OBJECT

public:
    VersionHistoryDialog(AppState* state, const QString& noteId, QWidget* parent);

    void loadSnapshots();
    void onSnapshotSelected(int row);
    void onSaveSnapshot();
    void onRestore();

private:
    void onCurrentRowChanged(int row);
    bool noteIsReadOnly() const;
    NoteSnapshot snapshotOf(const Note& note) const;

    AppState* m_state;
    const QString m_noteId;
    QListWidget* m_list = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_restoreButton = nullptr;
    NoteEditor* m_preview = nullptr;
};
