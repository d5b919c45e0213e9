// The program as the start-up benchmark runs it: the real Application and
// start-up, plus a watcher that prints "painted" once the main window has
// painted with its note list filled. With --use-seconds S it then walks the
// note list (one note further every 100 ms, as a reader paging through) for
// S seconds before reporting its memory; otherwise it ends at once.
//
// Output lines: "painted <rows>", "rss-start <kB>", "painted-at <ms>",
// "longest-gap <ms>" (the longest time the GUI thread did not come back to its
// event loop from its first turn there until the paint), "upgrade-shown <ms>"
// when a store upgrade showed its window (-1 otherwise), "upgrade-gap <ms>"
// (the longest such time while that window was on screen, which is how long
// it could leave the window manager without an answer; -1 when not shown),
// "upgrade-gap-before-main <ms>" (the same until the main window began to be
// built), times from the start of main; then with --use-seconds "rss-used <kB>" and
// "rss-peak <kB>".

#include "app/Application.h"
#include "views/NoteListWidget.h"
#include "windows/MainWindow.h"

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

qint64 statusField(const char* name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(qstrlen(name)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

QAbstractItemView* noteList(QWidget* window)
{
    return window->findChild<NoteListWidget*>();
}

// Ticks as often as the GUI thread lets it: the longest time between two ticks
// is the longest time the thread did not come back to its event loop. The
// same is kept apart for the time a watched window is on screen, its end
// counted up to the moment the window goes, and for the part of that time
// before the main window began to be built.
class Heartbeat : public QObject
{
public:
    Heartbeat()
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(2);
        connect(&m_tick, &QTimer::timeout, this, [this] { tick(); });
        m_clock.start();
        m_tick.start();
    }

    void windowShown()
    {
        m_windowShown = true;
        m_longestWhileShownNs = std::max<qint64>(m_longestWhileShownNs, 0);
    }

    void windowGone()
    {
        if (!m_windowShown)
            return;
        if (m_lastNs >= 0)
            m_longestWhileShownNs = std::max(m_longestWhileShownNs, m_clock.nsecsElapsed() - m_lastNs);
        m_windowShown = false;
    }

    // The stretch under way ends here for the part before the main window.
    void mainWindowBegun()
    {
        if (m_mainWindowBegun)
            return;
        m_mainWindowBegun = true;
        if (m_windowShown && m_lastNs >= 0)
            m_longestBeforeMainNs = std::max(m_longestBeforeMainNs, m_clock.nsecsElapsed() - m_lastNs);
    }

    double longestGapMs() const { return double(m_longestNs) / 1e6; }
    // -1 when the window never showed.
    double longestGapWhileShownMs() const
    {
        return m_longestWhileShownNs < 0 ? -1 : double(m_longestWhileShownNs) / 1e6;
    }
    double longestGapBeforeMainWindowMs() const
    {
        return m_longestWhileShownNs < 0 ? -1 : double(m_longestBeforeMainNs) / 1e6;
    }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        if (m_lastNs >= 0) {
            m_longestNs = std::max(m_longestNs, now - m_lastNs);
            if (m_windowShown)
                m_longestWhileShownNs = std::max(m_longestWhileShownNs, now - m_lastNs);
            if (m_windowShown && !m_mainWindowBegun)
                m_longestBeforeMainNs = std::max(m_longestBeforeMainNs, now - m_lastNs);
        }
        m_lastNs = now;
    }

    QTimer m_tick;
    QElapsedTimer m_clock;
    qint64 m_lastNs = -1;
    qint64 m_longestNs = 0;
    bool m_windowShown = false;
    qint64 m_longestWhileShownNs = -1;
    bool m_mainWindowBegun = false;
    qint64 m_longestBeforeMainNs = 0;
};

bool hasRows(QWidget* window)
{
    const QAbstractItemView* list = noteList(window);
    return list && list->model()->rowCount() > 0;
}

class FirstPaintWatcher : public QObject
{
public:
    FirstPaintWatcher(Application* app, int useSeconds, const QElapsedTimer& sinceStart)
        : m_app(app)
        , m_useSeconds(useSeconds)
        , m_sinceStart(sinceStart)
    { }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const bool upgradeWindow = watched->metaObject()->className() == QByteArrayLiteral("StoreUpgradeWindow");
        if (upgradeWindow && event->type() == QEvent::Show) {
            if (m_upgradeShownMs < 0)
                m_upgradeShownMs = double(m_sinceStart.nsecsElapsed()) / 1e6;
            m_heartbeat.windowShown();
        }
        if (upgradeWindow && event->type() == QEvent::Hide)
            m_heartbeat.windowGone();
        // Its first event comes as it is being built (its first child added).
        if (watched->metaObject()->className() == QByteArrayLiteral("MainWindow"))
            m_heartbeat.mainWindowBegun();
        // The rows are read while the window shows: the paint that counts is
        // the first one with the rows there.
        if (!m_painted && event->type() == QEvent::Paint && m_app->mainWindow() && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->window() == m_app->mainWindow() && hasRows(m_app->mainWindow())) {
            m_painted = true;
            // After this paint event the frame is handed to the X server.
            QTimer::singleShot(0, this, [this] { onPainted(); });
        }
        return false;
    }

private:
    void onPainted()
    {
        QAbstractItemView* list = noteList(m_app->mainWindow());
        const int rows = list ? list->model()->rowCount() : 0;
        // A window still up at the paint goes with the start-up that ends here.
        m_heartbeat.windowGone();
        std::printf("painted %d\nrss-start %lld\npainted-at %.1f\nlongest-gap %.1f\nupgrade-shown %.1f\n"
                    "upgrade-gap %.1f\nupgrade-gap-before-main %.1f\n",
            rows, statusField("VmRSS:"), double(m_sinceStart.nsecsElapsed()) / 1e6, m_heartbeat.longestGapMs(),
            m_upgradeShownMs, m_heartbeat.longestGapWhileShownMs(), m_heartbeat.longestGapBeforeMainWindowMs());
        std::fflush(stdout);
        if (m_useSeconds <= 0 || !list)
            ::_exit(0);
        list->setFocus();
        m_clock.start();
        auto* walker = new QTimer(this);
        connect(walker, &QTimer::timeout, this, [this, list, walker] {
            if (m_clock.elapsed() >= m_useSeconds * 1000) {
                walker->stop();
                std::printf("rss-used %lld\nrss-peak %lld\n", statusField("VmRSS:"), statusField("VmHWM:"));
                std::fflush(stdout);
                ::_exit(0);
            }
            const bool atEnd = list->currentIndex().row() + 1 >= list->model()->rowCount();
            QKeyEvent press(QEvent::KeyPress, atEnd ? Qt::Key_Home : Qt::Key_Down, Qt::NoModifier);
            QCoreApplication::sendEvent(list, &press);
        });
        walker->start(100);
    }

    Application* m_app;
    int m_useSeconds;
    bool m_painted = false;
    QElapsedTimer m_clock;
    const QElapsedTimer m_sinceStart;
    Heartbeat m_heartbeat;
    double m_upgradeShownMs = -1;
};

} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    Application app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype use = arguments.indexOf(QStringLiteral("--use-seconds"));
    FirstPaintWatcher watcher(&app, use > 0 ? arguments.value(use + 1).toInt() : 0, sinceStart);
    app.installEventFilter(&watcher);
    return app.run();
}
