#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <functional>

// Processor time the calling thread has used, in milliseconds.
inline double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// What the GUI thread did from the start of a step until it had nothing
// left to do: wall and processor time up to the end of the last event it
// handled, and the longest time it did not come back to the event loop.
struct StepCost
{
    double wallMs = 0;
    double cpuMs = 0;
    // The step's own call, before the event loop ran: wall and processor time.
    double stepMs = 0;
    double stepCpuMs = 0;
    // The longest stretch without a return to the event loop after the step.
    double longestStallMs = 0;
    // The most processor time the thread used in one such stretch: on a busy
    // machine a stall's wall time includes the time other processes had.
    double longestStallCpuMs = 0;
    // Stretches without a return to the event loop of 16 ms and of 50 ms or more.
    int stallsOver16 = 0;
    int stallsOver50 = 0;
};

// The application of a benchmark that watches its GUI thread: every event it
// delivers outside another one is work, so a step's cost runs until the
// thread has handled no event for a while, whatever the step set off
// (deferred layout, timers, repaints, refreshes of other windows).
class WatchedApplication : public QApplication
{
public:
    WatchedApplication(int& argc, char** argv)
        : QApplication(argc, argv)
    {
        m_clock.start();
        m_probe.setTimerType(Qt::PreciseTimer);
        m_probe.setInterval(ProbeMs);
    }

    static WatchedApplication* instance() { return static_cast<WatchedApplication*>(qApp); }

