/*
 * Tests how the note window looks in each theme and font scale given by ScreenLooks::addRows, and
 * grabs screenshots of it. It checks that header-bar and status-bar widgets are not clipped and
 * that status labels are not narrower than their text needs. It also covers the states shown when
 * the store refuses writes, set up with storefaults::RefusedNoteWrites on the fixture's database.
 * The window and printed page in window() are saved only when ScreenLooks::savingWanted allows;
 * the other two tests call ScreenLooks::save unconditionally.
 */
#include "NoteWindowFixture.h"
#include "ScreenLooks.h"
#include "StoreFaults.h"

#include "editor/NoteHeaderBar.h"
#include "store/Attachment.h"
#include "store/AttachmentRepository.h"
#include "store/Database.h"
#include "store/Notebook.h"
#include "store/NotebookRepository.h"
#include "theme/ThemeManager.h"
#include "windows/PrintDocument.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QCursor>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QStatusBar>
#include <QTextDocument>

namespace {

// Paints a 360 by 200 gradient and encodes it as PNG in memory, giving the attachment real image
// bytes to show.
QByteArray picturePng()
{
    QImage image(360, 200, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 360, 200);
    gradient.setColorAt(0, QColor("#3A7BD5"));
    gradient.setColorAt(1, QColor("#F4D03F"));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString sampleBody(const QString& pictureId)
{
    // One JSON operation list covering header, bold, italic, checked and unchecked list items, a
    // bullet, a quote, inline code, a code block, a divider and the picture; %1 becomes the
    // attachment id.
    return QString::fromUtf8(
        R"([{"insert":"Trip planning"},{"insert":"\n","attributes":{"header":1}},)"
        R"({"insert":"Plain text with "},{"insert":"bold","attributes":{"bold":true}},)"
        R"({"insert":" and "},{"insert":"italic","attributes":{"italic":true}},{"insert":".\n"},)"
        R"({"insert":"Passport"},{"insert":"\n","attributes":{"list":"checked"}},)"
        R"({"insert":"Chargers"},{"insert":"\n","attributes":{"list":"unchecked"}},)"
        R"({"insert":"Book the taxi"},{"insert":"\n","attributes":{"list":"bullet"}},)"
        R"({"insert":"The journey is the destination."},{"insert":"\n","attributes":{"blockquote":true}},)"
        R"({"insert":"Run "},{"insert":"plan --go","attributes":{"code":true}},{"insert":" first.\n"},)"
        R"({"insert":"route = plan north","attributes":{"code":true}},{"insert":"\n","attributes":{"code-block":"py"}},)"
        R"({"insert":{"divider":"hr"}},{"insert":"\n"},)"
        R"({"insert":{"zorvelidane-notes-attachment":"zorvelidane-notes://attachment/%1"}},{"insert":"\n"},)"
        R"({"insert":"The end.\n"}])")
        .arg(pictureId);
}

// Every visible child lies wholly inside its parent: nothing is cut off.
void verifyNothingClipped(const QWidget& root)
{
    for (const QWidget* child : root.findChildren<QWidget*>()) {
        // Windows and menus are skipped because they are placed on their own, not inside the
        // parent's rectangle.
        if (!child->isVisible() || child->isWindow() || qobject_cast<const QMenu*>(child))
            continue;
        // geometry() is in the parent's coordinates and rect() starts at 0,0, so containment means
        // no part is cut off.
        QVERIFY2(child->parentWidget()->rect().contains(child->geometry()),
            qPrintable(child->objectName() + QLatin1String(" sticks out")));
    }
}

// A short note open in its window, in the row's theme and font scale;
// null when it could not be shown.
NoteWindow* openPackingList(NoteWindowFixture& fixture, ThemeManager::Theme theme, int scale)
{
    // Returns null instead of failing here; the caller's QVERIFY on the window reports the failure
    // in the test itself.
    if (!fixture.isReady())
        return nullptr;
    fixture.state()->themeManager()->applyTheme(theme);
    fixture.state()->themeManager()->applyFontScalePercent(scale);
    const Note note = fixture.addNote(textBody(QStringLiteral("Packing list for the long weekend")));
    NoteWindow* window = fixture.open(note.id);
    // A window that never becomes exposed also counts as not shown, since it cannot be grabbed.
    return window && QTest::qWaitForWindowExposed(window) ? window : nullptr;
}

} // namespace

// Grabs a note window with a note in both themes at 100 % and 150 % font
// scale, and the printed page of that note, into $ZORV_SCREENS_DIR when set.
class NoteWindowScreensTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void window_data();
    void window();
    void typingThatCouldNotBeSaved_data();
    void typingThatCouldNotBeSaved();
    void trashTheStoreRefused_data();
    void trashTheStoreRefused();
};

void NoteWindowScreensTest::initTestCase()
{
    // If the bundled fonts cannot be registered, setup stops here and the cursor is not moved.
    if (!ScreenLooks::registerFonts(QStringLiteral(ZORV_FONTS_DIR)))
        return;
    // Parks the pointer at 3000,3000 before any window opens.
    QCursor::setPos(3000, 3000);
}

void NoteWindowScreensTest::window_data()
{
    ScreenLooks::addRows();
}

