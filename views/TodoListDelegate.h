#pragma once

#include <QFont>
#include <QStyledItemDelegate>

#include <vector>

class QAbstractItemView;
class TodoListModel;
struct TodoRow;

// Paints the to-do rows as the style paints list items, wrapped to the
// list's width, and measures them as the style wraps them, beside the check
// box, without laying their text out where it can: a row whose text fits on
// one line by the widths of its characters is one line high. Each row keeps
// its height until its text, the list's width or its font change.
class TodoListDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // Watches the view's width: rows wrap anew when it changes.
    TodoListDelegate(const TodoListModel* model, QAbstractItemView* view);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Measure
    {
        int viewWidth = -1;
        QFont font;
        // The width the text wraps at, and the height of a row of one line.
        int textWidth = 0;
        int oneLineHeight = 0;
        int lineHeight = 0;
        qreal separatorWidth = 0;
        // Advances of the characters measured so far; negative: not yet.
        std::vector<float> advances;
    };

    void remeasure(const QStyleOptionViewItem& option, const QModelIndex& index, int viewWidth) const;
    int heightOf(const TodoRow& row, const QStyleOptionViewItem& option) const;
    // The width of the text from its characters' advances; negative when it
    // holds characters whose width depends on their neighbours.
    qreal estimatedWidth(const QString& text) const;
    int wrappedTextHeight(const QString& text, const QFont& font) const;

    const TodoListModel* m_model;
    QWidget* m_viewport;
    mutable Measure m_measure;
    // Counts the measurements, so a row knows whether its height is current.
    mutable quint32 m_measureStamp = 0;
};
