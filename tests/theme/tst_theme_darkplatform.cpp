#include "theme/Style.h"
#include "theme/ThemeManager.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

// A desktop with a dark palette: the system theme must follow it, judged by
// the palette the platform gave before any theme of ours was applied.
class DarkPlatformTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void systemThemeIsDark();
    void verdictSurvivesOurOwnPalettes();
};

void DarkPlatformTest::initTestCase()
{
    QPalette desktop = QApplication::palette();
    desktop.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    desktop.setColor(QPalette::WindowText, QColor(0xF0, 0xF0, 0xF0));
    QApplication::setPalette(desktop);
}

void DarkPlatformTest::systemThemeIsDark()
{
    ThemeManager manager(nullptr, nullptr);
    manager.applyTheme(ThemeManager::Theme::System);
    QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(QStringLiteral("#1E1E1E")));
    QCOMPARE(QApplication::palette().color(QPalette::Highlight), QColor(QStringLiteral("#42A5F5")));
    QVERIFY(Style::Color::isDark());
    QCOMPARE(manager.currentThemeName(), QStringLiteral("system"));
}

void DarkPlatformTest::verdictSurvivesOurOwnPalettes()
{
    ThemeManager first(nullptr, nullptr);
    first.applyTheme(ThemeManager::Theme::Light);
    // A manager made after the light palette is in force still sees the desktop's.
    ThemeManager later(nullptr, nullptr);
    later.applyTheme(QStringLiteral("system"));
    QVERIFY(Style::Color::isDark());
    first.applyTheme(ThemeManager::Theme::System);
    QVERIFY(Style::Color::isDark());
}

QTEST_MAIN(DarkPlatformTest)
#include "tst_theme_darkplatform.moc"
