// Built without Qt Widgets: the layers above the theme that draw no widgets
// (the document model) use the style through these headers alone.
#include "theme/Style.h"
#include "theme/ThemeManager.h"

#include <QGuiApplication>
#include <QPalette>
#include <QTest>

#include <type_traits>

// The shapes in which the screens and the editor theme call the style.
static_assert(std::is_same_v<decltype(Style::Color::isDark()), bool>);
// Like the line above, the size getters are functions rather than constants, so their values can
// change with the user scale at run time.
static_assert(std::is_same_v<decltype(Style::Font::userFontScalePercent()), int>);
static_assert(std::is_same_v<decltype(Style::Font::SizeBody()), int>);
static_assert(std::is_same_v<decltype(Style::Font::SizeCaption()), int>);
static_assert(std::is_same_v<decltype(Style::Font::SizeSubhead()), int>);
static_assert(std::is_same_v<decltype(Style::Font::SizeTitle()), int>);
static_assert(std::is_same_v<decltype(Style::Font::SizeHeadline()), int>);
static_assert(std::is_same_v<decltype(Style::Font::SizeDisplay()), int>);
static_assert(std::is_same_v<decltype(Style::Font::headline()), QFont>);
static_assert(std::is_same_v<decltype(Style::Font::subhead()), QFont>);
static_assert(std::is_same_v<decltype(Style::Font::bodyMedium()), QFont>);
// fontForRole takes the Role enum and gives back a font by value, as the named font accessors do.
static_assert(std::is_same_v<decltype(Style::Font::fontForRole(Style::Font::Role::Title)), QFont>);
static_assert(std::is_same_v<decltype(Style::statusBarStylesheet()), QString>);
static_assert(std::is_same_v<decltype(Style::primaryButtonStylesheet()), QString>);
static_assert(std::is_same_v<decltype(Style::Font::rebindAll()), void>);
// The colour constants are constant C strings, so they can go straight into QLatin1String and into
// stylesheet text.
static_assert(std::is_same_v<decltype(Style::Color::Accent), const char* const>);

class StyleTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sizeConstants_data();
    void sizeConstants();
    void roleSizesFollowScale();
    void isDarkWithoutWidgets();
};

void StyleTest::sizeConstants_data()
{
    // Each row pairs the value of a constant with the number it must keep.
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("Spacing::Xs") << Style::Spacing::Xs << 4;
    QTest::newRow("Spacing::Sm") << Style::Spacing::Sm << 8;
    QTest::newRow("Spacing::Md") << Style::Spacing::Md << 12;
    QTest::newRow("Spacing::Lg") << Style::Spacing::Lg << 16;
    QTest::newRow("Spacing::Xl") << Style::Spacing::Xl << 24;
    QTest::newRow("Spacing::Xxl") << Style::Spacing::Xxl << 32;
    QTest::newRow("Dim::ButtonMinWidth") << Style::Dim::ButtonMinWidth << 90;
    QTest::newRow("Dim::DialogMinWidth") << Style::Dim::DialogMinWidth << 480;
    QTest::newRow("Dim::NoteItemHeight") << Style::Dim::NoteItemHeight << 72;
    QTest::newRow("Dim::NoteListWidth") << Style::Dim::NoteListWidth << 260;

    using namespace Style::Editor;
    // One row per block type, fields in the order Size, Top, Bottom, LineHeightPct; this table,
    // the expected table and the blocks and fields names must all keep the same order.
    const int headings[][4] = {
        {H1Size, H1Top, H1Bottom, H1LineHeightPct},
        {H2Size, H2Top, H2Bottom, H2LineHeightPct},
        {H3Size, H3Top, H3Bottom, H3LineHeightPct},
        {H4Size, H4Top, H4Bottom, H4LineHeightPct},
        {H5Size, H5Top, H5Bottom, H5LineHeightPct},
        {H6Size, H6Top, H6Bottom, H6LineHeightPct},
        {BodySize, BodyTop, BodyBottom, BodyLineHeightPct},
        {CodeSize, CodeTop, CodeBottom, CodeLineHeightPct},
    };
    // Line heights are percentages, e.g. 130 for H1 and 150 for Body.
    const int expected[][4] = {
        {28, 24, 12, 130},
        {22, 20, 10, 130},
        {18, 16, 8, 140},
        {16, 12, 6, 140},
        {14, 10, 4, 140},
        {13, 8, 4, 140},
        {16, 0, 8, 150},
        {14, 8, 8, 140},
    };
    const char* const blocks[] = {"H1", "H2", "H3", "H4", "H5", "H6", "Body", "Code"};
    const char* const fields[] = {"Size", "Top", "Bottom", "LineHeightPct"};
    // 8 blocks × 4 fields give 32 rows.
    for (int block = 0; block < 8; ++block) {
        for (int field = 0; field < 4; ++field) {
            // Row names are put together from the two name arrays, e.g. "Editor::H3Bottom", so a
            // failure names the exact constant.
            QTest::addRow("Editor::%s%s", blocks[block], fields[field])
                << headings[block][field] << expected[block][field];
        }
    }
    QTest::newRow("Editor::CodeBlockPadding") << CodeBlockPadding << 12;
    QTest::newRow("Editor::BlockquoteIndent") << BlockquoteIndent << 16;
    QTest::newRow("Editor::DocumentMargin") << DocumentMargin << 16;
}

void StyleTest::sizeConstants()
{
    QFETCH(int, value);
    QFETCH(int, expected);
    QCOMPARE(value, expected);
}

void StyleTest::roleSizesFollowScale()
{
    // Taken from the system default rather than a fixed number, so the test holds on any platform
    // font.
    const int base = Style::Font::systemDefaultPointSize();
    Style::Font::setUserFontScalePercent(150);
    // Integer division truncates: a base of 9 gives 9 × 150 / 100 = 13, not 13.5.
    const int scaled = base * 150 / 100;
    QCOMPARE(Style::Font::SizeBody(), scaled);
    // Caption is one below body with a floor of 7; a scaled body of 15 gives 14.
    QCOMPARE(Style::Font::SizeCaption(), std::max(7, scaled - 1));
    // Headline sits 8 above the scaled body and subhead 1 above it; bodyMedium only changes the
    // weight.
    QCOMPARE(Style::Font::headline().pointSize(), scaled + 8);
    QCOMPARE(Style::Font::subhead().pointSize(), scaled + 1);
    QCOMPARE(Style::Font::bodyMedium().pointSize(), scaled);
    // Restores the scale, which stays set for the rest of the test run.
    Style::Font::setUserFontScalePercent(100);
}

void StyleTest::isDarkWithoutWidgets()
{
    QPalette palette;
    // The constants are plain C strings, so they are wrapped for QColor to parse.
    palette.setColor(QPalette::Window, QColor(QLatin1String(Style::Color::DarkBg)));
    // Only QGuiApplication is available in this build, so isDark must read its palette, not a
    // widget's.
    QGuiApplication::setPalette(palette);
    QVERIFY(Style::Color::isDark());
    palette.setColor(QPalette::Window, QColor(QLatin1String(Style::Color::LightBg)));
    QGuiApplication::setPalette(palette);
    QVERIFY(!Style::Color::isDark());
    // Re-binding fonts finds no widgets to touch.
    Style::Font::rebindAll();
}

// Without Qt Widgets linked in, QTEST_MAIN builds a QGuiApplication, so nothing in this test can
// create a widget.
QTEST_MAIN(StyleTest)
#include "tst_style.moc"
