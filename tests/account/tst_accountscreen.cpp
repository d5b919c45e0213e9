/*
 * Tests the account window against a fake cloud service, with scripted answers to its input
 * dialogs and message boxes. For each test, init starts the client, the test seeds the fake
 * service's data, and open() signs in and shows a fresh window whose refresh() loads every page. A
 * test scripts the answer to a dialog with ModalDriver before the click that raises it. It then
 * checks the requests the cloud recorded and the texts of labels found on each page. cleanup drops
 * unused dialog scripts, deletes the window if it still exists and stops the client. The helpers
 * reach pages by index in the "pageStack" stacked widget and match labels and buttons by their
 * exact text.
 */
#include "ModalDriver.h"
#include "SignInFixture.h"
#include "WidgetProbe.h"

#include <ZorvAccount/AccountScreen.h>
#include <ZorvAccount/Client.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStackedWidget>

using namespace ZorvAccount;
using ModalDriver::Box;
using ModalDriver::Prompt;
using Tab = AccountScreen::Tab;

namespace {

// Strings from the service carry this HTML-like markup so outsideTextIsPlain can check that each
// label and message box showing them uses Qt::PlainText; a rich-text label would interpret the
// tags instead of showing them.
const QString Markup = QStringLiteral("<img src=x onerror=1><b>x</b>");

// Returns the UTC time the given number of seconds before now, in ISO format with milliseconds.
// For example isoAgo(7200) is two hours back, which the window shows as "2h ago"; a negative value
// gives a time in the future.
QString isoAgo(qint64 seconds)
{
    return QDateTime::currentDateTimeUtc().addSecs(-seconds).toString(Qt::ISODateWithMs);
}

// An empty lastSync leaves out "last_sync_at" entirely, which models a device that never synced;
// the devices test expects "Unknown" for it.
QJsonObject device(const QString& id, const QString& name, const QString& version, const QString& lastSync)
{
    QJsonObject json {{"id", id}, {"device_name", name}, {"platform", "Linux"}, {"app_version", version}};
    if (!lastSync.isEmpty())
        json.insert("last_sync_at", lastSync);
    return json;
}

// Every session was last active two hours ago, so its age text is always "2h ago"; passing an
// empty ip models a session without an address.
QJsonObject session(const QString& id, const QString& userAgent, bool current, const QString& ip = "192.0.2.1")
{
    return {{"id", id}, {"user_agent", userAgent}, {"ip_address", ip}, {"last_active_at", isoAgo(7200)},
        {"is_current", current}};
}

// The auth user id is derived from the account id, so "acc-x" gets "user-acc-x".
QJsonObject member(const QString& accountId, const QString& name, const QString& email, const QString& role)
{
    return {{"account_id", accountId}, {"auth_user_id", QString("user-" + accountId)}, {"display_name", name},
        {"email", email}, {"role", role}};
}

} // namespace

// Inherits the signed-in client, the fake cloud that records requests and the fake service data
// from SignInFixture, which each test changes before opening the window.
class TestAccountScreen : public QObject, private SignInFixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void frame();
    void followsAChangeOfTheme();
    void sendsNothingBeforeRefresh();
    void profile();
    void profileWithoutName();
    void editDisplayName_data();
    void editDisplayName();
    void editButtonWaitsForAnswer();
    void changePassword_data();
    void changePassword();
    void statusTextsClearThemselves();

    void groupAsOwner();
    void groupAsMember();
    void noGroup();
    void joinGroup_data();
    void joinGroup();
    void inviteByEmail_data();
    void inviteByEmail();
    void generateInviteCode_data();
    void generateInviteCode();
    void removeMember();
    void revokeInvitation();
    void leaveGroup();
    void rebuildWhileQuestionIsOpen();

    void devices();
    void relativeAges_data();
    void relativeAges();
    void unreadableTimes_data();
    void unreadableTimes();
    void removeDevice();
    void sessions();
    void userAgents_data();
    void userAgents();
    void revokeSession();

    void deletionForOwner();
    void deletionConfirmation_data();
    void deletionConfirmation();
    void deletionScheduled();
    void deletionFails();

    void outsideTextIsPlain();
    void longListsStayInWindow();
    void idsTravelAsOneSegment();
    void repliesAfterCloseAreDropped_data();
    void repliesAfterCloseAreDropped();
    void reloadTimersDieWithWindow();

private:
    void open();
    void show();
    QWidget* page(Tab tab) const;
    QWidget* showPage(Tab tab);
    QString status() const;
    QStringList texts(Tab tab) const;
    QLabel* label(Tab tab, const QString& text) const;
    QList<QPushButton*> buttons(Tab tab, const QString& text) const;
    QPushButton* button(Tab tab, const QString& text) const;
    bool waitForText(Tab tab, const QString& text) const;
    // Number of requests the fake cloud recorded with this method and exact path since the last
    // clearRequests.
    int count(const QByteArray& method, const QString& path) const { return cloud->requestCount(method, path); }
    // Full path of an endpoint under the account API, which idsTravelAsOneSegment shows to start
    // with "/account/v1".
    QString account(const QString& path) const { return service->accountPath(path); }
    // Full path of an endpoint under the realm API, where the user, password and session calls go.
    QString realm(const QString& path) const { return service->realmPath(path); }

    // A QPointer because the window deletes itself on close; it turns null then, so cleanup's
    // delete does nothing and tests can wait for the deletion with isNull.
    QPointer<AccountScreen> screen;
};

void TestAccountScreen::initTestCase()
{
    // Sign-in stores tokens in the secret service, so without a writable default collection no
    // test in this class can run.
    if (!secretServiceWritable())
        QSKIP("the secret service has no unlocked default collection to store tokens in");
}

void TestAccountScreen::init()
{
    QVERIFY(startClient());
}

void TestAccountScreen::cleanup()
{
    // Drops scripted answers that no dialog consumed, so they cannot answer a dialog raised in the
    // next test.
    ModalDriver::cancelPending();
    delete screen;
    stopClient();
}

// Signs in with the account as the test set it up and opens the window the way
// the program does.
void TestAccountScreen::open()
{
    signInWithServicePassword();
    show();
}

void TestAccountScreen::show()
{
    // Clearing first makes the counts cover only this window, so after open() each of the four
    // load requests counts exactly once.
    cloud->clearRequests();
    screen = new AccountScreen(client.get());
    // Closing the window destroys it, which repliesAfterCloseAreDropped and
    // reloadTimersDieWithWindow depend on.
    screen->setAttribute(Qt::WA_DeleteOnClose);
    screen->setWindowFlag(Qt::Window);
    // refresh runs before show because constructing the window alone sends nothing, as
    // sendsNothingBeforeRefresh checks.
    screen->refresh();
    screen->resize(720, 560);
    screen->show();
    // Waits until the window is mapped, so grabs, geometry checks and mouse clicks act on a real
    // window.
    QVERIFY(QTest::qWaitForWindowExposed(screen));
}

QWidget* TestAccountScreen::page(Tab tab) const
{
    // The Tab value is used directly as the stack index, so the enum must follow the page order
    // that frame checks (Profile 0 up to Security 3).
    return screen->findChild<QStackedWidget*>(QStringLiteral("pageStack"))->widget(int(tab));
}

QWidget* TestAccountScreen::showPage(Tab tab)
{
    screen->showTab(tab);
    return page(tab);
}

QString TestAccountScreen::status() const
{
    return screen->findChild<QLabel*>(QStringLiteral("statusLabel"))->text();
}

