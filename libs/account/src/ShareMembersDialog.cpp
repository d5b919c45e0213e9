/*
 * Dialog that lists who can reach one shared resource and which family group members can still be
 * added. Private holds all state: refreshAll starts two independent loads, the profile followed by
 * the group and the backend's share list, and each answer stores its data and calls rebuildLists,
 * which recreates both lists from scratch. Share and remove clicks go to the backend, guarded by
 * busy so only one change runs at a time; a successful change emits sharingChanged and reloads
 * everything. While the modal remove question is open, rebuilds are deferred until it closes.
 */
#include <ZorvAccount/ShareMembersDialog.h>

#include <ZorvAccount/AccountClient.h>
#include <ZorvAccount/Client.h>
#include <ZorvAccount/SharingBackend.h>

#include "ElidedLabel.h"
#include "PageKit.h"

#include <QBoxLayout>
#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QToolButton>

namespace ZorvAccount {

namespace {

// Avatar diameter in pixels: makeAvatarLabel gives it a border radius of 18 and a font of 36/3 =
// 12 points.
constexpr int AvatarSize = 36;

// Upper-cased first letters of the first and last words, so a three-word name yields the first
// letters of words one and three; with no words, the e-mail's first letter; with neither, a
// question mark.
QString initialsFor(const QString& name, const QString& email)
{
    // Split first, so a blank before the name does not become its initial.
    const QStringList parts = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() == 1)
        return parts.first().left(1).toUpper();
    if (parts.size() > 1)
        return (parts.first().left(1) + parts.last().left(1)).toUpper();
    if (!email.isEmpty())
        return email.left(1).toUpper();
    return QStringLiteral("?");
}

// Round badge: the colour goes in as rgba with its alpha fraction, and a border radius of half the
// size turns the square into a circle. The font is a third of the size, never under 8 points.
QLabel* makeAvatarLabel(const QString& text, const QColor& colour, int size, QWidget* parent)
{
    auto* avatar = new QLabel(text, parent);
    avatar->setTextFormat(Qt::PlainText);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setFixedSize(size, size);
    avatar->setStyleSheet(QStringLiteral("QLabel { background: rgba(%1, %2, %3, %4); color: white; "
                                         "border-radius: %5px; font-weight: 600; }")
                              .arg(colour.red())
                              .arg(colour.green())
                              .arg(colour.blue())
                              .arg(colour.alphaF())
                              .arg(size / 2));
    QFont font = avatar->font();
    font.setPointSize(qMax(size / 3, 8));
    avatar->setFont(font);
    return avatar;
}

// Flat horizontal rule in half-transparent grey, placed under the heading and description.
QFrame* makeHairline(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,0.25);"));
    return line;
}

// Plain text format keeps a name from the server from being read as rich text.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void setWeight(QWidget* widget, int weight)
{
    QFont font = widget->font();
    font.setWeight(QFont::Weight(weight));
    widget->setFont(font);
}

// Flush list with 2-pixel spacing; the returned layout is the one clearList later empties.
QVBoxLayout* listLayout(QWidget* container)
{
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    return layout;
}

// Starts hidden with no text; the caller sets the text and rebuildLists decides when it shows.
QLabel* hiddenNote(QWidget* parent)
{
    QLabel* label = plainLabel(QString(), parent);
    label->setWordWrap(true);
    PageKit::setPlaceholderColour(label);
    label->setContentsMargins(0, 8, 0, 0);
    label->hide();
    return label;
}

void clearList(QVBoxLayout* list)
{
    // Takes items from the end; on an empty list the index is -1, takeAt returns null, and the
    // loop stops.
    while (QLayoutItem* item = list->takeAt(list->count() - 1)) {
        if (QWidget* widget = item->widget()) {
            // Hidden at once, so a stale row is never drawn under the new ones.
            widget->hide();
            // deleteLater keeps the widget alive until control returns to the event loop, so a
            // handler still running from one of these rows is not cut short.
            widget->deleteLater();
        }
        delete item;
    }
}

// Only an empty caller string is replaced, so any text the caller set wins.
void fillDefault(QString& text, const QString& fallback)
{
    if (text.isEmpty())
        text = fallback;
}

} // namespace

