/*
 * Screenshot tests for the main window and its dialogs. Each test row sets a theme and a font
 * scale through the fixture's theme manager and opens a window on notes the fixture adds. It then
 * checks the result in one of three ways: no child sticks out of its parent, pictures match pixel
 * for pixel, or the dialog fits the screen. The two save overloads write a picture only when
 * ZORV_SCREENS_DIR is set, so a run without it checks everything but saves nothing. init and
 * cleanup wrap every row in the fixture's setUp and tearDown.
 */
#include "FileDialogAnswer.h"
#include "MainWindowFixture.h"

#include "app/EnglishPlurals.h"
#include "editor/EditorToolbar.h"
#include "editor/NoteEditor.h"
#include "editor/NoteHeaderBar.h"
#include "store/PreferencesRepository.h"
#include "theme/ThemeManager.h"
#include "views/NoteListWidget.h"
#include "views/NotebookListWidget.h"
#include "windows/WorkProgressDialog.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QMessageBox>
#include <QProcess>
#include <QSplitter>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTemporaryDir>

// Grabs the main window with notes listed and one open, and in focus mode,
// in both themes at 100 % and 150 % font scale, and the restore's progress;
// checks that nothing is cut off and writes the pictures to $ZORV_SCREENS_DIR
// when it is set.
class TestMainWindowScreens : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void mainWindow_data();
    void mainWindow();
    void workProgress_data();
    void workProgress();
    void liveThemeSwitchLooksLikeAColdStart_data();
    void liveThemeSwitchLooksLikeAColdStart();
    void readingAndWorkingWindowsAfterALiveSwitch_data();
    void readingAndWorkingWindowsAfterALiveSwitch();
    void dialogsOpenWithinTheScreen_data();
    void dialogsOpenWithinTheScreen();
    void shortReportShowsItsTitle_data();
    void shortReportShowsItsTitle();
    void reportOfManyLeftOutFitsTheScreen_data();
    void reportOfManyLeftOutFitsTheScreen();

private:
    // Writes name-tag.png, where tag is the current data row's tag; for example "mainwindow" in
    // row "dark-150" becomes mainwindow-dark-150.png.
    void save(QWidget& widget, const QString& name) const;
    void save(const QImage& picture, const QString& name) const;
    // Shows a 1280 x 800 window with noteId selected and the editor unfocused, or returns nullptr
    // if the window is never exposed, so callers must QVERIFY the result.
    MainWindow* openWindowOn(const QString& noteId);

    // Owns the database, the app state and the open window for the current row; setUp and tearDown
    // are called around every row.
    MainWindowFixture m_fixture;
};

namespace {

// Every visible child of the window lies wholly inside its parent.
void verifyNothingClipped(const QWidget& root)
{
    // findChildren walks the whole tree, so nested children are checked against their own parent,
    // not against the root.
    for (const QWidget* child : root.findChildren<QWidget*>()) {
        // Splitter children are skipped: their geometry follows the splitter handles rather than a
        // layout that must keep them inside.
        if (!child->isVisible() || child->isWindow() || qobject_cast<const QSplitter*>(child->parentWidget()))
            continue;
        // A scroll area's viewport and contents and any scroll bar may legitimately extend past
        // what is shown, so they are skipped.
        if (child->parentWidget()->inherits("QAbstractScrollArea") || child->inherits("QScrollBar"))
            continue;
        // The failure message names the offending widget by class and object name, for example
        // "QLabel title sticks out".
        QVERIFY2(child->parentWidget()->rect().contains(child->geometry()),
            qPrintable(QString::fromLatin1(child->metaObject()->className()) + QLatin1Char(' ') + child->objectName()
                + QLatin1String(" sticks out")));
    }
}

// A Delta-style body with a header, two checklist items and bold text, so the editor shows several
// block formats.
const char* const SampleBody = R"([{"insert":"Quarterly planning"},{"attributes":{"header":1},"insert":"\n"},)"
                               R"({"insert":"Goals for the next three months, agreed on Monday."},{"insert":"\n"},)"
                               R"({"insert":"Ship the sync rewrite"},{"attributes":{"list":"checked"},"insert":"\n"},)"
                               R"({"insert":"Hire two designers"},{"attributes":{"list":"unchecked"},"insert":"\n"},)"
                               R"({"insert":"Budget","attributes":{"bold":true}},{"insert":" stays flat; travel is )"
                               R"(cut by a fifth."},{"insert":"\n"}])";

