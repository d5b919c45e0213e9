#include "views/EmptyPaneHint.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace {

constexpr int kSideMargin = 16;

} // namespace

EmptyPaneHint::EmptyPaneHint(QAbstractItemView* view, const QString& text)
    : QObject(view)
    , m_view(view)
    , m_text(text)
{
    view->viewport()->installEventFilter(this);
}

void EmptyPaneHint::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_view->viewport()->update();
}

// Drawn before the view paints its rows: with no rows, nothing covers it.
bool EmptyPaneHint::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Paint || watched != m_view->viewport() || m_text.isEmpty())
        return false;
    const QAbstractItemModel* model = m_view->model();
    if (model && model->rowCount(m_view->rootIndex()) > 0)
        return false;
    QWidget* viewport = m_view->viewport();
    QPainter painter(viewport);
    painter.setFont(m_view->font());
    painter.setPen(m_view->palette().color(QPalette::PlaceholderText));
    const QRect area = viewport->rect().adjusted(kSideMargin, 0, -kSideMargin, 0);
    // A narrow pane wraps the line rather than cut it.
    painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, m_text);
    return false;
}
