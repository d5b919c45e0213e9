#pragma once

#include "app/AppState.h"
#include "store/Note.h"
#include "store/NoteRepository.h"
#include "store/Notebook.h"
#include "store/NotebookRepository.h"
#include "store/Platform.h"
#include "store/UuidGenerator.h"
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

    MainWindow* openWindow()
    {
        m_window = std::make_unique<MainWindow>(m_state.get(), nullptr);
        return m_window.get();
    }

    void closeWindow() { m_window.reset(); }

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
