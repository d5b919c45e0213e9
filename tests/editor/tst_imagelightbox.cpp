/*
 * Tests ImageLightbox, a modal dialog that shows one image in a QGraphicsView, with an optional
 * plain-text caption below it. Each test builds a lightbox from a solid-colour image, usually
 * shown through shownBox. It then reads the state back from the view: the zoom is the transform's
 * m11, and the picture's on-screen rectangle is the single scene item's bounds mapped to the
 * viewport. main runs everything on the offscreen platform with one 1920 by 1080 screen, so the
 * size caps checked in initialSize are fixed numbers. Input arrives as QTest key clicks and as
 * hand-built wheel and mouse events sent straight to the viewport.
 */
#include "editor/ImageLightbox.h"

#include <QApplication>
#include <QFile>
#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <memory>

namespace {

// A uniformly filled ARGB32 image; reddish unless a colour is given.
QImage solidImage(int width, int height, QColor color = QColor(200, 60, 60))
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// Takes the first QGraphicsView child, which these tests treat as the lightbox's picture view.
QGraphicsView* viewOf(const ImageLightbox& box)
{
    return box.findChild<QGraphicsView*>();
}

// m11 is the horizontal scale. Zoom is uniform here, so it stands for the zoom factor, which is
// 1.0 before the first show.
double zoomOf(const ImageLightbox& box)
{
    return viewOf(box)->transform().m11();
}

// The picture's rectangle as it appears on the view's viewport.
QRectF shownRect(const ImageLightbox& box)
{
    // The first scene item is taken as the picture. Its scene bounds are mapped through the
    // viewport transform into viewport pixels.
    const QGraphicsView* view = viewOf(box);
    const QGraphicsItem* item = view->scene()->items().constFirst();
    return view->viewportTransform().mapRect(item->sceneBoundingRect());
}

// Fitting leaves the view's own small margin around the picture.
bool fillsOneSide(const QRectF& shown, const QRect& viewport)
{
    // The 5% slack allows for the view's margin. For example, with a 600-pixel-wide viewport any
    // shown width of 570 or more counts as filling it.
    return shown.width() >= 0.95 * viewport.width() || shown.height() >= 0.95 * viewport.height();
}

void turnWheel(QGraphicsView* view, QPoint angleDelta)
{
    // Sends the wheel event at the viewport centre with an empty pixel delta and no inversion. An
    // angle delta of 120 is one standard notch.
    const QPointF at = view->viewport()->rect().center();
    QWheelEvent event(at, view->viewport()->mapToGlobal(at), QPoint(), angleDelta, Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &event);
}

void sendMouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    // Moves report no changing button while the buttons state still holds LeftButton, which is how
    // a drag in progress looks.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, target->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

std::unique_ptr<ImageLightbox> shownBox(const QImage& image, const QString& caption = QString())
{
    // Unparented, so the unique_ptr alone owns it. Returns nullptr when the window is never
    // exposed, and callers QVERIFY the result.
    auto box = std::make_unique<ImageLightbox>(image, caption, nullptr);
    box->show();
    if (!QTest::qWaitForWindowExposed(box.get()))
        return nullptr;
    return box;
}

} // namespace

class ImageLightboxTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void primaryScreenIsFullHd();
    void initialSize_data();
    void initialSize();
    void captionIsPlainTextUnderThePicture();
    void emptyCaptionGivesNoCaptionLine();
    void firstShowFitsSmallAndLargeImages_data();
    void firstShowFitsSmallAndLargeImages();
    void resizeKeepsZoomAndZeroKeyRefits();
    void keysZoom_data();
    void keysZoom();
    void oneKeyShowsActualSize();
    void wheelStepsAreSymmetric();
    void wheelZoomIgnoresStepSize();
    void horizontalWheelDoesNotZoom();
    void draggingPansTheZoomedPicture();
    void closingKeysAccept_data();
    void closingKeysAccept();
    void openedByShowDoesNotBlockAndDeletesItselfOnClose();
    void surroundingsAreDark();
};

// Guards the numbers in initialSize, which assume this screen.
void ImageLightboxTest::primaryScreenIsFullHd()
{
    // main() configures the offscreen platform with one 1920 x 1080 screen.
    QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(1920, 1080));
}