// A note whose own formats carry theme colours: a table header and code.
const char* const TableAndCodeBody
    = R"([{"insert":"Budget table"},{"attributes":{"header":2},"insert":"\n"},)"
      R"({"insert":{"table":"{\"cells\":[[\"Item\",\"Cost\"],[\"Paint\",\"40\"]],\"hasHeader\":true}"}},{"insert":"\n"},)"
      R"({"insert":"Run "},{"attributes":{"code":true},"insert":"make check"},{"insert":" first.\n"},)"
      R"({"insert":"int total = 0;"},{"attributes":{"code-block":true},"insert":"\n"},)"
      R"({"insert":"Stays flat this year.\n"}])";

} // namespace

void TestMainWindowScreens::initTestCase()
{
    // ZORV_FONTS_DIR is a compile-time path; fonts loaded from it make the pictures independent of
    // the fonts installed on the machine.
    const QDir fonts(QStringLiteral(ZORV_FONTS_DIR));
    if (!fonts.exists())
        QSKIP("resources/fonts is missing; run scripts/setup.sh");
    // A negative id from addApplicationFont means the file could not be loaded, which fails the
    // whole case before any picture is taken.
    for (const QString& file : fonts.entryList(QDir::Files))
        QVERIFY(QFontDatabase::addApplicationFont(fonts.filePath(file)) >= 0);
    // Puts the pointer far off the windows, so no hover highlight appears in a grab.
    QCursor::setPos(3000, 3000);
    // Counted texts read as the program shows them.
    QCoreApplication::installTranslator(new EnglishPlurals(this));
}

void TestMainWindowScreens::init()
{
    m_fixture.setUp();
}

void TestMainWindowScreens::cleanup()
{
    // Theme and scale are applied to shared state that outlives the window; resetting them to
    // light at 100 % keeps a row from seeing the previous row's look. The null check covers a
    // setUp that never got as far as creating the manager.
    if (ThemeManager* themes = m_fixture.state()->themeManager()) {
        themes->applyFontScalePercent(100);
        themes->applyTheme(ThemeManager::Theme::Light);
    }
    m_fixture.tearDown();
}

void TestMainWindowScreens::save(QWidget& widget, const QString& name) const
{
    // With the variable unset or empty the picture is not written, and nothing is verified.
    const QString dir = qEnvironmentVariable("ZORV_SCREENS_DIR");
    if (dir.isEmpty())
        return;
    // mkpath succeeds when the directory already exists, so repeated rows reuse it.
    QDir().mkpath(dir);
    const QString look = QString::fromLatin1(QTest::currentDataTag());
    QVERIFY(widget.grab().save(QDir(dir).filePath(name + QLatin1Char('-') + look + QStringLiteral(".png"))));
}

