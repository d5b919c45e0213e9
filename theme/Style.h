/*
 * Shared theme constants and the font roles every screen uses. Colours are hex strings that
 * ThemeManager turns into its two fixed palettes, while spacing, dimensions and editor typography
 * are plain integers. Every role font is built on demand from two process-wide values kept in
 * function statics: the system font, captured at the first font request, and the user's scale
 * percent, clamped to its bounds. Because sizes are computed on each call, a new scale shows only
 * in fonts requested afterwards; the application font and the widgets' role fonts must therefore
 * be set again, as ThemeManager::applyFontScalePercent does through the palette code and
 * rebindAll.
 */
#pragma once

#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QString>

#include <algorithm>
#include <optional>

// Shared look of every screen: colours, spacing, editor typography, font roles
// scaled by the user's font scale, and two ready-made style sheets.
namespace Style {

namespace Color {
// Kept as text rather than QColor so they can go straight into style sheet arguments as well as
// into QColor(QLatin1String(...)); the Light and Dark pairs feed the two palettes in
// ThemeManager.cpp.
inline constexpr const char* Accent = "#1565C0";
inline constexpr const char* AccentLight = "#42A5F5";
inline constexpr const char* LightBg = "#FAFAFA";
inline constexpr const char* DarkBg = "#1E1E1E";
inline constexpr const char* LightSurface = "#FFFFFF";
inline constexpr const char* DarkSurface = "#252525";
inline constexpr const char* LightAltRow = "#F5F7FA";
inline constexpr const char* DarkAltRow = "#2A2A2A";
inline constexpr const char* LightText = "#212121";
inline constexpr const char* DarkText = "#E0E0E0";
inline constexpr const char* LightSecondary = "#616161";
inline constexpr const char* DarkSecondary = "#9E9E9E";
inline constexpr const char* LightBorder = "#E0E0E0";
inline constexpr const char* DarkBorder = "#3A3A3A";
inline constexpr const char* LightSelected = "#E3F2FD";
inline constexpr const char* DarkSelected = "#1A3A5C";
inline constexpr const char* CodeBlockBgLight = "#ECEEF1";
inline constexpr const char* CodeBlockBgDark = "#2A2D31";
inline constexpr const char* InlineCodeBgLight = "#DCE6F4";
inline constexpr const char* InlineCodeBgDark = "#33445C";
inline constexpr const char* InlineCodeFgLight = "#0E1B2C";
inline constexpr const char* InlineCodeFgDark = "#D6E3F7";
inline constexpr const char* OnSurfaceVariantLight = "#44474E";
inline constexpr const char* OnSurfaceVariantDark = "#C4C6CF";
inline constexpr const char* Positive = "#2E7D32";
inline constexpr const char* PositiveDark = "#66BB6A";
inline constexpr const char* Negative = "#C62828";
inline constexpr const char* NegativeDark = "#EF5350";
inline constexpr const char* SyncOk = "#388E3C";
inline constexpr const char* SyncError = "#D32F2F";
inline constexpr const char* Muted = "#78909C";

// True while the application palette's window is no lighter than the dark background.
inline bool isDark()
{
    // Reads the palette currently applied to the application, not the desktop's. With the dark
    // palette applied the window is DarkBg itself, and the equal lightness makes the comparison
    // true.
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightness() <= QColor(QLatin1String(DarkBg)).lightness();
}
} // namespace Color

namespace Spacing {
inline constexpr int Xs = 4;
inline constexpr int Sm = 8;
inline constexpr int Md = 12;
inline constexpr int Lg = 16;
inline constexpr int Xl = 24;
inline constexpr int Xxl = 32;
} // namespace Spacing

namespace Dim {
inline constexpr int ButtonMinWidth = 90;
inline constexpr int DialogMinWidth = 480;
inline constexpr int NoteItemHeight = 72;
inline constexpr int NoteListWidth = 260;
} // namespace Dim

// Font sizes in pixels (scaled by the editor theme), margins in pixels,
// line heights in per cent of the normal line height.
namespace Editor {
inline constexpr int H1Size = 28;
inline constexpr int H1Top = 24;
inline constexpr int H1Bottom = 12;
inline constexpr int H1LineHeightPct = 130;
inline constexpr int H2Size = 22;
inline constexpr int H2Top = 20;
inline constexpr int H2Bottom = 10;
inline constexpr int H2LineHeightPct = 130;
inline constexpr int H3Size = 18;
inline constexpr int H3Top = 16;
inline constexpr int H3Bottom = 8;
inline constexpr int H3LineHeightPct = 140;
inline constexpr int H4Size = 16;
inline constexpr int H4Top = 12;
inline constexpr int H4Bottom = 6;
inline constexpr int H4LineHeightPct = 140;
inline constexpr int H5Size = 14;
inline constexpr int H5Top = 10;
inline constexpr int H5Bottom = 4;
inline constexpr int H5LineHeightPct = 140;
inline constexpr int H6Size = 13;
inline constexpr int H6Top = 8;
inline constexpr int H6Bottom = 4;
inline constexpr int H6LineHeightPct = 140;
inline constexpr int BodySize = 16;
inline constexpr int BodyTop = 0;
inline constexpr int BodyBottom = 8;
inline constexpr int BodyLineHeightPct = 150;
inline constexpr int CodeSize = 14;
inline constexpr int CodeTop = 8;
inline constexpr int CodeBottom = 8;
inline constexpr int CodeLineHeightPct = 140;
inline constexpr int CodeBlockPadding = 12;
inline constexpr int BlockquoteIndent = 16;
inline constexpr int DocumentMargin = 16;
} // namespace Editor

namespace Font {

// These numbers are stored as int widget properties and cast back in rebindAll, so existing values
// must keep their numbers when roles are added.
enum class Role : int {
    Body = 0,
    BodyMedium = 1,
    Caption = 2,
    Subhead = 3,
    Title = 4,
    Headline = 5,
    Display = 6,
    Monospace = 7,
};

namespace detail {
// Bounds for setUserFontScalePercent: a request of 200 is stored as 160, and a request of 50 as
// 70.
inline constexpr int MinScalePercent = 70;
inline constexpr int MaxScalePercent = 160;

// One copy for the whole program: inline functions share their statics.
inline std::optional<QFont>& capturedSystemFont()
{
    // Stays empty until systemDefaultFont is first called; nothing resets it afterwards.
    static std::optional<QFont> font;
    return font;
}

inline int& scalePercent()
{
    // Starts at 100, which leaves every size unscaled until setUserFontScalePercent is called.
    static int percent = 100;
    return percent;
}
} // namespace detail

// Captured from the application font at the first font request; later
// application font changes (our own themes included) do not alter it.
inline QFont systemDefaultFont()
{
    std::optional<QFont>& captured = detail::capturedSystemFont();
    // ThemeManager's applyPalette evaluates Style::Font::body() before QApplication::setFont runs,
    // so the first capture sees the font the application had before any role font replaced it.
    if (!captured)
        captured = QGuiApplication::font();
    return *captured;
}

inline int systemDefaultPointSize()
{
    const int size = systemDefaultFont().pointSize();
    // QFont::pointSize() returns -1 for a font sized in pixels, so such a system font falls back
    // to 10 points.
    return size > 0 ? size : 10;
}

inline int userFontScalePercent()
{
    return detail::scalePercent();
}

inline void setUserFontScalePercent(int percent)
{
    detail::scalePercent() = std::clamp(percent, detail::MinScalePercent, detail::MaxScalePercent);
}

inline int baseSize()
{
    // Integer arithmetic truncates: 10 pt at 115% gives 1150 / 100 = 11, and 9 pt at 70% gives 630
    // / 100 = 6; the floor of 1 keeps a tiny system size from reaching 0.
    return std::max(1, systemDefaultPointSize() * userFontScalePercent() / 100);
}

// All roles are offsets from the one scaled base; at base 10 the sizes are body 10, caption 9,
// subhead 11, title 14, headline 18, display 24.
inline int SizeBody()
{
    return baseSize();
}
inline int SizeCaption()
{
    // The floor of 7 is not relative to the body: at base 6 the caption is 7, one point larger
    // than the body.
    return std::max(7, baseSize() - 1);
}
inline int SizeSubhead()
{
    return baseSize() + 1;
}
inline int SizeTitle()
{
    return baseSize() + 4;
}
inline int SizeHeadline()
{
    return baseSize() + 8;
}
inline int SizeDisplay()
{
    return baseSize() + 14;
}

namespace detail {
inline QFont roleFont(int pointSize, QFont::Weight weight)
{
    // Starts from the captured system font rather than the current application font, which
    // applyPalette overwrites with a role font, so family and other attributes keep following the
    // desktop.
    QFont font = systemDefaultFont();
    font.setPointSize(pointSize);
    font.setWeight(weight);
    return font;
}
} // namespace detail

inline QFont body()
{
    return detail::roleFont(SizeBody(), QFont::Normal);
}
inline QFont bodyMedium()
{
    return detail::roleFont(SizeBody(), QFont::Medium);
}
inline QFont caption()
{
    return detail::roleFont(SizeCaption(), QFont::Normal);
}
inline QFont subhead()
{
    return detail::roleFont(SizeSubhead(), QFont::Medium);
}
inline QFont title()
{
    return detail::roleFont(SizeTitle(), QFont::DemiBold);
}
inline QFont headline()
{
    return detail::roleFont(SizeHeadline(), QFont::DemiBold);
}
inline QFont display()
{
    return detail::roleFont(SizeDisplay(), QFont::Bold);
}

inline QFont monospace()
{
    // A generic family name; the style hint lets font matching pick a fixed-pitch family when no
    // family of that name is installed. Its weight is left at the default, and it is not derived
    // from the system font.
    QFont font(QStringLiteral("monospace"));
    font.setPointSize(SizeBody());
    font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    return font;
}

inline QFont fontForRole(Role role)
{
    // There is no default label, so Role::Body and any int outside the enum both leave the switch
    // and reach body() below.
    switch (role) {
    case Role::BodyMedium:
        return bodyMedium();
    case Role::Caption:
        return caption();
    case Role::Subhead:
        return subhead();
    case Role::Title:
        return title();
    case Role::Headline:
        return headline();
    case Role::Display:
        return display();
    case Role::Monospace:
        return monospace();
    case Role::Body:
        break;
    }
    return body();
}

// Names of the dynamic properties that rebindAll reads; a widget opts in by setting the role
// property, and may add the italic and weight ones.
inline const char* roleProperty()
{
    return "zorvFontRole";
}
inline const char* italicProperty()
{
    return "zorvFontItalic";
}
inline const char* weightProperty()
{
    return "zorvFontWeight";
}

// Gives every widget that carries a role property its role font at the current scale.
void rebindAll();

} // namespace Font

inline QString statusBarStylesheet()
{
    // The size is fixed at 9pt in the sheet, so the status bar does not follow the user's font
    // scale; only the text colour comes from Muted through %1.
    return QStringLiteral("QStatusBar {  font-size: 9pt;  color: %1;}"
                          "QStatusBar::item { border: none; }")
        .arg(QLatin1String(Color::Muted));
}

inline QString primaryButtonStylesheet()
{
    // Only the normal background comes from Accent; the hover and pressed colours are literals and
    // stay the same in the light and the dark theme.
    return QStringLiteral("QPushButton {  background-color: %1;  color: white;  border: none;"
                          "  border-radius: 4px;  padding: 6px 16px;  font-weight: 600;"
                          "  min-width: 80px;}"
                          "QPushButton:hover { background-color: #1976D2; }"
                          "QPushButton:pressed { background-color: #0D47A1; }")
        .arg(QLatin1String(Color::Accent));
}

} // namespace Style