void ImageLightboxTest::initialSize_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QSize>("expected");

    // The expected sizes follow from the rows. A fitting 600 by 400 image gets 8 pixels on each
    // side (616 by 416), and a caption adds 32 pixels of height (448). Small results are raised to
    // a 480 by 360 minimum. Width is capped at 1400 and height at 810, three quarters of 1080. So
    // 3000 by 200 gives 1400 by 360, and 300 by 2000 gives 480 by 810.
    QTest::newRow("tiny raised to the minimum") << QSize(100, 50) << QString() << QSize(480, 360);
    QTest::newRow("tiny with caption") << QSize(100, 50) << QStringLiteral("a.png") << QSize(480, 360);
    QTest::newRow("fits, margin without caption") << QSize(600, 400) << QString() << QSize(616, 416);
    QTest::newRow("fits, margin with caption") << QSize(600, 400) << QStringLiteral("a.png") << QSize(616, 448);
    QTest::newRow("huge: width cap, three quarters of the height")
        << QSize(4000, 3000) << QString() << QSize(1400, 810);
    QTest::newRow("tall and narrow") << QSize(300, 2000) << QStringLiteral("a.png") << QSize(480, 810);
    QTest::newRow("wide and flat") << QSize(3000, 200) << QString() << QSize(1400, 360);
}

void ImageLightboxTest::initialSize()
{
    QFETCH(QSize, image);
    QFETCH(QString, caption);
    QFETCH(QSize, expected);

    // The size is set by the constructor, so it can be checked without showing the dialog.
    const ImageLightbox box(solidImage(image.width(), image.height()), caption, nullptr);
    QCOMPARE(box.size(), expected);
}

void ImageLightboxTest::captionIsPlainTextUnderThePicture()
{
    // Markup and an ampersand must appear verbatim, proving the label is not rendered as rich
    // text.
    const QString caption = QStringLiteral("<b>holiday</b> & <i>beach</i>.png");
    const auto box = shownBox(solidImage(400, 300), caption);
    QVERIFY(box);

    const QList<QLabel*> labels = box->findChildren<QLabel*>();
    QCOMPARE(labels.size(), 1);
    const QLabel* label = labels.constFirst();
    QCOMPARE(label->text(), caption);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QVERIFY(label->alignment() & Qt::AlignHCenter);
    // The caption lies wholly below the view and reaches the dialog's bottom edge.
    QVERIFY(label->geometry().top() >= viewOf(*box)->geometry().bottom());
    QCOMPARE(label->geometry().bottom(), box->rect().bottom());
}

void ImageLightboxTest::emptyCaptionGivesNoCaptionLine()
{
    const auto box = shownBox(solidImage(400, 300));
    QVERIFY(box);
    QVERIFY(box->findChildren<QLabel*>().isEmpty());
    // Without a caption the view covers the whole dialog.
    QCOMPARE(viewOf(*box)->geometry(), box->rect());
}

void ImageLightboxTest::firstShowFitsSmallAndLargeImages_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<bool>("scaledUp");

    QTest::newRow("small image is scaled up") << QSize(100, 50) << true;
    QTest::newRow("large image is scaled down") << QSize(4000, 3000) << false;
}

void ImageLightboxTest::firstShowFitsSmallAndLargeImages()
{
    QFETCH(QSize, image);
    QFETCH(bool, scaledUp);

    ImageLightbox box(solidImage(image.width(), image.height()), QStringLiteral("photo.jpg"), nullptr);
    // Zoom stays 1.0 until the first show, when the picture is fitted to the viewport.
    QCOMPARE(zoomOf(box), 1.0);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));

    QCOMPARE(zoomOf(box) > 1.0, scaledUp);
    // Fitted with the aspect ratio kept: one side fills the viewport, nothing sticks out.
    const QRectF shown = shownRect(box);
    const QRect viewport = viewOf(box)->viewport()->rect();
    // One pixel of slack absorbs rounding from toAlignedRect.
    QVERIFY2(viewport.adjusted(-1, -1, 1, 1).contains(shown.toAlignedRect()), "picture sticks out of the view");
    QVERIFY(fillsOneSide(shown, viewport));
    QVERIFY(qAbs(shown.width() / shown.height() - double(image.width()) / image.height()) < 0.05);
}

void ImageLightboxTest::resizeKeepsZoomAndZeroKeyRefits()
{
    const auto box = shownBox(solidImage(800, 600));
    QVERIFY(box);
    const double fitted = zoomOf(*box);

    // Growing the window must not refit. The wait ends once the viewport has taken the new width,
    // and only then is the zoom compared.
    box->resize(box->width() + 300, box->height() + 200);
    QTRY_COMPARE(viewOf(*box)->viewport()->width(), box->width());
    QCOMPARE(zoomOf(*box), fitted);

    // Key 0 refits to the larger viewport, so the zoom rises above the earlier fit.
    QTest::keyClick(box.get(), Qt::Key_0);
    QVERIFY(zoomOf(*box) > fitted);
    QVERIFY(fillsOneSide(shownRect(*box), viewOf(*box)->viewport()->rect()));
}

