/*
 * Builds the fonts, character formats, block formats and colors the note editor applies to a
 * QTextDocument. Nothing is cached: each call reads the current dark or light flag, the
 * application palette and the user font scale again, so a theme or scale change shows on the next
 * call. Pixel sizes pass through scaledPx, and headingMetrics is the one table that both
 * headerCharFormat and applyHeaderBlockStyle read, so a heading's font and its margins come from
 * the same level. applyBlockStyleForProperties picks one of the block styles from the custom
 * properties a block format carries.
 */
#include "document/EditorTheme.h"

#include "document/DeltaFormat.h"
#include "theme/Style.h"

#include <QBrush>
#include <QGuiApplication>
#include <QPalette>
#include <QTextDocument>
#include <QTextLength>

#include <algorithm>

namespace EditorTheme {

namespace {

QColor themed(const char* dark, const char* light)
{
    // The chosen string is parsed by QColor, so a string it cannot parse gives an invalid color.
    return QColor(QLatin1StringView(Style::Color::isDark() ? dark : light));
}

QFont pixelFont(int pixelSize)
{
    QFont font;
    font.setPixelSize(pixelSize);
    return font;
}

QTextCharFormat charFormatWithFont(const QFont& font)
{
    QTextCharFormat format;
    // FontPropertiesAll writes every font property, not only the ones set on the font, so applying
    // this format also resets family, weight, italic and fixed pitch to the font's values.
    format.setFont(font, QTextCharFormat::FontPropertiesAll);
    return format;
}

void applyBlockStyle(QTextBlockFormat& format, int top, int bottom, int left, int right, int lineHeightPercent)
{
    format.setTopMargin(top);
    format.setBottomMargin(bottom);
    format.setLeftMargin(left);
    format.setRightMargin(right);
    // ProportionalHeight reads the value as a percent of the normal line height: 150 gives one and
    // a half lines.
    format.setLineHeight(lineHeightPercent, QTextBlockFormat::ProportionalHeight);
}

} // namespace

int scaledPx(int px)
{
    // Integer arithmetic truncates: at scale 125 a 16 px size gives 125*16/100 = 20. The floor of
    // 1 keeps a size usable when the product rounds to 0, for example scale 5 and 10 px.
    return std::max(1, Style::Font::userFontScalePercent() * px / 100);
}

int bodyPixelSize()
{
    return scaledPx(Style::Editor::BodySize);
}

QFont bodyFont()
{
    return pixelFont(bodyPixelSize());
}

QFont monospaceFont(int pixelSize)
{
    // The style hint and fixed pitch let font matching fall back to some fixed-pitch family when
    // none is named "monospace"; HtmlToDelta's isCode recognizes code by either of these two
    // marks.
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    font.setFixedPitch(true);
    font.setPixelSize(pixelSize);
    return font;
}

HeadingMetrics headingMetrics(int level)
{
    using namespace Style::Editor;
    // Levels 1 and 2 get weight 700, levels 3 to 6 get 600, and only level 6 is muted; any other
    // level, 0 or negative included, gets the body metrics at weight 400.
    switch (level) {
    case 1:
        return {scaledPx(H1Size), 700, H1LineHeightPct, H1Top, H1Bottom, false};
    case 2:
        return {scaledPx(H2Size), 700, H2LineHeightPct, H2Top, H2Bottom, false};
    case 3:
        return {scaledPx(H3Size), 600, H3LineHeightPct, H3Top, H3Bottom, false};
    case 4:
        return {scaledPx(H4Size), 600, H4LineHeightPct, H4Top, H4Bottom, false};
    case 5:
        return {scaledPx(H5Size), 600, H5LineHeightPct, H5Top, H5Bottom, false};
    case 6:
        return {scaledPx(H6Size), 600, H6LineHeightPct, H6Top, H6Bottom, true};
    default:
        return {bodyPixelSize(), 400, BodyLineHeightPct, BodyTop, BodyBottom, false};
    }
}

QTextCharFormat headerCharFormat(int level)
{
    const HeadingMetrics metrics = headingMetrics(level);
    QFont font = pixelFont(metrics.pixelSize);
    font.setWeight(static_cast<QFont::Weight>(metrics.weight));
    QTextCharFormat format = charFormatWithFont(font);
    if (metrics.muted)
        format.setForeground(QBrush(mutedTextColor(), Qt::SolidPattern));
    return format;
}

QTextCharFormat paragraphCharFormat()
{
    return charFormatWithFont(pixelFont(bodyPixelSize()));
}

QTextCharFormat codeBlockCharFormat()
{
    QTextCharFormat format = charFormatWithFont(monospaceFont(scaledPx(Style::Editor::CodeSize)));
    format.setForeground(QBrush(mutedTextColor(), Qt::SolidPattern));
    return format;
}

QTextCharFormat inlineCodeCharFormat()
{
    QTextCharFormat format = charFormatWithFont(monospaceFont(scaledPx(Style::Editor::CodeSize)));
    format.setForeground(QBrush(inlineCodeFgColor(), Qt::SolidPattern));
    format.setBackground(QBrush(inlineCodeBgColor(), Qt::SolidPattern));
    return format;
}

QTextCharFormat clearedInlineCodeFormat()
{
    // Merged over inline code, the body font takes back the monospace font and the transparent
    // brush removes the background; the foreground is left as it is.
    QTextCharFormat format = charFormatWithFont(pixelFont(bodyPixelSize()));
    format.setBackground(QBrush(Qt::transparent));
    return format;
}

void applyHeaderBlockStyle(QTextBlockFormat& format, int level)
{
    const HeadingMetrics metrics = headingMetrics(level);
    applyBlockStyle(format, metrics.topMargin, metrics.bottomMargin, 0, 0, metrics.lineHeightPercent);
    // The background is cleared because the caller's format may still carry the code-block
    // background from an earlier style.
    format.clearBackground();
}

void applyParagraphBlockStyle(QTextBlockFormat& format)
{
    using namespace Style::Editor;
    applyBlockStyle(format, BodyTop, BodyBottom, 0, 0, BodyLineHeightPct);
    format.clearBackground();
}

void applyCodeBlockStyle(QTextBlockFormat& format)
{
    using namespace Style::Editor;
    // Only code blocks get side margins; every other style sets left and right margins, except the
    // blockquote indent, to 0.
    applyBlockStyle(format, CodeTop, CodeBottom, CodeBlockPadding, CodeBlockPadding, CodeLineHeightPct);
    format.setBackground(QBrush(codeBlockBgColor(), Qt::SolidPattern));
}

void applyBlockquoteStyle(QTextBlockFormat& format)
{
    using namespace Style::Editor;
    applyBlockStyle(format, 0, BodyBottom, BlockquoteIndent, 0, BodyLineHeightPct);
    format.clearBackground();
}

void applyBlockStyleForProperties(QTextBlockFormat& format)
{
    // A missing header property reads as 0 and so is no heading. The order of checks decides
    // conflicts: a heading wins over a code block, and a code block over a quote. A code block is
    // chosen as soon as its property is present, whatever its value, while a quote needs a true
    // value.
    const int level = format.property(HeaderLevelProperty).toInt();
    if (level >= 1 && level <= 6)
        applyHeaderBlockStyle(format, level);
    else if (format.hasProperty(CodeBlockProperty))
        applyCodeBlockStyle(format);
    else if (format.property(BlockquoteProperty).toBool())
        applyBlockquoteStyle(format);
    else
        applyParagraphBlockStyle(format);
}

QTextTableFormat tableFormat(bool hasHeader)
{
    QTextTableFormat format;
    format.setBorder(1);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderBrush(QBrush(tableBorderColor(), Qt::SolidPattern));
    format.setBorderCollapse(true);
    format.setCellPadding(6);
    format.setCellSpacing(0);
    format.setHeaderRowCount(hasHeader ? 1 : 0);
    return format;
}

QTextTableCellFormat headerCellFormat()
{
    QTextTableCellFormat format;
    format.setBackground(QBrush(tableHeaderBackground(), Qt::SolidPattern));
    return format;
}

void applyDocumentDefaults(QTextDocument* document)
{
    document->setDefaultFont(bodyFont());
    document->setDocumentMargin(Style::Editor::DocumentMargin);
}

QColor linkColor()
{
    return themed(Style::Color::AccentLight, Style::Color::Accent);
}

QColor mutedTextColor()
{
    return themed(Style::Color::OnSurfaceVariantDark, Style::Color::OnSurfaceVariantLight);
}

QColor codeBlockBgColor()
{
    return themed(Style::Color::CodeBlockBgDark, Style::Color::CodeBlockBgLight);
}

QColor inlineCodeBgColor()
{
    return themed(Style::Color::InlineCodeBgDark, Style::Color::InlineCodeBgLight);
}

QColor inlineCodeFgColor()
{
    return themed(Style::Color::InlineCodeFgDark, Style::Color::InlineCodeFgLight);
}

QColor tableBorderColor()
{
    const QColor base = QGuiApplication::palette().color(QPalette::Active, QPalette::Base);
    // Unlike the themed colors, this one follows the palette: on a light base (lightness above
    // 127, white being 255) the border is darker(150), about two thirds as bright; on a dark base
    // it is lighter(220), 2.2 times as bright.
    return base.lightness() > 127 ? base.darker(150) : base.lighter(220);
}

QColor tableHeaderBackground()
{
    return QGuiApplication::palette().color(QPalette::Active, QPalette::AlternateBase);
}

} // namespace EditorTheme
