#include "SeededStore.h"
#include "WindowGeometry.h"

#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QTest>

#include <algorithm>

using namespace program;

// The real program on a 1920 x 1080 screen with a window manager: a dialog
// opens centred over the window that opened it, as far as the screen allows.
class TestProgramDialogPlaces : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void dialogOpensOverItsWindow_data();
    void dialogOpensOverItsWindow();

private:
    XServer m_x;
    WindowManager m_windowManager;
};

namespace {

const QRect Screen(0, 0, 1920, 1080);

} // namespace

void TestProgramDialogPlaces::initTestCase()
{
    QVERIFY2(QFileInfo::exists(programPath()), qPrintable(programPath()));
    if (!m_x.start(QStringLiteral("1920x1080x24")))
        QSKIP("no X display can be started (is Xvfb installed?)");
    if (!m_windowManager.start(m_x.display()))
        QSKIP("openbox is not installed; run scripts/setup.sh");
}

void TestProgramDialogPlaces::cleanupTestCase()
{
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
    QRect frame;
    QRect wanted;
    const auto placedAsWanted = [&] {
        frame = frameGeometry(sandbox, dialog);
        wanted = QRect(QPoint(), frame.size());
        wanted.moveCenter(parent.center());
        wanted.moveRight(std::min(wanted.right(), Screen.right()));
        wanted.moveBottom(std::min(wanted.bottom(), Screen.bottom()));
        wanted.moveLeft(std::max(wanted.left(), Screen.left()));
        wanted.moveTop(std::max(wanted.top(), Screen.top()));
        const QPoint off = frame.center() - wanted.center();
        return !frame.isEmpty() && Screen.contains(frame) && std::abs(off.x()) <= 24 && std::abs(off.y()) <= 24;
    };
    // Mapped, then framed by the window manager: the place it keeps counts.
    (void)QTest::qWaitFor(placedAsWanted, 5000);
    QVERIFY2(placedAsWanted(),
        qPrintable(QStringLiteral("%1 over %2, wanted %3").arg(describe(frame), describe(parent), describe(wanted))));
}

QTEST_MAIN(TestProgramDialogPlaces)
#include "tst_program_dialogplaces.moc"
