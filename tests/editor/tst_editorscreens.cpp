/*
 * Renders the note header bar, the editor toolbar and the image viewer once for each row from
 * ScreenLooks::addRows. Each test applies the look at its start, and cleanup resets it. Every
 * widget is shown and waited on until exposed, then checked with verifyNothingClipped and
 * size-hint comparisons before ScreenLooks::save gets it. The toolbar test also saves a sheet of
 * its icons at double density.
 */
#include "ScreenLooks.h"

#include "editor/EditorToolbar.h"
#include "editor/ImageLightbox.h"
#include "editor/NoteHeaderBar.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

// Grabs the editor's bars and the image viewer in both themes at 100 % and
// 150 % font scale, checks that nothing is clipped, and writes the pictures
// to $ZORV_SCREENS_DIR when it is set, for a look by eye.
class EditorScreensTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void headerBar_data();
    void headerBar();
    void toolbar_data();
    void toolbar();
    void imageViewer_data();
    void imageViewer();

private:
    void saveIconSheet(const EditorToolbar& toolbar) const;

    ScreenLooks m_looks;
};

namespace {

// Every visible child lies wholly inside its parent: nothing is cut off.
void verifyNothingClipped(const QWidget& root)
{
    // findChildren searches recursively, so each descendant is checked against its own parent, not
    // against root. geometry() is in parent coordinates, matching the parent's rect().
    for (const QWidget* child : root.findChildren<QWidget*>()) {
        // Hidden widgets and separate windows are skipped, because their geometry is not laid out
        // inside the parent.
        if (!child->isVisible() || child->isWindow())
            continue;
        const QRect inParent = child->geometry();
        QVERIFY2(child->parentWidget()->rect().contains(inParent),
            qPrintable(child->objectName() + QLatin1String(" sticks out")));
    }
}

QImage samplePicture()
{
    QImage image(900, 600, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 900, 600);
    gradient.setColorAt(0, QColor("#3A7BD5"));
    gradient.setColorAt(1, QColor("#F4D03F"));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QPen(Qt::white, 6));
    painter.drawEllipse(QPointF(450, 300), 180, 180);
    return image;
}

} // namespace

void EditorScreensTest::initTestCase()
{
    m_looks.setUp(QStringLiteral(ZORV_FONTS_DIR));
    // Away from every widget, so no button is drawn hovered.
    QCursor::setPos(3000, 3000);
}

void EditorScreensTest::cleanup()
{
    // Each data row applies its own look, and reset returns to the default for the next row or
    // test.
    m_looks.reset();
}

// The icons at the resolution they are painted in, as a high-density screen shows them.
void EditorScreensTest::saveIconSheet(const EditorToolbar& toolbar) const
{
    if (!ScreenLooks::savingWanted())
        return;
    // The sheet is 952 by 48 pixels at ratio 2, so 476 by 24 logical pixels. That holds 17 slots
    // 28 wide from x 4, each icon drawn 16 by 16 from a 32 by 32 pixmap.
    QImage sheet(2 * 17 * 28, 2 * 24, QImage::Format_ARGB32);
    sheet.setDevicePixelRatio(2.0);
    sheet.fill(QApplication::palette().color(QPalette::Window));
    QPainter painter(&sheet);
    int x = 4;
    for (const QAction* action : toolbar.actions()) {
        // Actions without an icon take no slot.
        if (action->icon().isNull())
            continue;
        painter.drawPixmap(x, 4, action->icon().pixmap(QSize(16, 16), 2.0));
        x += 28;
    }
    // Painting is ended before the image is saved.
    painter.end();
    ScreenLooks::save(sheet, QStringLiteral("toolbar-icons"));
}

void EditorScreensTest::headerBar_data()
{
    ScreenLooks::addRows();
}

void EditorScreensTest::headerBar()
{
    m_looks.apply();
    for (const bool shared : {false, true}) {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* bar = new NoteHeaderBar(&window);
        layout->addWidget(bar);
        bar->setEditorActive(true);
        bar->setNotebookName(QStringLiteral("Research & Development"));
        bar->setMeta(QStringLiteral("Updated 2 hours ago \u00b7 1,234 words"));
        bar->setCanShare(true);
        bar->setIsShared(shared);
        // The width is fixed at 760, and the height follows the bar's own.
        window.resize(760, bar->height());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        verifyNothingClipped(*bar);
        const auto* chip = bar->findChild<QPushButton*>(QStringLiteral("notebookChip"));
        // The chip and meta label must get at least their size-hint width, so the long notebook
        // name and the meta text fit.
        QVERIFY(chip->width() >= chip->sizeHint().width());
        const auto* meta = bar->findChild<QLabel*>(QStringLiteral("metaLabel"));
        QVERIFY(meta->width() >= meta->sizeHint().width());
        ScreenLooks::save(window, shared ? QStringLiteral("headerbar-shared") : QStringLiteral("headerbar"));
    }

    // A bar that is never set active, shown as a window of its own.
    NoteHeaderBar inactive(nullptr);
    inactive.setCanShare(true);
    inactive.resize(760, inactive.height());
    inactive.show();
    QVERIFY(QTest::qWaitForWindowExposed(&inactive));
    verifyNothingClipped(inactive);
    ScreenLooks::save(inactive, QStringLiteral("headerbar-inactive"));
}

void EditorScreensTest::toolbar_data()
{
    ScreenLooks::addRows();
}

void EditorScreensTest::toolbar()
{
    m_looks.apply();
    for (const bool inTable : {false, true}) {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* toolbar = new EditorToolbar(&window);
        layout->addWidget(toolbar);
        toolbar->setEditorActive(true);
        toolbar->updateState(
            true, false, false, false, false, 2, QStringLiteral("bullet"), false, false, inTable, Qt::AlignHCenter);
        // The window gets exactly the toolbar's size hint, so an action that does not fit would
        // lose its visible button, which the loop below catches.
        window.resize(toolbar->sizeHint().width(), toolbar->sizeHint().height());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Every action has room for its button: nothing went to the overflow menu.
        for (QAction* action : toolbar->actions())
            QVERIFY(toolbar->widgetForAction(action) && toolbar->widgetForAction(action)->isVisible());
        verifyNothingClipped(*toolbar);
        const auto* combo = toolbar->findChild<QComboBox*>();
        QVERIFY(combo->width() >= combo->sizeHint().width());
        ScreenLooks::save(window, inTable ? QStringLiteral("toolbar-intable") : QStringLiteral("toolbar"));
        // The icon sheet is saved once per look, from the first pass.
        if (!inTable)
            saveIconSheet(*toolbar);
    }
}

void EditorScreensTest::imageViewer_data()
{
    ScreenLooks::addRows();
}

void EditorScreensTest::imageViewer()
{
    m_looks.apply();
    // A file name with angle brackets and an ampersand, shown as the title.
    ImageLightbox box(samplePicture(), QStringLiteral("holiday <2024> & friends.jpg"), nullptr);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    verifyNothingClipped(box);
    ScreenLooks::save(box, QStringLiteral("imageviewer"));
}

QTEST_MAIN(EditorScreensTest)
#include "tst_editorscreens.moc"
