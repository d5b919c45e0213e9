/*
 * Shows the user's group and runs the group actions. refresh fetches the group, and showGroup
 * builds a whole new body that PageKit::replaceBody swaps in, so each reload recreates every row.
 * An empty group id gives the join view. Otherwise the user's owner claim chooses between the
 * remove, invitation and invite controls and a single leave button. Actions with a reply callback
 * reload at once on success, and the others reload after a short delay through refreshSoon.
 */
#include "GroupPage.h"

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
#include <QTimer>

namespace ZorvAccount {

namespace {

// Matched exactly against GroupMember::role to badge the owner's row and withhold its Remove
// button.
const QLatin1String OwnerRole("owner");

// The server needs a moment before a change it was sent shows in the group.
constexpr int GroupReloadDelayMs = 500;

// Uses the e-mail when no display name was sent, so a row shows an empty name only if both are
// empty.
QString shownName(const GroupMember& member)
{
    return member.displayName.isEmpty() ? member.email : member.displayName;
}

} // namespace

GroupPage::GroupPage(Client* client, StatusLabel* status, QWidget* parent)
    : QWidget(parent)
    , m_client(client)
    , m_status(status)
{
    // Nothing is fetched here; the body stays an empty placeholder until refresh is called.
    m_layout = PageKit::pageLayout(this, QStringLiteral("Group"));
    m_content = PageKit::addBodyPlaceholder(m_layout);
}

void GroupPage::refresh()
{
    // The reply can arrive after the page is destroyed; the QPointer is then null and the callback
    // does nothing.
    const QPointer<GroupPage> self(this);
    m_client->account()->getGroup([self](const Group& group) {
        if (self)
            self->showGroup(group);
    });
}

void GroupPage::refreshSoon()
{
    // With this as the context object, the timer is dropped if the page is deleted before the
    // delay ends.
    QTimer::singleShot(GroupReloadDelayMs, this, &GroupPage::refresh);
}

void GroupPage::showGroup(const Group& group)
{
    QVBoxLayout* body = nullptr;
    // newBody points body at the layout inside content, and every add* helper below fills that
    // layout.
    QWidget* content = PageKit::newBody(8, body);
    // Group::fromJson leaves id empty for a reply without an id, and that case gets the no-group
    // view.
    if (group.id.isEmpty()) {
        addNoGroup(body);
    } else {
        const bool owner = m_client->claims().isOwner();
        addMembers(body, group, owner);
        if (owner) {
            if (!group.pendingInvitations.isEmpty())
                addInvitations(body, group.pendingInvitations);
            addInviteButtons(body);
        } else {
            addLeaveButton(body);
        }
    }
    PageKit::replaceBody(m_layout, m_content, content);
}

void GroupPage::addNoGroup(QVBoxLayout* body)
{
    body->addWidget(PageKit::sectionHeader(QStringLiteral("No Group"),
        QStringLiteral("You're not part of a group. The group owner can invite you, or you can join with an "
                       "invite code.")));
    auto* row = new QHBoxLayout;
    auto* joinButton = new QPushButton(QStringLiteral("Join with Invite Code"));
    connect(joinButton, &QPushButton::clicked, this, &GroupPage::join);
    row->addWidget(joinButton);
    row->addStretch();
    body->addLayout(row);
}

void GroupPage::addMembers(QVBoxLayout* body, const Group& group, bool owner)
{
    // Seats used is the count of members received: 3 members with max_seats 5 read "3 of 5 seats
    // used", and a missing max_seats shows 0.
    body->addWidget(PageKit::sectionHeader(
        group.name, QStringLiteral("%1 of %2 seats used").arg(group.members.size()).arg(group.maxSeats)));
    body->addSpacing(4);
    QLabel* membersLabel = PageKit::plainLabel(QStringLiteral("Members"));
    PageKit::setWeight(membersLabel, 500);
    body->addWidget(membersLabel);
    for (const GroupMember& member : group.members)
        body->addWidget(memberRow(member, owner));
}

QWidget* GroupPage::memberRow(const GroupMember& member, bool owner)
{
    auto* rowWidget = new QWidget;
    QVBoxLayout* text = nullptr;
    QHBoxLayout* row = PageKit::listRow(text);
    rowWidget->setLayout(row);

    const QString name = shownName(member);
    QLabel* nameLabel = PageKit::lineLabel(name);
    PageKit::setWeight(nameLabel, 500);
    text->addWidget(nameLabel);
    // The e-mail line is skipped when it would repeat the name, which happens when shownName fell
    // back to it.
    if (!member.email.isEmpty() && member.email != name)
        text->addWidget(PageKit::secondaryLabel(member.email));

    const bool memberIsOwner = member.role == OwnerRole;
    if (memberIsOwner) {
        QLabel* badge = PageKit::plainLabel(QStringLiteral("Owner"));
        PageKit::adjustPointSize(badge, -2);
        PageKit::setWeight(badge, 500);
        PageKit::setTextColour(badge, QStringLiteral("#00897B"));
        row->addWidget(badge);
    }
    // Only an owner viewer gets Remove, and never on an owner row, so the owner's own row has no
    // button.
    if (owner && !memberIsOwner) {
        auto* removeButton = new QPushButton(QStringLiteral("Remove"));
        connect(removeButton, &QPushButton::clicked, this,
            [this, accountId = member.accountId, name] { removeMember(accountId, name); });
        row->addWidget(removeButton);
    }
    return rowWidget;
}

void GroupPage::addInvitations(QVBoxLayout* body, const QList<GroupInvitation>& invitations)
{
    body->addSpacing(8);
    body->addWidget(PageKit::separator());
    body->addSpacing(4);
    QLabel* title = PageKit::plainLabel(QStringLiteral("Pending Invitations"));
    PageKit::setWeight(title, 500);
    body->addWidget(title);
    for (const GroupInvitation& invitation : invitations) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(12, 4, 0, 4);
        // An invitation without an e-mail is listed by its code instead.
        row->addWidget(PageKit::lineLabel(invitation.invitedEmail.isEmpty()
                ? QStringLiteral("Invite code: %1").arg(invitation.inviteCode)
                : invitation.invitedEmail));
        row->addStretch();
        auto* revokeButton = new QPushButton(QStringLiteral("Revoke"));
        connect(revokeButton, &QPushButton::clicked, this, [this, id = invitation.id] { revokeInvitation(id); });
        row->addWidget(revokeButton);
        body->addLayout(row);
    }
}

