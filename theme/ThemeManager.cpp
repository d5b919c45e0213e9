/*
 * Turns a theme choice into one of two fixed palettes and applies it to the whole application
 * together with the proxy style and the body role font. A System choice is resolved once from the
 * platform palette, which the constructor captures before any palette of ours replaces it. Each
 * applyTheme stores the theme name under its preference key and emits themeChanged. A font scale
 * change clamps and stores the scale, reapplies the current theme so the application font is
 * rebuilt at the new size, and then rebinds the widgets that carry role fonts.
 */
#include "theme/ThemeManager.h"

#include "store/PreferencesRepository.h"
#include "theme/AppStyle.h"
#include "theme/Style.h"

#include <QApplication>
#include <QColor>
#include <QPalette>

namespace {

// Preference keys: the theme is stored as the name from themeName, the scale as the clamped int.
constexpr auto kThemeKey = "theme_mode";
constexpr auto kFontScaleKey = "fontScale";

// One colour string per palette role; the two tables below fill these fields by position, so the
// field order and the order of entries in both initialisers must change together.
struct PaletteColors
{
    const char* window;
    const char* windowText;
    const char* base;
    const char* alternateBase;
    const char* text;
    const char* button;
    const char* buttonText;
    const char* highlight;
    const char* highlightedText;
    const char* toolTipBase;
    const char* toolTipText;
    const char* placeholderText;
    const char* mid;
    const char* light;
    const char* dark;
    const char* disabledText;
};

const PaletteColors kLightColors {
    Style::Color::LightBg,
    Style::Color::LightText,
    Style::Color::LightSurface,
    Style::Color::LightAltRow,
    Style::Color::LightText,
    Style::Color::LightBg,
    Style::Color::LightText,
    Style::Color::Accent,
    "#FFFFFF",
    "#FFFFFF",
    Style::Color::LightText,
    Style::Color::Muted,
    Style::Color::LightBorder,
    "#FFFFFF",
    "#B0BEC5",
    "#9E9E9E",
};

const PaletteColors kDarkColors {
    Style::Color::DarkBg,
    Style::Color::DarkText,
    Style::Color::DarkSurface,
    Style::Color::DarkAltRow,
    Style::Color::DarkText,
    Style::Color::DarkSurface,
    Style::Color::DarkText,
    Style::Color::AccentLight,
    Style::Color::DarkBg,
    Style::Color::DarkSurface,
    Style::Color::DarkText,
    Style::Color::DarkSecondary,
    Style::Color::DarkBorder,
    Style::Color::DarkBorder,
    "#0D0D0D",
    "#555555",
};

QColor color(const char* hex)
{
    return QColor(QLatin1String(hex));
}

// Starts from a default QPalette, so roles not listed keep their defaults. Setting a colour
// without a group sets it for every group, so the three Disabled entries must come after those
// calls, or the calls for Text, WindowText and ButtonText would overwrite them.
QPalette buildPalette(const PaletteColors& colors)
{
    QPalette palette;
    palette.setColor(QPalette::Window, color(colors.window));
    palette.setColor(QPalette::WindowText, color(colors.windowText));
    palette.setColor(QPalette::Base, color(colors.base));
    palette.setColor(QPalette::AlternateBase, color(colors.alternateBase));
    palette.setColor(QPalette::Text, color(colors.text));
    palette.setColor(QPalette::Button, color(colors.button));
    palette.setColor(QPalette::ButtonText, color(colors.buttonText));
    palette.setColor(QPalette::Highlight, color(colors.highlight));
    palette.setColor(QPalette::HighlightedText, color(colors.highlightedText));
    palette.setColor(QPalette::ToolTipBase, color(colors.toolTipBase));
    palette.setColor(QPalette::ToolTipText, color(colors.toolTipText));
    palette.setColor(QPalette::PlaceholderText, color(colors.placeholderText));
    palette.setColor(QPalette::Mid, color(colors.mid));
    palette.setColor(QPalette::Light, color(colors.light));
    palette.setColor(QPalette::Dark, color(colors.dark));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, color(colors.disabledText));
    palette.setColor(QPalette::Disabled, QPalette::Text, color(colors.disabledText));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, color(colors.disabledText));
    return palette;
}