// Holds the dialog's widgets, the last loaded group and share lists, and the flags that keep
// share, remove and rebuild from overlapping.
struct Q_DECL_HIDDEN ShareMembersDialog::Private
{
    Private(ShareMembersDialog* dialog, Client* client, SharingBackend* backend, const QString& resourceId,
        const Strings& strings);

    void build();
    QWidget* buildSharedSection();
    QWidget* buildAddSection();
    void refreshAll();
    void loadGroupMembers();
    void loadShares();
    void rebuildLists();
    QWidget* buildShareRow(const ShareMember& share);
    QWidget* buildMemberRow(const GroupMember& member);
    // A row: avatar, the title with the e-mail under it when given, then the
    // action widget.
    QWidget* personRow(const QString& title, const QString& secondLine, QLabel* avatar, QWidget* action);
    void shareWithMember(const QString& memberId, const QString& name);
    void removeShare(const QString& shareId, const QString& name);
    void showError(const QString& text);

    // Back pointer to the owning dialog, which owns this object through d.
    ShareMembersDialog* q;
    Client* client;
    SharingBackend* backend;
    QString resourceId;
    Strings strings;
    // All widget pointers below stay null until build and its section helpers create them.
    QLabel* errorLabel = nullptr;
    QWidget* sharedSection = nullptr;
    QLabel* sharedTitleLabel = nullptr;
    QVBoxLayout* sharedList = nullptr;
    QWidget* addSection = nullptr;
    QLabel* addTitleLabel = nullptr;
    QVBoxLayout* addList = nullptr;
    QLabel* noGroupLabel = nullptr;
    QLabel* allHaveAccessLabel = nullptr;
    // Each load replaces its list whole; rebuildLists reads whichever lists have arrived so far.
    QList<GroupMember> groupMembers;
    QList<ShareMember> shares;
    // Set by the profile load before the group is fetched, so rebuildLists can leave this user out
    // of the add list.
    QString myAccountId;
    // True while one share or remove request is out; further clicks are ignored until its reply
    // arrives.
    bool busy = false;
    // While the remove question is open a rebuild would delete the button
    // whose click opened it; rebuilds wait for the answer.
    bool questionOpen = false;
    // Records a rebuild that was skipped while the question was open, so it can run once the
    // question closes.
    bool rebuildPending = false;
};

// Copies the caller's strings, then fills each empty one with a translated default;
// removeConfirmText keeps %1 for the person's name. windowTitle, heading, description and
// permission get no default here.
ShareMembersDialog::Private::Private(ShareMembersDialog* dialog, Client* client, SharingBackend* backend,
    const QString& resourceId, const Strings& strings)
    : q(dialog)
    , client(client)
    , backend(backend)
    , resourceId(resourceId)
    , strings(strings)
{
    fillDefault(this->strings.sharedTitle, tr("People with access"));
    fillDefault(this->strings.addTitle, tr("Add people"));
    fillDefault(this->strings.emptySharesText, tr("Not shared with anyone yet."));
    fillDefault(this->strings.noGroupText, tr("You don't have a family group yet."));
    fillDefault(this->strings.allHaveAccessText, tr("All group members already have access"));
    fillDefault(this->strings.shareButtonText, tr("Share"));
    fillDefault(this->strings.removeTooltip, tr("Remove access"));
    fillDefault(this->strings.closeButtonText, tr("Close"));
    fillDefault(this->strings.removeConfirmTitle, tr("Remove access?"));
    fillDefault(this->strings.removeConfirmText, tr("%1 will no longer have access. Continue?"));
}