void GroupPage::addInviteButtons(QVBoxLayout* body)
{
    body->addSpacing(12);
    body->addWidget(PageKit::separator());
    body->addSpacing(4);
    body->addWidget(PageKit::sectionHeader(QStringLiteral("Invite Members"), QString()));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 0, 0, 0);
    row->setSpacing(8);
    auto* byEmail = new QPushButton(QStringLiteral("Invite by Email"));
    connect(byEmail, &QPushButton::clicked, this, &GroupPage::inviteByEmail);
    auto* byCode = new QPushButton(QStringLiteral("Generate Invite Code"));
    connect(byCode, &QPushButton::clicked, this, &GroupPage::generateInviteCode);
    row->addWidget(byEmail);
    row->addWidget(byCode);
    row->addStretch();
    body->addLayout(row);
}

void GroupPage::addLeaveButton(QVBoxLayout* body)
{
    body->addSpacing(12);
    body->addWidget(PageKit::separator());
    body->addSpacing(4);
    auto* leaveButton = new QPushButton(QStringLiteral("Leave Group"));
    connect(leaveButton, &QPushButton::clicked, this, &GroupPage::leave);
    body->addLayout(PageKit::indentedRow(leaveButton));
}

void GroupPage::join()
{
    const QPointer<GroupPage> self(this);
    bool accepted = false;
    const QString entered = QInputDialog::getText(window(), QStringLiteral("Join Group"),
        QStringLiteral("Enter invite code:"), QLineEdit::Normal, QString(), &accepted);
    // Trimmed so a pasted code with surrounding spaces still goes through.
    const QString code = entered.trimmed();
    // self is checked after the modal dialog, whose nested event loop can let the page be deleted;
    // a blank or cancelled entry sends nothing.
    if (!self || !accepted || code.isEmpty())
        return;
    // The callback reports success, so the page reloads at once instead of after the delay.
    m_client->account()->joinGroup(code, [self](bool ok) {
        if (!self)
            return;
        if (!ok) {
            self->m_status->showError(QStringLiteral("Invalid or expired invite code."));
            return;
        }
        self->m_status->showSuccess(QStringLiteral("Joined group."));
        self->refresh();
    });
}

