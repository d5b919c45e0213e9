#pragma once

#include <QObject>
#include <QTextObjectInterface>

// Draws a table that stays one object inside its paragraph (too large to
// edit as a table, or written beside text) as a labelled card, so it can be
// seen, moved and deleted like an attachment.
class InlineTableRenderer : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    explicit InlineTableRenderer(QObject* parent);

    QSizeF intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int posInDocument,
        const QTextFormat& format) override;

private:
    QString label() const;
};
