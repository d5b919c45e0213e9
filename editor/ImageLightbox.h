#pragma once

#include <QDialog>
#include <QImage>
#include <QString>

class QGraphicsPixmapItem;
class QGraphicsScene;
class QKeyEvent;
class QLabel;
class QResizeEvent;
class QShowEvent;
class ZoomableView;

// Dark window showing one picture in full: zoom with the wheel or the keys,
// pan by dragging, the caption underneath. Knows nothing of notes.
class ImageLightbox : public QDialog
{
    Q_OBJECT

public:
    ImageLightbox(const QImage& image, const QString& caption, QWidget* parent);
    ~ImageLightbox() override;

    void fitToView();
    void zoomBy(double factor);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QGraphicsScene* m_scene;
    ZoomableView* m_view;
    QGraphicsPixmapItem* m_pixmapItem = nullptr;
    QLabel* m_captionLabel = nullptr;
    bool m_fittedOnce = false;
};
