/*
 * Checks the editor's styling helpers against fixed expectations: pixel sizes under the user font
 * scale, heading metrics for each level, and character, block, table and document formats, plus
 * colours taken from the application palette. Each test sets the global font scale through
 * Style::Font or the palette through usePalette, then reads fresh formats from EditorTheme.
 * cleanup puts back a 100 percent scale and a white palette after each test, so one test's
 * settings never reach the next. The contrast helper gives a WCAG ratio so link colours can be
 * checked for legibility against the surface they sit on.
 */
#include "document/DeltaFormat.h"
#include "document/EditorTheme.h"
#include "theme/Style.h"

#include <QGuiApplication>
#include <QPalette>
#include <QTest>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace {

// WCAG contrast ratio of two opaque colours.
double contrast(const QColor& a, const QColor& b)
{
    // Relative luminance: each channel in 0..1 is linearised and the results are weighted, so
    // white gives 1.0 and black gives 0.
    const auto luminance = [](const QColor& c) {
        // Dark channel values are scaled linearly and the rest follow the power curve; for example
        // 0.5 becomes (0.555 / 1.055)^2.4, about 0.214.
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        // The three weights add up to 1, so the luminance stays in 0..1.
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter luminance always goes on top, so the ratio runs from 1 (same colour) to 21
    // (white on black: 1.05 / 0.05).
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Replaces only Window and Base, keeping the other roles of the current palette. AlternateBase is
// set to a fixed colour so that colours() can check the table header background against it.
void usePalette(const QColor& window, const QColor& base = Qt::white)
{
    QPalette palette = QGuiApplication::palette();
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, QColor(QStringLiteral("#123456")));
    // The palette is global, so it affects every later EditorTheme call until cleanup restores
    // white.
    QGuiApplication::setPalette(palette);
}

} // namespace

// Each data-driven slot has a matching _data slot that supplies its rows.
class TestEditorTheme : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void scaledSizes_data();
    void scaledSizes();
    void headingMetrics_data();
    void headingMetrics();
    void charFormats();
    void monospaceFont();
    void colours_data();
    void colours();
    void formatsFollowThemeSwitch();
    void linksAreReadableOnTheEditorBackground_data();
    void linksAreReadableOnTheEditorBackground();
    void tableBorderFollowsBaseLightness_data();
    void tableBorderFollowsBaseLightness();
    void blockStyles_data();
    void blockStyles();
    void tableFormats();
    void documentDefaults();
};

// Runs after each test. Tests that read formats before setting anything, such as charFormats or
// the first read in formatsFollowThemeSwitch, rely on this reset to see the light palette at the
// base scale.
void TestEditorTheme::cleanup()
{
    Style::Font::setUserFontScalePercent(100);
    usePalette(Qt::white);
}

// The expected sizes match the base size times the scale with the fraction dropped: 16 × 0.70 =
// 11.2 gives 11 and 14 × 0.70 = 9.8 gives 9. A scale of 10 gives the same sizes as 70, so low
// scales are clamped. One scaled pixel stays 1 in every row.
void TestEditorTheme::scaledSizes_data()
{
    QTest::addColumn<int>("scale");
    QTest::addColumn<int>("body");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("one");
    QTest::newRow("100") << 100 << 16 << 14 << 1;
    QTest::newRow("70") << 70 << 11 << 9 << 1;
    QTest::newRow("160") << 160 << 25 << 22 << 1;
    QTest::newRow("clamped low") << 10 << 11 << 9 << 1;
}

// The body size must agree across bodyPixelSize, bodyFont and the paragraph format, and the code
// size must agree across the inline and block code formats.
void TestEditorTheme::scaledSizes()
{
    QFETCH(int, scale);
    Style::Font::setUserFontScalePercent(scale);
    QTEST(EditorTheme::bodyPixelSize(), "body");
    QTEST(EditorTheme::bodyFont().pixelSize(), "body");
    QTEST(EditorTheme::inlineCodeCharFormat().font().pixelSize(), "code");
    QTEST(EditorTheme::codeBlockCharFormat().font().pixelSize(), "code");
    QTEST(EditorTheme::paragraphCharFormat().font().pixelSize(), "body");
    QTEST(EditorTheme::scaledPx(1), "one");
}

