#pragma once

#include <QtGlobal>

// The look of a card that stands for an embed in the text (an attachment that
// is not a picture, a table kept inline), in pixels at 96 dpi.
namespace EmbedCard {

inline constexpr qreal Height = 36;
inline constexpr qreal MinWidth = 200;
inline constexpr qreal WidthMargin = 48;
inline constexpr qreal Radius = 6;
inline constexpr qreal BottomInset = 2;
inline constexpr qreal TextInset = 12;

} // namespace EmbedCard
