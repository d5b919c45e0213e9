#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QTextObjectInterface>

class AttachmentRepository;

// Draws attachment objects inside a text document: images as their picture,
// everything else (and images that cannot be shown) as a card with the file name.
class AttachmentRenderer : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    struct Resolved
    {
        QImage image;
        QString fileName;
        QString mimeType;
        bool isImage = false;
        bool resolved = false;
    };

    AttachmentRenderer(AttachmentRepository* repository, QObject* parent);

    // value: an attachment id or attachment URL. Misses are cached too.
    Resolved resolve(const QString& value);

    QSizeF intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int posInDocument,
        const QTextFormat& format) override;

    void clearCache();
    void invalidate(const QString& id);

private:
    QString cardLabel(const Resolved& record) const;

    AttachmentRepository* const m_repository;
    QHash<QString, Resolved> m_cache;
};
