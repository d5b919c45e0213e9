/*
 * Checks the theme manager and the Style font and colour helpers against a running QApplication:
 * the palette and application font set by applying a theme, the fonts derived from the user scale,
 * the signals sent and the values kept in the preferences store. Before each test, init builds a
 * fresh database, PreferencesRepository and ThemeManager, each built on the one before it. cleanup
 * destroys them in reverse order and puts the shared font scale back to 100. Most checks are
 * data-driven: a _data function lists rows and the matching slot compares one row at a time.
 * initTestCase sets a pixel-sized font first, because the system default font is captured from the
 * first font request.
 */
#include "store/Database.h"
#include "store/PreferencesRepository.h"
#include "theme/Style.h"
#include "theme/ThemeManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <climits>
#include <cmath>
#include <memory>

using Role = Style::Font::Role;

class ThemeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before any font is requested, so its pixel-sized font is the one captured as the
    // system default.
    void initTestCase();
    // Gives each test its own store, so no stored theme or scale carries over from the test before
    // it.
    void init();
    // Tears down the fixture and restores the font scale, which outlives any one manager.
    void cleanup();

    void themeNames_data();
    void themeNames();
    void themeNumbers();
    void colorConstants_data();
    void colorConstants();
    void styleSheets();

    void palette_data();
    void palette();
    void disabledColorsOnlyInDisabledGroup();
    void isDarkFollowsPalette();
    void systemThemeOnLightPlatformIsLight();
    void applyByName_data();
    void applyByName();

    void themeStoredAndSignalled();
    void sameThemeTwiceWritesOnceSignalsTwice();
    void miscasedStoredThemeIsRewrittenAsSystem();
    void worksWithoutPreferences();

    void pixelSizedSystemFontCountsAsTen();
    void fontScaleClamp_data();
    void fontScaleClamp();
    void roleFonts_data();
    void roleFonts();
    void monospaceFont();
    void roleNumbersOutsideTableGiveBody();
    void rebindAllOnWidgetTree();

    void indicatorsStandOutFromTheWindow_data();
    void indicatorsStandOutFromTheWindow();

private:
    // Shared by every test; each test gets its own numbered database file inside it.
    QTemporaryDir m_dir;
    // Held in unique_ptrs so cleanup can destroy them in a fixed order: manager, then preferences,
    // then database.
    std::unique_ptr<Database> m_database;
    std::unique_ptr<PreferencesRepository> m_preferences;
    std::unique_ptr<ThemeManager> m_manager;
};

void ThemeTest::initTestCase()
{
    // A pixel-sized application font before any font request: it becomes the
    // captured system default, which then counts as 10 points.
    QFont pixelFont = QApplication::font();
    pixelFont.setPixelSize(13);
    QApplication::setFont(pixelFont);
    QVERIFY(m_dir.isValid());
}

void ThemeTest::init()
{
    // Static, so it keeps counting across tests and each test opens a new file, e.g. theme_1.db,
    // then theme_2.db; themeStoredAndSignalled relies on this when it expects no stored
    // "theme_mode".
    static int databaseNumber = 0;
    m_database = std::make_unique<Database>();
    QVERIFY(m_database->open(m_dir.filePath(QStringLiteral("theme_%1.db").arg(++databaseNumber))));
    QVERIFY(m_database->runMigrations());
    // Takes the database by pointer, so the database must outlive it; cleanup resets it first for
    // that reason.
    m_preferences = std::make_unique<PreferencesRepository>(m_database.get(), nullptr);
    m_manager = std::make_unique<ThemeManager>(m_preferences.get(), nullptr);
}

void ThemeTest::cleanup()
{
    // Destroyed first because it holds a pointer to the preferences, which hold a pointer to the
    // database.
    m_manager.reset();
    m_preferences.reset();
    m_database.reset();
    // The scale is set through a static Style function and stays in force across test functions,
    // so leaving 150 here would skew the sizes the next test expects.
    Style::Font::setUserFontScalePercent(100);
}

void ThemeTest::themeNames_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("name");
    QTest::newRow("system") << 0 << QStringLiteral("system");
    QTest::newRow("light") << 1 << QStringLiteral("light");
    QTest::newRow("dark") << 2 << QStringLiteral("dark");
    // Numbers outside the enum, high or negative, are named "system" rather than rejected.
    QTest::newRow("out of range") << 7 << QStringLiteral("system");
    QTest::newRow("negative") << -1 << QStringLiteral("system");
}