void TestMainWindowScreens::save(const QImage& picture, const QString& name) const
{
    const QString dir = qEnvironmentVariable("ZORV_SCREENS_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    const QString look = QString::fromLatin1(QTest::currentDataTag());
    QVERIFY(picture.save(QDir(dir).filePath(name + QLatin1Char('-') + look + QStringLiteral(".png"))));
}

MainWindow* TestMainWindowScreens::openWindowOn(const QString& noteId)
{
    MainWindow* window = m_fixture.openWindow();
    window->resize(1280, 800);
    window->show();
    // Without exposure, grabs and geometry are not final.
    if (!QTest::qWaitForWindowExposed(window))
        return nullptr;
    // Selecting through the list goes the same way a click would, so the editor loads the note.
    window->findChild<NoteListWidget*>()->selectNote(noteId);
    // No caret: it blinks.
    window->findChild<NoteEditor*>()->clearFocus();
    // Lets the selection and the loaded note lay themselves out before the caller grabs or
    // compares.
    QApplication::processEvents();
    return window;
}

void TestMainWindowScreens::mainWindow_data()
{
    QTest::addColumn<ThemeManager::Theme>("theme");
    QTest::addColumn<int>("scale");
    for (const auto theme : {ThemeManager::Theme::Light, ThemeManager::Theme::Dark}) {
        for (const int scale : {100, 150}) {
            // Four rows: light-100, light-150, dark-100 and dark-150.
            QTest::addRow("%s-%d", theme == ThemeManager::Theme::Dark ? "dark" : "light", scale) << theme << scale;
        }
    }
}

void TestMainWindowScreens::mainWindow()
{
    QFETCH(ThemeManager::Theme, theme);
    QFETCH(int, scale);
    ThemeManager* themes = m_fixture.state()->themeManager();
    themes->applyTheme(theme);
    themes->applyFontScalePercent(scale);

    const Notebook work = m_fixture.addNotebook("Work");
    m_fixture.addNotebook("Travel & Trips");
    m_fixture.addNote("Packing list for Lisbon", QString(), 60 * 30);
    m_fixture.addNote("Call the plumber about the kitchen tap", work.id, 60 * 5);
    // The note is stored first and then given the rich body through the store's update, so the
    // body does not go through addNote.
    Note planning = m_fixture.addNote("x", work.id, 3);
    planning.body = QString::fromUtf8(SampleBody);
    QVERIFY(m_fixture.state()->notes()->update(planning));

    MainWindow* window = m_fixture.openWindow();
    window->resize(1280, 800);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // The window is left as it opens, without clearing editor focus; this test only checks layout
    // and saves pictures, and does not compare them.
    window->findChild<NoteListWidget*>()->selectNote(planning.id);
    QApplication::processEvents();
    verifyNothingClipped(*window);
    save(*window, QStringLiteral("mainwindow"));

    // Focus Mode is triggered through its menu action, as a user would, and the same window is
    // checked again in that layout.
    m_fixture.action("&View", "Focus Mode")->trigger();
    QApplication::processEvents();
    verifyNothingClipped(*window);
    save(*window, QStringLiteral("mainwindow-focus"));
}

void TestMainWindowScreens::workProgress_data()
{
    QTest::addColumn<ThemeManager::Theme>("theme");
    QTest::addColumn<int>("scale");
    QTest::addColumn<bool>("blocking");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("total");
    struct Work
    {
        const char* tag;
        bool blocking;
        QString title;
        QString label;
        int current;
        int total;
    };
    // A blocking restore early in its run and a background backup near its end, so both the short
    // and the long counts are shown.
    const QList<Work> works {
        {"restore", true, QStringLiteral("Restore Backup"), QStringLiteral("Restoring record 120 of 2000..."), 120,
            2000},
        {"backup", false, QStringLiteral("Backup Database"), QStringLiteral("Backing up note 98000 of 100000..."),
            98000, 100000},
    };
    // Two works times two themes times two scales gives eight rows, tagged like restore-dark-150
    // or backup-light-100.
    for (const Work& work : works) {
        for (const auto theme : {ThemeManager::Theme::Light, ThemeManager::Theme::Dark}) {
            for (const int scale : {100, 150}) {
                QTest::addRow("%s-%s-%d", work.tag, theme == ThemeManager::Theme::Dark ? "dark" : "light", scale)
                    << theme << scale << work.blocking << work.title << work.label << work.current << work.total;
            }
        }
    }
}

void TestMainWindowScreens::workProgress()
{
    QFETCH(ThemeManager::Theme, theme);
    QFETCH(int, scale);
    QFETCH(bool, blocking);
    QFETCH(QString, title);
    QFETCH(QString, label);
    QFETCH(int, current);
    QFETCH(int, total);
    ThemeManager* themes = m_fixture.state()->themeManager();
    themes->applyTheme(theme);
    themes->applyFontScalePercent(scale);
    MainWindow* window = m_fixture.openWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));

    const auto kind = blocking ? WorkProgressDialog::Kind::Blocking : WorkProgressDialog::Kind::Background;
    // Parented to the window, so the dialog is placed and styled as it is in use; it lives on the
    // stack and goes when the test returns.
    WorkProgressDialog progress(kind, title, QString(), window);
    progress.showProgress(current, total, label);
    progress.show();
    QVERIFY(QTest::qWaitForWindowExposed(&progress));
    verifyNothingClipped(progress);
    save(progress, QStringLiteral("work-progress"));
    // finish is called before the dialog leaves scope.
    progress.finish();
}

