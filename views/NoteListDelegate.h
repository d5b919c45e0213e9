#pragma once

#include <QStyledItemDelegate>

// Paints a note list row: title, preview, date, notebook and status glyphs.
// Keeps nothing between rows, so font size and palette changes show at once.
class NoteListDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit NoteListDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Says what the status glyph under the pointer means.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

    // Whether notes waiting for sync carry a glyph: not while nothing can sync them.
    void setPendingSyncShown(bool shown);

private:
    bool m_pendingSyncShown = true;
};
