/*
 * Builds a scrollable welcome page. A centred column holds a logo and title header, a two-by-two
 * grid of feature tiles from Features, an account button with a browser hint, and a continue
 * button that emits dismissRequested. The account button's label and click action depend on
 * whether the account client is signed in. updateForAuthState sets them once from the constructor
 * and has to be called again whenever that state changes. Labels in the secondary text colour get
 * a marker property, so changeEvent can find them and set their colour again on a palette change.
 */
#include "views/WelcomeScreen.h"

#include "app/AppState.h"
#include "theme/Style.h"

#include <ZorvAccount/AuthClient.h>
#include <ZorvAccount/Client.h>

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int ColumnMaxWidth = 720;
constexpr int LogoSize = 64;

QString secondaryTextColor()
{
    // Chosen at call time from the current theme. The colour is fixed into a stylesheet and so
    // does not follow the palette by itself.
    return QLatin1String(Style::Color::isDark() ? "#9E9E9E" : "#616161");
}

QString colorStyle(const QString& color)
{
    return QStringLiteral("color: %1;").arg(color);
}

// Marks the labels in the theme's secondary text colour, which a theme switch repaints.
constexpr auto SecondaryTextProperty = "zorvSecondaryText";

void setSecondaryText(QLabel* label)
{
    // The marker lets changeEvent pick these labels out of all QLabel children without keeping a
    // list of them.
    label->setProperty(SecondaryTextProperty, true);
    label->setStyleSheet(colorStyle(secondaryTextColor()));
}

struct Feature
{
    // A single UTF-16 code unit, drawn as a glyph of the icon font set in buildFeatureRow.
    char16_t icon;
    const char* title;
    const char* text;
};

constexpr Feature Features[] = {
    {u'\uE8B6', "Search-First",
        "Find any note in milliseconds. Full-text search across every notebook, attachment filename, and tag."},
    {u'\uE627', "Multi-Device Sync",
        "Sync your notes across phone, tablet, and desktop. Always up to date, everywhere you are."},
    {u'\uE7FB', "Shared Notebooks", "Share a notebook with family or collaborators. Everyone sees edits in real time."},
    {u'\uE897', "Secure & Private", "Encrypted in transit and at rest. We never sell your data or show ads. Ever."},
};

} // namespace