void ImageLightboxTest::keysZoom_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<double>("factor");

    // Plus and Equal zoom in by 1.25, while Minus and Underscore zoom out by 0.8, its inverse
    // (1.25 times 0.8 is 1). The Ctrl row shows that modifiers are not checked, and any other key
    // leaves the zoom alone and keeps the dialog open.
    QTest::newRow("plus") << int(Qt::Key_Plus) << Qt::KeyboardModifiers(Qt::ShiftModifier) << 1.25;
    QTest::newRow("equal") << int(Qt::Key_Equal) << Qt::KeyboardModifiers() << 1.25;
    QTest::newRow("minus") << int(Qt::Key_Minus) << Qt::KeyboardModifiers() << 0.8;
    QTest::newRow("underscore") << int(Qt::Key_Underscore) << Qt::KeyboardModifiers(Qt::ShiftModifier) << 0.8;
    QTest::newRow("plus with ctrl: modifiers are not looked at")
        << int(Qt::Key_Plus) << Qt::KeyboardModifiers(Qt::ControlModifier) << 1.25;
    QTest::newRow("other key") << int(Qt::Key_A) << Qt::KeyboardModifiers() << 1.0;
}

void ImageLightboxTest::keysZoom()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(double, factor);

    const auto box = shownBox(solidImage(800, 600));
    QVERIFY(box);
    const double before = zoomOf(*box);
    QTest::keyClick(box.get(), Qt::Key(key), modifiers);
    QVERIFY(qFuzzyCompare(zoomOf(*box), before * factor));
    QVERIFY(box->isVisible());
}

void ImageLightboxTest::oneKeyShowsActualSize()
{
    const auto box = shownBox(solidImage(4000, 3000));
    QVERIFY(box);
    QVERIFY(zoomOf(*box) < 1.0);
    // Key 1 resets the transform to identity, so the 4000 by 3000 picture is shown at exactly that
    // pixel size.
    QTest::keyClick(box.get(), Qt::Key_1);
    QVERIFY(viewOf(*box)->transform().isIdentity());
    QCOMPARE(shownRect(*box).size().toSize(), QSize(4000, 3000));
}

void ImageLightboxTest::wheelStepsAreSymmetric()
{
    const auto box = shownBox(solidImage(800, 600));
    QVERIFY(box);
    QGraphicsView* view = viewOf(*box);
    const double start = zoomOf(*box);

    // Ten notches up give start times 1.15 to the power 10, about 4.05 times. Returning to within
    // 1e-9 after ten notches down means each down step exactly undoes an up step.
    for (int i = 0; i < 10; ++i)
        turnWheel(view, QPoint(0, 120));
    QVERIFY(qFuzzyCompare(zoomOf(*box), start * std::pow(1.15, 10)));
    for (int i = 0; i < 10; ++i)
        turnWheel(view, QPoint(0, -120));
    QVERIFY(qAbs(zoomOf(*box) - start) < 1e-9);
}

void ImageLightboxTest::wheelZoomIgnoresStepSize()
{
    const auto box = shownBox(solidImage(800, 600));
    QVERIFY(box);
    const double start = zoomOf(*box);
    // A delta of 15, an eighth of a notch, still zooms one full step, and -720, six notches, zooms
    // back only one step: only the sign counts.
    turnWheel(viewOf(*box), QPoint(0, 15));
    QVERIFY(qFuzzyCompare(zoomOf(*box), start * 1.15));
    turnWheel(viewOf(*box), QPoint(0, -720));
    QVERIFY(qFuzzyCompare(zoomOf(*box), start));
}

void ImageLightboxTest::horizontalWheelDoesNotZoom()
{
    const auto box = shownBox(solidImage(800, 600));
    QVERIFY(box);
    // Actual size, then two Plus presses: 800 by 600 at 1.5625 is 1250 by 937.5, wider than the
    // view, so the horizontal scrollbar gets a range.
    QTest::keyClick(box.get(), Qt::Key_1);
    QTest::keyClick(box.get(), Qt::Key_Plus);
    QTest::keyClick(box.get(), Qt::Key_Plus);
    QGraphicsView* view = viewOf(*box);
    QScrollBar* horizontal = view->horizontalScrollBar();
    QVERIFY(horizontal->maximum() > 0);
    horizontal->setValue(horizontal->maximum() / 2);
    const int before = horizontal->value();
    const double zoom = zoomOf(*box);

    // A purely horizontal wheel delta scrolls sideways and leaves the zoom unchanged.
    turnWheel(view, QPoint(-120, 0));
    QCOMPARE(zoomOf(*box), zoom);
    QVERIFY(horizontal->value() != before);
}

