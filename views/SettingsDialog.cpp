/*
 * A category list on the left drives a stacked widget of scrolling pages, one page per row in the
 * same order. The simple pages are built here, and their controls are handed to one shared
 * PreferenceBinder. The Sync and Account pages are separate widgets given the same state. Labels
 * made through the static helpers are tagged with a font role so that applyFontScale can refont
 * them. rebuildChrome restyles the list and redraws its icons for the current palette. Both run
 * again whenever the theme manager reports a theme or font-scale change.
 */
#include "views/SettingsDialog.h"

#include "app/AppState.h"
#include "store/PreferencesRepository.h"
#include "theme/Style.h"
#include "theme/ThemeManager.h"
#include "views/PreferenceBinder.h"
#include "views/SettingsAccountPage.h"
#include "views/SettingsCategoryIcons.h"
#include "views/SettingsSyncPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPalette>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Every role font uses this family, and the list's style sheet names the same one.
const QLatin1String FontFamily("IBM Plex Sans");
// Marks the labels that carry one of the dialog's own fonts, so they follow the font scale.
const char* const FontRoleProperty = "settingsFontRole";

// The role is stored as an int in the label property, and fontFor turns it back into a font.
enum class FontRole : int { PageTitle, SectionHeader, Hint };

// The sizes are those of the default scale; the user's font scale applies to
// them as to every other text, so headings stay larger than the controls.
int scaledPixels(int pixels)
{
    // Example: the 22-pixel title at a 130 percent scale is 28.6, which rounds to 29.
    return qRound(pixels * Style::Font::userFontScalePercent() / 100.0);
}

QFont pixelFont(int pixelSize, QFont::Weight weight)
{
    QFont font(FontFamily);
    font.setPixelSize(scaledPixels(pixelSize));
    font.setWeight(weight);
    return font;
}

QFont pageTitleFont()
{
    return pixelFont(22, QFont::DemiBold);
}

QFont sectionHeaderFont()
{
    return pixelFont(14, QFont::Medium);
}

QFont hintFont()
{
    return pixelFont(11, QFont::Normal);
}

QFont fontFor(FontRole role)
{
    switch (role) {
    case FontRole::PageTitle:
        return pageTitleFont();
    case FontRole::SectionHeader:
        return sectionHeaderFont();
    case FontRole::Hint:
        break;
    }
    // Hint, and any value outside the enum, both get the hint font.
    return hintFont();
}

// Choice boxes of one form share a width that grows with the font.
void matchChoiceWidth(QComboBox* combo)
{
    // The width is fourteen characters of the current font rather than a pixel count, so it grows
    // with the font scale.
    combo->setMinimumContentsLength(14);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
}

// A page scrolls instead of squeezing its rows together when a large font
// scale meets a small window.
QScrollArea* scrollable(QWidget* page)
{
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    // With no horizontal scroll bar and a resizable widget, the page takes the viewport's width
    // and scrolls only vertically.
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(page);
    // Neither background is filled, so the page shows the dialog's own background.
    area->viewport()->setAutoFillBackground(false);
    page->setAutoFillBackground(false);
    return area;
}

void setRoleFont(QLabel* label, FontRole role)
{
    // The property lets applyFontScale find the label again later.
    label->setProperty(FontRoleProperty, static_cast<int>(role));
    label->setFont(fontFor(role));
}

// Our own themes and a dark desktop palette alike: dark when the window is
// darker than its text.
bool paletteIsDark()
{
    const QPalette palette = QApplication::palette();
    // Example: a white window with near-black text has a window lightness of 255, above the
    // text's, so it counts as light.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

// These hex strings feed the category list's style sheet and its icons. One set serves dark
// palettes and the other light ones.
struct ChromeColours
{
    const char* listBackground;
    const char* itemText;
    const char* hoveredBackground;
    const char* selectedBackground;
    const char* selectedText;
    const char* glyph;
    const char* disc;
};

const ChromeColours DarkChrome {"#1B1E22", "#D7DBE0", "#24272C", "#30343A", "#FFFFFF", "#D7DBE0", "#2B3138"};
const ChromeColours LightChrome {"#F2F4F7", "#2B3138", "#E6E9EE", "#D9E1EA", "#1A1F26", "#2B3138", "#DDE3EA"};

QColor colour(const char* hex)
{
    return QColor(QLatin1String(hex));
}

} // namespace

