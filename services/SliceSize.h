#pragma once

#include <QtGlobal>

// How many records the next slice of a long piece of work takes, adapted
// after each slice so that one slice takes about the given time: work done
// on the program's thread in slices between events keeps the window
// responsive however much there is.
class SliceSize
{
public:
    static constexpr int DefaultBudgetMs = 25;

    explicit SliceSize(qsizetype first = 64, int budgetMs = DefaultBudgetMs);

    qsizetype count() const { return m_count; }
    int budgetMs() const { return m_budgetMs; }
    // Takes the time the last slice of count() records took.
    void adapt(qint64 elapsedMs);

private:
    qsizetype m_count;
    int m_budgetMs;
};
