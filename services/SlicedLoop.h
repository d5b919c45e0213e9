#pragma once

#include "services/SliceSize.h"

#include <QObject>

#include <functional>

class QTimer;

// Runs a step over a range of items a slice at a time, going back to the
// event loop between slices, so that work over many items never holds the
// thread for long. Slices are sized by SliceSize.
class SlicedLoop : public QObject
{
    Q_OBJECT

public:
    // Handles the items from first up to (not including) end.
    using Step = std::function<void(qsizetype first, qsizetype end)>;

    explicit SlicedLoop(QObject* parent = nullptr);

    // Calls step for consecutive ranges covering 0 up to count, the first at
    // once and each further one after other events, then done. Running again
    // drops a loop under way; a step must not run it.
    void run(qsizetype count, Step step, std::function<void()> done);

private:
    void next();

    SliceSize m_sliceSize;
    qsizetype m_count = 0;
    qsizetype m_done = 0;
    Step m_step;
    std::function<void()> m_finish;
    QTimer* m_nextSlice;
};