SettingsDialog::SettingsDialog(AppState* state, QWidget* parent)
    : QDialog(parent)
    , m_state(state)
    , m_binder(new PreferenceBinder(state->preferences(), this))
{
    setWindowTitle(tr("Preferences"));
    setMinimumSize(720, 520);
    resize(780, 560);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_categories = new QListWidget(this);
    // The fixed width means the font scale changes the list's text but not its width.
    m_categories->setFixedWidth(190);
    m_categories->setFrameShape(QFrame::NoFrame);
    m_categories->setFocusPolicy(Qt::NoFocus);
    m_categories->setSpacing(2);
    m_categories->setIconSize(QSize(20, 20));
    m_categories->addItems({tr("Appearance"), tr("Editor"), tr("Window"), tr("Sync"), tr("Account")});
    // Row 0 is made current before the signal is connected, so no change handler runs during
    // construction; the stack also starts on its first page.
    m_categories->setCurrentRow(0);
    connect(m_categories, &QListWidget::currentRowChanged, this, &SettingsDialog::onCategoryChanged);

    m_pages = new QStackedWidget(this);
    // The pages are added in the order of the category rows, so a row number is also its page's
    // stack index.
    m_pages->addWidget(scrollable(createAppearancePage()));
    m_pages->addWidget(scrollable(createEditorPage()));
    m_pages->addWidget(scrollable(createWindowPage()));
    m_pages->addWidget(scrollable(createSyncPage()));
    m_pages->addWidget(scrollable(createAccountPage()));

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setForegroundRole(QPalette::Mid);

    layout->addWidget(m_categories);
    layout->addWidget(divider);
    layout->addWidget(m_pages, 1);

    // The chrome is built once now and rebuilt on every theme change.
    rebuildChrome();
    if (ThemeManager* themes = m_state->themeManager()) {
        connect(themes, &ThemeManager::themeChanged, this, &SettingsDialog::rebuildChrome);
        connect(themes, &ThemeManager::fontScaleChanged, this, &SettingsDialog::applyFontScale);
    }
}

void SettingsDialog::applyFontScale()
{
    // findChildren searches recursively, so it also finds labels inside the scrolled pages and
    // their section headers. Labels without the property keep their fonts.
    for (QLabel* label : findChildren<QLabel*>()) {
        const QVariant role = label->property(FontRoleProperty);
        if (role.isValid())
            label->setFont(fontFor(static_cast<FontRole>(role.toInt())));
    }
    // The list's font size lives in its style sheet, so the chrome is rebuilt as well.
    rebuildChrome();
}

void SettingsDialog::onCategoryChanged(int row)
{
    m_pages->setCurrentIndex(row);
    // Row 4 is Account, and its status is read again each time the page is shown.
    if (row == 4)
        refreshAccountPage();
}