QStringList TestAccountScreen::texts(Tab tab) const
{
    QStringList result;
    // Keeps only labels that WidgetProbe::isShown counts as visible within the page, in
    // findChildren order, so an expected list depends on the order the page builds its labels.
    for (const QLabel* candidate : page(tab)->findChildren<QLabel*>()) {
        if (WidgetProbe::isShown(candidate, page(tab)))
            result << candidate->text();
    }
    return result;
}

QLabel* TestAccountScreen::label(Tab tab, const QString& text) const
{
    // Matches hidden labels too and returns the first exact match, or null when none has this
    // text.
    for (QLabel* candidate : page(tab)->findChildren<QLabel*>()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

QList<QPushButton*> TestAccountScreen::buttons(Tab tab, const QString& text) const
{
    QList<QPushButton*> found;
    for (QPushButton* candidate : page(tab)->findChildren<QPushButton*>()) {
        if (candidate->text() == text)
            found << candidate;
    }
    return found;
}

QPushButton* TestAccountScreen::button(Tab tab, const QString& text) const
{
    const QList<QPushButton*> found = buttons(tab, text);
    // Null when no button or more than one button has the text, so QVERIFY(button(...)) also
    // asserts the button is unique.
    return found.size() == 1 ? found.first() : nullptr;
}

bool TestAccountScreen::waitForText(Tab tab, const QString& text) const
{
    // Polls for up to 10 seconds because page contents arrive from asynchronous replies.
    return QTest::qWaitFor([&] { return label(tab, text) != nullptr; }, 10000);
}

void TestAccountScreen::frame()
{
    open();
    auto* sideList = screen->findChild<QListWidget*>(QStringLiteral("sideList"));
    auto* stack = screen->findChild<QStackedWidget*>(QStringLiteral("pageStack"));
    QStringList rows;
    for (int row = 0; row < sideList->count(); ++row)
        rows << sideList->item(row)->text();
    QCOMPARE(rows, QStringList({"Profile", "Group", "Devices", "Security", "Data & Privacy"}));
    // The side list has a fixed width of 180 and takes no focus, and its style sheet uses the
    // palette's Highlight colour.
    QCOMPARE(sideList->width(), 180);
    QCOMPARE(sideList->focusPolicy(), Qt::NoFocus);
    QCOMPARE(sideList->currentRow(), 0);
    QCOMPARE(stack->currentIndex(), 0);
    QVERIFY(sideList->styleSheet().contains(QGuiApplication::palette().color(QPalette::Highlight).name()));

    // Each page must have a heading label equal to its side list row and set in DemiBold.
    for (int index = 0; index < stack->count(); ++index) {
        const QString title = rows.at(index);
        QVERIFY2(label(Tab(index), title), qPrintable(title));
        QCOMPARE(label(Tab(index), title)->font().weight(), QFont::DemiBold);
    }

    screen->showTab(Tab::Security);
    QCOMPARE(sideList->currentRow(), 3);
    QCOMPARE(stack->currentIndex(), 3);

    // A mouse click on the second row must switch the stack to index 1, just as showTab does for
    // Security at index 3.
    const QRect groupRow = sideList->visualItemRect(sideList->item(1));
    QTest::mouseClick(sideList->viewport(), Qt::LeftButton, Qt::NoModifier, groupRow.center());
    QCOMPARE(stack->currentIndex(), 1);
}

// A switch of theme while the window is open: the side list and the grey
// texts take the new colours, as a window opened afterwards would.
void TestAccountScreen::followsAChangeOfTheme()
{
    open();
    const QPalette before = QApplication::palette();
    QPalette dark = before;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::AlternateBase, QColor(0x2a, 0x2a, 0x2a));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90));
    dark.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
    // The guard restores the old palette even when a comparison fails and returns early, so later
    // tests keep the light theme.
    const auto restore = qScopeGuard([&before] { QApplication::setPalette(before); });
    QApplication::setPalette(dark);

    auto* sideList = screen->findChild<QListWidget*>(QStringLiteral("sideList"));
    // Samples the pixel two in from the bottom-right corner of a fresh grab, a spot expected to
    // show only the list background.
    const auto cornerColour = [sideList] {
        const QImage picture = sideList->grab().toImage();
        return picture.pixelColor(picture.width() - 2, picture.height() - 2);
    };
    // Polls because the palette change reaches the widgets through events and is not applied at
    // once.
    QTRY_COMPARE(cornerColour(), dark.color(QPalette::AlternateBase));
    // For a look by eye.
    if (const QString dir = qEnvironmentVariable("ZORV_SCREENS_DIR"); !dir.isEmpty())
        QVERIFY(screen->grab().save(QDir(dir).filePath(QStringLiteral("account-switched-to-dark.png"))));
    // Each label using the PlaceholderText role must take the new grey; the count makes sure the
    // loop checked at least one.
    int greyTexts = 0;
    for (const QLabel* text : screen->findChildren<QLabel*>()) {
        if (text->foregroundRole() == QPalette::PlaceholderText) {
            ++greyTexts;
            QCOMPARE(text->palette().color(text->foregroundRole()), dark.color(QPalette::PlaceholderText));
        }
    }
    QVERIFY(greyTexts > 0);
}

void TestAccountScreen::sendsNothingBeforeRefresh()
{
    signInWithServicePassword();
    cloud->clearRequests();
    // A window on the stack that is never shown: the 100 ms wait gives any request a chance to go
    // out before the count is checked.
    AccountScreen unloaded(client.get());
    QTest::qWait(100);
    QCOMPARE(cloud->requests().size(), 0);
    unloaded.refresh();
    // Exactly four loads follow refresh: the profile, the group, the devices and the sessions, one
    // request each.
    QTRY_COMPARE(cloud->requests().size(), 4);
    QCOMPARE(count("GET", realm("/users/me")), 1);
    QCOMPARE(count("GET", account("/group")), 1);
    QCOMPARE(count("GET", account("/devices")), 1);
    QCOMPARE(count("GET", realm("/users/me/sessions")), 1);
}

void TestAccountScreen::profile()
{
    open();
    QVERIFY(waitForText(Tab::Profile, "Ann"));
    QVERIFY(label(Tab::Profile, "ann@zorvelidane.example"));
    QVERIFY(label(Tab::Profile, "Personal Information"));
    QVERIFY(label(Tab::Profile, "Change your account password."));
    QVERIFY(button(Tab::Profile, "Edit Display Name"));
    QVERIFY(button(Tab::Profile, "Change Password"));
}

void TestAccountScreen::profileWithoutName()
{
    // With no display name the profile shows "(not set)", and the edit dialog offers that same
    // placeholder as its starting text.
    service->displayName.clear();
    open();
    QVERIFY(waitForText(Tab::Profile, "(not set)"));
    Prompt prompt;
    // The scripted answer is a null string, which cancels the dialog; only its title, label and
    // starting text matter here.
    const auto asked = ModalDriver::answerInput(QString(), &prompt);
    QTest::mouseClick(button(Tab::Profile, "Edit Display Name"), Qt::LeftButton);
    QVERIFY(*asked);
    QCOMPARE(prompt.title, "Edit Display Name");
    QCOMPARE(prompt.label, "Display name:");
    QCOMPARE(prompt.initialText, "(not set)");
}