WelcomeScreen::WelcomeScreen(AppState* state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scrollArea = new QScrollArea(this);
    // The page follows the viewport's width, and with no horizontal scrolling, long texts rewrap
    // instead of overflowing.
    scrollArea->setWidgetResizable(true);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->addWidget(scrollArea);

    auto* page = new QWidget(scrollArea);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(40, 20, 40, 20);
    pageLayout->setSpacing(0);
    scrollArea->setWidget(page);

    auto* column = new QWidget(page);
    column->setMaximumWidth(ColumnMaxWidth);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    // The column's minimum size follows its layout, so it cannot be squeezed below the height its
    // wrapped texts need.
    columnLayout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    // Centred and kept to the top by stretches rather than by alignment: an
    // aligned item is measured for the full width but placed narrower, and
    // its wrapped texts then need more lines than it was given room for.
    auto* centring = new QHBoxLayout;
    centring->addStretch(1);
    centring->addWidget(column);
    centring->addStretch(1);
    pageLayout->addLayout(centring);
    // This trailing stretch takes the spare height, keeping the content at the top.
    pageLayout->addStretch(1);

    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    header->addStretch();
    auto* logo = new QLabel(column);
    logo->setPixmap(QPixmap(QStringLiteral(":/icons/app-icon.png"))
                        .scaled(LogoSize, LogoSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    header->addWidget(logo, 0, Qt::AlignVCenter);
    auto* headerText = new QVBoxLayout;
    headerText->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("Zorvelidane Notes"), column);
    title->setFont(Style::Font::headline());
    title->setAlignment(Qt::AlignCenter);
    headerText->addWidget(title);
    auto* tagLine = new QLabel(QStringLiteral("Capture as fast as paper.\nFind it faster."), column);
    tagLine->setFont(Style::Font::subhead());
    tagLine->setAlignment(Qt::AlignCenter);
    tagLine->setWordWrap(true);
    setSecondaryText(tagLine);
    headerText->addWidget(tagLine);
    header->addLayout(headerText);
    header->addStretch();
    columnLayout->addLayout(header);

    columnLayout->addSpacing(28);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(0);
    // The bound 4 matches the size of Features. Tiles fill row by row: index 0 goes to (0,0), 1 to
    // (0,1), 2 to (1,0) and 3 to (1,1).
    for (int index = 0; index < 4; ++index) {
        const Feature& feature = Features[index];
        QWidget* tile = buildFeatureRow(
            QString(QChar(feature.icon)), QString::fromLatin1(feature.title), QString::fromLatin1(feature.text));
        // Top-aligned, so tiles with texts of different lengths line up along their top edges.
        grid->addWidget(tile, index / 2, index % 2, Qt::AlignTop);
    }
    columnLayout->addLayout(grid);

    columnLayout->addSpacing(20);

    m_linkButton = new QPushButton(column);
    m_linkButton->setFlat(true);
    m_linkButton->setCursor(Qt::PointingHandCursor);
    m_linkButton->setStyleSheet(colorStyle(QLatin1String(Style::Color::AccentLight)));
    columnLayout->addWidget(m_linkButton, 0, Qt::AlignCenter);

    m_hintLabel = new QLabel(QStringLiteral("Opens in your web browser"), column);
    m_hintLabel->setAlignment(Qt::AlignCenter);
    QFont hintFont = m_hintLabel->font();
    hintFont.setPointSize(Style::Font::SizeCaption());
    m_hintLabel->setFont(hintFont);
    m_hintLabel->setStyleSheet(colorStyle(QLatin1String(Style::Color::Muted)));
    columnLayout->addWidget(m_hintLabel);

    columnLayout->addSpacing(12);

    // Continuing needs no account state: the click only emits dismissRequested.
    auto* continueButton = new QPushButton(QStringLiteral("Continue Without an Account"), column);
    continueButton->setCursor(Qt::PointingHandCursor);
    continueButton->setStyleSheet(Style::primaryButtonStylesheet());
    continueButton->setMinimumHeight(36);
    connect(continueButton, &QPushButton::clicked, this, &WelcomeScreen::dismissRequested);
    columnLayout->addWidget(continueButton, 0, Qt::AlignCenter);

    updateForAuthState();
}

void WelcomeScreen::updateForAuthState()
{
    // The old connection goes first, so one click always has exactly one effect.
    QObject::disconnect(m_linkButton, &QPushButton::clicked, nullptr, nullptr);
    if (m_state->zorvAccount()->isAuthenticated()) {
        m_linkButton->setText(QStringLiteral("Sign Out"));
        // The label stays "Sign Out" after the click until updateForAuthState runs again.
        connect(m_linkButton, &QPushButton::clicked, this, [this] { m_state->zorvAccount()->auth()->logout(); });
        m_hintLabel->hide();
    } else {
        m_linkButton->setText(QStringLiteral("Already have an account? Sign In"));
        // Sign-in is only signalled, and the browser hint is shown only in this signed-out state.
        connect(m_linkButton, &QPushButton::clicked, this, &WelcomeScreen::signInRequested);
        m_hintLabel->show();
    }
}

QWidget* WelcomeScreen::buildFeatureRow(const QString& icon, const QString& title, const QString& text)
{
    // Created without a parent; it gets one when the grid places it in the column.
    auto* tile = new QWidget;
    auto* layout = new QHBoxLayout(tile);
    layout->setContentsMargins(0, 0, 0, 16);
    layout->setSpacing(14);

    auto* iconLabel = new QLabel(icon, tile);
    // Requested by family name, so the icon character shows as an icon only where that font is
    // available.
    QFont iconFont(QStringLiteral("Material Icons"));
    iconFont.setPixelSize(22);
    iconLabel->setFont(iconFont);
    iconLabel->setFixedSize(40, 40);
    iconLabel->setAlignment(Qt::AlignCenter);
    iconLabel->setStyleSheet(
        QStringLiteral("background: %1; color: white; border-radius: 8px;").arg(QLatin1String(Style::Color::Accent)));
    layout->addWidget(iconLabel, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLabel = new QLabel(title, tile);
    titleLabel->setFont(Style::Font::bodyMedium());
    texts->addWidget(titleLabel);
    auto* textLabel = new QLabel(text, tile);
    textLabel->setWordWrap(true);
    QFont textFont = textLabel->font();
    textFont.setPointSize(Style::Font::SizeCaption());
    textLabel->setFont(textFont);
    setSecondaryText(textLabel);
    texts->addWidget(textLabel);
    layout->addLayout(texts, 1);
    return tile;
}

void WelcomeScreen::changeEvent(QEvent* event)
{
    // The base handler runs for every event before the palette filter.
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange)
        return;
    // findChildren searches recursively, so it also reaches the marked text labels inside the
    // feature tiles.
    for (QLabel* label : findChildren<QLabel*>()) {
        if (label->property(SecondaryTextProperty).toBool())
            label->setStyleSheet(colorStyle(secondaryTextColor()));
    }
}