void NoteWindowScreensTest::window()
{
    QFETCH(ThemeManager::Theme, theme);
    QFETCH(int, scale);
    NoteWindowFixture fixture;
    QVERIFY(fixture.isReady());
    fixture.state()->themeManager()->applyTheme(theme);
    fixture.state()->themeManager()->applyFontScalePercent(scale);

    Notebook notebook;
    notebook.id = QStringLiteral("nb-travel");
    // The name contains an ampersand and a percent sign, characters that the label must show as
    // they are.
    notebook.name = QStringLiteral("Travel & 100% fun");
    notebook.createdAt = QDateTime::currentDateTimeUtc();
    notebook.updatedAt = notebook.createdAt;
    QVERIFY(fixture.state()->notebooks()->insert(notebook));
    Attachment picture;
    picture.id = QStringLiteral("pic-1");
    picture.filename = QStringLiteral("view.png");
    picture.mimeType = QStringLiteral("image/png");
    const QByteArray png = picturePng();
    picture.sizeBytes = png.size();
    picture.createdAt = notebook.createdAt;
    const Note note = fixture.addNote(sampleBody(picture.id), SyncStatus::Synced, 3, notebook.id);
    picture.noteId = note.id;
    QVERIFY(fixture.state()->attachments()->saveFile(picture.id, png));
    QVERIFY(fixture.state()->attachments()->insert(picture));

    NoteWindow* window = fixture.open(note.id);
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // A short wait lets the window finish laying out before geometry and sizes are checked.
    QTest::qWait(50);
    verifyNothingClipped(*window->findChild<NoteHeaderBar*>());
    verifyNothingClipped(*window->statusBar());
    for (const QLabel* label : window->statusBar()->findChildren<QLabel*>()) {
        if (label->isVisible())
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->objectName()));
    }

    if (!ScreenLooks::savingWanted())
        return;
    ScreenLooks::save(*window, QStringLiteral("notewindow"));

    // The printed page at 150 dpi, as a printer lays it out.
    std::unique_ptr<QTextDocument> printed(buildPrintDocument(NoteWindowFixture::editorOf(window), nullptr));
    QVERIFY(printed);
    QImage page(1240, 1754, QImage::Format_RGB32);
    // Dots per metre for 150 dpi: 150 / 0.0254 is about 5905.5, rounded to 5906, so the layout
    // measures the page as a printer would.
    page.setDotsPerMeterX(qRound(150 / 0.0254));
    page.setDotsPerMeterY(qRound(150 / 0.0254));
    page.fill(Qt::white);
    printed->documentLayout()->setPaintDevice(&page);
    // The layout is tied to the page image and the page size set to it before drawing, so lines
    // wrap at the page width.
    printed->setPageSize(page.size());
    // As printing paints: black as the default text colour, whatever the theme.
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, Qt::black);
    context.clip = QRectF(page.rect());
    QPainter painter(&page);
    printed->documentLayout()->draw(&painter, context);
    painter.end();
    ScreenLooks::save(page, QStringLiteral("printpage"));
}

void NoteWindowScreensTest::typingThatCouldNotBeSaved_data()
{
    ScreenLooks::addRows();
}

// The status bar's note that the typing was not saved, and the question on close.
void NoteWindowScreensTest::typingThatCouldNotBeSaved()
{
    QFETCH(ThemeManager::Theme, theme);
    QFETCH(int, scale);
    NoteWindowFixture fixture;
    NoteWindow* window = openPackingList(fixture, theme, scale);
    QVERIFY(window);
    // From here on, note writes to the database are refused until lift() is called.
    storefaults::RefusedNoteWrites refused(fixture.notes()->database()->db());
    NoteWindowFixture::typeWithoutPause(window, QStringLiteral(", and the tent"));
    // saveNote returns false because the store refused the write, which brings up the
    // saveFailedLabel checked below.
    QVERIFY(!window->saveNote());
    QTest::qWait(50);

    const auto* failed = window->statusBar()->findChild<QLabel*>(QStringLiteral("saveFailedLabel"));
    QVERIFY(failed->isVisible());
    verifyNothingClipped(*window->statusBar());
    for (const QLabel* label : window->statusBar()->findChildren<QLabel*>()) {
        if (label->isVisible())
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->objectName()));
    }
    ScreenLooks::save(*window, QStringLiteral("notewindow-notsaved"));

    bool asked = false;
    onNextModal<QMessageBox>([&asked](QMessageBox* box) {
        asked = true;
        ScreenLooks::save(*box, QStringLiteral("question-notsaved"));
        // Cancel in the question keeps the window open, so close() returns false.
        box->button(QMessageBox::Cancel)->click();
    });
    QVERIFY(!window->close());
    QVERIFY(asked);
    // Writes are allowed again before the fixture is torn down at the end of the test.
    refused.lift();
}

void NoteWindowScreensTest::trashTheStoreRefused_data()
{
    ScreenLooks::addRows();
}

// What the window says when the store keeps a note it was to move to the trash.
void NoteWindowScreensTest::trashTheStoreRefused()
{
    QFETCH(ThemeManager::Theme, theme);
    QFETCH(int, scale);
    NoteWindowFixture fixture;
    NoteWindow* window = openPackingList(fixture, theme, scale);
    QVERIFY(window);
    storefaults::RefusedNoteWrites refused(fixture.notes()->database()->db());

    QString told;
    onNextModal<QMessageBox>([&told](QMessageBox* box) {
        told = box->text();
        verifyNothingClipped(*box);
        ScreenLooks::save(*box, QStringLiteral("warning-nottrashed"));
        box->accept();
    });
    // The trash command is taken from the menu bar; with writes refused the note stays, a warning
    // is shown, and the window remains visible.
    NoteWindowFixture::action(window->menuBar(), QStringLiteral("Move to Trash"))->trigger();
    QVERIFY2(told.contains(QLatin1String("could not be moved to the trash")), qPrintable(told));
    QVERIFY(window->isVisible());
    refused.lift();
}

QTEST_MAIN(NoteWindowScreensTest)
#include "tst_notewindowscreens.moc"