void TestMainWindowScreens::readingAndWorkingWindowsAfterALiveSwitch_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("scale");
    // Eight rows including light-to-light and dark-to-dark, where the preference is set to the
    // value it already has.
    for (const int scale : {100, 150}) {
        for (const char* from : {"light", "dark"}) {
            for (const char* to : {"light", "dark"})
                QTest::addRow("%s-to-%s-%d", from, to, scale) << from << to << scale;
        }
    }
}

// The main window while its first rows are read, a backup's progress and a
// refused command's warning over it, each after the theme was switched (or
// kept) in the preferences while they showed.
void TestMainWindowScreens::readingAndWorkingWindowsAfterALiveSwitch()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, scale);
    PreferencesRepository* preferences = m_fixture.state()->preferences();
    // The preference is written and the theme is applied directly, so the window starts in the
    // from theme before the switch is made through the preference alone.
    preferences->set(QStringLiteral("theme_mode"), from);
    m_fixture.state()->themeManager()->applyTheme(from);
    m_fixture.state()->themeManager()->applyFontScalePercent(scale);
    const Note note = m_fixture.addNote("Quarterly planning: goals for the next three months", QString(), 5);
    m_fixture.state()->setCurrentNoteId(note.id);
    QSqlQuery store(m_fixture.state()->notes()->database()->db());
    // Taken with the next write and kept: the rows cannot be read meanwhile.
    QVERIFY(store.exec("PRAGMA locking_mode=EXCLUSIVE"));
    // Under EXCLUSIVE locking, this empty write transaction takes the database's exclusive lock
    // and keeps it after COMMIT, so other connections' reads block until it is released.
    QVERIFY(store.exec("BEGIN IMMEDIATE"));
    QVERIFY(store.exec("COMMIT"));

    // beginOpeningWindow is used here instead of openWindow, and the row later waits for
    // showsWhatItRead, so this window is shown while its first rows are still held back by the
    // lock.
    MainWindow* window = m_fixture.beginOpeningWindow();
    window->resize(1280, 800);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->findChild<NoteEditor*>()->clearFocus();
    WorkProgressDialog progress(
        WorkProgressDialog::Kind::Background, QStringLiteral("Backup Database"), QString(), window);
    progress.showProgress(98000, 100000, QStringLiteral("Backing up note 98000 of 100000..."));
    progress.show();
    QMessageBox warning(QMessageBox::Warning, QStringLiteral("Move to Trash"),
        QStringLiteral("The note could not be moved to the trash: the notes cannot be written right now. It stays "
                       "where it is."),
        QMessageBox::Ok, window);
    warning.show();
    QVERIFY(QTest::qWaitForWindowExposed(&progress));
    QVERIFY(QTest::qWaitForWindowExposed(&warning));

    // Only the preference changes here; the window, the progress dialog and the warning must
    // follow it live.
    preferences->set(QStringLiteral("theme_mode"), to);
    QApplication::processEvents();
    // Still locked out, the list has read nothing yet, which proves the pictures show the reading
    // state.
    QCOMPARE(window->findChild<NoteListWidget*>()->count(), 0);
    verifyNothingClipped(*window);
    verifyNothingClipped(progress);
    verifyNothingClipped(warning);
    save(*window, QStringLiteral("mainwindow-reading"));
    save(progress, QStringLiteral("work-progress-switched"));
    save(warning, QStringLiteral("warning-switched"));

    progress.finish();
    warning.close();
    // Going back to NORMAL does not by itself drop the lock; SQLite lets it go at the connection's
    // next access, hence the read that follows.
    QVERIFY(store.exec("PRAGMA locking_mode=NORMAL"));
    // The next read lets the store go.
    QVERIFY(store.exec("SELECT count(*) FROM notes"));
    // Ends the statement so it holds nothing open on the store.
    store.finish();
    // Up to 30 s for the window to catch up with the reads that were blocked.
    QTRY_VERIFY_WITH_TIMEOUT(m_fixture.showsWhatItRead(), 30000);
}