void SettingsDialog::rebuildChrome()
{
    const ChromeColours& chrome = paletteIsDark() ? DarkChrome : LightChrome;
    // The six arguments fill markers %1 to %6 in order; the font size is scaledPixels(13).
    m_categories->setStyleSheet(
        QStringLiteral("QListWidget {  background: %1;  border: none;  padding: 14px 10px;"
                       "  font-family: 'IBM Plex Sans';  font-size: %6px;}"
                       "QListWidget::item {  color: %2;  padding: 9px 12px;  border-radius: 6px;}"
                       "QListWidget::item:hover { background: %3; }"
                       "QListWidget::item:selected { background: %4; color: %5; }")
            .arg(QLatin1String(chrome.listBackground), QLatin1String(chrome.itemText),
                QLatin1String(chrome.hoveredBackground), QLatin1String(chrome.selectedBackground),
                QLatin1String(chrome.selectedText), QString::number(scaledPixels(13))));
    // The loop is bounded by both counts, so any list rows beyond the drawn icons stay without
    // one.
    for (int row = 0; row < m_categories->count() && row < SettingsCategoryIcons::Count; ++row)
        m_categories->item(row)->setIcon(SettingsCategoryIcons::icon(row, colour(chrome.glyph), colour(chrome.disc)));
}

void SettingsDialog::refreshAccountPage()
{
    if (m_accountPage)
        m_accountPage->refresh();
}

QWidget* SettingsDialog::createSectionHeader(const QString& title, const QString& hint)
{
    // The header is created without a parent; it gets one once it is added to a page's layout.
    auto* header = new QWidget;
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 6);
    layout->setSpacing(2);

    auto* titleLabel = new QLabel(title, header);
    setRoleFont(titleLabel, FontRole::SectionHeader);
    layout->addWidget(titleLabel);

    // With an empty hint, only the title is shown.
    if (!hint.isEmpty()) {
        auto* hintLabel = new QLabel(hint, header);
        hintLabel->setWordWrap(true);
        hintLabel->setForegroundRole(QPalette::PlaceholderText);
        setRoleFont(hintLabel, FontRole::Hint);
        layout->addWidget(hintLabel);
    }
    return header;
}

QFrame* SettingsDialog::createSeparator()
{
    auto* rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    rule->setForegroundRole(QPalette::Mid);
    return rule;
}

QVBoxLayout* SettingsDialog::createPageLayout(QWidget* page, const QString& title)
{
    // The layout is installed on the given page, and callers add their sections to the layout
    // returned.
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(10);
    auto* titleLabel = new QLabel(title, page);
    setRoleFont(titleLabel, FontRole::PageTitle);
    layout->addWidget(titleLabel);
    layout->addSpacing(8);
    return layout;
}

void SettingsDialog::addSectionBreak(QVBoxLayout* layout)
{
    layout->addSpacing(14);
    layout->addWidget(createSeparator());
    layout->addSpacing(10);
}

void SettingsDialog::indent(QBoxLayout* layout)
{
    // The twelve-pixel left margin matches the forms' indent, so rows line up under their section
    // header.
    layout->setContentsMargins(12, 0, 0, 0);
}

QWidget* SettingsDialog::createAppearancePage()
{
    auto* page = new QWidget;
    QVBoxLayout* layout = createPageLayout(page, tr("Appearance"));
    layout->addWidget(createSectionHeader(tr("Theme"),
        tr("Choose how Zorvelidane Notes looks. System follows your desktop's light or dark mode automatically.")));

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    form->setHorizontalSpacing(16);
    form->setVerticalSpacing(10);
    form->setContentsMargins(12, 4, 0, 0);

    m_themeCombo = new QComboBox(page);
    // The item data is what gets stored. A stored value that matches no item shows the first item,
    // System.
    m_themeCombo->addItem(tr("System"), QStringLiteral("system"));
    m_themeCombo->addItem(tr("Light"), QStringLiteral("light"));
    m_themeCombo->addItem(tr("Dark"), QStringLiteral("dark"));
    matchChoiceWidth(m_themeCombo);
    // The main window applies the theme when it sees the change; without one
    // listening, the theme is applied here, so the choice always shows at once.
    m_binder->bindChoice(m_themeCombo, Prefs::Theme, QStringLiteral("system"), [this](const QString& theme) {
        ThemeManager* themes = m_state->themeManager();
        if (themes && themes->currentThemeName() != theme)
            themes->applyTheme(theme);
    });
    form->addRow(tr("Theme"), m_themeCombo);

    m_fontSizeCombo = new QComboBox(page);
    m_fontSizeCombo->addItem(tr("Small"), 85);
    m_fontSizeCombo->addItem(tr("Default"), 100);
    m_fontSizeCombo->addItem(tr("Medium"), 115);
    m_fontSizeCombo->addItem(tr("Large"), 130);
    m_fontSizeCombo->addItem(tr("Extra Large"), 150);
    matchChoiceWidth(m_fontSizeCombo);
    // The font size is not bound to a key: its value is read from the theme manager and applied
    // through it. Example: a scale of 120 matches no item, so Default is shown.
    const int percent = m_state->themeManager() ? m_state->themeManager()->currentFontScalePercent() : 100;
    const int index = m_fontSizeCombo->findData(percent);
    m_fontSizeCombo->setCurrentIndex(index >= 0 ? index : m_fontSizeCombo->findData(100));
    // The index is set before this connect, so opening the dialog does not apply the scale again.
    connect(m_fontSizeCombo, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (ThemeManager* themes = m_state->themeManager())
            themes->applyFontScalePercent(m_fontSizeCombo->itemData(i).toInt());
    });
    form->addRow(tr("Font size"), m_fontSizeCombo);

    layout->addLayout(form);
    layout->addStretch();
    return page;
}