void ThemeTest::themeNames()
{
    QFETCH(int, number);
    QFETCH(QString, name);
    QCOMPARE(ThemeManager::themeName(static_cast<ThemeManager::Theme>(number)), name);
}

void ThemeTest::themeNumbers()
{
    QCOMPARE(static_cast<int>(ThemeManager::Theme::System), 0);
    QCOMPARE(static_cast<int>(ThemeManager::Theme::Light), 1);
    QCOMPARE(static_cast<int>(ThemeManager::Theme::Dark), 2);
    const QMetaEnum meta = QMetaEnum::fromType<ThemeManager::Theme>();
    // A key count of 3 shows that Theme is registered with the meta-object system and has exactly
    // System, Light and Dark.
    QCOMPARE(meta.keyCount(), 3);
    QCOMPARE(meta.valueToKey(2), "Dark");
    QCOMPARE(ThemeManager::themeFromName(QStringLiteral("light")), ThemeManager::Theme::Light);
    QCOMPARE(ThemeManager::themeFromName(QStringLiteral("dark")), ThemeManager::Theme::Dark);
    QCOMPARE(ThemeManager::themeFromName(QStringLiteral("system")), ThemeManager::Theme::System);
    // Names must match exactly: a leading space or an empty string falls back to System.
    QCOMPARE(ThemeManager::themeFromName(QStringLiteral(" dark")), ThemeManager::Theme::System);
    QCOMPARE(ThemeManager::themeFromName(QString()), ThemeManager::Theme::System);
}

void ThemeTest::colorConstants_data()
{
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");
    // Turns both strings into QString, so a failed QCOMPARE prints the two colour texts side by
    // side.
    const auto row = [](const char* name, const char* actual, const char* expected) {
        QTest::newRow(name) << QString::fromLatin1(actual) << QString::fromLatin1(expected);
    };
    using namespace Style::Color;
    row("Accent", Accent, "#1565C0");
    row("AccentLight", AccentLight, "#42A5F5");
    row("LightBg", LightBg, "#FAFAFA");
    row("DarkBg", DarkBg, "#1E1E1E");
    row("LightSurface", LightSurface, "#FFFFFF");
    row("DarkSurface", DarkSurface, "#252525");
    row("LightAltRow", LightAltRow, "#F5F7FA");
    row("DarkAltRow", DarkAltRow, "#2A2A2A");
    row("LightText", LightText, "#212121");
    row("DarkText", DarkText, "#E0E0E0");
    row("LightSecondary", LightSecondary, "#616161");
    row("DarkSecondary", DarkSecondary, "#9E9E9E");
    row("LightBorder", LightBorder, "#E0E0E0");
    row("DarkBorder", DarkBorder, "#3A3A3A");
    row("LightSelected", LightSelected, "#E3F2FD");
    row("DarkSelected", DarkSelected, "#1A3A5C");
    row("CodeBlockBgLight", CodeBlockBgLight, "#ECEEF1");
    row("CodeBlockBgDark", CodeBlockBgDark, "#2A2D31");
    row("InlineCodeBgLight", InlineCodeBgLight, "#DCE6F4");
    row("InlineCodeBgDark", InlineCodeBgDark, "#33445C");
    row("InlineCodeFgLight", InlineCodeFgLight, "#0E1B2C");
    row("InlineCodeFgDark", InlineCodeFgDark, "#D6E3F7");
    row("OnSurfaceVariantLight", OnSurfaceVariantLight, "#44474E");
    row("OnSurfaceVariantDark", OnSurfaceVariantDark, "#C4C6CF");
    row("Positive", Positive, "#2E7D32");
    row("PositiveDark", PositiveDark, "#66BB6A");
    row("Negative", Negative, "#C62828");
    row("NegativeDark", NegativeDark, "#EF5350");
    row("SyncOk", SyncOk, "#388E3C");
    row("SyncError", SyncError, "#D32F2F");
    row("Muted", Muted, "#78909C");
}