// Levels 1 to 6 shrink in size and margins, and only level 6 is muted. Levels 0 and 7 fall outside
// the range and get paragraph metrics: 16 px, weight 400, 150 percent line height and margins 0
// and 8, the same values blockStyles expects for a paragraph.
void TestEditorTheme::headingMetrics_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("weight");
    QTest::addColumn<int>("lineHeight");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("bottom");
    QTest::addColumn<bool>("muted");
    QTest::newRow("1") << 1 << 28 << 700 << 130 << 24 << 12 << false;
    QTest::newRow("2") << 2 << 22 << 700 << 130 << 20 << 10 << false;
    QTest::newRow("3") << 3 << 18 << 600 << 140 << 16 << 8 << false;
    QTest::newRow("4") << 4 << 16 << 600 << 140 << 12 << 6 << false;
    QTest::newRow("5") << 5 << 14 << 600 << 140 << 10 << 4 << false;
    QTest::newRow("6") << 6 << 13 << 600 << 140 << 8 << 4 << true;
    QTest::newRow("0") << 0 << 16 << 400 << 150 << 0 << 8 << false;
    QTest::newRow("7") << 7 << 16 << 400 << 150 << 0 << 8 << false;
}

// The metrics struct and the heading character format must agree on size and weight.
void TestEditorTheme::headingMetrics()
{
    QFETCH(int, level);
    const HeadingMetrics metrics = EditorTheme::headingMetrics(level);
    QTEST(metrics.pixelSize, "size");
    QTEST(metrics.weight, "weight");
    QTEST(metrics.lineHeightPercent, "lineHeight");
    QTEST(metrics.topMargin, "top");
    QTEST(metrics.bottomMargin, "bottom");
    QTEST(metrics.muted, "muted");

    const QTextCharFormat format = EditorTheme::headerCharFormat(level);
    QTEST(format.font().pixelSize(), "size");
    QTEST(format.fontWeight(), "weight");
    QFETCH(bool, muted);
    // Only a muted heading sets a foreground brush at all. Every other heading leaves the property
    // unset so it takes on the surrounding text colour.
    QCOMPARE(format.hasProperty(QTextFormat::ForegroundBrush), muted);
}

// The paragraph format must be plain upright proportional text at weight 400, and the code block
// format must be fixed pitch in the muted colour.
void TestEditorTheme::charFormats()
{
    const QTextCharFormat paragraph = EditorTheme::paragraphCharFormat();
    QCOMPARE(paragraph.fontWeight(), 400);
    QVERIFY(!paragraph.fontItalic());
    QVERIFY(!paragraph.fontFixedPitch());

    const QTextCharFormat code = EditorTheme::codeBlockCharFormat();
    QVERIFY(code.fontFixedPitch());
    QCOMPARE(code.foreground().color(), EditorTheme::mutedTextColor());
    // The code block's shading belongs to its block format (see blockStyles), not its character
    // format.
    QVERIFY(!code.hasProperty(QTextFormat::BackgroundBrush));

    const QTextCharFormat inlineCode = EditorTheme::inlineCodeCharFormat();
    // Inline code names just the generic "monospace" family and has a solid background.
    QCOMPARE(inlineCode.fontFamilies().toStringList(), QStringList {QStringLiteral("monospace")});
    QCOMPARE(inlineCode.foreground().color(), EditorTheme::inlineCodeFgColor());
    QCOMPARE(inlineCode.background().color(), EditorTheme::inlineCodeBgColor());
    QCOMPARE(inlineCode.background().style(), Qt::SolidPattern);

    const QTextCharFormat cleared = EditorTheme::clearedInlineCodeFormat();
    // The background is an explicit transparent brush rather than an unset one, so merging this
    // format over inline code replaces that background instead of leaving it in place. Size 16 and
    // proportional pitch bring the text back to body style.
    QCOMPARE(cleared.background().color().alpha(), 0);
    QCOMPARE(cleared.font().pixelSize(), 16);
    QVERIFY(!cleared.fontFixedPitch());
}

void TestEditorTheme::monospaceFont()
{
    // The font uses the generic family with a Monospace style hint and the default strategy, is
    // fixed pitch and upright, and takes the pixel size passed in.
    const QFont font = EditorTheme::monospaceFont(13);
    QCOMPARE(font.family(), QStringLiteral("monospace"));
    QCOMPARE(font.styleHint(), QFont::Monospace);
    QCOMPARE(font.styleStrategy(), QFont::PreferDefault);
    QVERIFY(font.fixedPitch());
    QVERIFY(!font.italic());
    QCOMPARE(font.pixelSize(), 13);
}