QWidget* SettingsDialog::createEditorPage()
{
    auto* page = new QWidget;
    QVBoxLayout* layout = createPageLayout(page, tr("Editor"));
    layout->addWidget(createSectionHeader(tr("Layout"),
        tr("Steno mode flips the note list so the oldest note is at the top and the search bar moves to the "
           "bottom \u2014 a steno-pad feel for rapid capture.")));

    auto* row = new QHBoxLayout;
    indent(row);
    m_stenoCheck = new QCheckBox(tr("Enable Steno mode"), page);
    // Binding shows the stored value, or false when there is none, and each toggle writes at once.
    m_binder->bindCheckBox(m_stenoCheck, Prefs::StenoMode, false);
    row->addWidget(m_stenoCheck);
    row->addStretch();

    layout->addLayout(row);
    layout->addStretch();
    return page;
}

QWidget* SettingsDialog::createWindowPage()
{
    auto* page = new QWidget;
    QVBoxLayout* layout = createPageLayout(page, tr("Window"));
    layout->addWidget(createSectionHeader(tr("System Tray"),
        tr("Keep Zorvelidane Notes running in the background for instant capture without a cold start.")));

    auto* boxes = new QVBoxLayout;
    indent(boxes);
    boxes->setSpacing(6);

    m_closeToTrayCheck = new QCheckBox(tr("Close to tray"), page);
    m_closeToTrayCheck->setToolTip(
        tr("When enabled, closing the window hides it to the system tray instead of quitting."));
    m_binder->bindCheckBox(m_closeToTrayCheck, Prefs::CloseToTray, false);
    boxes->addWidget(m_closeToTrayCheck);

    m_startMinimizedCheck = new QCheckBox(tr("Start minimized to tray"), page);
    m_startMinimizedCheck->setToolTip(
        tr("Launch Zorvelidane Notes directly to the tray \u2014 useful for autostart at login."));
    m_binder->bindCheckBox(m_startMinimizedCheck, Prefs::StartMinimized, false);
    boxes->addWidget(m_startMinimizedCheck);

    layout->addLayout(boxes);
    layout->addStretch();
    return page;
}

QWidget* SettingsDialog::createSyncPage()
{
    // The sync page gets the shared binder, so any failures from its bound controls use the same
    // single warning.
    m_syncPage = new SettingsSyncPage(m_state, m_binder);
    return m_syncPage;
}

QWidget* SettingsDialog::createAccountPage()
{
    // The pointer is kept so that refreshAccountPage can reach the page inside its scroll area.
    m_accountPage = new SettingsAccountPage(m_state);
    return m_accountPage;
}