// Lays out the heading, description, hairline, hidden error line, both scrolling sections and a
// Close button that accepts the dialog. The heading and description appear only when their strings
// are given, and the heading is 2 points larger than the dialog font.
void ShareMembersDialog::Private::build()
{
    q->setWindowTitle(strings.windowTitle);
    q->setMinimumSize(560, 560);
    q->resize(620, 620);

    auto* layout = new QVBoxLayout(q);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    if (!strings.heading.isEmpty()) {
        QLabel* heading = plainLabel(strings.heading, q);
        heading->setWordWrap(true);
        QFont font = q->font();
        font.setPointSizeF(font.pointSizeF() + 2);
        font.setWeight(QFont::DemiBold);
        heading->setFont(font);
        layout->addWidget(heading);
    }
    if (!strings.description.isEmpty()) {
        QLabel* description = plainLabel(strings.description, q);
        description->setWordWrap(true);
        PageKit::setPlaceholderColour(description);
        layout->addWidget(description);
    }
    layout->addWidget(makeHairline(q));

    errorLabel = plainLabel(QString(), q);
    errorLabel->setWordWrap(true);
    errorLabel->setStyleSheet(QStringLiteral("QLabel { color: #b00020; padding: 4px 0; }"));
    errorLabel->hide();
    layout->addWidget(errorLabel);

    auto* scroll = new QScrollArea(q);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Created without a parent; setWidget hands it to the scroll area.
    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(8);
    contentLayout->addWidget(buildSharedSection());
    contentLayout->addWidget(buildAddSection());
    contentLayout->addStretch();
    scroll->setWidget(content);
    // Stretch factor 1 gives the scroll area all spare height.
    layout->addWidget(scroll, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    auto* closeButton = new QPushButton(strings.closeButtonText, q);
    closeButton->setDefault(true);
    QObject::connect(closeButton, &QPushButton::clicked, q, &QDialog::accept);
    bottom->addWidget(closeButton);
    layout->addLayout(bottom);
}

// Title plus an empty list container; rebuildLists fills sharedList.
QWidget* ShareMembersDialog::Private::buildSharedSection()
{
    sharedSection = new QWidget;
    auto* layout = new QVBoxLayout(sharedSection);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    sharedTitleLabel = plainLabel(strings.sharedTitle);
    setWeight(sharedTitleLabel, QFont::DemiBold);
    layout->addWidget(sharedTitleLabel);
    auto* container = new QWidget;
    sharedList = listLayout(container);
    layout->addWidget(container);
    return sharedSection;
}

// The add list is followed by two notes that start hidden: one for no group, one for when everyone
// already has access.
QWidget* ShareMembersDialog::Private::buildAddSection()
{
    addSection = new QWidget;
    auto* layout = new QVBoxLayout(addSection);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(4);
    addTitleLabel = plainLabel(strings.addTitle);
    setWeight(addTitleLabel, QFont::DemiBold);
    layout->addWidget(addTitleLabel);
    auto* container = new QWidget;
    addList = listLayout(container);
    layout->addWidget(container);
    noGroupLabel = hiddenNote(addSection);
    noGroupLabel->setText(strings.noGroupText);
    layout->addWidget(noGroupLabel);
    allHaveAccessLabel = hiddenNote(addSection);
    allHaveAccessLabel->setText(strings.allHaveAccessText);
    layout->addWidget(allHaveAccessLabel);
    return addSection;
}

// The two loads run independently, so rebuildLists runs once per answer and may first see one list
// fresh and the other old or still empty.
void ShareMembersDialog::Private::refreshAll()
{
    loadGroupMembers();
    loadShares();
}

void ShareMembersDialog::Private::loadGroupMembers()
{
    // The dialog may close before either reply arrives; the guard makes a late reply do nothing.
    const QPointer<ShareMembersDialog> dialog(q);
    client->account()->getProfile([dialog](const Profile& profile) {
        if (!dialog)
            return;
        // Stored before the group request, so any rebuild after the group arrives can find this
        // user's own member entry.
        dialog->d->myAccountId = profile.id;
        dialog->d->client->account()->getGroup([dialog](const Group& group) {
            if (!dialog)
                return;
            dialog->d->groupMembers = group.members;
            dialog->d->rebuildLists();
        });
    });
}

void ShareMembersDialog::Private::loadShares()
{
    const QPointer<ShareMembersDialog> dialog(q);
    backend->listMembers(resourceId, [dialog](const QList<ShareMember>& shares) {
        if (!dialog)
            return;
        dialog->d->shares = shares;
        dialog->d->rebuildLists();
    });
}

// Recreates both lists from the stored shares and group. The shared list gets every non-owner
// share, or an empty note; the add list gets every group member except this user and those already
// shared with. While a question is open it only marks itself pending.
void ShareMembersDialog::Private::rebuildLists()
{
    if (questionOpen) {
        rebuildPending = true;
        return;
    }
    clearList(sharedList);
    clearList(addList);

    // Holds the shares' account ids, which the loop below compares against memberIdFor of each
    // group member.
    QSet<QString> sharedAccounts;
    for (const ShareMember& share : std::as_const(shares)) {
        if (share.isOwner())
            continue;
        sharedAccounts.insert(share.accountId);
        sharedList->addWidget(buildShareRow(share));
    }
    // A count of 0 means there were no shares or all of them were owner shares.
    if (sharedList->count() == 0) {
        QLabel* empty = plainLabel(strings.emptySharesText);
        PageKit::setPlaceholderColour(empty);
        empty->setContentsMargins(0, 4, 0, 4);
        sharedList->addWidget(empty);
    }

    // No members means no group: the add list stays empty and only that note shows.
    if (groupMembers.isEmpty()) {
        noGroupLabel->show();
        allHaveAccessLabel->hide();
        return;
    }
    // Stays empty when this user's account is not among the members.
    QString myMemberId;
    for (const GroupMember& member : std::as_const(groupMembers)) {
        if (member.accountId == myAccountId) {
            myMemberId = backend->memberIdFor(member);
            break;
        }
    }
    int added = 0;
    for (const GroupMember& member : std::as_const(groupMembers)) {
        const QString memberId = backend->memberIdFor(member);
        // With members A, B and C, where A is this user and B already has a share, only C gets a
        // row and added ends at 1.
        if (memberId == myMemberId || sharedAccounts.contains(memberId))
            continue;
        addList->addWidget(buildMemberRow(member));
        ++added;
    }
    noGroupLabel->hide();
    // The all-have-access note shows only when a group exists but no row was added.
    allHaveAccessLabel->setVisible(added == 0);
}

// The text column gets stretch 1, so the avatar and the action keep their size at the two ends of
// the row.
QWidget* ShareMembersDialog::Private::personRow(
    const QString& title, const QString& secondLine, QLabel* avatar, QWidget* action)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(10);
    layout->addWidget(avatar);
    auto* text = new QVBoxLayout;
    text->setSpacing(0);
    QLabel* titleLabel = new ElidedLabel(title);
    setWeight(titleLabel, QFont::Medium);
    text->addWidget(titleLabel);
    if (!secondLine.isEmpty()) {
        QLabel* second = new ElidedLabel(secondLine);
        PageKit::setPlaceholderColour(second);
        text->addWidget(second);
    }
    layout->addLayout(text, 1);
    layout->addWidget(action);
    return row;
}

