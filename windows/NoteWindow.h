#pragma once

#include <QMainWindow>
#include <QString>

class AppState;
class EditorToolbar;
class NoteCommands;
class NoteEditor;
class NoteHeaderBar;
class StatusBar;

// One note in a top-level window of its own: header bar, formatting toolbar,
// editor and status bar. It stores the note as the user types, takes version
// snapshots, follows changes made elsewhere and cleans up an empty note on close.
class NoteWindow : public QMainWindow
{
    Q_OBJECT

public:
    NoteWindow(AppState* state, const QString& noteId, QWidget* parent = nullptr);
    ~NoteWindow() override;

    // Lets the application state open notes in windows of this kind.
    static void installFactory(AppState* state);

    QString noteId() const { return m_noteId; }

    void reloadNote();
    void saveNote();
    void printNote();

Q_SIGNALS:
    // Emitted once, at the end of closing, after the note was saved.
    void windowClosed(const QString& noteId);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void connectHeaderBar();
    void createMenuBar();
    void restoreStoredGeometry();
    void updateTitle();
    void updateHeaderMeta();
    void restyleNote();
    void saveVersionIfChanged();
    bool removeIfEmpty();
    void onNoteUpdatedExternally(const QString& noteId, QObject* source);
    void onNotesChanged();
    void deleteWithConfirmation();
    void moveToTrashAndClose();
    // Closes once no dialog or menu is open, so none is deleted under its own event loop.
    void closeWhenIdle();

    AppState* const m_state;
    const QString m_noteId;
    NoteHeaderBar* m_headerBar = nullptr;
    EditorToolbar* m_toolbar = nullptr;
    NoteEditor* m_editor = nullptr;
    StatusBar* m_statusBar = nullptr;
    NoteCommands* m_commands = nullptr;
    QString m_lastSnapshotBody;
    // The stored body the editor was last loaded from or saved as.
    QString m_baseBody;
    bool m_closeScheduled = false;
    bool m_closed = false;
};
