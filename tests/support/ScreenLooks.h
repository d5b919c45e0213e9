#pragma once

#include "theme/ThemeManager.h"

#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QString>
#include <QTest>
#include <QWidget>

#include <memory>

// Screen tests look at each widget in the light and the dark theme at 100 %
// and 150 % font scale, with the program's own fonts, and write what they
// grab to $ZORV_SCREENS_DIR when it is set, for a look by eye.
class ScreenLooks
{
public:
    // Registers the fonts of the given folder and takes over the theme;
    // skips the test case when the fonts were never fetched.
    void setUp(const QString& fontsDir)
    {
        if (registerFonts(fontsDir))
            m_themes = std::make_unique<ThemeManager>(nullptr, nullptr);
    }

    // Registers the fonts of the given folder for a test that drives the
    // theme itself; false, with the test case skipped or failed, when the
    // fonts were never fetched or do not load.
    static bool registerFonts(const QString& fontsDir)
    {
        const QDir fonts(fontsDir);
        if (!fonts.exists()) {
            QTest::qSkip("resources/fonts is missing; run scripts/setup.sh", __FILE__, __LINE__);
            return false;
        }
        for (const QString& file : fonts.entryList(QDir::Files)) {
            if (!QTest::qVerify(QFontDatabase::addApplicationFont(fonts.filePath(file)) >= 0, "font loads",
                    qPrintable(file), __FILE__, __LINE__))
                return false;
        }
        return true;
    }

    // The rows of a data function, one a look: columns "theme" and "scale".
    static void addRows()
    {
        QTest::addColumn<ThemeManager::Theme>("theme");
        QTest::addColumn<int>("scale");
        for (const auto theme : {ThemeManager::Theme::Light, ThemeManager::Theme::Dark})
            for (const int scale : {100, 150})
                QTest::newRow(qPrintable(
                    QStringLiteral("%1-%2").arg(theme == ThemeManager::Theme::Dark ? "dark" : "light").arg(scale)))
                    << theme << scale;
    }

    // The look of the current data row.
    void apply()
    {
        QFETCH(ThemeManager::Theme, theme);
        QFETCH(int, scale);
        m_themes->applyTheme(theme);
        m_themes->applyFontScalePercent(scale);
    }

    // Light at 100 %, as the next test function expects to start.
    void reset()
    {
        if (!m_themes)
            return;
        m_themes->applyFontScalePercent(100);
        m_themes->applyTheme(ThemeManager::Theme::Light);
    }

    static bool savingWanted() { return !qEnvironmentVariableIsEmpty("ZORV_SCREENS_DIR"); }

    // Writes <name>-<look>.png when $ZORV_SCREENS_DIR is set.
    static void save(const QImage& picture, const QString& name)
    {
        if (!savingWanted())
            return;
        const QDir dir(qEnvironmentVariable("ZORV_SCREENS_DIR"));
        QDir().mkpath(dir.path());
        const QString look = QString::fromLatin1(QTest::currentDataTag());
        QVERIFY(picture.save(dir.filePath(name + QLatin1Char('-') + look + QStringLiteral(".png"))));
    }

    static void save(QWidget& widget, const QString& name)
    {
        if (savingWanted())
            save(widget.grab().toImage(), name);
    }

private:
    std::unique_ptr<ThemeManager> m_themes;
};