void TestMainWindowScreens::liveThemeSwitchLooksLikeAColdStart_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("scale");
    // Four rows: each direction of switch at 100 % and at 150 %.
    for (const int scale : {100, 150}) {
        QTest::addRow("light-to-dark-%d", scale) << "light"
                                                 << "dark" << scale;
        QTest::addRow("dark-to-light-%d", scale) << "dark"
                                                 << "light" << scale;
    }
}

// Switched in the preferences while the window is open, the theme must
// look as it does in a window opened in it: icons, chip, list, status bar
// and the note's own colours (its table header and code) alike.
void TestMainWindowScreens::liveThemeSwitchLooksLikeAColdStart()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, scale);
    PreferencesRepository* preferences = m_fixture.state()->preferences();
    preferences->set(QStringLiteral("theme_mode"), from);
    m_fixture.state()->themeManager()->applyTheme(from);
    m_fixture.state()->themeManager()->applyFontScalePercent(scale);

    const Notebook work = m_fixture.addNotebook("Work");
    m_fixture.addNote("Call the plumber about the kitchen tap", work.id, 60 * 5);
    Note planning = m_fixture.addNote("x", work.id, 3);
    planning.body = QString::fromUtf8(TableAndCodeBody);
    QVERIFY(m_fixture.state()->notes()->update(planning));

    // The same six parts are grabbed in the same order on each call, so entry i of one result
    // pairs with entry i of the other; the editor's viewport is grabbed rather than the whole
    // editor.
    const auto parts = [](MainWindow* window) {
        QList<QPair<QString, QWidget*>> widgets {
            {QStringLiteral("header"), window->findChild<NoteHeaderBar*>()},
            {QStringLiteral("toolbar"), window->findChild<EditorToolbar*>()},
            {QStringLiteral("editor"), window->findChild<NoteEditor*>()->viewport()},
            {QStringLiteral("notes"), window->findChild<NoteListWidget*>()},
            {QStringLiteral("notebooks"), window->findChild<NotebookListWidget*>()},
            {QStringLiteral("status"), window->statusBar()},
        };
        QList<QPair<QString, QImage>> pictures;
        for (const auto& [name, widget] : widgets)
            pictures.append({name, widget->grab().toImage()});
        return pictures;
    };

    MainWindow* window = openWindowOn(planning.id);
    QVERIFY(window);
    // With the window open in the from theme, the switch comes only through the preference.
    preferences->set(QStringLiteral("theme_mode"), to);
    QApplication::processEvents();
    const QList<QPair<QString, QImage>> switched = parts(window);
    save(*window, QStringLiteral("mainwindow-switched"));

    // The preference still holds the to theme, so the reopened window starts cold in it, and that
    // window is the reference.
    m_fixture.closeWindow();
    window = openWindowOn(planning.id);
    QVERIFY(window);
    const QList<QPair<QString, QImage>> cold = parts(window);
    save(*window, QStringLiteral("mainwindow-cold"));

    for (qsizetype i = 0; i < cold.size(); ++i) {
        // On a mismatch, both pictures are saved before failing; for example a header difference
        // in row light-to-dark-100 writes mismatch-switched-header-light-to-dark-100.png and
        // mismatch-cold-header-light-to-dark-100.png.
        if (switched[i].second != cold[i].second) {
            save(switched[i].second, QStringLiteral("mismatch-switched-") + switched[i].first);
            save(cold[i].second, QStringLiteral("mismatch-cold-") + cold[i].first);
        }
        // QImage equality compares size, format and every pixel, so any difference in colour fails
        // the part.
        QVERIFY2(switched[i].second == cold[i].second,
            qPrintable(switched[i].first + QStringLiteral(" differs after a live switch")));
    }
}

