#include "editor/SlicedLayout.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimerEvent>

namespace {

// Well under a frame, so typing and scrolling stay smooth meanwhile.
constexpr qint64 SliceNs = 8'000'000;

} // namespace

SlicedLayout::SlicedLayout(QTextEdit* edit)
    : QObject(edit)
    , m_edit(edit)
{ }

void SlicedLayout::start()
{
    stop();
    m_layout = m_edit->document()->documentLayout();
    // The layout's own timers (its lazy steps and its size reports) wait
    // until the slices are done; the slices report the size themselves.
    m_layout->installEventFilter(this);
    m_position = 0;
    m_timer.start(0, this);
}

void SlicedLayout::stop()
{
    m_timer.stop();
    if (m_layout)
        m_layout->removeEventFilter(this);
    m_layout = nullptr;
}

bool SlicedLayout::eventFilter(QObject* watched, QEvent* event)
{
    return watched == m_layout && event->type() == QEvent::Timer;
}

void SlicedLayout::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    // Another document in the edit, or its layout replaced: nothing of ours to lay out.
    if (!m_layout || m_edit->document()->documentLayout() != m_layout) {
        stop();
        return;
    }
    layOutSlice();
}

void SlicedLayout::layOutSlice()
{
    QElapsedTimer clock;
    clock.start();
    const QTextDocument* document = m_edit->document();
    QTextBlock block = document->findBlock(m_position);
    // Laying out a block lays out all before it that is not laid out yet.
    while (block.isValid() && clock.nsecsElapsed() < SliceNs) {
        m_layout->blockBoundingRect(block);
        m_position = block.position() + block.length();
        block = block.next();
    }
    if (block.isValid()) {
        reportSize(m_position);
        return;
    }
    // All laid out: the layout's own timers run again and report the final size.
    stop();
}

void SlicedLayout::reportSize(int laidOutEnd)
{
    const QTextDocument* document = m_edit->document();
    const QTextBlock last = document->findBlock(std::max(0, laidOutEnd - 1));
    const qreal bottom = m_layout->blockBoundingRect(last).bottom() + document->documentMargin();
    Q_EMIT m_layout->documentSizeChanged(QSizeF(document->textWidth(), bottom));
}