// A share missing a name or e-mail borrows it from the group member whose memberIdFor equals the
// share's account id; the title then falls back from name to e-mail to the bare account id.
QWidget* ShareMembersDialog::Private::buildShareRow(const ShareMember& share)
{
    QString name = share.displayName;
    QString email = share.email;
    if (name.isEmpty() || email.isEmpty()) {
        for (const GroupMember& member : std::as_const(groupMembers)) {
            if (backend->memberIdFor(member) != share.accountId)
                continue;
            if (name.isEmpty())
                name = member.displayName;
            if (email.isEmpty())
                email = member.email;
            break;
        }
    }
    const QString title = !name.isEmpty() ? name : (!email.isEmpty() ? email : share.accountId);

    auto* removeButton = new QToolButton;
    removeButton->setText(QStringLiteral("\u00D7"));
    removeButton->setAutoRaise(true);
    removeButton->setCursor(Qt::PointingHandCursor);
    removeButton->setFixedSize(28, 28);
    QFont font = removeButton->font();
    font.setPointSizeF(font.pointSizeF() + 4);
    removeButton->setFont(font);
    removeButton->setToolTip(strings.removeTooltip);
    const QPointer<ShareMembersDialog> dialog(q);
    // Captures the share id and title by value, because the share list may be replaced before the
    // click.
    QObject::connect(removeButton, &QToolButton::clicked, q, [dialog, shareId = share.id, title] {
        if (dialog)
            dialog->d->removeShare(shareId, title);
    });

    QLabel* avatar = makeAvatarLabel(
        initialsFor(name, email), QGuiApplication::palette().color(QPalette::Highlight), AvatarSize, nullptr);
    // The e-mail goes under the title only when it differs from it, so an e-mail-only share shows
    // the address once.
    return personRow(title, email != title ? email : QString(), avatar, removeButton);
}

