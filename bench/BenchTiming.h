#pragma once

#include <QElapsedTimer>
#include <QList>

#include <algorithm>
#include <functional>

// Wall time of one run of the work, in milliseconds.
inline double millis(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

// The sample below which the given fraction of the samples lie.
inline double percentile(QList<double> samples, double fraction)
{
    std::sort(samples.begin(), samples.end());
    const qsizetype index = std::min(samples.size() - 1, qsizetype(fraction * double(samples.size())));
    return samples.at(index);
}

inline double median(const QList<double>& samples)
{
    return percentile(samples, 0.5);
}

// The median wall time of the given number of runs of the work, in milliseconds.
inline double medianMs(int runs, const std::function<void()>& work)
{
    QList<double> times;
    for (int i = 0; i < runs; ++i)
        times.append(millis(work));
    return median(times);
}