void ThemeTest::colorConstants()
{
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    QCOMPARE(actual, expected);
}

void ThemeTest::styleSheets()
{
    // The colour inside the status bar sheet is the Muted constant and the button background is
    // Accent, so changing either constant also changes these exact strings.
    QCOMPARE(Style::statusBarStylesheet(),
        QStringLiteral("QStatusBar {  font-size: 9pt;  color: #78909C;}"
                       "QStatusBar::item { border: none; }"));
    QCOMPARE(Style::primaryButtonStylesheet(),
        QStringLiteral("QPushButton {  background-color: #1565C0;  color: white;  border: none;"
                       "  border-radius: 4px;  padding: 6px 16px;  font-weight: 600;"
                       "  min-width: 80px;}QPushButton:hover { background-color: #1976D2; }"
                       "QPushButton:pressed { background-color: #0D47A1; }"));
}

void ThemeTest::palette_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("expected");
    // One row per palette role, giving its light and dark colour; the data function turns each
    // entry into a "light" row and a "dark" row.
    struct Entry
    {
        const char* name;
        QPalette::ColorRole role;
        const char* light;
        const char* dark;
    };
    const Entry entries[] = {
        {"Window", QPalette::Window, "#FAFAFA", "#1E1E1E"},
        {"WindowText", QPalette::WindowText, "#212121", "#E0E0E0"},
        {"Base", QPalette::Base, "#FFFFFF", "#252525"},
        {"AlternateBase", QPalette::AlternateBase, "#F5F7FA", "#2A2A2A"},
        {"Text", QPalette::Text, "#212121", "#E0E0E0"},
        {"Button", QPalette::Button, "#FAFAFA", "#252525"},
        {"ButtonText", QPalette::ButtonText, "#212121", "#E0E0E0"},
        {"Highlight", QPalette::Highlight, "#1565C0", "#42A5F5"},
        {"HighlightedText", QPalette::HighlightedText, "#FFFFFF", "#1E1E1E"},
        {"ToolTipBase", QPalette::ToolTipBase, "#FFFFFF", "#252525"},
        {"ToolTipText", QPalette::ToolTipText, "#212121", "#E0E0E0"},
        {"PlaceholderText", QPalette::PlaceholderText, "#78909C", "#9E9E9E"},
        {"Mid", QPalette::Mid, "#E0E0E0", "#3A3A3A"},
        {"Light", QPalette::Light, "#FFFFFF", "#3A3A3A"},
        {"Dark", QPalette::Dark, "#B0BEC5", "#0D0D0D"},
    };
    for (const Entry& entry : entries) {
        // The role is stored as an int so that it fits a plain int column; the test casts it back
        // to QPalette::ColorRole.
        QTest::addRow("light %s", entry.name) << false << int(entry.role) << QString::fromLatin1(entry.light);
        QTest::addRow("dark %s", entry.name) << true << int(entry.role) << QString::fromLatin1(entry.dark);
    }
}

void ThemeTest::palette()
{
    QFETCH(bool, dark);
    QFETCH(int, role);
    QFETCH(QString, expected);
    m_manager->applyTheme(dark ? ThemeManager::Theme::Dark : ThemeManager::Theme::Light);
    const QPalette palette = QApplication::palette();
    const auto colorRole = static_cast<QPalette::ColorRole>(role);
    QCOMPARE(palette.color(QPalette::Active, colorRole), QColor(expected));
    // Inactive must match Active, so a window that loses focus keeps the same colours.
    QCOMPARE(palette.color(QPalette::Inactive, colorRole), QColor(expected));
    // These three text roles are left out of the Disabled check because their disabled colour is a
    // grey of its own, checked by disabledColorsOnlyInDisabledGroup.
    if (colorRole != QPalette::WindowText && colorRole != QPalette::Text && colorRole != QPalette::ButtonText)
        QCOMPARE(palette.color(QPalette::Disabled, colorRole), QColor(expected));
    // Applying a theme also resets the application font to the body font at the current scale.
    QCOMPARE(QApplication::font(), Style::Font::body());
}