QWidget* ShareMembersDialog::Private::buildMemberRow(const GroupMember& member)
{
    const QString title = member.displayName.isEmpty() ? member.email : member.displayName;
    const bool bothSet = !member.displayName.isEmpty() && !member.email.isEmpty();

    auto* shareButton = new QPushButton(strings.shareButtonText);
    shareButton->setCursor(Qt::PointingHandCursor);
    const QPointer<ShareMembersDialog> dialog(q);
    // memberIdFor is evaluated now, so the click uses this member's id as it was loaded.
    QObject::connect(shareButton, &QPushButton::clicked, q, [dialog, memberId = backend->memberIdFor(member), title] {
        if (dialog)
            dialog->d->shareWithMember(memberId, title);
    });

    // Member rows use the highlight colour at 0.55 alpha; share rows use it at full strength.
    QColor colour = QGuiApplication::palette().color(QPalette::Highlight);
    colour.setAlphaF(0.55f);
    QLabel* avatar = makeAvatarLabel(initialsFor(member.displayName, member.email), colour, AvatarSize, nullptr);
    // The second line appears only when both name and e-mail are set and differ.
    return personRow(title, bothSet && member.email != title ? member.email : QString(), avatar, shareButton);
}

// Ignored while another change is in flight; otherwise clears any old error and asks the backend
// to grant strings.permission.
void ShareMembersDialog::Private::shareWithMember(const QString& memberId, const QString& name)
{
    if (busy)
        return;
    busy = true;
    errorLabel->hide();
    const QPointer<ShareMembersDialog> dialog(q);
    backend->shareWith(resourceId, memberId, strings.permission, [dialog, name](bool ok, const QString& error) {
        if (!dialog)
            return;
        Private* d = dialog->d.get();
        d->busy = false;
        if (!ok) {
            // A message from the backend wins over the generic one that names the person.
            d->showError(error.isEmpty() ? tr("Could not share with %1.").arg(name) : error);
            return;
        }
        Q_EMIT dialog->sharingChanged();
        // A slot connected to sharingChanged may destroy the dialog, so the guard is checked again
        // before reloading.
        if (dialog)
            dialog->d->refreshAll();
    });
}

// Ignored while busy, but the question itself does not set busy; the request below does.
void ShareMembersDialog::Private::removeShare(const QString& shareId, const QString& name)
{
    if (busy)
        return;
    const QPointer<ShareMembersDialog> dialog(q);
    auto* question = new QMessageBox(QMessageBox::Question, strings.removeConfirmTitle,
        strings.removeConfirmText.arg(name), QMessageBox::Yes | QMessageBox::No, q);
    // Plain text shows a server name literally, and No as the default means Enter keeps the share.
    question->setTextFormat(Qt::PlainText);
    question->setDefaultButton(QMessageBox::No);
    question->setAttribute(Qt::WA_DeleteOnClose);
    // Set before exec so a load answering during the nested loop cannot delete the button whose
    // click is still on the stack.
    questionOpen = true;
    const int answer = question->exec();
    // exec returns only when the box closes, and the dialog may have been destroyed meanwhile.
    if (!dialog)
        return;
    questionOpen = false;
    // A rebuild skipped during the question runs now, whatever the answer was.
    if (rebuildPending) {
        rebuildPending = false;
        rebuildLists();
    }
    if (answer != QMessageBox::Yes)
        return;

    // Same busy guard as sharing: no other change starts until this reply arrives.
    busy = true;
    errorLabel->hide();
    backend->removeShare(resourceId, shareId, [dialog, name](bool ok) {
        if (!dialog)
            return;
        Private* d = dialog->d.get();
        d->busy = false;
        if (!ok) {
            d->showError(tr("Could not remove %1.").arg(name));
            return;
        }
        Q_EMIT dialog->sharingChanged();
        // Checked again because a slot on sharingChanged may have destroyed the dialog.
        if (dialog)
            dialog->d->refreshAll();
    });
}

// The error stays visible until the next share or remove begins and hides it.
void ShareMembersDialog::Private::showError(const QString& text)
{
    errorLabel->setText(text);
    errorLabel->show();
}

ShareMembersDialog::ShareMembersDialog(
    Client* client, SharingBackend* backend, const QString& resourceId, const Strings& strings, QWidget* parent)
    : QDialog(parent)
    , d(std::make_unique<Private>(this, client, backend, resourceId, strings))
{
    // The widgets must exist before any reply calls rebuildLists, which writes into the lists
    // build creates.
    d->build();
    d->refreshAll();
}

// Defined here, where Private is complete, so the unique_ptr can delete it.
ShareMembersDialog::~ShareMembersDialog() = default;

} // namespace ZorvAccount
