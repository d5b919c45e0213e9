#include "services/SliceSize.h"

#include <algorithm>

namespace {

constexpr qsizetype Fewest = 8;
constexpr qsizetype Most = 5000;

} // namespace

SliceSize::SliceSize(qsizetype first, int budgetMs)
    : m_count(std::clamp(first, Fewest, Most))
    , m_budgetMs(budgetMs)
{ }

void SliceSize::adapt(qint64 elapsedMs)
{
    // At most doubled or halved at a time, so one slow slice (another
    // program took the processor) does not swing the size.
    const qsizetype wanted = m_count * m_budgetMs / std::max<qint64>(elapsedMs, 1);
    m_count = std::clamp(std::clamp(wanted, m_count / 2, m_count * 2), Fewest, Most);
}