void TestAccountScreen::editDisplayName_data()
{
    // The "cancelled" and "only blanks" rows both expect no request, so blanks are trimmed to
    // nothing and treated like a cancel.
    QTest::addColumn<QString>("typed"); // null: cancelled
    QTest::addColumn<int>("serverStatus"); // 0: the service answers itself
    QTest::addColumn<QString>("sent"); // null: nothing sent
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("statusText");

    // The typed name is trimmed before it is sent and shown: "  Ann Lee  " goes out as "Ann Lee".
    QTest::newRow("trimmed") << "  Ann Lee  " << 0 << "Ann Lee"
                             << "Ann Lee"
                             << "Display name updated.";
    QTest::newRow("only blanks") << "   " << 0 << QString() << "Ann"
                                 << "";
    QTest::newRow("cancelled") << QString() << 0 << QString() << "Ann"
                               << "";
    // The sign-in client still knows the user, yet a failed update must not
    // look like a success.
    QTest::newRow("refused") << "Ann Lee" << 500 << "Ann Lee"
                             << "Ann"
                             << "Failed to update profile.";
}

void TestAccountScreen::editDisplayName()
{
    QFETCH(QString, typed);
    QFETCH(int, serverStatus);
    QFETCH(QString, sent);
    QFETCH(QString, shown);
    QFETCH(QString, statusText);

    open();
    QVERIFY(waitForText(Tab::Profile, "Ann"));
    // A non-zero status queues a canned failure for the PATCH; with 0 the fake service answers
    // itself.
    if (serverStatus)
        cloud->queueReply("PATCH", realm("/users/me"), FakeReply::json(QJsonObject(), serverStatus));
    const auto asked = ModalDriver::answerInput(typed);
    QTest::mouseClick(button(Tab::Profile, "Edit Display Name"), Qt::LeftButton);
    QVERIFY(*asked);
    // With nothing to send, a 200 ms wait gives a stray PATCH time to show up before asserting
    // there was none.
    if (sent.isNull()) {
        QTest::qWait(200);
        QCOMPARE(count("PATCH", realm("/users/me")), 0);
    } else {
        // The status text waits for the reply; the body must hold only "display_name", with the
        // trimmed value.
        QTRY_COMPARE(status(), statusText);
        const QList<FakeRequest> patches = cloud->requests("PATCH", realm("/users/me"));
        QCOMPARE(patches.size(), 1);
        QCOMPARE(patches.first().json(), QJsonObject({{"display_name", sent}}));
    }
    QCOMPARE(status(), statusText);
    QVERIFY(label(Tab::Profile, shown));
    // The edit button is enabled again after success, failure and cancel alike.
    QVERIFY(button(Tab::Profile, "Edit Display Name")->isEnabled());
}

void TestAccountScreen::editButtonWaitsForAnswer()
{
    open();
    QVERIFY(waitForText(Tab::Profile, "Ann"));
    // A held reply keeps the PATCH in flight until releaseHeld, so the test can see the window in
    // its waiting state.
    cloud->queueReply("PATCH", realm("/users/me"),
        FakeReply::held(FakeReply::json(QJsonObject {{"id", "user-ann"}, {"display_name", "Anna"}})));
    ModalDriver::answerInput("Anna");
    QPushButton* edit = button(Tab::Profile, "Edit Display Name");
    QTest::mouseClick(edit, Qt::LeftButton);
    QTRY_COMPARE(cloud->heldCount(), 1);
    // While the request is open the edit button stays disabled, which blocks a second edit.
    QVERIFY(!edit->isEnabled());
    cloud->releaseHeld();
    QTRY_VERIFY(edit->isEnabled());
    QCOMPARE(status(), "Display name updated.");
    QVERIFY(label(Tab::Profile, "Anna"));
}

void TestAccountScreen::changePassword_data()
{
    QTest::addColumn<QStringList>("typed"); // a null entry cancels that dialog
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("statusText");

    const QString current = "correct horse";
    QTest::newRow("changed") << QStringList {current, "new password", "new password"} << true << "Password changed.";
    // Passwords are sent as typed, unlike display names: the leading and trailing blanks stay.
    QTest::newRow("kept as typed") << QStringList {current, " spaced out ", " spaced out "} << true
                                   << "Password changed.";
    // A wrong current password still goes out; the service refuses it and the window reports the
    // failure.
    QTest::newRow("wrong current password")
        << QStringList {"wrong horse", "new password", "new password"} << true << "Failed to change password.";
    // The seven-character password is rejected before the confirmation dialog, so two scripted
    // answers are enough and the prompt count proves no third dialog opened.
    QTest::newRow("seven characters") << QStringList {current, "1234567"} << false
                                      << "Password must be at least 8 characters.";
    QTest::newRow("confirmation differs")
        << QStringList {current, "new password", "new passwort"} << false << "Passwords do not match.";
    // Cancelling the confirmation gives a null text, which does not match the new password and so
    // reports a mismatch.
    QTest::newRow("confirmation cancelled")
        << QStringList {current, "new password", QString()} << false << "Passwords do not match.";
    // Cancelling or leaving the current password empty stops the flow without another dialog and
    // without a status text.
    QTest::newRow("current cancelled") << QStringList {QString()} << false << "";
    QTest::newRow("current empty") << QStringList {""} << false << "";
    QTest::newRow("new password cancelled") << QStringList {current, QString()} << false << "";
}

void TestAccountScreen::changePassword()
{
    QFETCH(QStringList, typed);
    QFETCH(bool, sent);
    QFETCH(QString, statusText);

    open();
    QList<Prompt> prompts;
    ModalDriver::answerInputs(typed, &prompts);
    QTest::mouseClick(button(Tab::Profile, "Change Password"), Qt::LeftButton);
    // The number of dialogs shown must equal the number of scripted answers, so each row also
    // fixes where the flow stops.
    QCOMPARE(prompts.size(), typed.size());
    const QStringList labels {"Current password:", "New password (min 8 characters):", "Confirm new password:"};
    for (qsizetype i = 0; i < prompts.size(); ++i) {
        QCOMPARE(prompts.at(i).title, "Change Password");
        QCOMPARE(prompts.at(i).label, labels.at(i));
        QCOMPARE(prompts.at(i).echo, QLineEdit::Password);
        QCOMPARE(prompts.at(i).initialText, "");
    }
    if (sent) {
        QTRY_COMPARE(status(), statusText);
        const QList<FakeRequest> posts = cloud->requests("POST", realm("/users/me/password"));
        QCOMPARE(posts.size(), 1);
        // The body holds only the current and new passwords; the confirmation is checked locally
        // and is not sent.
        QCOMPARE(posts.first().json(), QJsonObject({{"current_password", typed.at(0)}, {"new_password", typed.at(1)}}));
    } else {
        QTest::qWait(200);
        QCOMPARE(count("POST", realm("/users/me/password")), 0);
        QCOMPARE(status(), statusText);
    }
    QVERIFY(button(Tab::Profile, "Change Password")->isEnabled());
}

