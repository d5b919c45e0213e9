#include "services/SlicedLoop.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

SlicedLoop::SlicedLoop(QObject* parent)
    : QObject(parent)
    , m_nextSlice(new QTimer(this))
{
    // A timer, not a queued call: timers wait while input and other events
    // are handled, so each slice comes after them.
    m_nextSlice->setSingleShot(true);
    m_nextSlice->setInterval(0);
    connect(m_nextSlice, &QTimer::timeout, this, &SlicedLoop::next);
}

void SlicedLoop::run(qsizetype count, Step step, std::function<void()> done)
{
    m_nextSlice->stop();
    m_count = count;
    m_done = 0;
    // Each kind of work has its own pace.
    m_sliceSize = SliceSize();
    m_step = std::move(step);
    m_finish = std::move(done);
    next();
}

void SlicedLoop::next()
{
    if (m_done >= m_count) {
        m_step = nullptr;
        const std::function<void()> finish = std::exchange(m_finish, nullptr);
        if (finish)
            finish();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    const qsizetype end = std::min(m_count, m_done + m_sliceSize.count());
    m_step(m_done, end);
    m_done = end;
    m_sliceSize.adapt(clock.elapsed());
    m_nextSlice->start();
}
