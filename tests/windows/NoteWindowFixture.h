/*
 * Test fixture for opening real note windows on a temporary store, plus helpers that build note
 * bodies in the editor's delta form. The constructor creates a TempStore and an AppState, and
 * installs the NoteWindow factory only when both report success; tests must check isReady before
 * using it. Notes are added straight into the state's repository, windows are opened through
 * AppState and then found again among the application's top-level widgets, and the typing helpers
 * drive the NoteEditor with simulated key presses. On destruction the state goes first, and
 * pending deferred deletions are then flushed.
 */
#pragma once

#include "NextModal.h"
#include "TempStore.h"

#include "app/AppState.h"
#include "document/DeltaDocument.h"
#include "editor/NoteEditor.h"
#include "store/Note.h"
#include "store/NoteRepository.h"
#include "windows/NoteWindow.h"

#include <QAction>
#include <QApplication>
#include <QTest>

#include <memory>

// A delta holding one insert of a newline.
inline const QString kEmptyBody = QStringLiteral("[{\"insert\":\"\\n\"}]");

// The body as the editor writes it back, so an untouched note reads as unchanged.
inline QString canonical(const QString& body)
{
    DeltaDocument document;
    document.loadFromDelta(body);
    return document.toDeltaString();
}

// The text is placed inside the JSON string as is, with nothing escaped, then passed through
// canonical so it compares equal to what the editor stores.
inline QString textBody(const QString& text)
{
    return canonical(QStringLiteral("[{\"insert\":\"%1\\n\"}]").arg(text));
}

// An initialised application state on a store of its own, opening real note windows.
class NoteWindowFixture
{
public:
    NoteWindowFixture()
    {
        m_store = std::make_unique<TempStore>();
        m_state = std::make_unique<AppState>();
        // Because of the short-circuit, initialize is never called when the store is not ready;
        // m_ready stays false and no factory is installed.
        m_ready = m_store->isReady() && m_state->initialize();
        if (m_ready)
            NoteWindow::installFactory(m_state.get());
    }

    ~NoteWindowFixture()
    {
        // The state is released first, then deleteLater requests are run, so windows queued for
        // deletion are gone before m_store is destroyed after this body.
        m_state.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    bool isReady() const { return m_ready; }
    AppState* state() const { return m_state.get(); }
    NoteRepository* notes() const { return m_state->notes(); }

    // Ids run note-1, note-2 and so on within one fixture. All three timestamps are set to one day
    // before now, so a later save makes them differ.
    Note addNote(const QString& body, SyncStatus status = SyncStatus::Pending, int version = 1,
        const QString& notebookId = QString())
    {
        Note note;
        note.id = QStringLiteral("note-%1").arg(++m_count);
        note.notebookId = notebookId;
        note.body = body;
        note.createdAt = QDateTime::currentDateTimeUtc().addDays(-1);
        note.updatedAt = note.createdAt;
        note.modifiedAt = note.createdAt;
        note.version = version;
        note.syncStatus = status;
        m_state->notes()->insert(note);
        return note;
    }

    // Returns the first visible NoteWindow showing that note. Hidden windows are skipped, and
    // nullptr means none matched.
    static NoteWindow* windowFor(const QString& noteId)
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<NoteWindow*>(top);
            if (window && window->isVisible() && window->noteId() == noteId)
                return window;
        }
        return nullptr;
    }

    // Returns nullptr when AppState opened no visible window for the note. A window that fails to
    // become active only logs a warning and is still returned.
    NoteWindow* open(const QString& noteId)
    {
        m_state->openNoteInWindow(noteId);
        NoteWindow* window = windowFor(noteId);
        if (window) {
            window->activateWindow();
            if (!QTest::qWaitForWindowActive(window))
                qWarning("note window did not become active");
        }
        return window;
    }

    static NoteEditor* editorOf(NoteWindow* window) { return window->findChild<NoteEditor*>(); }

    // Types at the end of the note and waits until the pause has stored it.
    static void typeAndWait(NoteWindow* window, const QString& text)
    {
        NoteEditor* editor = editorOf(window);
        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, text);
        // A cleared modified flag means the pause elapsed and the note was stored. The macro fails
        // the test after 5000 ms.
        QTRY_VERIFY_WITH_TIMEOUT(!editor->isModified(), 5000);
    }

    static void typeWithoutPause(NoteWindow* window, const QString& text)
    {
        NoteEditor* editor = editorOf(window);
        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, text);
    }

    // Compares against the exact action text, mnemonic ampersands included, and returns the first
    // match or nullptr.
    static QAction* action(QObject* owner, const QString& text)
    {
        for (QAction* candidate : owner->findChildren<QAction*>()) {
            if (candidate->text() == text)
                return candidate;
        }
        return nullptr;
    }

private:
    std::unique_ptr<TempStore> m_store;
    std::unique_ptr<AppState> m_state;
    bool m_ready = false;
    int m_count = 0;
};