void TestAccountScreen::statusTextsClearThemselves()
{
    open();
    QVERIFY(waitForText(Tab::Profile, "Ann"));
    QElapsedTimer sinceError;
    ModalDriver::answerInputs({"correct horse", "short"});
    QTest::mouseClick(button(Tab::Profile, "Change Password"), Qt::LeftButton);
    // The timer starts right after the click, when the short password has already set the error
    // text.
    sinceError.start();
    QCOMPARE(status(), "Password must be at least 8 characters.");

    // The wait puts the success text about 2000 ms after the error, so the two clear timers can be
    // told apart.
    QTest::qWait(2000);
    ModalDriver::answerInput("Ann Lee");
    QTest::mouseClick(button(Tab::Profile, "Edit Display Name"), Qt::LeftButton);
    QTRY_COMPARE(status(), "Display name updated.");
    // The error's timer clears the newer text too, well before the success's
    // own 3000 ms are up (coarse timers may fire up to 5 % early).
    QTRY_COMPARE_WITH_TIMEOUT(status(), "", 4000);
    // Measured from the error: clearing at 3700 to 4800 ms matches the error's timer, while the
    // success's own 3000 ms timer would clear at about 2000 + 3000 = 5000 ms.
    const qint64 elapsed = sinceError.elapsed();
    QVERIFY2(elapsed >= 3700 && elapsed < 4800, qPrintable(QString::number(elapsed)));
}

void TestAccountScreen::groupAsOwner()
{
    // createOwnGroup gives the user a group with two members; adding the nameless member below
    // makes "3 of 6 seats used".
    service->createOwnGroup();
    QJsonArray members = service->group->value("members").toArray();
    members.append(member("acc-cleo", "", "cleo@zorvelidane.example", "member"));
    service->group->insert("members", members);
    // One invitation is by e-mail and one by code, so both kinds of pending row are checked.
    service->group->insert("pending_invitations",
        QJsonArray {QJsonObject {{"id", "inv-1"}, {"invited_email", "dora@zorvelidane.example"}},
            QJsonObject {{"id", "inv-2"}, {"invite_code", "ZX-42"}}});
    open();
    showPage(Tab::Group);
    QVERIFY(waitForText(Tab::Group, "Ann's family"));
    QVERIFY(label(Tab::Group, "3 of 6 seats used"));
    QVERIFY(label(Tab::Group, "Members"));

    // Ann owns the group: a badge, no Remove; the others can be removed.
    QWidget* annRow = label(Tab::Group, "Ann")->parentWidget();
    // The owner's row has labels but no button, so the owner cannot remove themself.
    QVERIFY(annRow->findChild<QLabel*>() && !annRow->findChild<QPushButton*>());
    QLabel* badge = nullptr;
    for (QLabel* candidate : annRow->findChildren<QLabel*>()) {
        if (candidate->text() == "Owner")
            badge = candidate;
    }
    QVERIFY(badge);
    QCOMPARE(badge->palette().color(QPalette::WindowText), QColor("#00897B"));
    QVERIFY(label(Tab::Group, "Bob")->parentWidget()->findChild<QPushButton*>());
    QVERIFY(label(Tab::Group, "bob@zorvelidane.example"));
    // A member without a name shows the e-mail once.
    QLabel* cleo = label(Tab::Group, "cleo@zorvelidane.example");
    QVERIFY(cleo);
    // A member without a display name gets a single label with the e-mail, not a blank name above
    // it.
    QCOMPARE(cleo->parentWidget()->findChildren<QLabel*>().size(), 1);
    // Only the two other members get Remove, and each of the two invitations gets Revoke.
    QCOMPARE(buttons(Tab::Group, "Remove").size(), 2);

    QVERIFY(label(Tab::Group, "Pending Invitations"));
    QVERIFY(label(Tab::Group, "dora@zorvelidane.example"));
    QVERIFY(label(Tab::Group, "Invite code: ZX-42"));
    QCOMPARE(buttons(Tab::Group, "Revoke").size(), 2);
    QVERIFY(label(Tab::Group, "Invite Members"));
    QVERIFY(button(Tab::Group, "Invite by Email"));
    QVERIFY(button(Tab::Group, "Generate Invite Code"));
    QVERIFY(!button(Tab::Group, "Leave Group"));
}

void TestAccountScreen::groupAsMember()
{
    service->joinFamily();
    // An invitation is present, yet a plain member must not see the pending list or the invite
    // buttons.
    service->group->insert("pending_invitations", QJsonArray {QJsonObject {{"id", "inv-1"}, {"invite_code", "Q"}}});
    open();
    QVERIFY(waitForText(Tab::Group, "Family"));
    QVERIFY(label(Tab::Group, "2 of 6 seats used"));
    QVERIFY(label(Tab::Group, "Carl"));
    QVERIFY(label(Tab::Group, "Owner"));
    QVERIFY(button(Tab::Group, "Leave Group"));
    QVERIFY(buttons(Tab::Group, "Remove").isEmpty());
    QVERIFY(!label(Tab::Group, "Pending Invitations"));
    QVERIFY(!button(Tab::Group, "Invite by Email"));
    QVERIFY(!button(Tab::Group, "Generate Invite Code"));
}

void TestAccountScreen::noGroup()
{
    open();
    QVERIFY(waitForText(Tab::Group, "No Group"));
    QVERIFY(label(Tab::Group,
        "You're not part of a group. The group owner can invite you, or you can join with an invite code."));
    QVERIFY(button(Tab::Group, "Join with Invite Code"));
    QVERIFY(!button(Tab::Group, "Leave Group"));
}

void TestAccountScreen::joinGroup_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sentPath"); // empty: nothing sent
    QTest::addColumn<QString>("statusText");
    QTest::addColumn<QString>("shownGroup");

    // The code is trimmed and then placed in the join path.
    QTest::newRow("joined") << "  FAMILY-2025 "
                            << "/group/join/FAMILY-2025"
                            << "Joined group."
                            << "Family";
    // The fake service refuses an unknown code; the page keeps showing that there is no group.
    QTest::newRow("wrong code") << "NOPE"
                                << "/group/join/NOPE"
                                << "Invalid or expired invite code."
                                << "No Group";
    QTest::newRow("blank") << "  "
                           << ""
                           << ""
                           << "No Group";
    QTest::newRow("cancelled") << QString() << ""
                               << ""
                               << "No Group";
}

void TestAccountScreen::joinGroup()
{
    QFETCH(QString, typed);
    QFETCH(QString, sentPath);
    QFETCH(QString, statusText);
    QFETCH(QString, shownGroup);

    open();
    showPage(Tab::Group);
    QVERIFY(waitForText(Tab::Group, "No Group"));
    // Waiting for all four loads before clearing keeps late load requests from counting as sent by
    // the join, so the blank and cancelled rows can assert zero requests.
    QTRY_COMPARE(cloud->requests().size(), 4);
    cloud->clearRequests();
    Prompt prompt;
    ModalDriver::answerInput(typed, &prompt);
    QTest::mouseClick(button(Tab::Group, "Join with Invite Code"), Qt::LeftButton);
    QCOMPARE(prompt.title, "Join Group");
    QCOMPARE(prompt.label, "Enter invite code:");
    if (sentPath.isEmpty()) {
        QTest::qWait(200);
        QCOMPARE(cloud->requests().size(), 0);
    } else {
        QTRY_COMPARE(status(), statusText);
        QCOMPARE(count("POST", account(sentPath)), 1);
    }
    QCOMPARE(status(), statusText);
    QVERIFY(waitForText(Tab::Group, shownGroup));
}

void TestAccountScreen::inviteByEmail_data()
{
    QTest::addColumn<int>("serverStatus");
    QTest::addColumn<QString>("statusText");
    QTest::addColumn<bool>("listed");

    QTest::newRow("sent") << 0 << "Invitation sent." << true;
    QTest::newRow("refused") << 409 << "Failed to send invitation." << false;
}

