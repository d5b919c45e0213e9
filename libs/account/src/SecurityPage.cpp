/*
 * Shows the account's signed-in sessions and lets the user revoke any session other than the
 * current one. refresh asks the auth client for the list, and its callback builds a whole new body
 * through PageKit, with one row per session, then swaps it in for the previous content. A revoke
 * sends the request, shows a success message at once without waiting for a reply, and refreshes
 * the list after a short delay.
 */
#include "SecurityPage.h"

#include <ZorvAccount/AuthClient.h>
#include <ZorvAccount/Client.h>

#include "PageKit.h"
#include "RelativeAge.h"
#include "StatusLabel.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace ZorvAccount {

namespace {

// The server needs a moment before a revocation shows in the list.
constexpr int ReloadDelayMs = 500;
// Longest user agent shown in full: a longer one keeps its first 60 characters plus three dots, so
// a 75-character agent is shown as 63 characters.
constexpr int UserAgentLength = 60;

QString clientText(const QString& userAgent)
{
    if (userAgent.isEmpty())
        return QStringLiteral("Unknown client");
    if (userAgent.size() > UserAgentLength)
        return userAgent.left(UserAgentLength) + QStringLiteral("...");
    return userAgent;
}

} // namespace

SecurityPage::SecurityPage(Client* client, StatusLabel* status, QWidget* parent)
    : QWidget(parent)
    , m_client(client)
    , m_status(status)
{
    m_layout = PageKit::pageLayout(this, QStringLiteral("Security"));
    // The placeholder stands until the first listing arrives; showSessions later hands m_content
    // to replaceBody together with the new body.
    m_content = PageKit::addBodyPlaceholder(m_layout);
}

void SecurityPage::refresh()
{
    // The listing may answer after the page is gone; the guard turns that late callback into a
    // no-op.
    const QPointer<SecurityPage> self(this);
    m_client->auth()->listSessions([self](const QList<Session>& sessions) {
        if (self)
            self->showSessions(sessions);
    });
}

void SecurityPage::showSessions(const QList<Session>& sessions)
{
    QVBoxLayout* body = nullptr;
    QWidget* content = PageKit::newBody(8, body);
    body->addWidget(PageKit::sectionHeader(
        QStringLiteral("Active Sessions"), QStringLiteral("Sessions currently signed in to your account.")));
    // An empty list still gets the section header, with this note in place of rows.
    if (sessions.isEmpty()) {
        QLabel* none = PageKit::plainLabel(QStringLiteral("No active sessions."));
        none->setContentsMargins(12, 0, 0, 0);
        body->addWidget(none);
    }
    // Every row, the last one included, is followed by a separator.
    for (const Session& session : sessions) {
        addSessionRow(body, session);
        body->addWidget(PageKit::separator());
    }
    PageKit::replaceBody(m_layout, m_content, content);
}

void SecurityPage::addSessionRow(QVBoxLayout* body, const Session& session)
{
    QVBoxLayout* text = nullptr;
    QHBoxLayout* row = PageKit::listRow(text);

    QLabel* clientLabel = PageKit::lineLabel(clientText(session.userAgent));
    PageKit::setWeight(clientLabel, 500);
    text->addWidget(clientLabel);
    // The current session shows a fixed label instead of its age; the address is appended only
    // when the server sent one.
    QString detail = session.isCurrent ? QStringLiteral("This session") : RelativeAge::describe(session.lastActiveAt);
    if (!session.ipAddress.isEmpty())
        detail += QStringLiteral("  \u00B7  ") + session.ipAddress;
    text->addWidget(PageKit::secondaryLabel(detail));

    if (session.isCurrent) {
        QLabel* badge = PageKit::plainLabel(QStringLiteral("Current"));
        PageKit::setTextColour(badge, QStringLiteral("#2E7D32"));
        PageKit::setWeight(badge, 500);
        row->addWidget(badge);
    } else {
        auto* revokeButton = new QPushButton(QStringLiteral("Revoke"));
        // Captures the session id by value, because the Session reference lives only for this
        // call.
        connect(revokeButton, &QPushButton::clicked, this, [this, id = session.id] { revokeSession(id); });
        row->addWidget(revokeButton);
    }
    body->addLayout(row);
}

void SecurityPage::revokeSession(const QString& sessionId)
{
    m_client->auth()->revokeSession(sessionId);
    m_status->showSuccess(QStringLiteral("Session revoked."));
    // The reload is tied to this page as the timer's context, so it does not fire once the page
    // has been destroyed.
    QTimer::singleShot(ReloadDelayMs, this, &SecurityPage::refresh);
}

} // namespace ZorvAccount
