/*
 * Builds the account settings screen: a fixed-width side list of five entries beside a stack of
 * the matching pages, each wrapped in a scroll area, with one StatusLabel under the stack shared
 * by every page. The side list's current row drives the stack's index, so list entries and pages
 * must stay in the same order. A SideListRestyler rewrites the list's colours whenever the
 * screen's palette changes. The privacy page's deletionScheduled is passed on as logoutRequested.
 */
#include <ZorvAccount/AccountScreen.h>

#include "DevicesPage.h"
#include "GroupPage.h"
#include "PrivacyPage.h"
#include "ProfilePage.h"
#include "SecurityPage.h"
#include "StatusLabel.h"

#include <QBoxLayout>
#include <QEvent>
#include <QGuiApplication>
#include <QListWidget>
#include <QPalette>
#include <QScrollArea>
#include <QStackedWidget>

namespace ZorvAccount {

namespace {

constexpr int SideListWidth = 180;

// Side-list colours from the application palette as it is now.
QString sideListStyleSheet()
{
    const QPalette palette = QGuiApplication::palette();
    const QColor base = palette.color(QPalette::Window);
    // Lightness runs from 0 to 255; a window colour of lightness 40 counts as dark, so without a
    // valid AlternateBase the list gets the window colour lightened by 15 percent and hovered
    // items by 35 percent, while a light window is darkened slightly, by about 3 and 5 percent.
    const bool dark = base.lightness() < 128;
    const QColor alternate = palette.color(QPalette::AlternateBase);
    const QColor background = alternate.isValid() ? alternate : (dark ? base.lighter(115) : base.lighter(97));
    const QColor hover = dark ? base.lighter(135) : base.darker(105);
    return QStringLiteral("QListWidget {  background: %1; border: none; padding: 12px 8px;}"
                          "QListWidget::item {  padding: 8px 12px; border-radius: 6px;}"
                          "QListWidget::item:hover { background: %2; }"
                          "QListWidget::item:selected { background: %3; color: %4; }")
        .arg(background.name(), hover.name(), palette.color(QPalette::Highlight).name(),
            palette.color(QPalette::HighlightedText).name());
}

// Style sheets hold colours, not palette roles: the side list's is written
// again when the palette of its screen changes (a switch of theme). The list
// itself hears nothing then, its style sheet fixes its palette.
class SideListRestyler : public QObject
{
public:
    // Parented to the list, so it is deleted with it; it filters the screen's events, not the
    // list's.
    SideListRestyler(QListWidget* list, QWidget* screen)
        : QObject(list)
        , m_list(list)
        , m_screen(screen)
    {
        m_list->setStyleSheet(sideListStyleSheet());
        m_screen->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const bool paletteChanged
            = event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange;
        if (watched == m_screen && paletteChanged) {
            const QString styleSheet = sideListStyleSheet();
            // Setting an identical sheet would only repolish the list again.
            if (styleSheet != m_list->styleSheet())
                m_list->setStyleSheet(styleSheet);
        }
        // Returning false lets the screen handle the palette event as usual.
        return false;
    }

private:
    QListWidget* m_list;
    QWidget* m_screen;
};

// Long lists scroll inside their page instead of stretching the window.
QScrollArea* scrollable(QWidget* page)
{
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    // Resizable, so the page is sized to the area and scroll bars appear only when the page needs
    // more room than that.
    area->setWidgetResizable(true);
    area->setWidget(page);
    return area;
}

} // namespace

struct Q_DECL_HIDDEN AccountScreen::Private
{
    QListWidget* sideList = nullptr;
    QStackedWidget* pageStack = nullptr;
    StatusLabel* statusLabel = nullptr;
    ProfilePage* profilePage = nullptr;
    GroupPage* groupPage = nullptr;
    DevicesPage* devicesPage = nullptr;
    SecurityPage* securityPage = nullptr;
};

AccountScreen::AccountScreen(Client* client, QWidget* parent)
    : QWidget(parent)
    , d(std::make_unique<Private>())
{
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    d->sideList = new QListWidget;
    d->sideList->setObjectName(QStringLiteral("sideList"));
    d->sideList->setFixedWidth(SideListWidth);
    d->sideList->setFrameShape(QFrame::NoFrame);
    d->sideList->setFocusPolicy(Qt::NoFocus);
    d->sideList->setSpacing(2);
    // Owned by the list, so nothing keeps the pointer.
    new SideListRestyler(d->sideList, this);
    d->sideList->addItems({QStringLiteral("Profile"), QStringLiteral("Group"), QStringLiteral("Devices"),
        QStringLiteral("Security"), QStringLiteral("Data & Privacy")});
    // Set before the currentRowChanged connection is made; the stack starts on its first page
    // anyway.
    d->sideList->setCurrentRow(0);

    d->statusLabel = new StatusLabel;
    d->pageStack = new QStackedWidget;
    d->pageStack->setObjectName(QStringLiteral("pageStack"));
    d->profilePage = new ProfilePage(client, d->statusLabel);
    d->groupPage = new GroupPage(client, d->statusLabel);
    d->devicesPage = new DevicesPage(client, d->statusLabel);
    d->securityPage = new SecurityPage(client, d->statusLabel);
    auto* privacyPage = new PrivacyPage(client, d->statusLabel);
    connect(privacyPage, &PrivacyPage::deletionScheduled, this, &AccountScreen::logoutRequested);
    const QList<QWidget*> pages {d->profilePage, d->groupPage, d->devicesPage, d->securityPage, privacyPage};
    for (QWidget* page : pages)
        d->pageStack->addWidget(scrollable(page));
    connect(d->sideList, &QListWidget::currentRowChanged, d->pageStack, &QStackedWidget::setCurrentIndex);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(d->pageStack, 1);
    // Status texts line up with the page contents.
    auto* statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(20, 0, 20, 4);
    statusRow->addWidget(d->statusLabel);
    column->addLayout(statusRow, 0);

    root->addWidget(d->sideList, 0);
    root->addLayout(column, 1);
}

AccountScreen::~AccountScreen() = default;

// The privacy page is not refreshed here; only the four pages kept in Private are.
void AccountScreen::refresh()
{
    d->profilePage->refresh();
    d->groupPage->refresh();
    d->devicesPage->refresh();
    d->securityPage->refresh();
}

void AccountScreen::showTab(Tab tab)
{
    // int(tab) is both the row and the page index, so Tab's values have to follow the entries from
    // 0 (Profile) to 4. Setting the stack directly also covers a row that was already current,
    // where no signal fires.
    d->sideList->setCurrentRow(int(tab));
    d->pageStack->setCurrentIndex(int(tab));
}

} // namespace ZorvAccount