void TestAccountScreen::inviteByEmail()
{
    QFETCH(int, serverStatus);
    QFETCH(QString, statusText);
    QFETCH(bool, listed);

    service->createOwnGroup();
    open();
    showPage(Tab::Group);
    QVERIFY(waitForText(Tab::Group, "Bob"));
    if (serverStatus) {
        // A 409 with a code body makes the invitation fail.
        cloud->queueReply(
            "POST", account("/group/invite"), FakeReply::json(QJsonObject {{"code", "already_member"}}, serverStatus));
    }
    Prompt prompt;
    ModalDriver::answerInput(" dora@zorvelidane.example ", &prompt);
    QTest::mouseClick(button(Tab::Group, "Invite by Email"), Qt::LeftButton);
    QCOMPARE(prompt.title, "Invite by Email");
    QCOMPARE(prompt.label, "Email address:");
    QTRY_COMPARE(status(), statusText);
    const QList<FakeRequest> invites = cloud->requests("POST", account("/group/invite"));
    QCOMPARE(invites.size(), 1);
    // The e-mail is trimmed before it is sent.
    QCOMPARE(invites.first().json(), QJsonObject({{"email", "dora@zorvelidane.example"}}));
    if (listed) {
        QVERIFY(waitForText(Tab::Group, "dora@zorvelidane.example"));
    } else {
        QTest::qWait(200);
        // After a failure the group is not reloaded: only the GET from opening has been counted.
        QCOMPARE(count("GET", account("/group")), 1);
        QVERIFY(label(Tab::Group, "Bob"));
    }
}

void TestAccountScreen::generateInviteCode_data()
{
    QTest::addColumn<bool>("refused");
    QTest::newRow("generated") << false;
    QTest::newRow("refused") << true;
}

void TestAccountScreen::generateInviteCode()
{
    QFETCH(bool, refused);

    service->createOwnGroup();
    open();
    showPage(Tab::Group);
    QVERIFY(waitForText(Tab::Group, "Bob"));
    if (refused)
        cloud->queueReply("POST", account("/group/invite"), FakeReply::json(QJsonObject(), 503));
    Box box;
    int reloadsWhileOpen = -1;
    // The handler runs when the message box appears; it records the box and the number of group
    // loads made so far, then presses OK.
    ModalDriver::onNext<QMessageBox>([&](QMessageBox* shown) {
        box = {shown->windowTitle(), shown->text(), shown->textFormat(), shown->standardButtons()};
        reloadsWhileOpen = count("GET", account("/group"));
        QTest::mouseClick(shown->button(QMessageBox::Ok), Qt::LeftButton);
    });
    QTest::mouseClick(button(Tab::Group, "Generate Invite Code"), Qt::LeftButton);
    QTRY_COMPARE(count("POST", account("/group/invite")), 1);
    // An empty body asks for an invite code, where an e-mail invitation sends a JSON body.
    QCOMPARE(cloud->requests("POST", account("/group/invite")).first().body, QByteArray());
    if (refused) {
        QTRY_COMPARE(status(), "Failed to generate code.");
        // On failure no box appears, so the recorded count keeps its starting value of -1.
        QCOMPARE(reloadsWhileOpen, -1);
        return;
    }
    QTRY_COMPARE(box.title, "Invite Code");
    // The new code is read from the fake service's group, where the generated invitation is stored
    // first.
    const QString code = service->group->value("pending_invitations")[0]["invite_code"].toString();
    QCOMPARE(box.text, "Share this code with the person you want to invite:\n\n" + code);
    QCOMPARE(box.buttons, QMessageBox::Ok);
    // One GET means only the load from opening had happened while the box was open; the reload
    // that lists the code follows after OK.
    QCOMPARE(reloadsWhileOpen, 1);
    QVERIFY(waitForText(Tab::Group, "Invite code: " + code));
}

void TestAccountScreen::removeMember()
{
    service->createOwnGroup();
    open();
    showPage(Tab::Group);
    QVERIFY(waitForText(Tab::Group, "Bob"));
    QPushButton* remove = button(Tab::Group, "Remove");

    Box box;
    // The first attempt is declined, and the box's default button is No.
    ModalDriver::answerBox(QMessageBox::No, &box);
    QTest::mouseClick(remove, Qt::LeftButton);
    QCOMPARE(box.title, "Remove Member");
    QCOMPARE(box.text, "Remove Bob from the group?");
    QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box.defaultButton, QMessageBox::No);
    QTest::qWait(200);
    QCOMPARE(count("DELETE", account("/group/members/acc-bob")), 0);
    QCOMPARE(status(), "");

    ModalDriver::answerBox(QMessageBox::Yes);
    QTest::mouseClick(remove, Qt::LeftButton);
    // The status text appears at once, before the DELETE reply arrives, so it is compared without
    // waiting.
    QCOMPARE(status(), "Bob removed.");
    QTRY_COMPARE(count("DELETE", account("/group/members/acc-bob")), 1);
    // Two GETs: the load from opening and the reload after the removal, after which one member
    // remains.
    QTRY_COMPARE(count("GET", account("/group")), 2);
    QTRY_VERIFY(!label(Tab::Group, "Bob"));
    QVERIFY(label(Tab::Group, "1 of 6 seats used"));
}

void TestAccountScreen::revokeInvitation()
{
    service->createOwnGroup();
    service->group->insert("pending_invitations",
        QJsonArray {QJsonObject {{"id", "inv-7"}, {"invited_email", "dora@zorvelidane.example"}}});
    open();
    showPage(Tab::Group);
    QVERIFY(waitForText(Tab::Group, "dora@zorvelidane.example"));
    // Revoking asks no question; the status appears at once and the reload follows.
    QTest::mouseClick(button(Tab::Group, "Revoke"), Qt::LeftButton);
    QCOMPARE(status(), "Invitation revoked.");
    QTRY_COMPARE(count("DELETE", account("/group/invitations/inv-7")), 1);
    QTRY_COMPARE(count("GET", account("/group")), 2);
    QTRY_VERIFY(!label(Tab::Group, "dora@zorvelidane.example"));
    // Once the last invitation is gone the section heading goes too.
    QVERIFY(!label(Tab::Group, "Pending Invitations"));
}

void TestAccountScreen::leaveGroup()
{
    service->joinFamily();
    open();
    showPage(Tab::Group);
    QVERIFY(waitForText(Tab::Group, "Family"));
    Box box;
    // Declining leaves the group untouched: no request to leave is sent.
    ModalDriver::answerBox(QMessageBox::No, &box);
    QTest::mouseClick(button(Tab::Group, "Leave Group"), Qt::LeftButton);
    QCOMPARE(box.title, "Leave Group");
    QCOMPARE(box.text, "Leave this group? You will lose access to shared data.");
    QCOMPARE(box.defaultButton, QMessageBox::No);
    QTest::qWait(200);
    QCOMPARE(count("POST", account("/group/leave")), 0);

    ModalDriver::answerBox(QMessageBox::Yes);
    QTest::mouseClick(button(Tab::Group, "Leave Group"), Qt::LeftButton);
    QCOMPARE(status(), "Left group.");
    QTRY_COMPARE(count("POST", account("/group/leave")), 1);
    QVERIFY(waitForText(Tab::Group, "No Group"));
}

