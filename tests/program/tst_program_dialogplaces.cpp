#include "SeededStore.h"
#include "WindowGeometry.h"

#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace program;

// The real program with a window manager: a dialog or window opens centred
// over the window it belongs to, as far as the screen allows, on a 1920 x
// 1080 screen and on a laptop's 1366 x 768 screen at the normal scale and at 150 %.
class TestProgramDialogPlaces : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void dialogOpensOverItsWindow_data();
    void dialogOpensOverItsWindow();
    void windowOpensOverTheMainWindow_data();
    void windowOpensOverTheMainWindow();

private:
    XServer m_x;
    WindowManager m_windowManager;
    XServer m_laptopX;
    WindowManager m_laptopWindowManager;
};

namespace {

const QRect Screen(0, 0, 1920, 1080);
const QRect LaptopScreen(0, 0, 1366, 768);

// A backup holding one note, packed by the real zip tool; its path, or an
// empty text when it cannot be made.
QString writeBackup(const QTemporaryDir& dir)
{
    QDir tree(dir.filePath(QStringLiteral("tree")));
    if (!tree.mkpath(QStringLiteral("notes")))
        return {};
    const QString time = QStringLiteral("2025-11-03T08:15:42.123Z");
    const bool written
        = writeFile(tree.filePath(QStringLiteral("manifest.json")), R"({"version":1,"noteCount":1,"notebookCount":0})")
        && writeFile(tree.filePath(QStringLiteral("notes/restored.json")),
            QStringLiteral(R"({"id":"restored","notebookId":"","body":"[{\"insert\":\"Restored\\n\"}]",)"
                           R"("createdAt":"%1","updatedAt":"%1","modifiedAt":"%1","version":1})")
                .arg(time)
                .toUtf8());
    const QString archive = dir.filePath(QStringLiteral("backup.zip"));
    int exitCode = -1;
    QProcess zip;
    zip.setWorkingDirectory(tree.path());
    zip.start(QStringLiteral("zip"), {QStringLiteral("-qr"), archive, QStringLiteral(".")});
    if (zip.waitForFinished(30000) && zip.exitStatus() == QProcess::NormalExit)
        exitCode = zip.exitCode();
    return written && exitCode == 0 ? archive : QString();
}

// What openbox's title bar needs to show a title whole: the title in the
// theme's font (sans, 8 points, bold, as its default configuration sets it)
// and, each about as wide as the bar is tall, the icon, the three buttons and
// the gaps between them.
int titleBarWidthFor(const QString& title, int barHeight, int dpi)
{
    QFont font(QStringLiteral("Sans"));
    font.setPixelSize(qRound(8 * dpi / 72.0));
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(title) + 5 * barHeight;
}

// Waits for the window manager to frame the window as near the parent's
// centre as the area allows and wholly within it: empty when it did, else
// where the window stands.
QString misplacementOver(const Sandbox& sandbox, const QString& window, const QRect& parent, const QRect& area)
{
    QRect frame;
    QRect wanted;
    const auto placedAsWanted = [&] {
        frame = frameGeometry(sandbox, window);
        wanted = centredOver(frame.size(), parent, area);
        const QPoint off = frame.center() - wanted.center();
        return !frame.isEmpty() && area.contains(frame) && std::abs(off.x()) <= 24 && std::abs(off.y()) <= 24;
    };
    // Mapped, then framed by the window manager: the place it keeps counts.
    (void)QTest::qWaitFor(placedAsWanted, 5000);
    if (placedAsWanted())
        return {};
    return QStringLiteral("%1 over %2, wanted %3 within %4")
        .arg(describe(frame), describe(parent), describe(wanted), describe(area));
}

} // namespace

void TestProgramDialogPlaces::initTestCase()
{
    QVERIFY2(QFileInfo::exists(programPath()), qPrintable(programPath()));
    if (!m_x.start(QStringLiteral("1920x1080x24")) || !m_laptopX.start(QStringLiteral("1366x768x24")))
        QSKIP("no X display can be started (is Xvfb installed?)");
    if (!m_windowManager.start(m_x.display()) || !m_laptopWindowManager.start(m_laptopX.display()))
        QSKIP("openbox is not installed; run scripts/setup.sh");
}

void TestProgramDialogPlaces::cleanupTestCase()
{
    m_laptopWindowManager.stop();
    m_laptopX.stop();
    m_windowManager.stop();
    m_x.stop();
}

void TestProgramDialogPlaces::dialogOpensOverItsWindow_data()
{
    QTest::addColumn<QRect>("window");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("title");
    // Where a dialog was once seen far from its window: the main window at x = 321.
    const QRect left(322, 144, 1100, 760);
    QTest::newRow("new notebook") << left << "click the sidebar's New Notebook row"
                                  << "^New Notebook$";
    QTest::newRow("question") << left << "ctrl+d"
                              << "^Move to Trash$";
    // Centred over this window the dialog would reach past the screen's
    // right and bottom edges.
    QTest::newRow("larger than the room left") << QRect(1300, 690, 600, 360) << "ctrl+comma"
                                               << "^Preferences$";
}

void TestProgramDialogPlaces::dialogOpensOverItsWindow()
{
    QFETCH(QRect, window);
    QFETCH(QString, action);
    QFETCH(QString, title);
    Sandbox sandbox(m_x.display());
    QVERIFY(seedStore(sandbox,
        {{QStringLiteral("last_whats_new_version"), QStringLiteral("1.0.4")},
            {QStringLiteral("lastNoteId"), QStringLiteral("garden")}},
        {QStringLiteral("garden")}));
    QSettings settings(sandbox.path("home") + QStringLiteral("/.config/Zorvelidane/Notes.conf"), QSettings::IniFormat);
    settings.setValue(
        QStringLiteral("mainWindow/geometry"), savedGeometry(window.adjusted(-1, -22, 1, 1), window, Screen.width()));
    settings.sync();
    Program program(sandbox);
    QVERIFY(program.start());
    const QString main = sandbox.waitForWindow(QStringLiteral("^Zorvelidane Notes$"));
    QVERIFY(!main.isEmpty());
    QRect parent;
    QVERIFY(QTest::qWaitFor([&] { return !(parent = frameGeometry(sandbox, main)).isEmpty(); }, 10000));
    sandbox.focus(main);
    if (action.startsWith(QLatin1String("click"))) {
        // The third row of the sidebar, below the menu bar, at the default font size.
        sandbox.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), main, QStringLiteral("98"),
            QStringLiteral("109"), QStringLiteral("click"), QStringLiteral("1")});
    } else {
        sandbox.key(action);
    }
    const QString dialog = sandbox.waitForWindow(title);
    QVERIFY2(!dialog.isEmpty(), qPrintable(title));

    // As near the window's centre as the screen allows, frame included.
    const QString misplaced = misplacementOver(sandbox, dialog, parent, Screen);
    QVERIFY2(misplaced.isEmpty(), qPrintable(misplaced));
}