void applyPalette(const PaletteColors& colors)
{
    // The style is installed on every palette change, before the palette and the font are applied.
    AppStyle::install();
    QApplication::setPalette(buildPalette(colors));
    // Recomputed from the current scale on every call, which is how a scale change reaches the
    // application font when applyFontScalePercent reapplies the theme.
    QApplication::setFont(Style::Font::body());
}

// Qt 6.4 reports no colour scheme, so the platform palette as it was before our
// first setPalette tells whether the desktop is dark. Read once per process.
const QPalette& platformPalette()
{
    // Initialised on the first call only; because the constructor makes that call before any
    // setPalette, the capture holds the desktop palette and not the last theme of ours.
    static const QPalette palette = QApplication::palette();
    return palette;
}

bool platformPrefersDark()
{
    const QPalette& palette = platformPalette();
    // A desktop whose window is darker than its text counts as dark; a light desktop, with a
    // window lighter than its text, gives false and the light palette.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

} // namespace

ThemeManager::ThemeManager(PreferencesRepository* preferences, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
{
    // Called only for the capture it triggers in platformPalette.
    platformPalette();
}

QString ThemeManager::themeName(Theme theme)
{
    switch (theme) {
    case Theme::Light:
        return QStringLiteral("light");
    case Theme::Dark:
        return QStringLiteral("dark");
    case Theme::System:
        break;
    }
    // Reached by System and by any int cast to Theme outside the enum, since the switch has no
    // default.
    return QStringLiteral("system");
}

ThemeManager::Theme ThemeManager::themeFromName(const QString& name)
{
    if (name == QLatin1String("light"))
        return Theme::Light;
    if (name == QLatin1String("dark"))
        return Theme::Dark;
    // The comparison is case-sensitive: "Dark", an empty string or any unknown name all give
    // System.
    return Theme::System;
}

QString ThemeManager::currentThemeName() const
{
    return themeName(m_currentTheme);
}

void ThemeManager::applyTheme(Theme theme)
{
    // Stored first so applyFontScalePercent can reapply the same choice later, System included,
    // rather than the palette it resolved to.
    m_currentTheme = theme;
    switch (theme) {
    case Theme::Light:
        applyLightPalette();
        break;
    case Theme::Dark:
        applyDarkPalette();
        break;
    case Theme::System:
    default:
        applySystemPalette();
        break;
    }
    // The preferences are optional; with a null pointer the theme is applied but not stored. A
    // scale change also stores the theme again through this call.
    if (m_preferences)
        m_preferences->set(QString::fromLatin1(kThemeKey), themeName(theme));
    // Emitted on every call, also when the theme did not change.
    Q_EMIT themeChanged(theme);
}

void ThemeManager::applyTheme(const QString& name)
{
    applyTheme(themeFromName(name));
}

int ThemeManager::currentFontScalePercent() const
{
    return Style::Font::userFontScalePercent();
}

void ThemeManager::applyFontScalePercent(int percent)
{
    Style::Font::setUserFontScalePercent(percent);
    // Read back after the clamp, so the stored and the emitted values are the bounded ones: a
    // request of 200 stores and emits 160.
    const int applied = Style::Font::userFontScalePercent();
    if (m_preferences)
        m_preferences->setInt(QString::fromLatin1(kFontScaleKey), applied);
    // Rebuilds the palette and the application font at the new scale; this also stores the theme
    // and emits themeChanged.
    applyTheme(m_currentTheme);
    // After the application font: widgets whose fonts were set per role keep those until rebindAll
    // recomputes them.
    Style::Font::rebindAll();
    Q_EMIT fontScaleChanged(applied);
}

void ThemeManager::applyLightPalette()
{
    applyPalette(kLightColors);
}

void ThemeManager::applyDarkPalette()
{
    applyPalette(kDarkColors);
}

void ThemeManager::applySystemPalette()
{
    // Decided from the palette captured at construction, not the current one, which after the
    // first apply is our own.
    if (platformPrefersDark())
        applyDarkPalette();
    else
        applyLightPalette();
}
