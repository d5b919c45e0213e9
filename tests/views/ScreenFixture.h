/*
 * Sets up an AppState on a freshly emptied data directory, with a note-window factory set in, and
 * purges the notes a first start inserts, so each test begins with no notes at all. Tests then
 * seed notes through add() or raw SQL through run(), and find the window a note opened by matching
 * its object name among the top-level widgets. answerNextMessageBox polls for the next modal
 * QMessageBox, copies what it shows into a caller-owned MessageBoxAnswer and presses the requested
 * button. start() must succeed before the other members are used; stop() destroys the state.
 */
#pragma once

#include "StandInNoteWindow.h"

#include "app/AppState.h"
#include "store/Database.h"
#include "store/Note.h"
#include "store/NoteRepository.h"
#include "store/Platform.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <memory>

// An initialised application state on an empty store of its own, with note
// windows that are plain widgets named by their note id.
class ScreenFixture
{
public:
    bool start()
    {
        // Deletes the whole directory Platform::dataDir() names before the state exists, so
        // initialize() finds no store left by an earlier test.
        QDir(Platform::dataDir()).removeRecursively();
        m_state = std::make_unique<AppState>();
        if (!m_state->initialize())
            return false;
        // Set after initialize() so that every note window opened from here on is a plain widget
        // whose object name is the note id, which windowOf() depends on.
        m_state->setNoteWindowFactory(makeStandInNoteWindow);
        // The welcome notes of a first start are not part of these tests.
        for (const Note& note : m_state->notes()->getAll()) {
            m_state->notes()->softDelete(note.id);
            m_state->notes()->hardDelete(note.id);
        }
        // True only if the purge above left the note table empty; a false return lets the test
        // fail its setup instead of running on leftover notes.
        return m_state->notes()->getAll().isEmpty();
    }

    void stop() { m_state.reset(); }

    AppState* state() const { return m_state.get(); }
    NoteRepository* notes() const { return m_state->notes(); }

    bool run(const QString& statement)
    {
        // Uses the same connection the note repository writes through, so a statement here sees
        // and changes exactly what the repository does.
        QSqlQuery query(m_state->notes()->database()->db());
        if (!query.exec(statement)) {
            // The driver's error text goes to the test log before the caller gets false.
            qWarning() << "test statement failed:" << query.lastError().text();
            return false;
        }
        return true;
    }

    // Stores a note with the given text; trashed and shared as asked.
    Note add(const QString& id, const QString& text, int minutes = 0)
    {
        Note note;
        note.id = id;
        // Quotes and newlines are escaped so the text fits inside the JSON string; for example,
        // the text say "hi" becomes the body [{"insert":"say \"hi\"\n"}].
        QString escaped = text;
        escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
        escaped.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        note.body = QStringLiteral("[{\"insert\":\"%1\\n\"}]").arg(escaped);
        // Each minute adds 60 seconds to a fixed base time, so notes added with minutes 0, 5 and
        // 10 get creation times at 09:00, 09:05 and 09:10 UTC and sort by those times.
        note.createdAt = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC).addSecs(60 * minutes);
        note.updatedAt = note.createdAt;
        note.modifiedAt = note.createdAt;
        // The note returned is the one built here, whatever insert() reports.
        m_state->notes()->insert(note);
        return note;
    }

    QWidget* windowOf(const QString& noteId) const
    {
        // Returns the first top-level widget whose object name equals the id, or null when no such
        // window is open.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() == noteId)
                return top;
        }
        return nullptr;
    }

private:
    std::unique_ptr<AppState> m_state;
};

// Answers the next message box with the button and records its title and text.
struct MessageBoxAnswer
{
    QString title;
    QString text;
    bool seen = false;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

inline void answerNextMessageBox(QMessageBox::StandardButton button, MessageBoxAnswer* answer, QObject* context)
{
    // Parented to context, so the timer is destroyed with that object even if no message box ever
    // appears.
    auto* poll = new QTimer(context);
    poll->setInterval(10);
    // The lambda writes through answer, so the MessageBoxAnswer must stay alive until the box has
    // been answered.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, button, answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Any other modal widget, or none, is skipped, and the timer fires again 10 ms later.
        if (!box)
            return;
        answer->seen = true;
        answer->title = box->windowTitle();
        answer->text = box->text();
        answer->buttons = box->standardButtons();
        // The default QPushButton is mapped back to its standard button, giving NoButton when the
        // box has no default.
        answer->defaultButton = box->defaultButton()
            ? box->standardButton(static_cast<QAbstractButton*>(box->defaultButton()))
            : QMessageBox::NoButton;
        // A box that lacks the requested button is rejected instead, so the caller's exec() still
        // returns.
        if (QAbstractButton* choice = box->button(button))
            choice->click();
        else
            box->reject();
        poll->deleteLater();
    });
    poll->start();
}
