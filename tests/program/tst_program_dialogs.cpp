#include "SeededStore.h"

#include <QDataStream>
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

const QRect Screen(0, 0, 1366, 768);

// The window with its frame as the window manager draws it; empty until
// the window manager has framed it.
QRect frameGeometry(const Sandbox& sandbox, const QString& window)
{
    const QString info = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}, sandbox.environment());
    QHash<QString, int> values;
    for (const QString& line : info.split(QLatin1Char('\n')))
        values.insert(
            line.section(QLatin1Char(':'), 0, 0).trimmed(), line.section(QLatin1Char(':'), 1).trimmed().toInt());
    const QString extents = runTool(QStringLiteral("xprop"),
        {QStringLiteral("-id"), window, QStringLiteral("_NET_FRAME_EXTENTS")}, sandbox.environment());
    const QStringList parts = extents.section(QLatin1Char('='), 1).split(QLatin1Char(','));
    if (parts.size() != 4 || !values.contains(QStringLiteral("Width")))
        return {};
    const QRect client(values.value(QStringLiteral("Absolute upper-left X")),
        values.value(QStringLiteral("Absolute upper-left Y")), values.value(QStringLiteral("Width")),
        values.value(QStringLiteral("Height")));
    return client.adjusted(-parts[0].trimmed().toInt(), -parts[2].trimmed().toInt(), parts[1].trimmed().toInt(),
        parts[3].trimmed().toInt());
}

// What QWidget::saveGeometry writes for a window with this frame and client
// area on a screen of the given width.
QByteArray savedGeometry(const QRect& frame, const QRect& client, int screenWidth)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_4_0);
    stream << quint32(0x1D9D0CB) << quint16(3) << quint16(0) << frame << client << qint32(0) << quint8(0) << quint8(0)
           << qint32(screenWidth) << client;
    return bytes;
}

QString describe(const QRect& rect)
{
    return QStringLiteral("%1x%2 at %3,%4").arg(rect.width()).arg(rect.height()).arg(rect.x()).arg(rect.y());
}

} // namespace

void TestProgramDialogs::initTestCase()
{
    QVERIFY2(QFileInfo::exists(programPath()), qPrintable(programPath()));
    if (!m_x.start(QStringLiteral("1366x768x24")))
        QSKIP("no X display can be started (is Xvfb installed?)");
    if (!m_windowManager.start(m_x.display()))
        QSKIP("openbox is not installed; run scripts/setup.sh");
}

void TestProgramDialogs::cleanupTestCase()
{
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
    qInfo() << "dialog" << describe(frame);
    QVERIFY2(Screen.contains(frame), qPrintable(describe(frame)));
}

QTEST_MAIN(TestProgramDialogs)
#include "tst_program_dialogs.moc"