void ThemeTest::disabledColorsOnlyInDisabledGroup()
{
    // Calls the palette builder directly, without going through applyTheme.
    m_manager->applyLightPalette();
    QPalette palette = QApplication::palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        QCOMPARE(palette.color(QPalette::Disabled, role), QColor(QStringLiteral("#9E9E9E")));
        QCOMPARE(palette.color(QPalette::Active, role), QColor(QStringLiteral("#212121")));
    }
    m_manager->applyDarkPalette();
    palette = QApplication::palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        // In the dark palette, disabled text is #555555 while Active and Inactive stay #E0E0E0.
        QCOMPARE(palette.color(QPalette::Disabled, role), QColor(QStringLiteral("#555555")));
        QCOMPARE(palette.color(QPalette::Inactive, role), QColor(QStringLiteral("#E0E0E0")));
    }
}

void ThemeTest::isDarkFollowsPalette()
{
    m_manager->applyTheme(ThemeManager::Theme::Dark);
    QVERIFY(Style::Color::isDark());
    m_manager->applyTheme(ThemeManager::Theme::Light);
    QVERIFY(!Style::Color::isDark());

    // The threshold is the dark background's lightness, inclusive.
    QPalette palette = QApplication::palette();
    // #1F1F1F is one step lighter than DarkBg (#1E1E1E) and counts as light; #101010 is darker and
    // counts as dark.
    palette.setColor(QPalette::Window, QColor(0x1F, 0x1F, 0x1F));
    QApplication::setPalette(palette);
    QVERIFY(!Style::Color::isDark());
    palette.setColor(QPalette::Window, QColor(0x10, 0x10, 0x10));
    QApplication::setPalette(palette);
    QVERIFY(Style::Color::isDark());
}

namespace {

// Contrast ratio of two colours by the WCAG definition: 1 (none) to 21.
double contrast(const QColor& a, const QColor& b)
{
    // Relative luminance: each channel in 0..1 is linearised (a small value such as 0.02 gives
    // 0.02 / 12.92 ≈ 0.0015) and then weighted, with green weighted most.
    const auto luminance = [](const QColor& colour) {
        const auto channel
            = [](double value) { return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
    };
    // Adding 0.05 to both keeps the ratio finite for black; black against white gives 1.05 / 0.05
    // = 21.
    const double first = luminance(a) + 0.05;
    const double second = luminance(b) + 0.05;
    // Divides the larger by the smaller, so the argument order does not matter and the result is
    // never below 1.
    return std::max(first, second) / std::min(first, second);
}

} // namespace

void ThemeTest::indicatorsStandOutFromTheWindow_data()
{
    // Each of the two themes gets two rows, one for a check box and one for a radio button.
    QTest::addColumn<ThemeManager::Theme>("theme");
    QTest::addColumn<bool>("radio");
    for (const auto theme : {ThemeManager::Theme::Light, ThemeManager::Theme::Dark}) {
        const char* name = theme == ThemeManager::Theme::Dark ? "dark" : "light";
        QTest::addRow("%s check box", name) << theme << false;
        QTest::addRow("%s radio button", name) << theme << true;
    }
}

// An unticked box must be seen as a box: its outline needs the contrast of
// a control's edge (3:1) against the window it stands on.
void ThemeTest::indicatorsStandOutFromTheWindow()
{
    QFETCH(ThemeManager::Theme, theme);
    QFETCH(bool, radio);
    m_manager->applyTheme(theme);
    // A real, exposed top-level window, so the style paints the indicator over the themed Window
    // colour.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    QAbstractButton* button = radio ? static_cast<QAbstractButton*>(new QRadioButton(QStringLiteral("Option")))
                                    : new QCheckBox(QStringLiteral("Option"));
    layout->addWidget(button);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Fills a style option from the live button, so subElementRect gets the indicator area the
    // style actually uses for it.
    QStyleOptionButton option;
    option.initFrom(button);
    const QRect indicator = button->style()->subElementRect(
        radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, button);
    // Grabs only the indicator's pixels, with the window background around them.
    const QImage picture = button->grab(indicator).toImage();
    const QColor windowColour = QApplication::palette().color(QPalette::Window);
    // Starts at 1, the lowest possible ratio, so an empty grab stays at 1 and fails the check
    // below.
    double strongest = 1;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            strongest = std::max(strongest, contrast(picture.pixelColor(x, y), windowColour));
    QVERIFY2(strongest >= 3, qPrintable(QStringLiteral("outline contrast %1").arg(strongest)));
}

void ThemeTest::systemThemeOnLightPlatformIsLight()
{
    // The offscreen platform palette is light; a palette of ours applied
    // earlier in this process must not change that verdict.
    m_manager->applyTheme(ThemeManager::Theme::Dark);
    // The spy is created after the Dark apply, so it counts only the switch to System.
    QSignalSpy changed(m_manager.get(), &ThemeManager::themeChanged);
    m_manager->applyTheme(ThemeManager::Theme::System);
    // System resolves to the platform's light palette even though a dark palette of ours is still
    // in force.
    QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(QStringLiteral("#FAFAFA")));
    QVERIFY(!Style::Color::isDark());
    QCOMPARE(m_manager->currentThemeName(), QStringLiteral("system"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().value<ThemeManager::Theme>(), ThemeManager::Theme::System);
}

void ThemeTest::applyByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("window");
    QTest::newRow("dark") << QStringLiteral("dark") << QStringLiteral("dark") << QStringLiteral("#1E1E1E");
    QTest::newRow("light") << QStringLiteral("light") << QStringLiteral("light") << QStringLiteral("#FAFAFA");
    QTest::newRow("Dark") << QStringLiteral("Dark") << QStringLiteral("system") << QStringLiteral("#FAFAFA");
    QTest::newRow("DARK") << QStringLiteral("DARK") << QStringLiteral("system") << QStringLiteral("#FAFAFA");
    QTest::newRow("empty") << QString() << QStringLiteral("system") << QStringLiteral("#FAFAFA");
    QTest::newRow("garbage") << QStringLiteral("solarized") << QStringLiteral("system") << QStringLiteral("#FAFAFA");
}

