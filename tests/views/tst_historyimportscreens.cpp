/*
 * Screenshot checks for the version history dialog and the import wizard. Each test function runs
 * once per row that ScreenLooks::addRows adds and applies that row's look first. It then fills the
 * fixture's store and steps the dialog through its states, calling verifyNothingClipped and
 * ScreenLooks::save at each one. init gives every row a fresh DialogStateFixture, and cleanup
 * resets the look before it drops the fixture. The waiting-to-write test holds a write transaction
 * on the store's database file from a second connection, so the import's final write stalls long
 * enough for the progress page to be grabbed.
 */
#include "../services/ArchiveBuilder.h"
#include "DialogStateFixture.h"
#include "ScreenLooks.h"

#include "store/NoteSnapshot.h"
#include "store/SnapshotRepository.h"
#include "theme/ThemeManager.h"
#include "views/ImportDialog.h"
#include "views/VersionHistoryDialog.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

// Grabs the version history dialog and each page of the import wizard in
// both themes at 100 % and 150 % font scale, checks that nothing is clipped,
// and writes the pictures to $ZORV_SCREENS_DIR when it is set, for a look by eye.
class TestHistoryImportScreens : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void versionHistory_data();
    void versionHistory();
    void importWizard_data();
    void importWizard();
    void importWizardWaitingToWrite_data();
    void importWizardWaitingToWrite();

private:
    // Shared by all rows: apply() sets the row's look at the start of each test and cleanup()
    // undoes it with reset().
    ScreenLooks m_looks;
    // Rebuilt by init for every row, so notes and snapshots from one row never reach the next.
    std::unique_ptr<DialogStateFixture> m_fixture;
};

namespace {

// Every visible child lies wholly inside its parent, and every label has room for its text.
void verifyNothingClipped(const QWidget& root)
{
    // Pending layout requests first, as the next paint would.
    QCoreApplication::processEvents();
    // findChildren is recursive, so each nested widget is checked against its own direct parent,
    // not against the root.
    for (const QWidget* child : root.findChildren<QWidget*>()) {
        // Hidden widgets are skipped. Windows such as popups are skipped too, because their
        // geometry is not in the parent's coordinates.
        if (!child->isVisible() || child->isWindow())
            continue;
        // What a scroll area shows may be larger than its viewport.
        const auto* area = qobject_cast<const QAbstractScrollArea*>(child->parentWidget()->parentWidget());
        // For a child that is a scroll area's viewport content, this is true and the containment
        // check is waived. If the grandparent is null or not a scroll area, qobject_cast gives
        // null and the child is checked normally.
        const bool scrolled = area && area->viewport() == child->parentWidget();
        // Both rectangles are in the parent's coordinates: rect() starts at 0,0 and geometry() is
        // the child's place inside the parent.
        QVERIFY2(scrolled || child->parentWidget()->rect().contains(child->geometry()),
            qPrintable(QString::fromLatin1(child->metaObject()->className()) + QLatin1String(" sticks out")));
        // A label that does not wrap needs at least its size hint's width.
        if (const auto* label = qobject_cast<const QLabel*>(child); label && !label->wordWrap())
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text() + " is cut off"));
        // A wrapping label can be narrow, but it needs the height its text takes at its current
        // width.
        if (const auto* label = qobject_cast<const QLabel*>(child); label && label->wordWrap())
            QVERIFY2(
                label->height() >= label->heightForWidth(label->width()), qPrintable(label->text() + " is cut off"));
        // Buttons are held to their size hint's width, so a text that is too long shows as a
        // failure here.
        if (const auto* button = qobject_cast<const QAbstractButton*>(child))
            QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text() + " is cut off"));
    }
}

// A list of insert operations with attributes: a header line, a bold word, a checked and an
// unchecked list line, and a plain line. It serves as the body of the note and of every snapshot.
const QString kRichBody = QStringLiteral(
    R"([{"insert":"Trip to the coast"},{"insert":"\n","attributes":{"header":1}},)"
    R"({"insert":"We leave on "},{"insert":"Friday","attributes":{"bold":true}},{"insert":" at nine.\n"},)"
    R"({"insert":"Sun cream"},{"insert":"\n","attributes":{"list":"checked"}},)"
    R"({"insert":"Maps"},{"insert":"\n","attributes":{"list":"unchecked"}},)"
    R"({"insert":"Call the hotel about late check-in.\n"}])");

} // namespace

