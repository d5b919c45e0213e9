/*
 * Lets the user schedule their account for deletion. The page is built once in the constructor and
 * reads the owner claim only then, so the button state does not follow a later change of
 * ownership. deleteAccount requires DELETE typed exactly and then sends the request. onDeleted
 * either shows an error or, once the user dismisses an information box, emits deletionScheduled.
 */
#include "PrivacyPage.h"

#include <ZorvAccount/AccountClient.h>
#include <ZorvAccount/Client.h>

#include "PageKit.h"
#include "Prompts.h"
#include "StatusLabel.h"

#include <QBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace ZorvAccount {

PrivacyPage::PrivacyPage(Client* client, StatusLabel* status, QWidget* parent)
    : QWidget(parent)
    , m_client(client)
    , m_status(status)
{
    QVBoxLayout* layout = PageKit::pageLayout(this, QStringLiteral("Data & Privacy"));
    layout->addWidget(PageKit::sectionHeader(QStringLiteral("Danger Zone"),
        QStringLiteral("Permanently delete your account. This cannot be undone after 30 days.")));

    // For an owner the button is disabled and a note explains why; the click handler stays
    // connected but cannot fire.
    const bool owner = m_client->claims().isOwner();
    auto* deleteButton = new QPushButton(QStringLiteral("Delete Account"));
    deleteButton->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; background: #C62828; border: none;  border-radius: 4px; padding: 6px 16px; "
        "font-weight: 600; }QPushButton:hover { background: #B71C1C; }QPushButton:disabled { background: #666; }"));
    connect(deleteButton, &QPushButton::clicked, this, &PrivacyPage::deleteAccount);
    if (owner) {
        deleteButton->setEnabled(false);
        QLabel* note = PageKit::plainLabel(QStringLiteral(
            "You are the group owner. Transfer ownership or remove all members before deleting your account."));
        PageKit::makeSecondary(note);
        note->setWordWrap(true);
        note->setContentsMargins(12, 0, 0, 0);
        layout->addWidget(note);
    }
    layout->addLayout(PageKit::indentedRow(deleteButton));
    layout->addStretch();
}

void PrivacyPage::deleteAccount()
{
    const QPointer<PrivacyPage> self(this);
    bool accepted = false;
    const QString confirmation = QInputDialog::getText(window(), QStringLiteral("Delete Account"),
        QStringLiteral("This will schedule your account for permanent deletion after 30 days.\n\n"
                       "Type DELETE to confirm:"),
        QLineEdit::Normal, QString(), &accepted);
    // The comparison is exact and untrimmed, so "delete" or " DELETE" cancels just as the Cancel
    // button does.
    if (!self || !accepted || confirmation != QLatin1String("DELETE"))
        return;
    // The callback may arrive after the page is gone; the QPointer guards it.
    m_client->account()->deleteAccount([self](bool ok) {
        if (self)
            self->onDeleted(ok);
    });
}

void PrivacyPage::onDeleted(bool ok)
{
    if (!ok) {
        m_status->showError(QStringLiteral("Failed to delete account."));
        return;
    }
    // Prompts::inform runs a modal loop in which this page may be deleted, so the signal is
    // emitted only if self survives it.
    const QPointer<PrivacyPage> self(this);
    Prompts::inform(window(), QStringLiteral("Account Scheduled for Deletion"),
        QStringLiteral("Your account will be permanently deleted in 30 days. You can recover it by signing in "
                       "before then."));
    if (self)
        Q_EMIT deletionScheduled();
}

} // namespace ZorvAccount