void GroupPage::removeMember(const QString& accountId, const QString& name)
{
    const QPointer<GroupPage> self(this);
    const bool confirmed = Prompts::confirm(
        window(), QStringLiteral("Remove Member"), QStringLiteral("Remove %1 from the group?").arg(name));
    if (!self || !confirmed)
        return;
    // This call takes no callback, so success is shown without an answer, and the reload waits
    // GroupReloadDelayMs for the server to apply the change.
    m_client->account()->removeMember(accountId);
    m_status->showSuccess(QStringLiteral("%1 removed.").arg(name));
    refreshSoon();
}

void GroupPage::revokeInvitation(const QString& invitationId)
{
    // Runs straight from the button with no confirmation, in the same send-then-delayed-reload
    // pattern as removeMember.
    m_client->account()->revokeInvitation(invitationId);
    m_status->showSuccess(QStringLiteral("Invitation revoked."));
    refreshSoon();
}

void GroupPage::inviteByEmail()
{
    const QPointer<GroupPage> self(this);
    bool accepted = false;
    const QString entered = QInputDialog::getText(window(), QStringLiteral("Invite by Email"),
        QStringLiteral("Email address:"), QLineEdit::Normal, QString(), &accepted);
    const QString email = entered.trimmed();
    if (!self || !accepted || email.isEmpty())
        return;
    m_client->account()->inviteByEmail(email, [self](const GroupInvitation& invitation) {
        if (!self)
            return;
        // An invitation with an empty id counts as failure.
        if (invitation.id.isEmpty()) {
            self->m_status->showError(QStringLiteral("Failed to send invitation."));
            return;
        }
        self->m_status->showSuccess(QStringLiteral("Invitation sent."));
        self->refresh();
    });
}

void GroupPage::generateInviteCode()
{
    const QPointer<GroupPage> self(this);
    m_client->account()->generateInviteCode([self](const GroupInvitation& invitation) {
        if (!self)
            return;
        // Here failure shows as an empty invite code rather than an empty id.
        if (invitation.inviteCode.isEmpty()) {
            self->m_status->showError(QStringLiteral("Failed to generate code."));
            return;
        }
        // Shown in a modal box before reloading; the page can be deleted while it is open, hence
        // the second check of self.
        Prompts::inform(self->window(), QStringLiteral("Invite Code"),
            QStringLiteral("Share this code with the person you want to invite:\n\n") + invitation.inviteCode);
        if (self)
            self->refresh();
    });
}

void GroupPage::leave()
{
    const QPointer<GroupPage> self(this);
    const bool confirmed = Prompts::confirm(window(), QStringLiteral("Leave Group"),
        QStringLiteral("Leave this group? You will lose access to shared data."));
    if (!self || !confirmed)
        return;
    // The delayed reload then rebuilds the page from whatever group the server reports.
    m_client->account()->leaveGroup();
    m_status->showSuccess(QStringLiteral("Left group."));
    refreshSoon();
}

} // namespace ZorvAccount