void TestHistoryImportScreens::initTestCase()
{
    // Loads the fonts from the directory given at build time, before any row applies a look.
    m_looks.setUp(QStringLiteral(ZORV_FONTS_DIR));
    QCursor::setPos(3000, 3000);
}

void TestHistoryImportScreens::init()
{
    m_fixture = std::make_unique<DialogStateFixture>();
    QVERIFY(m_fixture->isReady());
}

void TestHistoryImportScreens::cleanup()
{
    m_looks.reset();
    m_fixture.reset();
}

void TestHistoryImportScreens::versionHistory_data()
{
    // One row per look, so each grab is taken once per theme and scale.
    ScreenLooks::addRows();
}

void TestHistoryImportScreens::versionHistory()
{
    m_looks.apply();
    const Note note = m_fixture->addNote(kRichBody, 9);
    // Three snapshots, versions 6 to 8, with ids s6, s7 and s8. Day and hour both grow with the
    // version, so each entry shows a different time.
    for (int version = 6; version <= 8; ++version) {
        NoteSnapshot snapshot;
        snapshot.id = QStringLiteral("s%1").arg(version);
        snapshot.noteId = note.id;
        snapshot.version = version;
        snapshot.body = kRichBody;
        snapshot.createdAt = QDateTime(QDate(2024, 11, 20 + version), QTime(9 + version, 41), Qt::UTC);
        QVERIFY(m_fixture->state()->snapshots()->insert(snapshot));
    }
    VersionHistoryDialog dialog(m_fixture->state(), note.id, nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Grabbed before any entry is chosen.
    ScreenLooks::save(dialog, QStringLiteral("history-none-selected"));
    auto* list = dialog.findChild<QListWidget*>();
    // Selects the second entry of the list. The short wait lets the updates queued by the
    // selection run before the check.
    list->setCurrentRow(1);
    QTest::qWait(50);
    verifyNothingClipped(dialog);
    ScreenLooks::save(dialog, QStringLiteral("history"));

    // A note with no snapshots shows the dialog's empty state.
    const Note empty = m_fixture->addNote(plainBody("fresh"));
    VersionHistoryDialog emptyDialog(m_fixture->state(), empty.id, nullptr);
    emptyDialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&emptyDialog));
    verifyNothingClipped(emptyDialog);
    ScreenLooks::save(emptyDialog, QStringLiteral("history-empty"));
}

void TestHistoryImportScreens::importWizard_data()
{
    ScreenLooks::addRows();
}

void TestHistoryImportScreens::importWizard()
{
    m_looks.apply();
    // Removed with everything in it when the test function returns.
    QTemporaryDir files;
    // A long path, as a user's downloads folder gives, and an archive the importer rejects.
    const QString dir = files.filePath("Downloads/Exports from the old laptop/NoteStation 2024-11");
    // mkpath creates every missing folder along the path.
    QVERIFY(QDir().mkpath(dir));
    const QString path = dir + "/notestation-export-full.nsx";
    QFile archive(path);
    QVERIFY(archive.open(QIODevice::WriteOnly));
    // Text with no archive structure, so the import ends on the result page with an error.
    archive.write("this is no zip archive");
    archive.close();

    ImportDialog wizard(m_fixture->state(), nullptr);
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    verifyNothingClipped(wizard);
    ScreenLooks::save(wizard, QStringLiteral("import-1-format"));

    // Each click lands 8 px from the button's left edge, at the radio mark, rather than at the
    // centre of a possibly wide button.
    for (QAbstractButton* button : wizard.currentPage()->findChildren<QAbstractButton*>()) {
        if (button->text().contains("NoteStation"))
            QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    }
    QTest::mouseClick(wizard.button(QWizard::NextButton), Qt::LeftButton);
    // Armed before the click, because the chooser that the click opens is modal and blocks until
    // it is answered.
    answerNextFileDialog(path);
    // The first button on the file page is the one that opens the chooser.
    QTest::mouseClick(wizard.currentPage()->findChild<QAbstractButton*>(), Qt::LeftButton);
    // The label shows the whole chosen path; the long folder names test that it still fits.
    QCOMPARE(wizard.currentPage()->findChild<QLabel*>()->text(), path);
    verifyNothingClipped(wizard);
    ScreenLooks::save(wizard, QStringLiteral("import-2-file"));

    // The progress page as it shows before the import starts.
    QTest::mouseClick(wizard.button(QWizard::NextButton), Qt::LeftButton);
    // The picture is taken on entry, before the import has run.
    QCOMPARE(wizard.currentId(), int(ImportDialog::ProgressPage));
    verifyNothingClipped(wizard);
    ScreenLooks::save(wizard, QStringLiteral("import-3-progress"));

    // Polls for up to 30 s for the import to end on the result page.
    QVERIFY(QTest::qWaitFor([&wizard] { return wizard.currentId() == ImportDialog::ResultPage; }, 30000));
    // A short wait after the page change so the result page is laid out before it is checked.
    QTest::qWait(20);
    verifyNothingClipped(wizard);
    ScreenLooks::save(wizard, QStringLiteral("import-4-result"));
}