void ThemeTest::applyByName()
{
    QFETCH(QString, name);
    QFETCH(QString, current);
    QFETCH(QString, window);
    // Starts from Dark, so a name that falls back to system visibly moves the Window colour from
    // #1E1E1E to #FAFAFA.
    m_manager->applyTheme(ThemeManager::Theme::Dark);
    m_manager->applyTheme(name);
    QCOMPARE(m_manager->currentThemeName(), current);
    QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(window));
    // The stored "theme_mode" is the resolved name, not the text passed in: "Dark", "DARK", empty
    // and unknown names are all stored as "system".
    QCOMPARE(m_preferences->get(QStringLiteral("theme_mode")), std::optional<QString>(current));
}

void ThemeTest::themeStoredAndSignalled()
{
    QCOMPARE(m_manager->currentThemeName(), QStringLiteral("system"));
    // A new manager reports "system" before anything is stored; nothing is written until the first
    // apply.
    QVERIFY(!m_preferences->get(QStringLiteral("theme_mode")).has_value());
    QSignalSpy themeSpy(m_manager.get(), &ThemeManager::themeChanged);
    QSignalSpy preferenceSpy(m_preferences.get(), &PreferencesRepository::changed);

    // The first apply at start stores "system" even though nothing was chosen.
    m_manager->applyTheme(ThemeManager::Theme::System);
    QCOMPARE(m_preferences->get(QStringLiteral("theme_mode")), std::optional<QString>(QStringLiteral("system")));
    m_manager->applyTheme(ThemeManager::Theme::Dark);
    QCOMPARE(m_preferences->get(QStringLiteral("theme_mode")), std::optional<QString>(QStringLiteral("dark")));

    // One themeChanged per apply, and one store change per new value: unset to "system", then
    // "system" to "dark".
    QCOMPARE(themeSpy.count(), 2);
    QCOMPARE(themeSpy.at(1).first().value<ThemeManager::Theme>(), ThemeManager::Theme::Dark);
    QCOMPARE(preferenceSpy.count(), 2);
    // Each change signal carries the key that changed as its first argument.
    QCOMPARE(preferenceSpy.at(1).first().toString(), QStringLiteral("theme_mode"));
}