void TestProgramDialogPlaces::windowOpensOverTheMainWindow_data()
{
    QTest::addColumn<QString>("scale");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("title");
    for (const char* scale : {"1", "1.5"}) {
        // Kept for the life of the program and once opened at the screen's top left, far from their work.
        QTest::addRow("trash, scale %s", scale) << scale << "ctrl+alt+d"
                                                << "^Trash \u2014 Zorvelidane Notes$";
        QTest::addRow("to-dos, scale %s", scale) << scale << "ctrl+alt+t"
                                                 << "^To-Dos \u2014 Zorvelidane Notes$";
        QTest::addRow("search, scale %s", scale) << scale << "ctrl+shift+f"
                                                 << "^Search \u2014 Zorvelidane Notes$";
        // Its least size once ran 32 pixels below the screen at 150 %.
        QTest::addRow("preferences, scale %s", scale) << scale << "ctrl+comma"
                                                      << "^Preferences$";
        // A box sized to its three short lines once cut its title to "Re...ete".
        QTest::addRow("restore report, scale %s", scale) << scale << "restore"
                                                         << "^Restore Complete$";
    }
}

void TestProgramDialogPlaces::windowOpensOverTheMainWindow()
{
    QFETCH(QString, scale);
    QFETCH(QString, action);
    QFETCH(QString, title);
    QTemporaryDir dir;
    const QString backup = action == QLatin1String("restore") ? writeBackup(dir) : QString();
    if (action == QLatin1String("restore") && backup.isEmpty())
        QSKIP("no backup could be packed (is zip installed?)");
    Sandbox sandbox(m_laptopX.display());
    sandbox.setVariable(QStringLiteral("QT_SCALE_FACTOR"), scale);
    QVERIFY(seedStore(sandbox,
        {{QStringLiteral("last_whats_new_version"), QStringLiteral("1.0.4")},
            {QStringLiteral("lastNoteId"), QStringLiteral("garden")}},
        {QStringLiteral("garden")}));
    // Off the screen's centre, low and to the right, in the program's own units.
    const double factor = scale.toDouble();
    const QRect client(qRound(640 / factor), qRound(300 / factor), qRound(680 / factor), qRound(430 / factor));
    QSettings settings(sandbox.path("home") + QStringLiteral("/.config/Zorvelidane/Notes.conf"), QSettings::IniFormat);
    settings.setValue(QStringLiteral("mainWindow/geometry"),
        savedGeometry(client.adjusted(-1, -14, 1, 1), client, qRound(LaptopScreen.width() / factor)));
    settings.sync();
    Program program(sandbox);
    QVERIFY(program.start());
    const QString main = sandbox.waitForWindow(QStringLiteral("^Zorvelidane Notes$"));
    QVERIFY(!main.isEmpty());
    QRect parent;
    QVERIFY(QTest::qWaitFor([&] { return !(parent = frameGeometry(sandbox, main)).isEmpty(); }, 10000));
    QVERIFY2(parent.center().x() > LaptopScreen.center().x() + 100, qPrintable(describe(parent)));
    sandbox.focus(main);
    if (action == QLatin1String("restore")) {
        // File > Restore Database..., the fourth entry from the menu's end.
        sandbox.key(QStringLiteral("alt+f"));
        for (int step = 0; step < 4; ++step)
            sandbox.key(QStringLiteral("Up"));
        sandbox.key(QStringLiteral("Return"));
        QVERIFY(!sandbox.waitForWindow(QStringLiteral("^Select Backup$")).isEmpty());
        sandbox.type(backup);
        sandbox.key(QStringLiteral("Return"));
        QVERIFY(!sandbox.waitForWindow(QStringLiteral("^Restore Backup$")).isEmpty());
        sandbox.key(QStringLiteral("y"));
    } else {
        sandbox.key(action);
    }
    const QString shown = sandbox.waitForWindow(title);
    QVERIFY2(!shown.isEmpty(), qPrintable(title));

    QRect area = workArea(sandbox);
    if (area.isEmpty())
        area = LaptopScreen;
    // Over the main window, as near its centre as the work area allows, and wholly within it.
    const QString misplaced = misplacementOver(sandbox, shown, parent, area);
    QVERIFY2(misplaced.isEmpty(), qPrintable(misplaced));

    // The window manager's title bar shows the whole title.
    const QRect frame = frameGeometry(sandbox, shown);
    const QString shownTitle = sandbox.xdotool({QStringLiteral("getwindowname"), shown});
    const int needed = titleBarWidthFor(shownTitle, titleBarHeight(sandbox, shown), screenDpi(sandbox));
    QVERIFY2(frame.width() >= needed,
        qPrintable(
            QStringLiteral("\"%1\" in a frame %2 wide, %3 needed").arg(shownTitle).arg(frame.width()).arg(needed)));
}

QTEST_MAIN(TestProgramDialogPlaces)
#include "tst_program_dialogplaces.moc"