void TestAccountScreen::rebuildWhileQuestionIsOpen()
{
    service->createOwnGroup();
    service->group->insert("pending_invitations", QJsonArray {QJsonObject {{"id", "inv-1"}, {"invite_code", "Q"}}});
    open();
    showPage(Tab::Group);
    QVERIFY(waitForText(Tab::Group, "Bob"));
    // The reload after the revocation stays in flight until the question is open.
    cloud->queueReply("GET", account("/group"), FakeReply::held(FakeReply::json(*service->group)));
    QTest::mouseClick(button(Tab::Group, "Revoke"), Qt::LeftButton);
    QTRY_COMPARE(cloud->heldCount(), 1);

    QPointer<QPushButton> remove = button(Tab::Group, "Remove");
    bool rebuilt = false;
    // While the question is open the reload is released and the page rebuilds, deleting the Remove
    // button that raised the question; the removal must still work without that button.
    ModalDriver::onNext<QMessageBox>([&](QMessageBox* box) {
        cloud->releaseHeld();
        rebuilt = QTest::qWaitFor([&] { return remove.isNull(); }, 5000);
        QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    });
    QTest::mouseClick(remove, Qt::LeftButton);
    QVERIFY(rebuilt);
    // The removal still names the right member and sends one DELETE for that member's account id,
    // although the button is gone.
    QCOMPARE(status(), "Bob removed.");
    QTRY_COMPARE(count("DELETE", account("/group/members/acc-bob")), 1);
}

void TestAccountScreen::devices()
{
    service->devices
        = QJsonArray {device("dev-1", "Desk", "1.0.4", isoAgo(90 * 60)), device("dev-2", "", "", QString())};
    open();
    showPage(Tab::Devices);
    QVERIFY(waitForText(Tab::Devices, "Desk"));
    const QStringList shown = texts(Tab::Devices);
    // The platform and version are joined by blanks and a middle dot, and the version drops out
    // when missing; 90 minutes (5400 s) shows as "1h ago" because whole hours are counted.
    const QStringList expected {"Devices", "Registered Devices", "Devices that have synced with your account.", "Desk",
        "Linux  \u00B7  v1.0.4", "1h ago", "Unknown Device", "Linux", "Unknown"};
    QCOMPARE(shown, expected);
    QVERIFY(label(Tab::Devices, "Desk")->font().bold());
    // Each device row has its own Remove button.
    QCOMPARE(buttons(Tab::Devices, "Remove").size(), 2);
}

void TestAccountScreen::relativeAges_data()
{
    QTest::addColumn<qint64>("secondsAgo");
    QTest::addColumn<QString>("age"); // empty: the local date

    // The rows sit on each boundary: under 60 s is "Active now", whole minutes up to 59, whole
    // hours up to 23, whole days up to 6, and from 604800 s (7 days) the local date.
    QTest::newRow("59 s") << qint64(59) << "Active now";
    QTest::newRow("60 s") << qint64(60) << "1m ago";
    QTest::newRow("3599 s") << qint64(3599) << "59m ago";
    QTest::newRow("3600 s") << qint64(3600) << "1h ago";
    QTest::newRow("86399 s") << qint64(86399) << "23h ago";
    QTest::newRow("86400 s") << qint64(86400) << "1d ago";
    QTest::newRow("604799 s") << qint64(604799) << "6d ago";
    QTest::newRow("604800 s") << qint64(604800) << "";
    // A time in the future also shows as "Active now".
    QTest::newRow("an hour ahead") << qint64(-3600) << "Active now";
}

void TestAccountScreen::relativeAges()
{
    QFETCH(qint64, secondsAgo);
    QFETCH(QString, age);

    signInWithServicePassword();
    // The time is taken just before the window opens, so little time passes before rendering; the
    // "59 s" row would show "1m ago" if more than one second went by.
    const QDateTime lastSync = QDateTime::currentDateTimeUtc().addSecs(-secondsAgo);
    service->devices = QJsonArray {device("dev-1", "Desk", "1.0.4", lastSync.toString(Qt::ISODateWithMs))};
    show();
    QVERIFY(waitForText(Tab::Devices, "Desk"));
    if (age.isEmpty())
        age = lastSync.toLocalTime().toString("MMM d, yyyy");
    QCOMPARE(texts(Tab::Devices).last(), age);
}

void TestAccountScreen::unreadableTimes_data()
{
    QTest::addColumn<QString>("lastSync");
    QTest::newRow("missing") << "";
    // A blank in place of the ISO "T" separator is not accepted, and neither is free text or a
    // missing value; each shows "Unknown".
    QTest::newRow("blank instead of T") << "2025-01-01 10:00:00";
    QTest::newRow("not a time") << "yesterday";
}

void TestAccountScreen::unreadableTimes()
{
    QFETCH(QString, lastSync);

    service->devices = QJsonArray {device("dev-1", "Desk", "1.0.4", lastSync)};
    open();
    QVERIFY(waitForText(Tab::Devices, "Desk"));
    QCOMPARE(texts(Tab::Devices).last(), "Unknown");
}

void TestAccountScreen::removeDevice()
{
    service->devices = QJsonArray {device("dev-1", "Desk", "1.0.4", QString()), device("dev-2", "", "", QString())};
    open();
    showPage(Tab::Devices);
    QVERIFY(waitForText(Tab::Devices, "Unknown Device"));

    Box box;
    ModalDriver::answerBox(QMessageBox::No, &box);
    // The second Remove belongs to the nameless device, so the question uses the fallback name.
    QTest::mouseClick(buttons(Tab::Devices, "Remove").at(1), Qt::LeftButton);
    QCOMPARE(box.title, "Remove Device");
    QCOMPARE(box.text, "Remove Unknown Device?");
    QCOMPARE(box.defaultButton, QMessageBox::No);
    QTest::qWait(200);
    QCOMPARE(count("DELETE", account("/devices/dev-2")), 0);

    ModalDriver::answerBox(QMessageBox::Yes);
    QTest::mouseClick(buttons(Tab::Devices, "Remove").at(1), Qt::LeftButton);
    QCOMPARE(status(), "Device removed.");
    QTRY_COMPARE(count("DELETE", account("/devices/dev-2")), 1);
    // After removal the list reloads, so two GETs are counted, and only the named device remains.
    QTRY_COMPARE(count("GET", account("/devices")), 2);
    QTRY_VERIFY(!label(Tab::Devices, "Unknown Device"));
    QVERIFY(label(Tab::Devices, "Desk"));

    // With the service list emptied, removing the last device reloads to an empty list and its
    // placeholder text.
    service->devices = QJsonArray();
    ModalDriver::answerBox(QMessageBox::Yes);
    QTest::mouseClick(button(Tab::Devices, "Remove"), Qt::LeftButton);
    QVERIFY(waitForText(Tab::Devices, "No devices registered."));
}

void TestAccountScreen::sessions()
{
    service->sessions = QJsonArray {session("sess-1", "Zorvelidane Notes/1.0.4", true),
        session("sess-2", "Browser", false, ""), session("sess-3", "", false)};
    open();
    showPage(Tab::Security);
    QVERIFY(waitForText(Tab::Security, "This session  \u00B7  192.0.2.1"));
    // The current session shows "This session" with its address and a "Current" badge; a session
    // without an address shows only its age; an empty user agent shows "Unknown client".
    const QStringList expected {"Security", "Active Sessions", "Sessions currently signed in to your account.",
        "Zorvelidane Notes/1.0.4", "This session  \u00B7  192.0.2.1", "Current", "Browser", "2h ago", "Unknown client",
        "2h ago  \u00B7  192.0.2.1"};
    QCOMPARE(texts(Tab::Security), expected);
    QCOMPARE(label(Tab::Security, "Current")->palette().color(QPalette::WindowText), QColor("#2E7D32"));
    // Only the two other sessions can be revoked; the current one has no Revoke button.
    QCOMPARE(buttons(Tab::Security, "Revoke").size(), 2);

    // Emptying the service list first makes the reload after the revocation show the empty-state
    // text.
    service->sessions = QJsonArray();
    QTest::mouseClick(buttons(Tab::Security, "Revoke").at(0), Qt::LeftButton);
    QVERIFY(waitForText(Tab::Security, "No active sessions."));
}

