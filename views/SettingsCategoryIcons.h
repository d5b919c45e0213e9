#pragma once

#include <QColor>
#include <QIcon>

// The drawn icons of the preferences categories: a glyph on a disc.
namespace SettingsCategoryIcons {

inline constexpr int Count = 5;

// Icon of category row 0 to Count - 1 (Appearance, Editor, Window, Sync,
// Account); a null icon for any other row.
QIcon icon(int row, const QColor& glyphColour, const QColor& discColour);

} // namespace SettingsCategoryIcons