void TestMainWindowScreens::dialogsOpenWithinTheScreen_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("scale");
    for (const int scale : {100, 150}) {
        // Menu texts must match exactly: Preferences uses the single ellipsis character, while
        // Version History uses three dots.
        QTest::addRow("preferences-%d", scale) << "&File" << QString::fromUtf8("Preferences\u2026") << scale;
        QTest::addRow("history-%d", scale) << "&Note"
                                           << "Version History..." << scale;
    }
}

// On a laptop's screen at a large font scale, a dialog opens where it can be
// seen whole: within the part of the screen windows may use.
void TestMainWindowScreens::dialogsOpenWithinTheScreen()
{
    QFETCH(QString, menu);
    QFETCH(QString, entry);
    QFETCH(int, scale);
    m_fixture.state()->themeManager()->applyFontScalePercent(scale);
    const Note note = m_fixture.addNote("Plans for the garden");
    MainWindow* window = openWindowOn(note.id);
    QVERIFY(window);
    // Maximised, the window takes up the usable part of the screen, so a dialog centred on it
    // could easily overrun the screen.
    window->setWindowState(Qt::WindowMaximized);

    m_fixture.action(menu, entry)->trigger();
    QDialog* dialog = nullptr;
    // The top-level widgets are scanned for a visible dialog, and the last one found in the list
    // is taken.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && qobject_cast<QDialog*>(top))
            dialog = qobject_cast<QDialog*>(top);
    }
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    save(*dialog, QStringLiteral("dialog"));
    // liesOnItsScreen comes from the fixture's headers and makes the check the test is named for.
    QVERIFY(liesOnItsScreen(*dialog));
    dialog->close();
}

void TestMainWindowScreens::shortReportShowsItsTitle_data()
{
    QTest::addColumn<QString>("theme");
    QTest::addColumn<int>("scale");
    for (const int scale : {100, 150}) {
        for (const char* theme : {"light", "dark"})
            QTest::addRow("%s-%d", theme, scale) << theme << scale;
    }
}

// A report of three short lines, as a restore shows it: the box is wide
// enough for a window manager to show its whole title above it.
void TestMainWindowScreens::shortReportShowsItsTitle()
{
    QFETCH(QString, theme);
    QFETCH(int, scale);
    m_fixture.state()->themeManager()->applyTheme(theme);
    m_fixture.state()->themeManager()->applyFontScalePercent(scale);
    const Note note = m_fixture.addNote("Plans for the garden");
    MainWindow* window = openWindowOn(note.id);
    QVERIFY(window);
    QMessageBox report(QMessageBox::Information, QStringLiteral("Restore Complete"),
        QStringLiteral("Imported: 1\nSkipped: 0\nErrors: 0"), QMessageBox::Ok, window);
    report.show();
    QVERIFY(QTest::qWaitForWindowExposed(&report));
    QFont titleFont = report.font();
    titleFont.setBold(true);
    // The title as a window manager draws it, and room for its icon and three buttons.
    QVERIFY2(report.width() >= QFontMetrics(titleFont).horizontalAdvance(report.windowTitle()) + 100,
        qPrintable(QString::number(report.width())));
    verifyNothingClipped(report);
    save(report, QStringLiteral("restore-report"));
}

void TestMainWindowScreens::reportOfManyLeftOutFitsTheScreen_data()
{
    QTest::addColumn<int>("scale");
    for (const int scale : {100, 150})
        QTest::addRow("light-%d", scale) << scale;
}

