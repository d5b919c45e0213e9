/*
 * Starts the program on a 1366 x 768 X display run by openbox, seeds its store with a font scale
 * of 150 and, for some rows, a saved main-window geometry, then opens a dialog by key and checks
 * that its frame lies within the screen. initTestCase starts the display and window manager once
 * for every row, and cleanupTestCase stops them.
 */
#include "SeededStore.h"
#include "WindowGeometry.h"

#include <QRect>
#include <QSettings>
#include <QTest>

using namespace program;

// The real program on a laptop's 1366 x 768 screen at the largest font
// scale, with a window manager: the dialogs it opens lie within the screen,
// frame included.
class TestProgramDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void dialogsOpenWithinTheScreen_data();
    void dialogsOpenWithinTheScreen();

private:
    XServer m_x;
    WindowManager m_windowManager;
};

namespace {

// Matches the display size started in initTestCase, so the check is against the whole screen
// rather than a work area.
const QRect Screen(0, 0, 1366, 768);

} // namespace

void TestProgramDialogs::initTestCase()
{
    QVERIFY2(QFileInfo::exists(programPath()), qPrintable(programPath()));
    // Skips rather than fails when the display or window manager cannot start, so machines without
    // them report skipped tests.
    if (!m_x.start(QStringLiteral("1366x768x24")))
        QSKIP("no X display can be started (is Xvfb installed?)");
    if (!m_windowManager.start(m_x.display()))
        QSKIP("openbox is not installed; run scripts/setup.sh");
}

void TestProgramDialogs::cleanupTestCase()
{
    // Stops in reverse of start order: the window manager goes before the display it runs on.
    m_windowManager.stop();
    m_x.stop();
}

void TestProgramDialogs::dialogsOpenWithinTheScreen_data()
{
    QTest::addColumn<QByteArray>("mainWindow");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("title");
    // The main window as the first start places it, and low on the screen.
    const QByteArray low = savedGeometry(QRect(500, 420, 862, 344), QRect(501, 442, 860, 320), 1366);
    // An empty geometry stands for the first start: no settings are written for it below, so the
    // program places its main window itself.
    for (const auto& [name, geometry] : {std::pair("first start", QByteArray()), std::pair("window low", low)}) {
        QTest::addRow("preferences, %s", name) << geometry << "ctrl+comma"
                                               << "^Preferences$";
        QTest::addRow("version history, %s", name) << geometry << "ctrl+h"
                                                   << "^Version History";
    }
}

void TestProgramDialogs::dialogsOpenWithinTheScreen()
{
    QFETCH(QByteArray, mainWindow);
    QFETCH(QString, keys);
    QFETCH(QString, title);
    Sandbox sandbox(m_x.display());
    QVERIFY(seedStore(sandbox,
        {{QStringLiteral("last_whats_new_version"), QStringLiteral("1.0.4")},
            {QStringLiteral("fontScale"), QStringLiteral("150")},
            {QStringLiteral("lastNoteId"), QStringLiteral("garden")}},
        {QStringLiteral("garden")}));
    if (!mainWindow.isEmpty()) {
        QSettings settings(
            sandbox.path("home") + QStringLiteral("/.config/Zorvelidane/Notes.conf"), QSettings::IniFormat);
        // QSettings writes the value to its file when it is destroyed at the end of this block,
        // before the program starts and reads it.
        settings.setValue(QStringLiteral("mainWindow/geometry"), mainWindow);
    }
    Program program(sandbox);
    QVERIFY(program.start());
    const QString shown = sandbox.waitForWindow(QStringLiteral("^Zorvelidane Notes$"));
    QVERIFY(!shown.isEmpty());
    sandbox.focus(shown);
    sandbox.key(keys);
    const QString dialog = sandbox.waitForWindow(title);
    QVERIFY2(!dialog.isEmpty(), qPrintable(title));
    QRect frame;
    // Placed by the window manager, then by the program: the last place counts.
    QTest::qWait(500);
    (void)QTest::qWaitFor(
        [&] {
            frame = frameGeometry(sandbox, dialog);
            return !frame.isEmpty() && Screen.contains(frame);
        },
        5000);
    QVERIFY2(Screen.contains(frame), qPrintable(describe(frame)));
}

QTEST_MAIN(TestProgramDialogs)
#include "tst_program_dialogs.moc"