void ImageLightboxTest::draggingPansTheZoomedPicture()
{
    const auto box = shownBox(solidImage(800, 600));
    QVERIFY(box);
    QTest::keyClick(box.get(), Qt::Key_1);
    QTest::keyClick(box.get(), Qt::Key_Plus);
    QTest::keyClick(box.get(), Qt::Key_Plus);
    QGraphicsView* view = viewOf(*box);
    QScrollBar* horizontal = view->horizontalScrollBar();
    QScrollBar* vertical = view->verticalScrollBar();
    // Centring both scrollbars leaves room to scroll back by the 60 by 40 drag.
    horizontal->setValue(horizontal->maximum() / 2);
    vertical->setValue(vertical->maximum() / 2);
    const QPoint scrolled(horizontal->value(), vertical->value());

    QWidget* viewport = view->viewport();
    const QPoint from = viewport->rect().center();
    const QPoint to = from + QPoint(60, 40);
    // A press, two moves and a release in viewport coordinates, for a total drag of 60 right and
    // 40 down.
    sendMouse(viewport, QEvent::MouseButtonPress, from, Qt::LeftButton);
    sendMouse(viewport, QEvent::MouseMove, from + QPoint(30, 20), Qt::LeftButton);
    sendMouse(viewport, QEvent::MouseMove, to, Qt::LeftButton);
    sendMouse(viewport, QEvent::MouseButtonRelease, to, Qt::NoButton);

    // Dragging right and down moves the picture with the hand: the view scrolls back.
    QCOMPARE(horizontal->value(), scrolled.x() - 60);
    QCOMPARE(vertical->value(), scrolled.y() - 40);
}

void ImageLightboxTest::closingKeysAccept_data()
{
    // Both Escape and Q must close through accept, never reject.
    QTest::addColumn<int>("key");
    QTest::newRow("escape") << int(Qt::Key_Escape);
    QTest::newRow("q") << int(Qt::Key_Q);
}

void ImageLightboxTest::closingKeysAccept()
{
    QFETCH(int, key);
    const auto box = shownBox(solidImage(400, 300));
    QVERIFY(box);
    QSignalSpy accepted(box.get(), &QDialog::accepted);
    QSignalSpy rejected(box.get(), &QDialog::rejected);

    QTest::keyClick(box.get(), Qt::Key(key));
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(rejected.count(), 0);
    QCOMPARE(box->result(), int(QDialog::Accepted));
    QVERIFY(!box->isVisible());
}

void ImageLightboxTest::openedByShowDoesNotBlockAndDeletesItselfOnClose()
{
    QWidget opener;
    opener.resize(300, 200);
    opener.show();
    QVERIFY(QTest::qWaitForWindowExposed(&opener));

    // QPointer turns null once the dialog is deleted. With WA_DeleteOnClose set, show returns at
    // once even though the dialog is modal.
    QPointer<ImageLightbox> box = new ImageLightbox(solidImage(300, 200), QStringLiteral("x.png"), &opener);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.data()));
    QVERIFY(box->isModal());
    QVERIFY(box->isWindow());
    QCOMPARE(box->windowTitle(), QStringLiteral("Image"));

    QTest::keyClick(box.data(), Qt::Key_Escape);
    // Deletion is deferred, so the test waits for the pointer to clear; the opener must stay
    // visible.
    QTRY_VERIFY(box.isNull());
    QVERIFY(opener.isVisible());
}

void ImageLightboxTest::surroundingsAreDark()
{
    // A wide picture leaves bands above and below it, a caption a strip under it.
    const auto box = shownBox(solidImage(1000, 100, Qt::white), QStringLiteral("wide.png"));
    QVERIFY(box);
    // Pixel (5, 5) lies in the band above the wide picture and must be the dark background. The
    // picture's centre stays white, and a pixel near the bottom-left corner, in the caption strip,
    // is dark too.
    const QImage shot = box->grab().toImage();
    QCOMPARE(shot.pixelColor(5, 5), QColor(10, 10, 10));
    const QRectF shown = shownRect(*box);
    QCOMPARE(shot.pixelColor(int(shown.center().x()), int(shown.center().y())), QColor(Qt::white));
    QCOMPARE(shot.pixelColor(3, shot.height() - 3), QColor(10, 10, 10));
}

int main(int argc, char** argv)
{
    // One full-HD screen, so the size limits can be checked against known numbers.
    QTemporaryDir dir;
    // The temporary directory is declared before the QApplication, so the config file outlives it.
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(R"({"screens": [{"name": "main", "x": 0, "y": 0, "width": 1920, "height": 1080,
                   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    // Closing flushes the JSON before the platform plugin reads it.
    file.close();
    // Must be set before QApplication is constructed, because the platform plugin and its config
    // file are chosen during construction.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());

    QApplication app(argc, argv);
    ImageLightboxTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_imagelightbox.moc"
