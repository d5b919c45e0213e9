/*
 * Shows one image in a modal dark dialog, with an optional caption label beneath it. The image
 * becomes a single pixmap item in a graphics scene, shown through ZoomableView. The dialog's first
 * size follows the image plus margins, bounded by the screen, and the picture is fitted into the
 * view when the dialog is first shown. After that only the wheel and the keys change the scale:
 * each multiplies the view's transform until fitToView or the 1 key resets it.
 */
#include "editor/ImageLightbox.h"

#include <QColor>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace {

// The two key factors are reciprocal (1.25 × 0.8 = 1), so one step in and one step out return to
// the same scale.
constexpr double kWheelZoomStep = 1.15;
constexpr double kKeyZoomIn = 1.25;
constexpr double kKeyZoomOut = 0.8;

constexpr int kImageMarginWidth = 16;
constexpr int kImageMarginHeight = 16;
constexpr int kImageMarginHeightWithCaption = 48;
constexpr int kMaxWidth = 1400;
constexpr int kMaxHeight = 900;
constexpr int kMinViewerWidth = 480;
constexpr int kMinHeight = 360;

// Takes the image size plus margins and caps it at 1400×900 or three quarters of the primary
// screen's available area, whichever is smaller. For example, a 2000×1500 image on an available
// 1920×1080 gives 2016×1516, capped to 1400×810.
QSize initialSize(const QSize& imageSize, bool hasCaption)
{
    QSize limit(kMaxWidth, kMaxHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        limit.setWidth(std::min(kMaxWidth, available.width() * 3 / 4));
        limit.setHeight(std::min(kMaxHeight, available.height() * 3 / 4));
    }
    const int marginHeight = hasCaption ? kImageMarginHeightWithCaption : kImageMarginHeight;
    QSize size(imageSize.width() + kImageMarginWidth, imageSize.height() + marginHeight);
    size = size.boundedTo(limit);
    // The minimum is applied after the cap, so on a very small screen the 480×360 floor wins over
    // the three-quarter limit.
    return size.expandedTo(QSize(kMinViewerWidth, kMinHeight));
}

} // namespace

// One wheel event is one zoom step, whatever its size, so zooming in and out
// by the same number of steps always returns to the same scale.
class ZoomableView : public QGraphicsView
{
public:
    explicit ZoomableView(QWidget* parent)
        : QGraphicsView(parent)
    {
        setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
        setDragMode(QGraphicsView::ScrollHandDrag);
        // Both anchors keep the scene point under the mouse fixed while scaling or resizing.
        setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
        setResizeAnchor(QGraphicsView::AnchorUnderMouse);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setFrameShape(QFrame::NoFrame);
        setBackgroundBrush(QColor(10, 10, 10, 255));
    }

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        // Only the vertical angle counts. A purely horizontal scroll goes to the base class and
        // scrolls instead of zooming.
        const int delta = event->angleDelta().y();
        if (delta == 0) {
            QGraphicsView::wheelEvent(event);
            return;
        }
        // Only the sign of the delta is used, so a high-resolution wheel sending many small deltas
        // zooms once per event.
        const double factor = delta > 0 ? kWheelZoomStep : 1.0 / kWheelZoomStep;
        scale(factor, factor);
        event->accept();
    }
};

ImageLightbox::ImageLightbox(const QImage& image, const QString& caption, QWidget* parent)
    : QDialog(parent)
    , m_scene(new QGraphicsScene(this))
    , m_view(new ZoomableView(this))
{
    setWindowTitle(tr("Image"));
    setWindowFlag(Qt::Dialog);
    setModal(true);
    setStyleSheet(QStringLiteral("QDialog { background-color: #0a0a0a; }"));

    // The scene rectangle is pinned to the pixmap's bounds, so scrolling and fitting stop at the
    // image's edges.
    m_pixmapItem = m_scene->addPixmap(QPixmap::fromImage(image));
    m_scene->setSceneRect(m_pixmapItem->boundingRect());
    m_view->setScene(m_scene);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_view, 1);

    if (!caption.isEmpty()) {
        // A file name is outside text: never read it as markup.
        m_captionLabel = new QLabel(caption, this);
        m_captionLabel->setTextFormat(Qt::PlainText);
        m_captionLabel->setAlignment(Qt::AlignCenter);
        m_captionLabel->setStyleSheet(
            QStringLiteral("QLabel { color: #cccccc; background-color: #0a0a0a; padding: 8px; font-size: 12px; }"));
        layout->addWidget(m_captionLabel, 0);
    }

    // The size is set after the caption is known, because a caption enlarges the height margin
    // from 16 to 48.
    resize(initialSize(image.size(), m_captionLabel != nullptr));
}

ImageLightbox::~ImageLightbox() = default;

void ImageLightbox::fitToView()
{
    if (!m_pixmapItem)
        return;
    // The transform is reset first so that fitInView starts from the unscaled image instead of
    // compounding the current zoom.
    m_view->resetTransform();
    m_view->fitInView(m_pixmapItem, Qt::KeepAspectRatio);
}

void ImageLightbox::zoomBy(double factor)
{
    // Scales the current transform, so successive factors multiply.
    m_view->scale(factor, factor);
}

void ImageLightbox::keyPressEvent(QKeyEvent* event)
{
    // The + and = keys both zoom in, so the unshifted key works too. The - and _ keys zoom out, 1
    // returns to 100 %, and Q or Escape close the dialog. Any other key goes to QDialog.
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomBy(kKeyZoomIn);
        break;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        zoomBy(kKeyZoomOut);
        break;
    case Qt::Key_0:
        fitToView();
        break;
    case Qt::Key_1:
        m_view->resetTransform();
        break;
    case Qt::Key_Q:
    case Qt::Key_Escape:
        accept();
        break;
    default:
        QDialog::keyPressEvent(event);
    }
}

void ImageLightbox::resizeEvent(QResizeEvent* event)
{
    // The zoom the user chose survives a resize; only the 0 key refits.
    QDialog::resizeEvent(event);
}

void ImageLightbox::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Fits only on the first show, when the view has its real size; a later show keeps the user's
    // zoom.
    if (m_fittedOnce)
        return;
    m_fittedOnce = true;
    fitToView();
}
