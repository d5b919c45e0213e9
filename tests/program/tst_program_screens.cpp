/*
 * Checks that the real program keeps its windows inside a 1600 x 1000 screen run with a window
 * manager. The display and window manager start once for the whole class, and each test gets a
 * fresh Sandbox with seeded preferences, sometimes with a saved geometry placed partly off or
 * taller than the screen. Each test starts the program, finds its window by title, then polls the
 * window's frame until it lies within the screen. It passes only if the final frame fits.
 */
#include "SeededStore.h"
#include "WindowGeometry.h"

#include <QDataStream>
#include <QRect>
#include <QSettings>
#include <QTest>

using namespace program;

// The real program on a 1600 x 1000 screen with a window manager: every
// window it opens, at first start or restored from an earlier one, lies
// within the screen, frame included.
class TestProgramScreens : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void firstStartMainWindowFitsTheScreen();
    void restoredMainWindowIsBroughtBackOnScreen();
    void noteWindowsFitTheScreen_data();
    void noteWindowsFitTheScreen();
    void restoredTodosWindowFitsTheScreen();

private:
    XServer m_x;
    WindowManager m_windowManager;
};

namespace {

// Must match the display size requested from the X server in initTestCase, or the containment
// checks test the wrong area.
const QRect Screen(0, 0, 1600, 1000);

// Waits until the window lies within the screen; its last frame geometry.
QRect waitUntilOnScreen(const Sandbox& sandbox, const QString& window)
{
    QRect frame;
    (void)QTest::qWaitFor(
        [&] {
            // Polled rather than read once, since the window manager may still move or resize the
            // frame after the window first appears.
            frame = frameGeometry(sandbox, window);
            // An empty frame, before the window has a measurable geometry, never counts as on
            // screen.
            return !frame.isEmpty() && Screen.contains(frame);
        },
        10000);
    // On a timeout this is still the last frame seen, so the caller's QVERIFY2 can print it
    // through describe.
    return frame;
}

} // namespace

void TestProgramScreens::initTestCase()
{
    QVERIFY2(QFileInfo::exists(programPath()), qPrintable(programPath()));
    if (!m_x.start(QStringLiteral("1600x1000x24")))
        QSKIP("no X display can be started (is Xvfb installed?)");
    if (!m_windowManager.start(m_x.display()))
        QSKIP("openbox is not installed; run scripts/setup.sh");
}

void TestProgramScreens::cleanupTestCase()
{
    // Stopped in the reverse order of starting: the window manager before the display it runs on.
    m_windowManager.stop();
    m_x.stop();
}

void TestProgramScreens::firstStartMainWindowFitsTheScreen()
{
    Sandbox sandbox(m_x.display());
    QVERIFY(seedStore(sandbox, {{QStringLiteral("last_whats_new_version"), QStringLiteral("1.0.4")}}));
    Program program(sandbox);
    QVERIFY(program.start());
    const QString window = sandbox.waitForWindow(QStringLiteral("^Zorvelidane Notes$"));
    QVERIFY(!window.isEmpty());
    const QRect frame = waitUntilOnScreen(sandbox, window);
    QVERIFY2(Screen.contains(frame), qPrintable(describe(frame)));
    // As wide as it would be anywhere: only the height had to give way.
    QVERIFY2(frame.width() >= 1280, qPrintable(describe(frame)));
}

void TestProgramScreens::restoredMainWindowIsBroughtBackOnScreen()
{
    Sandbox sandbox(m_x.display());
    QVERIFY(seedStore(sandbox, {{QStringLiteral("last_whats_new_version"), QStringLiteral("1.0.4")}}));
    // Saved on a taller screen, low down on it.
    QSettings settings(sandbox.path("home") + QStringLiteral("/.config/Zorvelidane/Notes.conf"), QSettings::IniFormat);
    // The saved frame runs from y 500 to 500 + 1048 = 1548, below a 1000-high screen. It is also
    // taller than the screen, so moving it alone cannot fit it.
    settings.setValue(QStringLiteral("mainWindow/geometry"),
        savedGeometry(QRect(200, 500, 1282, 1048), QRect(201, 522, 1280, 1024), 1600));
    settings.sync();
    Program program(sandbox);
    QVERIFY(program.start());
    const QString window = sandbox.waitForWindow(QStringLiteral("^Zorvelidane Notes$"));
    QVERIFY(!window.isEmpty());
    const QRect frame = waitUntilOnScreen(sandbox, window);
    QVERIFY2(Screen.contains(frame), qPrintable(describe(frame)));
}

void TestProgramScreens::noteWindowsFitTheScreen_data()
{
    QTest::addColumn<QByteArray>("geometry");
    // No geometry is stored for this row (see the isEmpty check below), so the program places the
    // note with nothing saved.
    QTest::newRow("first opening") << QByteArray();
    QTest::newRow("saved partly below the screen")
        << savedGeometry(QRect(500, 700, 962, 784), QRect(501, 722, 960, 760), 1600);
    QTest::newRow("saved taller than the screen")
        << savedGeometry(QRect(100, 0, 962, 1224), QRect(101, 22, 960, 1200), 1600);
}

void TestProgramScreens::noteWindowsFitTheScreen()
{
    QFETCH(QByteArray, geometry);
    Sandbox sandbox(m_x.display());
    QHash<QString, QString> preferences {{QStringLiteral("last_whats_new_version"), QStringLiteral("1.0.4")}};
    if (!geometry.isEmpty())
        preferences.insert(QStringLiteral("note_window_geom/tall-note"), QString::fromLatin1(geometry.toBase64()));
    QVERIFY(seedStore(sandbox, preferences, {QStringLiteral("tall-note")}));
    Program program(sandbox);
    QVERIFY(program.start({QStringLiteral("--note"), QStringLiteral("tall-note")}));
    // Matched by prefix, since the note window's title begins with the note's id.
    const QString window = sandbox.waitForWindow(QStringLiteral("^tall-note"));
    QVERIFY(!window.isEmpty());
    const QRect frame = waitUntilOnScreen(sandbox, window);
    QVERIFY2(Screen.contains(frame), qPrintable(describe(frame)));
}

void TestProgramScreens::restoredTodosWindowFitsTheScreen()
{
    Sandbox sandbox(m_x.display());
    QVERIFY(seedStore(sandbox,
        {{QStringLiteral("last_whats_new_version"), QStringLiteral("1.0.4")},
            {QStringLiteral("restore_todos_window"), QStringLiteral("true")}}));
    Program program(sandbox);
    QVERIFY(program.start());
    const QString window = sandbox.waitForWindow(QStringLiteral("^To-Dos"));
    QVERIFY(!window.isEmpty());
    const QRect frame = waitUntilOnScreen(sandbox, window);
    QVERIFY2(Screen.contains(frame), qPrintable(describe(frame)));
}

QTEST_MAIN(TestProgramScreens)
#include "tst_program_screens.moc"
