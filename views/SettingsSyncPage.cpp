/*
 * Builds the sync preferences page from SettingsDialog's shared helpers: a status row with a
 * manual sync button, the automatic-sync controls and the offline-banner check box. The preference
 * controls are handed to the PreferenceBinder with their defaults. The status row and the enabled
 * state of every control come from updateState, which runs once at the end of construction and
 * again when the engine's state or the account's sign-in state changes. Only the engine and
 * account client that AppState holds at construction are followed.
 */
#include "views/SettingsSyncPage.h"

#include "app/AppState.h"
#include "services/SyncEngine.h"
#include "store/PreferencesRepository.h"
#include "views/PreferenceBinder.h"
#include "views/SettingsDialog.h"

#include <ZorvAccount/Client.h>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

SettingsSyncPage::SettingsSyncPage(AppState* state, PreferenceBinder* binder, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    QVBoxLayout* layout = SettingsDialog::createPageLayout(this, tr("Sync"));

    layout->addWidget(
        SettingsDialog::createSectionHeader(tr("Status"), tr("Current sync state and a quick manual trigger.")));
    auto* statusRow = new QHBoxLayout;
    SettingsDialog::indent(statusRow);
    m_statusLabel = new QLabel(this);
    m_statusLabel->setTextFormat(Qt::PlainText);
    m_syncNowButton = new QPushButton(tr("Sync now"), this);
    // Return in the interval box must not start a sync.
    m_syncNowButton->setAutoDefault(false);
    statusRow->addWidget(m_statusLabel);
    statusRow->addStretch();
    statusRow->addWidget(m_syncNowButton);
    layout->addLayout(statusRow);

    // Without an engine the button is never connected, and updateState keeps it disabled.
    SyncEngine* engine = m_state->syncEngine();
    if (engine) {
        connect(m_syncNowButton, &QPushButton::clicked, engine, &SyncEngine::syncNow);
        connect(engine, &SyncEngine::stateChanged, this, &SettingsSyncPage::updateState);
    }
    // Sign-in and sign-out refresh the page as well, since the label, the button and all three
    // preference controls depend on it.
    if (ZorvAccount::Client* account = m_state->zorvAccount())
        connect(account, &ZorvAccount::Client::authStateChanged, this, &SettingsSyncPage::updateState);

    SettingsDialog::addSectionBreak(layout);
    layout->addWidget(SettingsDialog::createSectionHeader(
        tr("Automatic Sync"), tr("Push local changes and pull updates from the server in the background.")));
    auto* automatic = new QVBoxLayout;
    SettingsDialog::indent(automatic);
    automatic->setSpacing(8);
    m_autoSyncCheck = new QCheckBox(tr("Enable automatic sync"), this);
    // The third argument is the default used when nothing is stored yet, so automatic sync starts
    // on.
    binder->bindCheckBox(m_autoSyncCheck, Prefs::AutoSync, true);
    automatic->addWidget(m_autoSyncCheck);

    auto* intervalRow = new QHBoxLayout;
    auto* intervalLabel = new QLabel(tr("Interval:"), this);
    m_intervalSpin = new QSpinBox(this);
    // One minute to two hours; with the default of 5 the box first shows "5 min".
    m_intervalSpin->setRange(1, 120);
    m_intervalSpin->setSuffix(tr(" min"));
    intervalLabel->setBuddy(m_intervalSpin);
    binder->bindSpinBox(m_intervalSpin, Prefs::SyncIntervalMin, 5);
    intervalRow->addWidget(intervalLabel);
    intervalRow->addWidget(m_intervalSpin);
    intervalRow->addStretch();
    automatic->addLayout(intervalRow);
    layout->addLayout(automatic);

    SettingsDialog::addSectionBreak(layout);
    layout->addWidget(SettingsDialog::createSectionHeader(tr("Notifications"), tr("Toast messages about sync state.")));
    auto* noticeRow = new QHBoxLayout;
    SettingsDialog::indent(noticeRow);
    m_offlineNoticeCheck = new QCheckBox(tr("Show a banner when offline"), this);
    binder->bindCheckBox(m_offlineNoticeCheck, Prefs::OfflineNotice, true);
    noticeRow->addWidget(m_offlineNoticeCheck);
    noticeRow->addStretch();
    layout->addLayout(noticeRow);

    layout->addStretch();
    // Runs last because it touches every control created above, so the page opens with the current
    // state before any signal arrives.
    updateState();
}

bool SettingsSyncPage::isSignedIn() const
{
    // With no account client the page counts as signed out.
    const ZorvAccount::Client* account = m_state->zorvAccount();
    return account && account->isAuthenticated();
}

void SettingsSyncPage::updateState()
{
    const bool signedIn = isSignedIn();
    const SyncEngine* engine = m_state->syncEngine();
    // The engine's state name shows only when signed in with an engine present; if either is
    // missing the label reads "Not signed in".
    m_statusLabel->setText(signedIn && engine ? SyncEngine::stateDisplayName(engine->state()) : tr("Not signed in"));
    m_syncNowButton->setEnabled(signedIn && engine);
    // The tooltip depends on sign-in alone, so a signed-out user is told why the button is off.
    m_syncNowButton->setToolTip(signedIn ? tr("Push pending changes and pull the latest from the server.")
                                         : tr("Sign in to your Zorvelidane account to sync."));
    // Disabled controls still show the stored values.
    m_autoSyncCheck->setEnabled(signedIn);
    m_intervalSpin->setEnabled(signedIn);
    m_offlineNoticeCheck->setEnabled(signedIn);
}