void ThemeTest::sameThemeTwiceWritesOnceSignalsTwice()
{
    QSignalSpy themeSpy(m_manager.get(), &ThemeManager::themeChanged);
    QSignalSpy preferenceSpy(m_preferences.get(), &PreferencesRepository::changed);
    m_manager->applyTheme(ThemeManager::Theme::Light);
    m_manager->applyTheme(ThemeManager::Theme::Light);
    QCOMPARE(themeSpy.count(), 2);
    // Both applies signal, but the second leaves the stored value as it is, so the store reports a
    // change only once.
    QCOMPARE(preferenceSpy.count(), 1);
}

void ThemeTest::miscasedStoredThemeIsRewrittenAsSystem()
{
    m_preferences->set(QStringLiteral("theme_mode"), QStringLiteral("Dark"));
    // Feeds the stored text back in as a theme name, as a start-up would; "Dark" does not match
    // "dark", so it resolves to System.
    m_manager->applyTheme(m_preferences->get(QStringLiteral("theme_mode"), QStringLiteral("system")));
    QCOMPARE(m_manager->currentThemeName(), QStringLiteral("system"));
    QVERIFY(!Style::Color::isDark());
    // The invalid stored value is replaced by the resolved name.
    QCOMPARE(m_preferences->get(QStringLiteral("theme_mode")), std::optional<QString>(QStringLiteral("system")));
}

void ThemeTest::worksWithoutPreferences()
{
    // With no preferences repository, themes and scales still apply and signal, but nothing is
    // stored.
    ThemeManager manager(nullptr, nullptr);
    QSignalSpy themeSpy(&manager, &ThemeManager::themeChanged);
    QSignalSpy scaleSpy(&manager, &ThemeManager::fontScaleChanged);
    manager.applyTheme(ThemeManager::Theme::Dark);
    manager.applyFontScalePercent(120);
    QVERIFY(Style::Color::isDark());
    QCOMPARE(manager.currentFontScalePercent(), 120);
    // Two theme signals: one from applyTheme and one from applyFontScalePercent, which re-applies
    // the current theme.
    QCOMPARE(themeSpy.count(), 2);
    QCOMPARE(scaleSpy.count(), 1);
}

void ThemeTest::pixelSizedSystemFontCountsAsTen()
{
    // The 13-pixel font set in initTestCase is still the captured default; a pixel-sized font has
    // no point size, so it counts as 10 points.
    QCOMPARE(Style::Font::systemDefaultFont().pixelSize(), 13);
    QCOMPARE(Style::Font::systemDefaultPointSize(), 10);

    // Our own application fonts never replace the captured system default.
    m_manager->applyFontScalePercent(160);
    // 160 % of the 10-point default gives 16 points for the application font.
    QCOMPARE(QApplication::font().pointSize(), 16);
    QCOMPARE(Style::Font::systemDefaultPointSize(), 10);
    QCOMPARE(Style::Font::systemDefaultFont().pixelSize(), 13);
}

void ThemeTest::fontScaleClamp_data()
{
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("applied");
    QTest::addColumn<int>("base");
    QTest::addColumn<int>("caption");
    // Requests are clamped to 70..160. The base is 10 points times the percentage over 100,
    // truncated; the caption is one less than the base but never below 7.
    QTest::newRow("50 -> 70") << 50 << 70 << 7 << 7;
    QTest::newRow("70") << 70 << 70 << 7 << 7;
    // 10 × 85 / 100 = 8.5 is truncated to 8; 8 - 1 = 7 for the caption.
    QTest::newRow("85 drops the remainder") << 85 << 85 << 8 << 7;
    QTest::newRow("100") << 100 << 100 << 10 << 9;
    QTest::newRow("115") << 115 << 115 << 11 << 10;
    QTest::newRow("160") << 160 << 160 << 16 << 15;
    QTest::newRow("200 -> 160") << 200 << 160 << 16 << 15;
    QTest::newRow("negative") << -40 << 70 << 7 << 7;
    // The largest and smallest int must clamp without overflowing to 160 and 70.
    QTest::newRow("INT_MAX") << INT_MAX << 160 << 16 << 15;
    QTest::newRow("INT_MIN") << INT_MIN << 70 << 7 << 7;
}