void TestHistoryImportScreens::importWizardWaitingToWrite_data()
{
    ScreenLooks::addRows();
}

// The progress page while the final write waits for another program's hold on the store.
void TestHistoryImportScreens::importWizardWaitingToWrite()
{
    m_looks.apply();
    QTemporaryDir files;
    const QString path = files.filePath("notes.jex");
    ArchiveBuilder::Tar tar;
    for (int i = 0; i < 20; ++i) {
        // A 32-digit id with leading zeros, for example 1 gives 31 zeros followed by 1.
        const QString id = QStringLiteral("%1").arg(i, 32, 10, QLatin1Char('0'));
        tar.file(id.toUtf8() + ".md", ArchiveBuilder::joplinItem(QStringLiteral("Trip note %1").arg(i), id, 1));
    }
    QVERIFY(tar.write(path));
    const QString holderName = QStringLiteral("another program");
    {
        // A second, named connection to the same file. Its handle lives only in this block, while
        // the connection stays registered for the later COMMIT and removeDatabase.
        QSqlDatabase holder = QSqlDatabase::addDatabase("QSQLITE", holderName);
        holder.setDatabaseName(m_fixture->state()->repositories().database->db().databaseName());
        QVERIFY(holder.open());
        // BEGIN IMMEDIATE takes SQLite's write lock at once, so no other connection can write
        // until this connection commits.
        QVERIFY(QSqlQuery(holder).exec("BEGIN IMMEDIATE"));
    }

    ImportDialog wizard(m_fixture->state(), nullptr);
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    // Leaves the format page on its preselected choice, which has to accept the .jex archive for
    // the result check below to pass.
    QTest::mouseClick(wizard.button(QWizard::NextButton), Qt::LeftButton);
    answerNextFileDialog(path);
    QTest::mouseClick(wizard.currentPage()->findChild<QAbstractButton*>(), Qt::LeftButton);
    QTest::mouseClick(wizard.button(QWizard::NextButton), Qt::LeftButton);
    // Looked up once; the timer reads the text of this same widget as the import updates it.
    auto* label = wizard.currentPage()->findChild<QLabel*>();
    bool writing = false;
    bool saved = false;
    QTimer shot;
    // A 1 ms poll, so the short-lived writing text is not missed.
    shot.setInterval(1);
    connect(&shot, &QTimer::timeout, this, [&] {
        // Latches: once the writing text has been seen, later texts do not reset the flag.
        writing = writing || label->text() == QStringLiteral("Writing the imported notes...");
        if (!writing || saved)
            return;
        // Set before the grab so the picture is taken only once.
        saved = true;
        verifyNothingClipped(wizard);
        ScreenLooks::save(wizard, QStringLiteral("import-3-writing"));
        // Releases the hold, so the import's write can go through. Passing false looks up the
        // registered connection without opening it again.
        QSqlQuery(QSqlDatabase::database(holderName, false)).exec("COMMIT");
    });
    shot.start();
    QVERIFY(QTest::qWaitFor([&wizard] { return wizard.currentId() == ImportDialog::ResultPage; }, 30000));
    shot.stop();
    // The connection is closed before removeDatabase, after the timer has stopped using it.
    QSqlDatabase::database(holderName, false).close();
    QSqlDatabase::removeDatabase(holderName);
    QVERIFY2(saved, "the progress page never said that the import writes");
    // All 20 notes arrive once the hold is released.
    QVERIFY2(wizard.page(ImportDialog::ResultPage)->findChild<QLabel*>()->text().startsWith("Imported: 20"),
        qPrintable(wizard.page(ImportDialog::ResultPage)->findChild<QLabel*>()->text()));
}

QTEST_MAIN(TestHistoryImportScreens)
#include "tst_historyimportscreens.moc"