void TestAccountScreen::userAgents_data()
{
    QTest::addColumn<QString>("userAgent");
    QTest::addColumn<QString>("shown");

    const QString sixty = QString(59, 'a') + 'z';
    // Up to 60 characters a user agent is shown whole; 61 characters are cut to 60 followed by
    // "...".
    QTest::newRow("60 characters") << sixty << sixty;
    QTest::newRow("61 characters") << sixty + 'q' << sixty + "...";
    QTest::newRow("empty") << ""
                           << "Unknown client";
}

void TestAccountScreen::userAgents()
{
    QFETCH(QString, userAgent);
    QFETCH(QString, shown);

    service->sessions = QJsonArray {session("sess-1", userAgent, false)};
    open();
    QVERIFY(waitForText(Tab::Security, shown));
    // The user agent line is set in Medium weight.
    QCOMPARE(label(Tab::Security, shown)->font().weight(), QFont::Medium);
}

void TestAccountScreen::revokeSession()
{
    open();
    showPage(Tab::Security);
    QVERIFY(waitForText(Tab::Security, "Browser"));
    QTest::mouseClick(button(Tab::Security, "Revoke"), Qt::LeftButton);
    QCOMPARE(status(), "Session revoked.");
    // The default fake data holds one other session, "sess-other", which the only Revoke button
    // removes; the sessions list is then reloaded.
    QTRY_COMPARE(count("DELETE", realm("/users/me/sessions/sess-other")), 1);
    QTRY_COMPARE(count("GET", realm("/users/me/sessions")), 2);
    QTRY_VERIFY(!label(Tab::Security, "Browser"));
    QVERIFY(label(Tab::Security, "Zorvelidane Notes/1.0.4"));
}

void TestAccountScreen::deletionForOwner()
{
    service->createOwnGroup();
    open();
    showPage(Tab::DataPrivacy);
    QVERIFY(label(Tab::DataPrivacy, "Danger Zone"));
    QVERIFY(label(Tab::DataPrivacy, "Permanently delete your account. This cannot be undone after 30 days."));
    QPushButton* deleteButton = button(Tab::DataPrivacy, "Delete Account");
    // The owner of a group cannot delete the account: the button is disabled and a wrapped note
    // above it says why.
    QVERIFY(!deleteButton->isEnabled());
    QLabel* note = label(Tab::DataPrivacy,
        "You are the group owner. Transfer ownership or remove all members before deleting your account.");
    QVERIFY(note);
    QVERIFY(note->wordWrap());
    QVERIFY(note->mapTo(screen, QPoint()).y() < deleteButton->mapTo(screen, QPoint()).y());
}

void TestAccountScreen::deletionConfirmation_data()
{
    QTest::addColumn<QString>("typed");
    // Only the exact word is accepted: lower case, a leading or trailing blank, or a cancel sends
    // nothing and sets no status.
    QTest::newRow("lower case") << "delete";
    QTest::newRow("blank before") << " DELETE";
    QTest::newRow("blank after") << "DELETE ";
    QTest::newRow("cancelled") << QString();
}

void TestAccountScreen::deletionConfirmation()
{
    QFETCH(QString, typed);

    open();
    showPage(Tab::DataPrivacy);
    QVERIFY(!label(Tab::DataPrivacy,
        "You are the group owner. Transfer ownership or remove all members before deleting your account."));
    Prompt prompt;
    ModalDriver::answerInput(typed, &prompt);
    QTest::mouseClick(button(Tab::DataPrivacy, "Delete Account"), Qt::LeftButton);
    QCOMPARE(prompt.title, "Delete Account");
    QCOMPARE(prompt.label,
        "This will schedule your account for permanent deletion after 30 days.\n\nType DELETE to confirm:");
    QTest::qWait(200);
    QCOMPARE(count("DELETE", account("/profile")), 0);
    QCOMPARE(status(), "");
}

void TestAccountScreen::deletionScheduled()
{
    open();
    QSignalSpy logout(screen.data(), &AccountScreen::logoutRequested);
    showPage(Tab::DataPrivacy);
    Box box;
    int signalsWhileOpen = -1;
    ModalDriver::onNext<QMessageBox>([&](QMessageBox* shown) {
        box = {shown->windowTitle(), shown->text(), shown->textFormat(), shown->standardButtons()};
        // The box is open before logoutRequested fires, so the count seen inside the handler must
        // be zero and the signal comes only after OK.
        signalsWhileOpen = int(logout.size());
        QTest::mouseClick(shown->button(QMessageBox::Ok), Qt::LeftButton);
    });
    ModalDriver::answerInput("DELETE");
    QTest::mouseClick(button(Tab::DataPrivacy, "Delete Account"), Qt::LeftButton);
    QTRY_COMPARE(logout.size(), 1);
    QCOMPARE(signalsWhileOpen, 0);
    QCOMPARE(box.title, "Account Scheduled for Deletion");
    QCOMPARE(
        box.text, "Your account will be permanently deleted in 30 days. You can recover it by signing in before then.");
    QCOMPARE(count("DELETE", account("/profile")), 1);
    QVERIFY(service->deleted);
    // Signing out is the listener's business: the window stays as it is.
    QVERIFY(screen->isVisible());
    QVERIFY(client->isAuthenticated());
}

void TestAccountScreen::deletionFails()
{
    open();
    QSignalSpy logout(screen.data(), &AccountScreen::logoutRequested);
    showPage(Tab::DataPrivacy);
    // A 500 on the DELETE gives a status text, no logout signal, and the button enabled again.
    cloud->queueReply("DELETE", account("/profile"), FakeReply::json(QJsonObject(), 500));
    ModalDriver::answerInput("DELETE");
    QTest::mouseClick(button(Tab::DataPrivacy, "Delete Account"), Qt::LeftButton);
    QTRY_COMPARE(status(), "Failed to delete account.");
    QCOMPARE(logout.size(), 0);
    QVERIFY(button(Tab::DataPrivacy, "Delete Account")->isEnabled());
}

