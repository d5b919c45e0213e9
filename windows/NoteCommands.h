#pragma once

#include <QObject>
#include <QString>

#include <functional>

class AppState;
class NoteEditor;
class QDialog;
class QMainWindow;

namespace ZorvAccount {
class ShareMembersDialog;
}

// The commands both the main window and a note window run on a note: copy,
// print, export, share, history, move, to-dos and trash. One per window; it
// reports in the window's status bar and parents its dialogs to the window.
class NoteCommands : public QObject
{
    Q_OBJECT

public:
    // saveNote stores the editor's unsaved edits; commands that read the body call it first.
    NoteCommands(AppState* state, NoteEditor* editor, QMainWindow* window, std::function<void()> saveNote);

    // The share dialog's tool tip for removing a member.
    void setShareRemoveTooltip(const QString& text);

    // Clipboard copies of the note in the editor.
    void copyAsPlainText() const;
    void copyAsMarkdown() const;
    void copyAsHtml() const;

    // The note's title, or "Untitled".
    QString printTitle(const QString& noteId) const;
    // Print the editor's note through the print dialog, or show it in a preview.
    void print(const QString& noteId) const;
    void printPreview(const QString& noteId) const;

    void exportNote(const QString& noteId) const;
    // Asks for a notebook; returns whether the note moved to another one.
    bool moveToNotebook(const QString& noteId) const;
    // Moves the note to the given notebook; says so when the store refused.
    bool moveNote(const QString& noteId, const QString& notebookId) const;
    void setIncludeInTodos(const QString& noteId, bool include) const;

    // Both dialogs are modeless and delete themselves; null when the note is missing.
    ZorvAccount::ShareMembersDialog* shareNote(const QString& noteId) const;
    QDialog* showVersionHistory(const QString& noteId) const;

    // Asks "Move to Trash?" with No as the default; true on Yes.
    bool confirmMoveToTrash(const QString& noteId) const;
    // Says so when the store refused: the note then stays where it is.
    bool moveToTrash(const QString& noteId) const;

private:
    void showResult(const QString& text) const;
    void warnNotWritten(const QString& title, const QString& text) const;

    AppState* const m_state;
    NoteEditor* const m_editor;
    QMainWindow* const m_window;
    const std::function<void()> m_saveNote;
    QString m_shareRemoveTooltip;
};
