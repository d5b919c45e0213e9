#include "MainWindowFixture.h"

#include "theme/ThemeManager.h"
#include "views/NoteListWidget.h"

#include <QFontDatabase>
#include <QSplitter>
#include <QStatusBar>

// Grabs the main window with notes listed and one open, and in focus mode,
// in both themes at 100 % and 150 % font scale; checks that nothing is cut
// off and writes the pictures to $ZORV_SCREENS_DIR when it is set.
class TestMainWindowScreens : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void mainWindow_data();
    void mainWindow();

private:
    void save(QWidget& widget, const QString& name) const;

    MainWindowFixture m_fixture;
};

namespace {

// Every visible child of the window lies wholly inside its parent.
void verifyNothingClipped(const QWidget& root)
{
    for (const QWidget* child : root.findChildren<QWidget*>()) {
        if (!child->isVisible() || child->isWindow() || qobject_cast<const QSplitter*>(child->parentWidget()))
            continue;
        if (child->parentWidget()->inherits("QAbstractScrollArea") || child->inherits("QScrollBar"))
            continue;
        QVERIFY2(child->parentWidget()->rect().contains(child->geometry()),
            qPrintable(QString::fromLatin1(child->metaObject()->className()) + QLatin1Char(' ') + child->objectName()
                + QLatin1String(" sticks out")));
    }
}

const char* const SampleBody = R"([{"insert":"Quarterly planning"},{"attributes":{"header":1},"insert":"\n"},)"
                               R"({"insert":"Goals for the next three months, agreed on Monday."},{"insert":"\n"},)"
                               R"({"insert":"Ship the sync rewrite"},{"attributes":{"list":"checked"},"insert":"\n"},)"
                               R"({"insert":"Hire two designers"},{"attributes":{"list":"unchecked"},"insert":"\n"},)"
                               R"({"insert":"Budget","attributes":{"bold":true}},{"insert":" stays flat; travel is )"
                               R"(cut by a fifth."},{"insert":"\n"}])";

} // namespace

void TestMainWindowScreens::initTestCase()
{
    const QDir fonts(QStringLiteral(ZORV_FONTS_DIR));
    if (!fonts.exists())
        QSKIP("resources/fonts is missing; run scripts/setup.sh");
    for (const QString& file : fonts.entryList(QDir::Files))
        QVERIFY(QFontDatabase::addApplicationFont(fonts.filePath(file)) >= 0);
    QCursor::setPos(3000, 3000);
}

void TestMainWindowScreens::init()
{
    m_fixture.setUp();
}

void TestMainWindowScreens::cleanup()
{
    if (ThemeManager* themes = m_fixture.state()->themeManager()) {
        themes->applyFontScalePercent(100);
        themes->applyTheme(ThemeManager::Theme::Light);
    }
    m_fixture.tearDown();
}

void TestMainWindowScreens::save(QWidget& widget, const QString& name) const
{
    const QString dir = qEnvironmentVariable("ZORV_SCREENS_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    const QString look = QString::fromLatin1(QTest::currentDataTag());
    QVERIFY(widget.grab().save(QDir(dir).filePath(name + QLatin1Char('-') + look + QStringLiteral(".png"))));
}

void TestMainWindowScreens::mainWindow_data()
{
    QTest::addColumn<ThemeManager::Theme>("theme");
    QTest::addColumn<int>("scale");
    for (const auto theme : {ThemeManager::Theme::Light, ThemeManager::Theme::Dark}) {
        for (const int scale : {100, 150}) {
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
    Note planning = m_fixture.addNote("x", work.id, 3);
    planning.body = QString::fromUtf8(SampleBody);
    QVERIFY(m_fixture.state()->notes()->update(planning));

    MainWindow* window = m_fixture.openWindow();
    window->resize(1280, 800);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->findChild<NoteListWidget*>()->selectNote(planning.id);
    QApplication::processEvents();
    verifyNothingClipped(*window);
    save(*window, QStringLiteral("mainwindow"));

    m_fixture.action("&View", "Focus Mode")->trigger();
    QApplication::processEvents();
    verifyNothingClipped(*window);
    save(*window, QStringLiteral("mainwindow-focus"));
}

QTEST_MAIN(TestMainWindowScreens)
#include "tst_mainwindowscreens.moc"