// The light row uses a white window and the dark row a dark grey; expected colours are compared by
// their hex names.
void TestEditorTheme::colours_data()
{
    QTest::addColumn<QColor>("window");
    QTest::addColumn<QString>("muted");
    QTest::addColumn<QString>("codeBlock");
    QTest::addColumn<QString>("codeBg");
    QTest::addColumn<QString>("codeFg");
    QTest::newRow("light") << QColor(Qt::white) << "#44474e"
                           << "#eceef1"
                           << "#dce6f4"
                           << "#0e1b2c";
    QTest::newRow("dark") << QColor(QStringLiteral("#1E1E1E")) << "#c4c6cf"
                          << "#2a2d31"
                          << "#33445c"
                          << "#d6e3f7";
}

// The window colour alone decides between the light and dark colour sets. The table header
// background equals the AlternateBase that usePalette sets in both cases.
void TestEditorTheme::colours()
{
    QFETCH(QColor, window);
    usePalette(window);
    QTEST(EditorTheme::mutedTextColor().name(), "muted");
    QTEST(EditorTheme::codeBlockBgColor().name(), "codeBlock");
    QTEST(EditorTheme::inlineCodeBgColor().name(), "codeBg");
    QTEST(EditorTheme::inlineCodeFgColor().name(), "codeFg");
    QCOMPARE(EditorTheme::tableHeaderBackground(), QColor(QStringLiteral("#123456")));
}

// Formats are built from the palette on each call: the read after the palette switch must give the
// dark colour, while the first read still holds the light one. The level 6 heading takes the dark
// muted colour.
void TestEditorTheme::formatsFollowThemeSwitch()
{
    const QTextCharFormat light = EditorTheme::inlineCodeCharFormat();
    usePalette(QColor(QStringLiteral("#101010")));
    const QTextCharFormat dark = EditorTheme::inlineCodeCharFormat();
    QCOMPARE(light.foreground().color().name(), QStringLiteral("#0e1b2c"));
    QCOMPARE(dark.foreground().color().name(), QStringLiteral("#d6e3f7"));
    QCOMPARE(EditorTheme::headerCharFormat(6).foreground().color().name(), QStringLiteral("#c4c6cf"));
}

// Window and surface colours come from the Style colour constants, and each row also gives the
// expected link colour.
void TestEditorTheme::linksAreReadableOnTheEditorBackground_data()
{
    QTest::addColumn<QColor>("window");
    QTest::addColumn<QColor>("editorBackground");
    QTest::addColumn<QString>("link");
    QTest::newRow("light") << QColor(Style::Color::LightBg) << QColor(Style::Color::LightSurface) << "#1565c0";
    QTest::newRow("dark") << QColor(Style::Color::DarkBg) << QColor(Style::Color::DarkSurface) << "#42a5f5";
}

// Normal-size text needs a contrast of 4.5 to 1 to be read with ease.
void TestEditorTheme::linksAreReadableOnTheEditorBackground()
{
    QFETCH(QColor, window);
    QFETCH(QColor, editorBackground);
    // The window picks the light or dark link colour, while the base is the surface the editor
    // paints. Contrast is measured against that surface.
    usePalette(window, editorBackground);
    QTEST(EditorTheme::linkColor().name(), "link");
    // On failure the actual ratio is printed.
    QVERIFY2(contrast(EditorTheme::linkColor(), editorBackground) >= 4.5,
        qPrintable(QString::number(contrast(EditorTheme::linkColor(), editorBackground))));
}

// Lightness 128 counts as a light base and 127 as a dark one, so the cut falls between these two
// values.
void TestEditorTheme::tableBorderFollowsBaseLightness_data()
{
    QTest::addColumn<QColor>("base");
    QTest::addColumn<bool>("darker");
    QTest::newRow("128") << QColor::fromHsl(0, 0, 128) << true;
    QTest::newRow("127") << QColor::fromHsl(0, 0, 127) << false;
}

void TestEditorTheme::tableBorderFollowsBaseLightness()
{
    QFETCH(QColor, base);
    QFETCH(bool, darker);
    usePalette(Qt::white, base);
    // A light base gets a border 150 percent darker and a dark base one 220 percent lighter. The
    // table format's border brush must use the same colour.
    QCOMPARE(EditorTheme::tableBorderColor(), darker ? base.darker(150) : base.lighter(220));
    QCOMPARE(EditorTheme::tableFormat(true).borderBrush().color(), EditorTheme::tableBorderColor());
}

