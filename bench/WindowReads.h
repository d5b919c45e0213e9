#pragma once

#include "GuiThreadWatch.h"

#include "store/NoteCountLoader.h"
#include "store/NoteListLoader.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QTreeView>
#include <QWidget>

#include <algorithm>

// What the GUI thread did while a benchmark waited for a read that runs on
// another thread: its processor time and the longest stall.
inline void addWait(StepCost& total, const StepCost& wait)
{
    total.cpuMs += wait.cpuMs;
    total.longestStallMs = std::max(total.longestStallMs, wait.longestStallMs);
    total.longestStallCpuMs = std::max(total.longestStallCpuMs, wait.longestStallCpuMs);
}

// The main window reads its first rows and the sidebar's counts on threads of
// their own. Made right after the window, before the event loop runs again,
// it hears both answers, so that a benchmark can wait for them: otherwise
// their arrival would land in its first measured step.
class MainWindowFirstReads
{
public:
    explicit MainWindowFirstReads(QWidget& window)
    {
        if (auto* list = window.findChild<NoteListLoader*>())
            QObject::connect(list, &NoteListLoader::listRead, &m_context, [this] { m_listed = true; });
        else
            m_listed = true;
        if (auto* counts = window.findChild<NoteCountLoader*>())
            QObject::connect(counts, &NoteCountLoader::countsRead, &m_context, [this] { m_counted = true; });
        else
            m_counted = true;
    }

    // Runs the event loop until both reads are in; false after timeoutMs.
    bool wait(int timeoutMs = 300000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!(m_listed && m_counted) && clock.elapsed() < timeoutMs)
            WatchedApplication::instance()->runFor(20);
        return m_listed && m_counted;
    }

private:
    QObject m_context;
    bool m_listed = false;
    bool m_counted = false;
};

// The task list of the open to-do window: a top-level window other than the
// main one that holds a tree view.
inline QTreeView* todoTaskList(const QWidget* mainWindow)
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top != mainWindow && top->findChild<QTreeView*>())
            return top->findChild<QTreeView*>();
    }
    return nullptr;
}

// The to-do window reads its rows on a thread of its own: runs the event
// loop until they are in (at most timeoutMs), and returns what the GUI
// thread did meanwhile.
inline StepCost waitForTodoRows(const QWidget* mainWindow, int timeoutMs = 300000)
{
    StepCost waited;
    QElapsedTimer clock;
    clock.start();
    QTreeView* list = todoTaskList(mainWindow);
    while (list && list->model()->rowCount() == 0 && clock.elapsed() < timeoutMs)
        addWait(waited, WatchedApplication::instance()->runFor(20));
    waited.wallMs = double(clock.elapsed());
    return waited;
}
