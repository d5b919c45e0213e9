#include "views/TodoListDelegate.h"

#include "views/TodoListModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetricsF>
#include <QResizeEvent>
#include <QStyle>
#include <QTextLayout>
#include <QtMath>

namespace {

// Characters up to the end of the general punctuation block are measured
// one by one; from Hebrew to the end of the scripts before it, widths depend
// on the neighbours, and beyond it the table would grow without need.
constexpr char16_t MeasuredUpTo = 0x2070;
constexpr char16_t ShapedFrom = 0x0590;
constexpr char16_t ShapedTo = 0x2000;
// Room for kerning, which the sum of advances leaves out.
constexpr qreal KerningAllowance = 2;
// Above and below each row's text, as the note list's rows have room around theirs.
constexpr int RowPadding = 8;

} // namespace

TodoListDelegate::TodoListDelegate(const TodoListModel* model, QAbstractItemView* view)
    : QStyledItemDelegate(view)
    , m_model(model)
    , m_viewport(view->viewport())
{
    m_viewport->installEventFilter(this);
}

bool TodoListDelegate::eventFilter(QObject* watched, QEvent* event)
{
    // The base class filters the events of editors; the viewport is none.
    if (watched != m_viewport)
        return QStyledItemDelegate::eventFilter(watched, event);
    if (event->type() == QEvent::Resize) {
        const auto* resize = static_cast<const QResizeEvent*>(event);
        // The view keeps the heights it was given until told they changed.
        if (resize->size().width() != resize->oldSize().width())
            Q_EMIT sizeHintChanged(QModelIndex());
    }
    return false;
}

QSize TodoListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!index.isValid() || size_t(index.row()) >= m_model->rows().size())
        return QStyledItemDelegate::sizeHint(option, index);
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const int viewWidth = view ? view->viewport()->width() : option.rect.width();
    if (viewWidth != m_measure.viewWidth || option.font != m_measure.font)
        remeasure(option, index, viewWidth);
    const TodoRow& row = m_model->rows()[size_t(index.row())];
    if (row.measuredIn != m_measureStamp) {
        row.measuredHeight = heightOf(row, option);
        row.measuredIn = m_measureStamp;
    }
    // As wide as the view makes its rows; the height is what counts.
    return QSize(1, row.measuredHeight);
}

void TodoListDelegate::remeasure(const QStyleOptionViewItem& option, const QModelIndex& index, int viewWidth) const
{
    if (++m_measureStamp == 0)
        ++m_measureStamp;
    m_measure.viewWidth = viewWidth;
    m_measure.font = option.font;
    m_measure.advances.assign(MeasuredUpTo, -1.0f);
    m_measure.separatorWidth = estimatedWidth(TodoRow::titleSeparator());

    QStyleOptionViewItem sample = option;
    initStyleOption(&sample, index);
    sample.rect = QRect(0, 0, viewWidth, 1000);
    sample.text = QStringLiteral("X");
    sample.features |= QStyleOptionViewItem::WrapText;
    const QWidget* widget = option.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    // The style wraps the text inside its text rectangle less a margin on each side.
    const int textMargin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &sample, widget) + 1;
    m_measure.textWidth = style->subElementRect(QStyle::SE_ItemViewItemText, &sample, widget).width() - 2 * textMargin;
    m_measure.lineHeight = wrappedTextHeight(sample.text, option.font);
    m_measure.oneLineHeight
        = style->sizeFromContents(QStyle::CT_ItemViewItem, &sample, QSize(), widget).height() + 2 * RowPadding;
}

void TodoListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The row's background spans its padding; check box and text sit inside it.
    QStyleOptionViewItem panel = option;
    initStyleOption(&panel, index);
    const QWidget* widget = option.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, widget);
    QStyleOptionViewItem inner = option;
    inner.rect.adjust(0, RowPadding, 0, -RowPadding);
    QStyledItemDelegate::paint(painter, inner, index);
}

int TodoListDelegate::heightOf(const TodoRow& row, const QStyleOptionViewItem& option) const
{
    qreal width = estimatedWidth(row.taskText);
    if (width >= 0 && !row.noteTitle.isEmpty()) {
        const qreal title = estimatedWidth(row.noteTitle);
        width = m_measure.separatorWidth < 0 || title < 0 ? -1 : width + m_measure.separatorWidth + title;
    }
    if (width >= 0 && width + KerningAllowance <= m_measure.textWidth)
        return m_measure.oneLineHeight;
    const int textHeight = wrappedTextHeight(row.displayText(), option.font);
    return std::max(m_measure.oneLineHeight, m_measure.oneLineHeight - m_measure.lineHeight + textHeight);
}

qreal TodoListDelegate::estimatedWidth(const QString& text) const
{
    qreal width = 0;
    for (const QChar ch : text) {
        const char16_t code = ch.unicode();
        if (code < 0x20 || code >= MeasuredUpTo || (code >= ShapedFrom && code < ShapedTo))
            return -1;
        float& advance = m_measure.advances[code];
        if (advance < 0)
            advance = float(QFontMetricsF(m_measure.font).horizontalAdvance(ch));
        width += advance;
    }
    return width;
}

// The height the style's own layout gives the text at the wrapping width.
int TodoListDelegate::wrappedTextHeight(const QString& text, const QFont& font) const
{
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::WordWrap);
    QTextLayout layout(text, font);
    layout.setTextOption(textOption);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(m_measure.textWidth);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return qCeil(height);
}