void ThemeTest::fontScaleClamp()
{
    QFETCH(int, requested);
    QFETCH(int, applied);
    QFETCH(int, base);
    QFETCH(int, caption);

    // Dark is applied before the spies exist, so the single themeChanged counted below comes from
    // the scale change, and it still carries Dark.
    m_manager->applyTheme(ThemeManager::Theme::Dark);
    QSignalSpy themeSpy(m_manager.get(), &ThemeManager::themeChanged);
    QSignalSpy scaleSpy(m_manager.get(), &ThemeManager::fontScaleChanged);
    m_manager->applyFontScalePercent(requested);

    QCOMPARE(scaleSpy.count(), 1);
    QCOMPARE(scaleSpy.first().first().toInt(), applied);
    QCOMPARE(themeSpy.count(), 1);
    // A scale change re-applies the current theme instead of resetting it.
    QCOMPARE(themeSpy.first().first().value<ThemeManager::Theme>(), ThemeManager::Theme::Dark);
    QCOMPARE(m_manager->currentFontScalePercent(), applied);
    QCOMPARE(Style::Font::userFontScalePercent(), applied);
    QCOMPARE(Style::Font::baseSize(), base);
    QCOMPARE(Style::Font::SizeBody(), base);
    QCOMPARE(Style::Font::SizeCaption(), caption);
    // Every role size is an offset from the base: subhead +1, title +4, headline +8, display +14;
    // at 100 %, for example, title is 14.
    QCOMPARE(Style::Font::SizeSubhead(), base + 1);
    QCOMPARE(Style::Font::SizeTitle(), base + 4);
    QCOMPARE(Style::Font::SizeHeadline(), base + 8);
    QCOMPARE(Style::Font::SizeDisplay(), base + 14);
    QCOMPARE(QApplication::font().pointSize(), base);
    QVERIFY(Style::Color::isDark());
    // The applied value is stored under "fontScale" as a decimal string, e.g. "160" for a request
    // of INT_MAX.
    QCOMPARE(m_preferences->get(QStringLiteral("fontScale")), std::optional<QString>(QString::number(applied)));
}

void ThemeTest::roleFonts_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<int>("pointSize");
    QTest::addColumn<int>("weight");
    // At 120 %: base 12, caption 11.
    QTest::newRow("Body") << 0 << 12 << int(QFont::Normal);
    QTest::newRow("BodyMedium") << 1 << 12 << 500;
    QTest::newRow("Caption") << 2 << 11 << int(QFont::Normal);
    QTest::newRow("Subhead") << 3 << 13 << 500;
    QTest::newRow("Title") << 4 << 16 << 600;
    QTest::newRow("Headline") << 5 << 20 << 600;
    QTest::newRow("Display") << 6 << 26 << 700;
    QTest::newRow("Monospace") << 7 << 12 << int(QFont::Normal);
}

void ThemeTest::roleFonts()
{
    QFETCH(int, role);
    QFETCH(int, pointSize);
    QFETCH(int, weight);
    // Set directly on Style, without the manager, so no theme is re-applied: 120 % of 10 gives
    // base 12, caption 11, subhead 13, title 16, headline 20 and display 26.
    Style::Font::setUserFontScalePercent(120);
    const QFont named[]
        = {Style::Font::body(), Style::Font::bodyMedium(), Style::Font::caption(), Style::Font::subhead(),
            Style::Font::title(), Style::Font::headline(), Style::Font::display(), Style::Font::monospace()};
    // The font looked up by role must equal the one from the named accessor at the same index.
    const QFont font = Style::Font::fontForRole(static_cast<Role>(role));
    QCOMPARE(font, named[role]);
    QCOMPARE(font.pointSize(), pointSize);
    QCOMPARE(font.weight(), weight);
    QVERIFY(!font.italic());
    // Every role except Monospace keeps the system default family, so only size and weight mark
    // the role.
    if (role != int(Role::Monospace))
        QCOMPARE(font.families(), Style::Font::systemDefaultFont().families());
}

void ThemeTest::monospaceFont()
{
    const QFont font = Style::Font::monospace();
    // Asks for the generic "monospace" family with a Monospace style hint and the default
    // strategy, so the font system picks the fixed-width face.
    QCOMPARE(font.family(), QStringLiteral("monospace"));
    QCOMPARE(font.styleHint(), QFont::Monospace);
    QCOMPARE(font.styleStrategy(), QFont::PreferDefault);
    // Monospace text follows the body size, so it scales with the user setting.
    QCOMPARE(font.pointSize(), Style::Font::SizeBody());
}

