#pragma once

#include "app/AppState.h"
#include "store/Note.h"
#include "store/NoteRepository.h"
#include "store/Notebook.h"
#include "store/NotebookRepository.h"
#include "store/Platform.h"
#include "store/UuidGenerator.h"
#include "views/EmptyPaneHint.h"
#include "views/NoteListWidget.h"
#include "views/NotebookListWidget.h"
#include "windows/MainWindow.h"

#include "NextModal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDataStream>
#include <QDebug>
#include <QDialog>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRect>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

// What QWidget::saveGeometry writes for a window with this frame and client
// area, saved on a screen of the given width.
inline QByteArray savedWindowGeometry(const QRect& frame, const QRect& client, int screenWidth)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_4_0);
    stream << quint32(0x1D9D0CB) << quint16(3) << quint16(0) << frame << client << qint32(0) << quint8(0) << quint8(0)
           << qint32(screenWidth) << client;
    return bytes;
}

// The window, frame included, lies within the part of its screen windows may use.
inline bool liesOnItsScreen(const QWidget& window)
{
    const QRect area = window.screen()->availableGeometry();
    if (area.contains(window.frameGeometry()))
        return true;
    qWarning() << "window" << window.frameGeometry() << "outside" << area;
    return false;
}

// A fresh data directory, settings and application state for each test, and
// the main window built on them the way start-up builds it.
class MainWindowFixture
{
public:
    void setUp()
    {
        m_window.reset();
        m_state.reset();
        QDir(Platform::dataDir()).removeRecursively();
        QSettings().clear();
        m_state = std::make_unique<AppState>();
        QVERIFY(m_state->initialize());
        m_state->setNoteWindowFactory(&MainWindowFixture::makeNoteWindow);
    }

    void tearDown()
    {
        m_window.reset();
        m_state.reset();
    }

    // The window once it shows the notes it read: its rows (or why it has
    // none) and the sidebar's counts.
    MainWindow* openWindow()
    {
        MainWindow* window = beginOpeningWindow();
        if (!QTest::qWaitFor([this] { return showsWhatItRead(); }, 60000))
            qWarning("the main window did not show the notes it read");
        return window;
    }

    // The window as its constructor leaves it: the notes are still being read.
    MainWindow* beginOpeningWindow()
    {
        m_window = std::make_unique<MainWindow>(m_state.get(), nullptr);
        return m_window.get();
    }

    // What the user sees: the list's rows or the line saying why there are
    // none, and the sidebar counting the live notes and those in the trash.
    bool showsWhatItRead() const
    {
        const auto* list = m_window->findChild<NoteListWidget*>();
        const auto* emptyLine = list->findChild<EmptyPaneHint*>();
        const bool listShown = list->count() > 0 || (emptyLine && !emptyLine->text().isEmpty());
        return listShown
            && sidebarCount(NotebookRowKind::AllNotes) == m_state->notes()->countByNotebook().value(QString())
            && sidebarCount(NotebookRowKind::Trash) == m_state->notes()->countDeleted();
    }

    void closeWindow() { m_window.reset(); }

    // The count the sidebar shows beside its row of that kind; -1 when it has none.
    int sidebarCount(int rowKind) const
    {
        const auto* sidebar = m_window->findChild<NotebookListWidget*>();
        for (int row = 0; row < sidebar->count(); ++row) {
            if (sidebar->item(row)->data(NotebookListRole::Kind).toInt() == rowKind)
                return sidebar->item(row)->data(NotebookListRole::Count).toInt();
        }
        return -1;
    }

    AppState* state() const { return m_state.get(); }
    MainWindow* window() const { return m_window.get(); }

    Note addNote(const QString& text, const QString& notebookId = QString(), int minutesAgo = 0)
    {
        const QDateTime time = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
        Note note;
        note.id = UuidGenerator::create();
        note.notebookId = notebookId;
        note.body = bodyOf(text);
        note.createdAt = time;
        note.updatedAt = time;
        note.modifiedAt = time;
        if (!m_state->notes()->insert(note))
            qFatal("test note insert failed");
        return note;
    }

    Notebook addNotebook(const QString& name)
    {
        Notebook notebook;
        notebook.id = UuidGenerator::create();
        notebook.name = name;
        notebook.createdAt = QDateTime::currentDateTimeUtc();
        notebook.updatedAt = notebook.createdAt;
        if (!m_state->notebooks()->insert(notebook))
            qFatal("test notebook insert failed");
        return notebook;
    }

    static QString bodyOf(const QString& text) { return QStringLiteral("[{\"insert\":\"%1\\n\"}]").arg(text); }

    QString storedBody(const QString& noteId) const
    {
        const std::optional<Note> note = m_state->notes()->getById(noteId);
        return note ? note->body : QString();
    }

    QAction* action(const QString& menuTitle, const QString& text) const
    {
        for (QAction* menuAction : m_window->menuBar()->actions()) {
            if (menuAction->text() != menuTitle || !menuAction->menu())
                continue;
            for (QAction* item : menuAction->menu()->actions()) {
                if (item->text() == text)
                    return item;
            }
        }
        return nullptr;
    }

    // Answers the next message box with the given button once it is shown.
    static void answerNextMessageBox(QMessageBox::StandardButton button)
    {
        QTimer::singleShot(0, [button] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(top);
                if (box && box->isVisible()) {
                    box->button(button)->click();
                    return;
                }
            }
            answerNextMessageBox(button);
        });
    }

    // Runs the handler on the next modal dialog of the given type once it is
    // the active modal one; an earlier dialog still closing is waited out.
    template <typename Dialog = QDialog> static void onNextModal(const std::function<void(Dialog*)>& handler)
    {
        ::onNextModal<Dialog>(handler);
    }

    // Triggers the entry of the next popup menu whose text matches, once it is shown.
    static void chooseInNextPopup(const QString& text, const std::function<void()>& after = {})
    {
        QTimer::singleShot(0, [text, after] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) {
                chooseInNextPopup(text, after);
                return;
            }
            for (QAction* item : menu->actions()) {
                if (item->text() == text) {
                    if (after)
                        after();
                    menu->setActiveAction(item);
                    QTest::keyClick(menu, Qt::Key_Return);
                    return;
                }
            }
            menu->close();
        });
    }

private:
    static QWidget* makeNoteWindow(AppState* state, const QString& noteId)
    {
        auto* noteWindow = new QWidget;
        noteWindow->setAttribute(Qt::WA_DeleteOnClose);
        noteWindow->setObjectName(noteId);
        QObject::connect(
            noteWindow, &QObject::destroyed, state, [state, noteId] { state->onNoteWindowClosed(noteId); });
        return noteWindow;
    }

    std::unique_ptr<AppState> m_state;
    std::unique_ptr<MainWindow> m_window;
};