// A heading takes precedence over code and quote, and code over quote. Header 9 is out of range
// and styles as a paragraph. Only a code block has padding on both sides and a background, and a
// quote is indented 16 on the left.
void TestEditorTheme::blockStyles_data()
{
    QTest::addColumn<int>("header");
    QTest::addColumn<bool>("codeBlock");
    QTest::addColumn<bool>("quote");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("bottom");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<int>("lineHeight");
    QTest::addColumn<bool>("background");
    QTest::newRow("paragraph") << 0 << false << false << 0 << 8 << 0 << 0 << 150 << false;
    QTest::newRow("heading 1") << 1 << false << false << 24 << 12 << 0 << 0 << 130 << false;
    QTest::newRow("heading beats code and quote") << 4 << true << true << 12 << 6 << 0 << 0 << 140 << false;
    QTest::newRow("code block") << 0 << true << true << 8 << 8 << 12 << 12 << 140 << true;
    QTest::newRow("quote") << 0 << false << true << 0 << 8 << 16 << 0 << 150 << false;
    QTest::newRow("header 9 is paragraph") << 9 << false << false << 0 << 8 << 0 << 0 << 150 << false;
}

// The starting format carries a red background and a left margin of 99, so the rows show that
// applying a style clears or overwrites properties left from an earlier style.
void TestEditorTheme::blockStyles()
{
    QFETCH(int, header);
    QFETCH(bool, codeBlock);
    QFETCH(bool, quote);
    QTextBlockFormat format;
    format.setBackground(Qt::red);
    format.setLeftMargin(99);
    // Header 0 sets no property at all.
    if (header)
        format.setProperty(HeaderLevelProperty, header);
    if (codeBlock)
        format.setProperty(CodeBlockProperty, false);
    if (quote)
        format.setProperty(BlockquoteProperty, true);
    EditorTheme::applyBlockStyleForProperties(format);
    QTEST(int(format.topMargin()), "top");
    QTEST(int(format.bottomMargin()), "bottom");
    QTEST(int(format.leftMargin()), "left");
    QTEST(int(format.rightMargin()), "right");
    QTEST(int(format.lineHeight()), "lineHeight");
    // Line height is proportional for every kind of block.
    QCOMPARE(format.lineHeightType(), int(QTextBlockFormat::ProportionalHeight));
    QTEST(format.hasProperty(QTextFormat::BackgroundBrush), "background");
    // When a background is present, it must be the code block colour, not the red it started with.
    if (format.hasProperty(QTextFormat::BackgroundBrush))
        QCOMPARE(format.background().color(), EditorTheme::codeBlockBgColor());
}

// Tables get a 1 px solid collapsed border, padding 6 and spacing 0, and no frame width property.
// There is one header row only when asked for. Header cells use the table header background.
void TestEditorTheme::tableFormats()
{
    const QTextTableFormat header = EditorTheme::tableFormat(true);
    QCOMPARE(header.border(), 1.0);
    QCOMPARE(header.borderStyle(), QTextFrameFormat::BorderStyle_Solid);
    QVERIFY(header.borderCollapse());
    QCOMPARE(header.cellPadding(), 6.0);
    QCOMPARE(header.cellSpacing(), 0.0);
    QCOMPARE(header.headerRowCount(), 1);
    QVERIFY(!header.hasProperty(QTextFormat::FrameWidth));
    QCOMPARE(EditorTheme::tableFormat(false).headerRowCount(), 0);
    QCOMPARE(EditorTheme::headerCellFormat().background().color(), EditorTheme::tableHeaderBackground());
}

// At 160 percent the document's default font follows the body size (16 × 1.6 = 25.6, giving 25),
// while the 16 px document margin is not scaled.
void TestEditorTheme::documentDefaults()
{
    Style::Font::setUserFontScalePercent(160);
    QTextDocument document;
    EditorTheme::applyDocumentDefaults(&document);
    QCOMPARE(document.defaultFont().pixelSize(), 25);
    QCOMPARE(document.documentMargin(), 16.0);
}

// Creates the application object that the palette calls need, then runs the test slots.
QTEST_MAIN(TestEditorTheme)
#include "tst_editortheme.moc"
