/*
 * Shows whether the user is signed in and offers Manage, Sign In and Sign Out buttons, plus a
 * hidden failure line. The constructor connects refresh to the account client's auth-state signal
 * and showSignInFailure to its login failures, and refresh decides which buttons are live. With no
 * account client nothing is connected and every button stays disabled. Sign-in and sign-out only
 * ask the auth client to act; the page learns the outcome from the client's signals.
 */
#include "views/SettingsAccountPage.h"

#include "app/AppState.h"
#include "theme/Style.h"
#include "views/SettingsDialog.h"

#include <ZorvAccount/AccountScreen.h>
#include <ZorvAccount/AuthClient.h>
#include <ZorvAccount/Client.h>

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

SettingsAccountPage::SettingsAccountPage(AppState* state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    QVBoxLayout* layout = SettingsDialog::createPageLayout(this, tr("Account"));
    layout->addWidget(SettingsDialog::createSectionHeader(
        tr("Zorvelidane Account"), tr("Your Zorvelidane account unlocks cloud sync and sharing across devices.")));

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    form->setHorizontalSpacing(16);
    form->setVerticalSpacing(8);
    form->setContentsMargins(12, 4, 0, 0);
    // The dash shows only until the refresh call at the end of the constructor replaces it.
    m_signedInLabel = new QLabel(QString(QChar(0x2014)), this);
    m_signedInLabel->setTextFormat(Qt::PlainText);
    form->addRow(tr("Signed in as"), m_signedInLabel);
    layout->addLayout(form);

    SettingsDialog::addSectionBreak(layout);

    auto* buttons = new QHBoxLayout;
    SettingsDialog::indent(buttons);
    m_manageButton = new QPushButton(tr("Manage Account\u2026"), this);
    m_signInButton = new QPushButton(tr("Sign In\u2026"), this);
    m_signOutButton = new QPushButton(tr("Sign Out"), this);
    // Nothing on the page acts on Return by itself.
    for (QPushButton* button : {m_manageButton, m_signInButton, m_signOutButton})
        button->setAutoDefault(false);
    buttons->addWidget(m_manageButton);
    buttons->addWidget(m_signInButton);
    buttons->addWidget(m_signOutButton);
    buttons->addStretch();
    layout->addLayout(buttons);

    // The browser sign-in reports its failures only by signal; without this
    // line a failed sign-in would leave the user with no answer at all.
    m_failureLabel = new QLabel(this);
    m_failureLabel->setTextFormat(Qt::PlainText);
    m_failureLabel->setWordWrap(true);
    m_failureLabel->setContentsMargins(12, 0, 0, 0);
    m_failureLabel->hide();
    layout->addWidget(m_failureLabel);

    connect(m_manageButton, &QPushButton::clicked, this, &SettingsAccountPage::openAccountScreen);
    connect(m_signInButton, &QPushButton::clicked, this, &SettingsAccountPage::signIn);
    connect(m_signOutButton, &QPushButton::clicked, this, &SettingsAccountPage::signOut);
    // These connections exist only when an account client does; without one the page never changes
    // after construction.
    if (ZorvAccount::Client* account = m_state->zorvAccount()) {
        connect(account, &ZorvAccount::Client::authStateChanged, this, &SettingsAccountPage::refresh);
        connect(account->auth(), &ZorvAccount::AuthClient::loginFailed, this, &SettingsAccountPage::showSignInFailure);
    }

    layout->addStretch();
    refresh();
}

void SettingsAccountPage::refresh()
{
    const ZorvAccount::Client* account = m_state->zorvAccount();
    const bool signedIn = account && account->isAuthenticated();
    m_signedInLabel->setText(signedIn ? tr("Signed in") : tr("Not signed in"));
    m_manageButton->setEnabled(signedIn);
    m_signOutButton->setEnabled(signedIn);
    // There are three states. With no client, all three buttons are disabled. With a client that
    // is signed out, only Sign In is enabled. When signed in, Manage and Sign Out are enabled.
    m_signInButton->setEnabled(account && !signedIn);
    if (signedIn)
        m_failureLabel->hide();
}

// The screen is a top-level window owned by the preferences window, so it
// goes when the preferences window closes.
void SettingsAccountPage::openAccountScreen()
{
    ZorvAccount::Client* account = m_state->zorvAccount();
    if (!account)
        return;
    auto* screen = new ZorvAccount::AccountScreen(account, window());
    screen->setAttribute(Qt::WA_DeleteOnClose);
    // Qt::Window makes the screen a separate top-level window even though it has a parent.
    screen->setWindowFlag(Qt::Window);
    // A logout asked for on the screen goes straight to the auth client; the page then updates
    // through authStateChanged.
    connect(screen, &ZorvAccount::AccountScreen::logoutRequested, account->auth(), &ZorvAccount::AuthClient::logout);
    screen->refresh();
    screen->resize(720, 560);
    screen->show();
}

void SettingsAccountPage::signIn()
{
    // The failure of an earlier attempt is hidden before a new one starts.
    m_failureLabel->hide();
    if (ZorvAccount::Client* account = m_state->zorvAccount())
        account->auth()->showLogin(window());
}

void SettingsAccountPage::showSignInFailure(const QString& error)
{
    QPalette palette = m_failureLabel->palette();
    // The colour is chosen when the failure arrives, so a later theme change does not recolour the
    // line.
    palette.setColor(QPalette::WindowText,
        QColor(QLatin1String(Style::Color::isDark() ? Style::Color::NegativeDark : Style::Color::Negative)));
    m_failureLabel->setPalette(palette);
    // The error text is not read as markup, because the label's format is plain text.
    m_failureLabel->setText(tr("Sign-in failed: %1").arg(error));
    m_failureLabel->show();
}

void SettingsAccountPage::signOut()
{
    // Nothing on the page is reset here; refresh runs once the client reports the new auth state.
    if (ZorvAccount::Client* account = m_state->zorvAccount())
        account->auth()->logout();
}