// A restore of a backup whose long-named members were all left out: the
// report names them, and its box can be read whole on the screen.
void TestMainWindowScreens::reportOfManyLeftOutFitsTheScreen()
{
    QFETCH(int, scale);
    // Rows on a smaller screen are skipped, because the fit is measured against a 1366 x 768
    // screen.
    if (const QSize screen = QGuiApplication::primaryScreen()->size(); screen.width() < 1366 || screen.height() < 768)
        QSKIP("measured on a laptop's screen of 1366 x 768 (tst_mainwindowscreens_laptop)");
    m_fixture.state()->themeManager()->applyFontScalePercent(scale);
    QTemporaryDir dir;
    QDir tree(dir.filePath(QStringLiteral("tree")));
    // The tree gets a manifest plus 12 unreadable notes and 12 stray attachments: 24 members that
    // the restore should leave out.
    QVERIFY(tree.mkpath(QStringLiteral("notes")) && tree.mkpath(QStringLiteral("attachments")));
    QList<QPair<QString, QByteArray>> files {{QStringLiteral("manifest.json"), QByteArrayLiteral("{\"version\": 1}")}};
    for (int i = 0; i < 12; ++i) {
        // Each name repeats its base four times; for i = 0 the base is 44 characters, giving a
        // 176-character name, and i = 10 or 11 gives 180.
        const QString name = QStringLiteral("quarterly-minutes-of-the-garden-committee-%1-").arg(i).repeated(4);
        files.append({QStringLiteral("notes/%1.json").arg(name), QByteArrayLiteral("not a record")});
        files.append({QStringLiteral("attachments/stray-%1").arg(i), QByteArrayLiteral("stray bytes")});
    }
    // as_const keeps the range-for from detaching the list.
    for (const auto& [name, bytes] : std::as_const(files)) {
        QFile file(tree.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }
    const QString archive = dir.filePath(QStringLiteral("backup.zip"));
    QProcess zip;
    // Zipping from inside the tree with "." stores the paths as notes/... and attachments/...,
    // without the temporary directory's prefix.
    zip.setWorkingDirectory(tree.path());
    zip.start(QStringLiteral("zip"), {QStringLiteral("-qr"), archive, QStringLiteral(".")});
    QVERIFY(zip.waitForFinished(60000) && zip.exitCode() == 0);

    const Note note = m_fixture.addNote("Plans for the garden");
    MainWindow* window = openWindowOn(note.id);
    QVERIFY(window);
    window->setWindowState(Qt::WindowMaximized);
    QString report;
    bool fits = false;
    QImage picture;
    // The handlers are nested in the order the restore opens its windows: the file chooser, then a
    // Yes/No question, then the final report. Each inner handler is registered before the outer
    // one answers, so it is ready when its box appears.
    MainWindowFixture::onNextModal<QFileDialog>([&](QFileDialog* chooser) {
        MainWindowFixture::onNextModal<QMessageBox>([&](QMessageBox* question) {
            question->button(QMessageBox::Yes)->click();
            MainWindowFixture::onNextModal<QMessageBox>([&](QMessageBox* done) {
                // The report is measured and grabbed while it is open; the box is gone once Ok is
                // clicked.
                fits = liesOnItsScreen(*done);
                verifyNothingClipped(*done);
                picture = done->grab().toImage();
                report = done->text();
                done->button(QMessageBox::Ok)->click();
            });
        });
        answerFileDialog(chooser, archive);
    });
    m_fixture.action(QStringLiteral("&File"), QStringLiteral("Restore Database..."))->trigger();
    // An empty report means the final box has not been handled yet; the restore gets up to 60 s.
    QTRY_VERIFY_WITH_TIMEOUT(!report.isEmpty(), 60000);
    save(picture, QStringLiteral("restore-left-out"));
    // With 24 left out and the text ending "and 14 more", the report names 24 - 14 = 10 of them by
    // name.
    QVERIFY2(report.contains(QStringLiteral("24 members of the archive were not imported:")), qPrintable(report));
    QVERIFY2(report.endsWith(QStringLiteral("and 14 more")), qPrintable(report));
    QVERIFY(fits);
}

QTEST_MAIN(TestMainWindowScreens)
#include "tst_mainwindowscreens.moc"
