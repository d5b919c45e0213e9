#pragma once

#include <QStyledItemDelegate>

// Paints a sidebar row: glyph, label and note count.
class NotebookListDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit NotebookListDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Tells a notebook name in full where the row had to cut it short.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
};