void ThemeTest::roleNumbersOutsideTableGiveBody()
{
    // Numbers outside 0..7, including negatives, give the body font instead of failing.
    for (int number : {-1, 8, 42})
        QCOMPARE(Style::Font::fontForRole(static_cast<Role>(number)), Style::Font::body());
    // These are the dynamic property names that widgets set to tag their role, italic style and
    // weight; rebindAll reads them, so renaming them breaks existing tags.
    QCOMPARE(QByteArray(Style::Font::roleProperty()), QByteArray("zorvFontRole"));
    QCOMPARE(QByteArray(Style::Font::italicProperty()), QByteArray("zorvFontItalic"));
    QCOMPARE(QByteArray(Style::Font::weightProperty()), QByteArray("zorvFontWeight"));
}

void ThemeTest::rebindAllOnWidgetTree()
{
    m_manager->applyTheme(ThemeManager::Theme::Light);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* title = new QLabel(QStringLiteral("title"));
    // Role is the only tag, so this label gets the title size and weight.
    title->setProperty(Style::Font::roleProperty(), int(Role::Title));
    auto* caption = new QLabel(QStringLiteral("caption"));
    caption->setProperty(Style::Font::roleProperty(), int(Role::Caption));
    // An italic tag is kept when its font is rebuilt at a new size.
    caption->setProperty(Style::Font::italicProperty(), true);
    auto* heavy = new QLabel(QStringLiteral("heavy"));
    heavy->setProperty(Style::Font::roleProperty(), int(Role::Body));
    // A weight tag overrides the weight the role would give.
    heavy->setProperty(Style::Font::weightProperty(), int(QFont::Black));
    heavy->setProperty(Style::Font::italicProperty(), false);
    auto* unknown = new QLabel(QStringLiteral("unknown role"));
    // An unknown role number still gets a font, the body font.
    unknown->setProperty(Style::Font::roleProperty(), 99);
    // No tags at all: rebindAll must leave this one alone.
    auto* plain = new QLabel(QStringLiteral("plain"));
    // A nested container, to check that rebinding reaches widgets below the top level.
    auto* nested = new QWidget;
    auto* nestedLayout = new QVBoxLayout(nested);
    auto* deep = new QLabel(QStringLiteral("deep"));
    deep->setProperty(Style::Font::roleProperty(), int(Role::Display));
    nestedLayout->addWidget(deep);
    for (QWidget* widget : {title, caption, heavy, unknown, plain})
        layout->addWidget(widget);
    layout->addWidget(nested);

    QSignalSpy scaleSpy(m_manager.get(), &ThemeManager::fontScaleChanged);
    // At 150 % the base is 15, so title is 19, caption 14, heavy body 15 and display 29.
    m_manager->applyFontScalePercent(150);
    QCOMPARE(scaleSpy.count(), 1);

    QCOMPARE(title->font().pointSize(), 19);
    QCOMPARE(title->font().weight(), int(QFont::DemiBold));
    QCOMPARE(caption->font().pointSize(), 14);
    QVERIFY(caption->font().italic());
    QCOMPARE(heavy->font().pointSize(), 15);
    QCOMPARE(heavy->font().weight(), int(QFont::Black));
    QVERIFY(!heavy->font().italic());
    QCOMPARE(unknown->font(), Style::Font::body());
    QCOMPARE(deep->font().pointSize(), 29);
    QCOMPARE(deep->font().weight(), int(QFont::Bold));
    // Untagged widgets never get a font of their own, so they keep following the application font.
    QVERIFY(!plain->testAttribute(Qt::WA_SetFont));
    QVERIFY(!window.testAttribute(Qt::WA_SetFont));

    // At 70 % the base is 7: title 11, caption max(7, 6) = 7 and display 21; the italic tag
    // survives this rebind too.
    m_manager->applyFontScalePercent(70);
    QCOMPARE(title->font().pointSize(), 11);
    QCOMPARE(caption->font().pointSize(), 7);
    QVERIFY(caption->font().italic());
    QCOMPARE(deep->font().pointSize(), 21);
}

QTEST_MAIN(ThemeTest)
#include "tst_theme.moc"
