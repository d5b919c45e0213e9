/*
 * Shows the signed-in user's display name and e-mail and handles changing the name and the
 * password. The widgets are made once in the constructor, and only their text changes afterwards:
 * refresh fetches the current user and showUser fills the labels. Each change runs its prompts and
 * disables its own button while the request is out. The matching on* callback re-enables the
 * button and reports the result through the shared StatusLabel.
 */
#include "ProfilePage.h"

#include <ZorvAccount/AuthClient.h>
#include <ZorvAccount/Client.h>

#include "PageKit.h"
#include "StatusLabel.h"

#include <QBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace ZorvAccount {

namespace {

// Counted in QString UTF-16 code units, so a character outside the Basic Multilingual Plane counts
// as two.
constexpr int MinimumPasswordLength = 8;

} // namespace

ProfilePage::ProfilePage(Client* client, StatusLabel* status, QWidget* parent)
    : QWidget(parent)
    , m_client(client)
    , m_status(status)
{
    QVBoxLayout* layout = PageKit::pageLayout(this, QStringLiteral("Profile"));
    layout->addWidget(PageKit::sectionHeader(QStringLiteral("Personal Information"), QString()));

    auto* details = new QVBoxLayout;
    details->setContentsMargins(12, 0, 0, 0);
    details->setSpacing(6);
    m_displayNameLabel = PageKit::lineLabel(QString());
    m_emailLabel = PageKit::lineLabel(QString());
    PageKit::setPlaceholderColour(m_emailLabel);
    details->addWidget(m_displayNameLabel);
    details->addWidget(m_emailLabel);
    layout->addLayout(details);

    layout->addSpacing(8);
    m_editNameButton = new QPushButton(QStringLiteral("Edit Display Name"));
    connect(m_editNameButton, &QPushButton::clicked, this, &ProfilePage::editDisplayName);
    layout->addLayout(PageKit::indentedRow(m_editNameButton));

    layout->addSpacing(16);
    layout->addWidget(PageKit::separator());
    layout->addSpacing(8);
    layout->addWidget(
        PageKit::sectionHeader(QStringLiteral("Password"), QStringLiteral("Change your account password.")));
    m_changePasswordButton = new QPushButton(QStringLiteral("Change Password"));
    connect(m_changePasswordButton, &QPushButton::clicked, this, &ProfilePage::changePassword);
    layout->addLayout(PageKit::indentedRow(m_changePasswordButton));
    layout->addStretch();
}

void ProfilePage::refresh()
{
    const QPointer<ProfilePage> self(this);
    // The reply may come after the page is destroyed; the QPointer then makes the callback do
    // nothing.
    m_client->auth()->fetchCurrentUser([self](const User& user) {
        if (self)
            self->showUser(user);
    });
}

void ProfilePage::showUser(const User& user)
{
    m_displayNameLabel->setText(user.displayName.isEmpty() ? QStringLiteral("(not set)") : user.displayName);
    m_emailLabel->setText(user.email);
}

void ProfilePage::editDisplayName()
{
    const QPointer<ProfilePage> self(this);
    bool accepted = false;
    const QString entered = QInputDialog::getText(window(), QStringLiteral("Edit Display Name"),
        QStringLiteral("Display name:"), QLineEdit::Normal, m_displayNameLabel->text(), &accepted);
    // The dialog runs a nested event loop; if the page was deleted meanwhile, nothing else is
    // touched.
    if (!self)
        return;
    const QString name = entered.trimmed();
    if (!accepted || name.isEmpty())
        return;
    // Disabled until onProfileUpdated runs, so a second edit cannot start while one is in flight.
    m_editNameButton->setEnabled(false);
    m_client->auth()->updateProfile(name, [self](const User& user) {
        if (self)
            self->onProfileUpdated(user);
    });
}

void ProfilePage::onProfileUpdated(const User& user)
{
    // Re-enabled before the result is checked, so the button comes back on failure too.
    m_editNameButton->setEnabled(true);
    // A User with an empty id is taken as a failed update.
    if (user.id.isEmpty()) {
        m_status->showError(QStringLiteral("Failed to update profile."));
        return;
    }
    // Shows the name the server returned rather than the one typed.
    m_displayNameLabel->setText(user.displayName);
    m_status->showSuccess(QStringLiteral("Display name updated."));
}

QString ProfilePage::askPassword(const QString& title, const QString& label, bool* accepted)
{
    // Password echo mode hides the typing; a cancelled dialog returns a null string and sets
    // *accepted to false.
    return QInputDialog::getText(window(), title, label, QLineEdit::Password, QString(), accepted);
}

void ProfilePage::changePassword()
{
    const QPointer<ProfilePage> self(this);
    const QString title = QStringLiteral("Change Password");
    bool accepted = false;
    // self is checked after every dialog, since each runs its own event loop during which the page
    // may be deleted.
    const QString current = askPassword(title, QStringLiteral("Current password:"), &accepted);
    if (!self || !accepted || current.isEmpty())
        return;
    const QString fresh = askPassword(title, QStringLiteral("New password (min 8 characters):"), &accepted);
    if (!self || !accepted || fresh.isEmpty())
        return;
    // A 7-character password such as "abcdefg" stops here, before the confirmation prompt and
    // without any request.
    if (fresh.size() < MinimumPasswordLength) {
        m_status->showError(QStringLiteral("Password must be at least 8 characters."));
        return;
    }
    const QString confirmation = askPassword(title, QStringLiteral("Confirm new password:"), &accepted);
    if (!self)
        return;
    // Cancelling the confirmation is reported the same way as a mismatch.
    if (!accepted || confirmation != fresh) {
        m_status->showError(QStringLiteral("Passwords do not match."));
        return;
    }
    // Stays disabled until onPasswordChanged runs, so only one change request is out at a time.
    m_changePasswordButton->setEnabled(false);
    m_client->auth()->changePassword(current, fresh, [self](bool ok) {
        if (self)
            self->onPasswordChanged(ok);
    });
}

void ProfilePage::onPasswordChanged(bool ok)
{
    // Re-enabled whatever the outcome, so the user can retry after a failure.
    m_changePasswordButton->setEnabled(true);
    if (ok)
        m_status->showSuccess(QStringLiteral("Password changed."));
    else
        m_status->showError(QStringLiteral("Failed to change password."));
}

} // namespace ZorvAccount