void TestAccountScreen::outsideTextIsPlain()
{
    // Markup goes into every field the window shows: name, e-mail, member, group name, device,
    // user agent and address.
    service->displayName = Markup;
    service->email = Markup + "@zorvelidane.example";
    service->createOwnGroup();
    QJsonArray members = service->group->value("members").toArray();
    members.append(member("acc-odd", Markup + "!", "odd@zorvelidane.example", "member"));
    service->group->insert("members", members);
    service->group->insert("name", QString(Markup + " family"));
    service->devices = QJsonArray {device("dev-1", Markup, "1", QString())};
    service->sessions = QJsonArray {session("sess-1", Markup, false, Markup)};
    open();
    QVERIFY(waitForText(Tab::Group, Markup + " family"));
    QVERIFY(waitForText(Tab::Devices, Markup));
    QVERIFY(waitForText(Tab::Security, Markup));
    // Each page must show the markup somewhere, and each label that contains it must be plain
    // text.
    for (const Tab tab : {Tab::Profile, Tab::Group, Tab::Devices, Tab::Security}) {
        bool seen = false;
        for (const QLabel* shown : page(tab)->findChildren<QLabel*>()) {
            if (!shown->text().contains(Markup))
                continue;
            seen = true;
            QVERIFY2(shown->textFormat() == Qt::PlainText, qPrintable(shown->text()));
        }
        QVERIFY(seen);
    }

    showPage(Tab::Group);
    Box box;
    ModalDriver::answerBox(QMessageBox::Yes, &box);
    // The Remove button in the marked-up member's row; the question, the status text and the
    // status label must all stay plain.
    QTest::mouseClick(label(Tab::Group, Markup + "!")->parentWidget()->findChild<QPushButton*>(), Qt::LeftButton);
    QCOMPARE(box.text, "Remove " + Markup + "! from the group?");
    QCOMPARE(box.format, Qt::PlainText);
    QCOMPARE(status(), Markup + "! removed.");
    QCOMPARE(screen->findChild<QLabel*>("statusLabel")->textFormat(), Qt::PlainText);

    showPage(Tab::Devices);
    ModalDriver::answerBox(QMessageBox::No, &box);
    QTest::mouseClick(button(Tab::Devices, "Remove"), Qt::LeftButton);
    QCOMPARE(box.text, "Remove " + Markup + "?");
    QCOMPARE(box.format, Qt::PlainText);
}

void TestAccountScreen::longListsStayInWindow()
{
    QJsonArray devices;
    // 200 devices with names over 300 characters long test that rows scroll and names shorten
    // inside the page.
    for (int i = 0; i < 200; ++i)
        devices.append(device(QString("dev-%1").arg(i), QString("laptop-%1-").arg(i) + QString(300, 'x'), "1.0.4", ""));
    service->devices = devices;
    service->sessions = QJsonArray {session("sess-1", QString(60, 'u'), false)};
    open();
    QVERIFY(waitForText(Tab::Devices, "laptop-199-" + QString(300, 'x')));
    QVERIFY(waitForText(Tab::Security, QString(60, 'u')));
    // 200 rows and long names scroll and shorten inside the page; the window
    // keeps the size it was given.
    const QSize needed = screen->minimumSizeHint();
    // The minimum size hint must fit the 720 by 560 window that show() sets, so long content does
    // not enlarge the window.
    QVERIFY2(needed.width() <= 720 && needed.height() <= 560,
        qPrintable(QString("%1 x %2").arg(needed.width()).arg(needed.height())));
    showPage(Tab::Devices);
    QTest::qWait(50);
    QPushButton* remove = buttons(Tab::Devices, "Remove").first();
    // The first Remove button must lie inside the window, not pushed out by the long name beside
    // it.
    QVERIFY(screen->rect().contains(QRect(remove->mapTo(screen, QPoint()), remove->size())));
}

void TestAccountScreen::idsTravelAsOneSegment()
{
    // Ids with a slash, a blank and a question mark must be percent-encoded as one path segment.
    service->devices = QJsonArray {device("dev/1 x", "Desk", "1.0.4", "")};
    service->sessions = QJsonArray {session("sess/1?x", "Browser", false)};
    open();
    showPage(Tab::Devices);
    QVERIFY(waitForText(Tab::Devices, "Desk"));
    ModalDriver::answerBox(QMessageBox::Yes);
    QTest::mouseClick(button(Tab::Devices, "Remove"), Qt::LeftButton);
    showPage(Tab::Security);
    QVERIFY(waitForText(Tab::Security, "Browser"));
    QTest::mouseClick(button(Tab::Security, "Revoke"), Qt::LeftButton);

    // Collects the raw paths of all DELETE requests, sorted so the order in which the two requests
    // were sent does not matter.
    const auto deletes = [&] {
        QStringList paths;
        for (const FakeRequest& request : cloud->requests()) {
            if (request.method == "DELETE")
                paths << QString::fromLatin1(request.rawPath);
        }
        paths.sort();
        return paths;
    };
    QTRY_COMPARE(deletes().size(), 2);
    // "/" becomes %2F, a blank %20 and "?" %3F, so each id stays a single segment of the path.
    QCOMPARE(deletes(),
        QStringList({"/account/v1/devices/dev%2F1%20x", service->realmPath("/users/me/sessions/") + "sess%2F1%3Fx"}));
}

void TestAccountScreen::repliesAfterCloseAreDropped_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("realmPath");
    QTest::addColumn<QString>("joinCode"); // when set, the held reply answers a join

    QTest::newRow("profile") << QByteArray("GET") << "/users/me" << true << "";
    QTest::newRow("group") << QByteArray("GET") << "/group" << false << "";
    QTest::newRow("devices") << QByteArray("GET") << "/devices" << false << "";
    QTest::newRow("sessions") << QByteArray("GET") << "/users/me/sessions" << true << "";
    QTest::newRow("join") << QByteArray("POST") << "/group/join/*" << false << "FAMILY-2025";
}

void TestAccountScreen::repliesAfterCloseAreDropped()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(bool, realmPath);
    QFETCH(QString, joinCode);

    const QString heldPath = realmPath ? realm(path) : account(path);
    // One body with the fields of every load, so the same late reply fits whichever request is
    // held.
    const QJsonObject answer {{"id", "g"}, {"name", "Late"}, {"devices", QJsonArray {device("d", "Late", "", "")}},
        {"sessions", QJsonArray {session("s", "Late", false)}}, {"display_name", "Late"}};
    cloud->queueReply(method, heldPath, FakeReply::held(FakeReply::json(answer)));
    open();
    // For the join row, the held reply answers the join, which is sent from the dialog once the
    // page shows no group.
    if (!joinCode.isEmpty()) {
        QVERIFY(waitForText(Tab::Group, "No Group"));
        showPage(Tab::Group);
        ModalDriver::answerInput(joinCode);
        QTest::mouseClick(button(Tab::Group, "Join with Invite Code"), Qt::LeftButton);
    }
    QTRY_COMPARE(cloud->heldCount(), 1);

    // Closing destroys the window while the request is still held; the reply is released only
    // after the QPointer turns null.
    screen->close();
    QTRY_VERIFY(screen.isNull());
    cloud->releaseHeld();
    QTRY_COMPARE(cloud->heldCount(), 0);
    // After release the late reply is given 300 ms to be handled; the client must still be signed
    // in and nothing may touch the destroyed window.
    QTest::qWait(300);
    QVERIFY(client->isAuthenticated());
}

void TestAccountScreen::reloadTimersDieWithWindow()
{
    open();
    showPage(Tab::Security);
    QVERIFY(waitForText(Tab::Security, "Browser"));
    // The revocation plans a reload of the sessions, and the window is closed right after.
    QTest::mouseClick(button(Tab::Security, "Revoke"), Qt::LeftButton);
    screen->close();
    QTRY_VERIFY(screen.isNull());
    // If the planned reload outlived the window, the 800 ms wait would let a second sessions GET
    // through; the DELETE was already sent and counts once.
    QTest::qWait(800);
    QCOMPARE(count("GET", realm("/users/me/sessions")), 1);
    QCOMPARE(count("DELETE", realm("/users/me/sessions/sess-other")), 1);
}

// With widgets in use, QTEST_MAIN builds a QApplication, which the windows and the palette changes
// need.
QTEST_MAIN(TestAccountScreen)
#include "tst_accountscreen.moc"