    bool notify(QObject* receiver, QEvent* event) override
    {
        // The probe's own ticks are not work, and events other threads
        // deliver (a worker's) are not the GUI thread's: the fields below
        // belong to the GUI thread alone.
        if (receiver == &m_probe || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        if (m_depth == 0 && receiver == m_trigger && event->type() == QEvent::Timer && m_triggerNs < 0) {
            m_triggerNs = m_clock.nsecsElapsed();
            m_triggerCpu = threadCpuMs();
        }
        const qint64 startNs = m_depth == 0 ? m_clock.nsecsElapsed() : 0;
        const QEvent::Type type = event->type();
        const char* className = receiver->metaObject()->className();
        ++m_depth;
        const bool handled = QApplication::notify(receiver, event);
        --m_depth;
        if (m_depth == 0) {
            m_lastWorkNs = m_clock.nsecsElapsed();
            m_lastWorkCpu = threadCpuMs();
            if (m_lastWorkNs - startNs > m_longestEventNs) {
                m_longestEventNs = m_lastWorkNs - startNs;
                m_longestEvent = QStringLiteral("%1 to %2").arg(int(type)).arg(QLatin1String(className));
            }
        }
        return handled;
    }

    // Runs the step, then the event loop until the thread has handled no
    // event for `quietMs`.
    StepCost measure(const std::function<void()>& step, int quietMs = 60, int timeoutMs = 60000)
    {
        const qint64 startNs = m_clock.nsecsElapsed();
        const double startCpu = threadCpuMs();
        m_lastWorkNs = startNs;
        m_lastWorkCpu = startCpu;
        step();
        const qint64 stepEndNs = m_clock.nsecsElapsed();
        const double stepEndCpu = threadCpuMs();
        StepCost cost = watch(
            [this, quietMs](qint64 nowNs) { return nowNs - m_lastWorkNs >= qint64(quietMs) * 1000000; }, timeoutMs);
        cost.stepMs = double(stepEndNs - startNs) / 1e6;
        cost.stepCpuMs = stepEndCpu - startCpu;
        const qint64 endNs = std::max(m_lastWorkNs, stepEndNs);
        cost.wallMs = double(endNs - startNs) / 1e6;
        cost.cpuMs = std::max(m_lastWorkCpu, stepEndCpu) - startCpu;
        return cost;
    }

    // Waits for the next timer event of `trigger` (a single-shot timer that
    // is running) and measures from its start until quiet as above.
    StepCost measureTimer(QObject* trigger, int quietMs = 60, int timeoutMs = 60000)
    {
        m_trigger = trigger;
        m_triggerNs = -1;
        StepCost cost
            = watch([this, quietMs](
                        qint64 nowNs) { return m_triggerNs >= 0 && nowNs - m_lastWorkNs >= qint64(quietMs) * 1000000; },
                timeoutMs);
        m_trigger = nullptr;
        if (m_triggerNs < 0)
            return {-1, -1, 0, 0, 0, 0, 0, 0};
        cost.wallMs = double(m_lastWorkNs - m_triggerNs) / 1e6;
        cost.cpuMs = m_lastWorkCpu - m_triggerCpu;
        return cost;
    }

    // Runs the event loop for the given time: processor time used and the longest stall.
    StepCost runFor(int ms)
    {
        const qint64 startNs = m_clock.nsecsElapsed();
        const double startCpu = threadCpuMs();
        const qint64 endNs = startNs + qint64(ms) * 1000000;
        StepCost cost = watch([endNs](qint64 nowNs) { return nowNs >= endNs; }, ms + 1000);
        cost.wallMs = double(m_clock.nsecsElapsed() - startNs) / 1e6;
        cost.cpuMs = threadCpuMs() - startCpu;
        return cost;
    }

    // Runs the event loop for the given time without the probe, whose ticks
    // would be most of an idle thread's work: processor time used.
    StepCost idleFor(int ms)
    {
        const qint64 startNs = m_clock.nsecsElapsed();
        const double startCpu = threadCpuMs();
        QEventLoop loop;
        QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
        StepCost cost;
        cost.wallMs = double(m_clock.nsecsElapsed() - startNs) / 1e6;
        cost.cpuMs = threadCpuMs() - startCpu;
        return cost;
    }

    qint64 nowNs() const { return m_clock.nsecsElapsed(); }

    // The longest single event since the last call, and what it was: its type and receiver.
    QString takeLongestEvent()
    {
        const QString text
            = QStringLiteral("%1 ms, event %2").arg(double(m_longestEventNs) / 1e6, 0, 'f', 1).arg(m_longestEvent);
        m_longestEventNs = 0;
        m_longestEvent.clear();
        return text;
    }

private:
    static constexpr int ProbeMs = 2;

    static void countStall(double ms, StepCost& cost)
    {
        if (ms >= 16)
            ++cost.stallsOver16;
        if (ms >= 50)
            ++cost.stallsOver50;
    }

    // Spins the event loop with a probe that ticks every few milliseconds;
    // a late tick is a stall.
    StepCost watch(const std::function<bool(qint64)>& done, int timeoutMs)
    {
        StepCost cost;
        QEventLoop loop;
        qint64 lastTickNs = m_clock.nsecsElapsed();
        double lastTickCpu = threadCpuMs();
        const qint64 deadlineNs = lastTickNs + qint64(timeoutMs) * 1000000;
        const QMetaObject::Connection tick = QObject::connect(&m_probe, &QTimer::timeout, &loop, [&] {
            const qint64 now = m_clock.nsecsElapsed();
            const double nowCpu = threadCpuMs();
            const double stall = double(now - lastTickNs) / 1e6 - ProbeMs;
            cost.longestStallMs = std::max(cost.longestStallMs, stall);
            cost.longestStallCpuMs = std::max(cost.longestStallCpuMs, nowCpu - lastTickCpu);
            countStall(stall, cost);
            lastTickNs = now;
            lastTickCpu = nowCpu;
            if (done(now) || now > deadlineNs)
                loop.quit();
        });
        m_probe.start();
        loop.exec();
        m_probe.stop();
        QObject::disconnect(tick);
        return cost;
    }

    QElapsedTimer m_clock;
    QTimer m_probe;
    int m_depth = 0;
    qint64 m_longestEventNs = 0;
    QString m_longestEvent;
    QObject* m_trigger = nullptr;
    qint64 m_triggerNs = -1;
    double m_triggerCpu = 0;
    qint64 m_lastWorkNs = 0;
    double m_lastWorkCpu = 0;
};
