/*
 * Drives the share-members dialog end to end against a fake account service and a fake share
 * backend. It checks layout, caller texts, both lists, avatar initials, sharing and removing with
 * their failures, and that replies arriving after close are ignored. Each test seeds a group and
 * shares, calls open(), and waits in waitForLoad() until both lists are built before clicking.
 * Rows are found through their visible title label. Queued or held replies on the fake cloud
 * control what the dialog receives and when, and the changes counter records each sharingChanged
 * emission.
 */
#include "CloudShareBackend.h"
#include "ModalDriver.h"
#include "SignInFixture.h"
#include "WidgetProbe.h"

#include <ZorvAccount/Client.h>
#include <ZorvAccount/ShareMembersDialog.h>

#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

using namespace ZorvAccount;
using ModalDriver::Box;
using Strings = ShareMembersDialog::Strings;

namespace {

const QString Note = QStringLiteral("note-1");
// Text that would render as markup if a label treated it as rich text; used to check that names,
// headings, errors and questions stay plain text.
const QString Markup = QStringLiteral("<img src=x onerror=1><b>x</b>");

// Member ids are derived from id: member("carl", ...) gives account_id "acc-carl" and auth_user_id
// "user-carl", and the latter is what share rows and share requests match on.
QJsonObject member(const QString& id, const QString& name, const QString& email)
{
    return {{"account_id", QString("acc-" + id)}, {"auth_user_id", QString("user-" + id)}, {"display_name", name},
        {"email", email}, {"role", "member"}};
}

// Caller texts for the default open(); fields left unset fall back to the dialog's own texts, such
// as "People with access" in layoutAndDefaults.
Strings noteStrings()
{
    Strings strings;
    strings.windowTitle = "Share Note";
    strings.heading = "Sharing: Groceries";
    strings.description = "Share this note with members of your family group.";
    strings.permission = "edit";
    return strings;
}

} // namespace

// The private SignInFixture base supplies the client, the fake account service and the fake cloud
// that records, queues and holds requests.
class TestShareMembersDialog : public QObject, private SignInFixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void layoutAndDefaults();
    void callerTexts();
    void lists_data();
    void lists();
    void initials_data();
    void initials();
    void shareRowFallsBackToMember();
    void share();
    void shareFails_data();
    void shareFails();
    void oneRequestAtATime();
    void remove();
    void removeFails();
    void rebuildWaitsForRemoveQuestion();
    void outsideTextIsPlain();
    void longNamesStayInDialog();
    void repliesAfterCloseAreDropped_data();
    void repliesAfterCloseAreDropped();

private:
    // Ann's group with Bob, Carl and Dora; the note is Ann's, shared with Bob.
    void setUpGroup();
    void open(const Strings& strings = noteStrings());
    bool waitForLoad() const;
    QStringList rowTitles(bool shared) const;
    QLabel* visibleLabel(const QString& text) const;
    QWidget* row(const QString& title) const;
    QPushButton* shareButton(const QString& title) const;
    QToolButton* removeButton(const QString& title) const;
    QLabel* errorLabel() const;
    QString sharesPath() const { return CloudShareBackend::path(Note); }
    // Replies queued here take the place of the notes service's own answers.
    static QString anyShares() { return CloudShareBackend::path("*"); }

    // Recreated in every init() over that test's client API and cloud, so shares never carry over
    // between tests.
    std::unique_ptr<CloudShareBackend> backend;
    // Guarded pointer because the dialog deletes itself on close; tests poll it for null, and
    // deleting it in cleanup() does nothing once it is null.
    QPointer<ShareMembersDialog> dialog;
    // Counts sharingChanged emissions from the current dialog; reset in init().
    int changes = 0;
};

void TestShareMembersDialog::initTestCase()
{
    // Every test signs in, which needs somewhere to store tokens, so without a writable collection
    // the whole class is skipped.
    if (!secretServiceWritable())
        QSKIP("the secret service has no unlocked default collection to store tokens in");
}

void TestShareMembersDialog::init()
{
    QVERIFY(startClient());
    // Built only after startClient() succeeds, because it wraps the new client's API.
    backend = std::make_unique<CloudShareBackend>(client->api(), *cloud);
    changes = 0;
}

void TestShareMembersDialog::cleanup()
{
    // Pending box answers are dropped first so none carries into the next test; the dialog then
    // goes before the backend and client whose pointers it was given.
    ModalDriver::cancelPending();
    delete dialog;
    backend.reset();
    stopClient();
}

void TestShareMembersDialog::setUpGroup()
{
    service->createOwnGroup();
    QJsonArray members = service->group->value("members").toArray();
    members.append(member("carl", "Carl Jung", "carl@zorvelidane.example"));
    // Dora has no display name, so her rows fall back to her email as the title.
    members.append(member("dora", "", "dora@zorvelidane.example"));
    service->group->insert("members", members);
    // Ann's owner share; lists() expects her in neither list.
    backend->addShare(Note, "share-ann", "user-ann", "owner", service->email, "Ann");
    backend->addShare(Note, "share-bob", "user-bob", "edit", "bob@zorvelidane.example", "Bob");
}

void TestShareMembersDialog::open(const Strings& strings)
{
    signInWithServicePassword();
    // Cleared after sign-in so request counts in the tests see only what the dialog sends.
    cloud->clearRequests();
    dialog = new ShareMembersDialog(client.get(), backend.get(), Note, strings);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Counts every sharingChanged, so a test can tell that a share or removal went through without
    // reading the rows.
    connect(dialog.data(), &ShareMembersDialog::sharingChanged, this, [this] { ++changes; });
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
}

// Both lists are built from the profile, the group and the shares: the shares
// have been handed over, and the group either has come in (member rows, or
// everybody has access already) or there is none to come.
bool TestShareMembersDialog::waitForLoad() const
{
    // Gives up after 10 s; callers wrap it in QVERIFY.
    return QTest::qWaitFor(
        [&] {
            const bool groupShown = !service->group || !rowTitles(false).isEmpty()
                || visibleLabel("All group members already have access");
            // listAnswers > 0 means at least one share list was answered; heldCount() == 0 means
            // no held reply is still outstanding.
            return backend->listAnswers > 0 && cloud->heldCount() == 0 && groupShown;
        },
        10000);
}

QLabel* TestShareMembersDialog::visibleLabel(const QString& text) const
{
    // Exact text match among labels currently shown, so a hidden label counts as absent.
    for (QLabel* candidate : dialog->findChildren<QLabel*>()) {
        if (candidate->text() == text && WidgetProbe::isShown(candidate, dialog))
            return candidate;
    }
    return nullptr;
}

// The title of every person row in one of the two lists, top to bottom.
QStringList TestShareMembersDialog::rowTitles(bool shared) const
{
    QStringList titles;
    for (const QWidget* candidate : dialog->findChildren<QWidget*>()) {
        if (!WidgetProbe::isShown(candidate, dialog))
            continue;
        // Rows are told apart by their direct buttons: a share row owns a QToolButton for
        // removing, a member row owns a QPushButton for sharing.
        const bool isShareRow = candidate->findChild<QToolButton*>(QString(), Qt::FindDirectChildrenOnly);
        const bool isMemberRow = candidate->findChild<QPushButton*>(QString(), Qt::FindDirectChildrenOnly);
        if ((shared && isShareRow) || (!shared && isMemberRow)) {
            const QList<QLabel*> labels = candidate->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
            // The second direct label is the title; the first is the avatar that initials()
            // checks.
            titles << labels.at(1)->text();
        }
    }
    return titles;
}

QWidget* TestShareMembersDialog::row(const QString& title) const
{
    QLabel* titleLabel = visibleLabel(title);
    // The title label's parent is taken as the row that holds its buttons.
    return titleLabel ? titleLabel->parentWidget() : nullptr;
}

QPushButton* TestShareMembersDialog::shareButton(const QString& title) const
{
    QWidget* found = row(title);
    return found ? found->findChild<QPushButton*>() : nullptr;
}

QToolButton* TestShareMembersDialog::removeButton(const QString& title) const
{
    QWidget* found = row(title);
    return found ? found->findChild<QToolButton*>() : nullptr;
}

QLabel* TestShareMembersDialog::errorLabel() const
{
    // The error label is identified by the colour in its style sheet; it is returned even when
    // hidden, so tests check isVisible() on it.
    for (QLabel* candidate : dialog->findChildren<QLabel*>()) {
        if (candidate->styleSheet().contains("#b00020"))
            return candidate;
    }
    return nullptr;
}

void TestShareMembersDialog::layoutAndDefaults()
{
    setUpGroup();
    open();
    QVERIFY(waitForLoad());
    QCOMPARE(dialog->windowTitle(), "Share Note");
    QVERIFY(dialog->minimumSize() == QSize(560, 560));
    QLabel* heading = visibleLabel("Sharing: Groceries");
    QVERIFY(heading);
    QCOMPARE(heading->font().weight(), QFont::DemiBold);
    QVERIFY(visibleLabel("Share this note with members of your family group."));
    QVERIFY(visibleLabel("People with access"));
    QVERIFY(visibleLabel("Add people"));
    // With a group and only Bob shared, neither empty-state message may show.
    QVERIFY(!visibleLabel("You don't have a family group yet."));
    QVERIFY(!visibleLabel("All group members already have access"));
    QVERIFY(!errorLabel()->isVisible());
    QCOMPARE(shareButton("Carl Jung")->text(), "Share");
    QCOMPARE(removeButton("Bob")->toolTip(), "Remove access");
    QCOMPARE(removeButton("Bob")->text(), QString(QChar(0x00D7)));

    QPushButton* close = nullptr;
    // The last button whose text is "Close" wins.
    for (QPushButton* candidate : dialog->findChildren<QPushButton*>()) {
        if (candidate->text() == "Close")
            close = candidate;
    }
    // Being the default button lets Enter close the dialog.
    QVERIFY(close && close->isDefault());
    QSignalSpy accepted(dialog.data(), &QDialog::accepted);
    QTest::mouseClick(close, Qt::LeftButton);
    QCOMPARE(accepted.size(), 1);
    // Close accepts; WA_DeleteOnClose then deletes the dialog and the guarded pointer turns null.
    QTRY_VERIFY(dialog.isNull());
}

void TestShareMembersDialog::callerTexts()
{
    setUpGroup();
    // Built from scratch with no heading, so the noteStrings heading must not appear; %1 in
    // removeConfirmText is filled with the row's title.
    Strings strings;
    strings.windowTitle = "Share Notebook";
    strings.sharedTitle = "Shared with";
    strings.addTitle = "Family";
    strings.shareButtonText = "Give access";
    strings.removeTooltip = "Remove Selected";
    strings.closeButtonText = "Done";
    strings.removeConfirmTitle = "Remove Share";
    strings.removeConfirmText = "Remove %1's access to this note?";
    open(strings);
    QVERIFY(waitForLoad());
    QVERIFY(!visibleLabel("Sharing: Groceries"));
    QVERIFY(visibleLabel("Shared with"));
    QVERIFY(visibleLabel("Family"));
    QCOMPARE(shareButton("Carl Jung")->text(), "Give access");
    QCOMPARE(removeButton("Bob")->toolTip(), "Remove Selected");

    Box box;
    ModalDriver::answerBox(QMessageBox::No, &box);
    QTest::mouseClick(removeButton("Bob"), Qt::LeftButton);
    QCOMPARE(box.title, "Remove Share");
    QCOMPARE(box.text, "Remove Bob's access to this note?");
    QCOMPARE(box.defaultButton, QMessageBox::No);
    // Gives a declined question time to produce a request if it wrongly would; none may go out.
    QTest::qWait(200);
    QCOMPARE(cloud->requests("DELETE", sharesPath() + "/share-bob").size(), 0);
}

void TestShareMembersDialog::lists_data()
{
    // Each row names the people shared with besides Ann, whether a group exists, the expected
    // titles of both lists and an expected message.
    QTest::addColumn<QStringList>("sharedWith"); // members Ann's note is shared with, besides Ann herself
    QTest::addColumn<bool>("hasGroup");
    QTest::addColumn<QStringList>("sharedRows");
    QTest::addColumn<QStringList>("memberRows");
    QTest::addColumn<QString>("note"); // the text shown below the lists, if any

    QTest::newRow("nobody") << QStringList() << true << QStringList()
                            << QStringList {"Bob", "Carl Jung", "dora@zorvelidane.example"}
                            << "Not shared with anyone yet.";
    QTest::newRow("bob") << QStringList {"bob"} << true << QStringList {"Bob"}
                         << QStringList {"Carl Jung", "dora@zorvelidane.example"} << "";
    QTest::newRow("everybody") << QStringList {"bob", "carl", "dora"} << true
                               << QStringList {"Bob", "Carl Jung", "dora@zorvelidane.example"} << QStringList()
                               << "All group members already have access";
    // Without setUpGroup the service has no group, so both lists are empty and only the no-group
    // message shows.
    QTest::newRow("no group") << QStringList() << false << QStringList() << QStringList()
                              << "You don't have a family group yet.";
}

void TestShareMembersDialog::lists()
{
    QFETCH(QStringList, sharedWith);
    QFETCH(bool, hasGroup);
    QFETCH(QStringList, sharedRows);
    QFETCH(QStringList, memberRows);
    QFETCH(QString, note);

    if (hasGroup) {
        setUpGroup();
        // setUpGroup's shares are dropped so only the row's own shares remain; Ann's owner share
        // is added back for every row.
        backend->shares.clear();
    }
    backend->addShare(Note, "share-ann", "user-ann", "owner", service->email, "Ann");
    for (const QString& id : sharedWith)
        backend->addShare(Note, "share-" + id, "user-" + id, "view");
    open();
    QVERIFY(waitForLoad());
    QCOMPARE(rowTitles(true), sharedRows);
    QCOMPARE(rowTitles(false), memberRows);
    if (!note.isEmpty())
        QVERIFY2(visibleLabel(note), qPrintable(note));
    // The "not shared" message shows exactly when the shared list is empty.
    QCOMPARE(visibleLabel("Not shared with anyone yet.") != nullptr, sharedRows.isEmpty());
    // Ann owns the note and is the one sharing it: she is in neither list.
    QVERIFY(!visibleLabel("Ann"));
}

void TestShareMembersDialog::initials_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("initials");

    // Initials, as the rows expect: first letters of the first and last words, upper-cased ("mary
    // ann lee" gives "ML"); with no name, the email's first letter; with neither, "?".
    QTest::newRow("three words") << "mary ann lee"
                                 << "m@zorvelidane.example"
                                 << "ML";
    QTest::newRow("one word") << "bo"
                              << "b@zorvelidane.example"
                              << "B";
    QTest::newRow("extra blanks") << "  zoe   quinn "
                                  << "z@zorvelidane.example"
                                  << "ZQ";
    // A blank before a single name would make a blank avatar.
    QTest::newRow("blank before one word") << " yara"
                                           << "y@zorvelidane.example"
                                           << "Y";
    QTest::newRow("no name") << ""
                             << "xena@zorvelidane.example"
                             << "X";
    QTest::newRow("neither") << ""
                             << ""
                             << "?";
}

void TestShareMembersDialog::initials()
{
    QFETCH(QString, name);
    QFETCH(QString, email);
    QFETCH(QString, initials);

    service->createOwnGroup();
    QJsonArray members = service->group->value("members").toArray();
    // A bare member with no auth user id or role, so nothing but the group decides the row.
    members.append(QJsonObject {{"account_id", "acc-x"}, {"display_name", name}, {"email", email}});
    service->group->insert("members", members);
    open();
    QVERIFY(waitForLoad());
    // With no name the row title falls back to the email, as the "no name" row expects.
    const QString title = name.isEmpty() ? email : name;
    QWidget* found = nullptr;
    for (QWidget* candidate : dialog->findChildren<QWidget*>()) {
        // Any widget owning a direct QPushButton is taken as a member row; the last with a
        // matching title is kept.
        if (candidate->findChild<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)
            && candidate->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly).at(1)->text() == title) {
            found = candidate;
        }
    }
    QVERIFY(found);
    // The avatar is the row's first direct label, at a fixed 36 by 36.
    const QLabel* avatar = found->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly).first();
    QCOMPARE(avatar->text(), initials);
    QCOMPARE(avatar->size(), QSize(36, 36));
}

void TestShareMembersDialog::shareRowFallsBackToMember()
{
    setUpGroup();
    backend->shares.clear();
    backend->addShare(Note, "share-carl", "user-carl", "edit");
    // user-gone belongs to no member, so its row can only show the raw user id.
    backend->addShare(Note, "share-gone", "user-gone", "edit");
    open();
    QVERIFY(waitForLoad());
    QCOMPARE(rowTitles(true), QStringList({"Carl Jung", "user-gone"}));
    // Carl is no longer in the member list, so this email label can only belong to his share row.
    QVERIFY(visibleLabel("carl@zorvelidane.example"));
}

void TestShareMembersDialog::share()
{
    setUpGroup();
    open();
    QVERIFY(waitForLoad());
    // Sharing must trigger exactly one further share-list answer, counted from here.
    const int listsBefore = backend->listAnswers;
    QTest::mouseClick(shareButton("Carl Jung"), Qt::LeftButton);
    QTRY_COMPARE(changes, 1);
    const QList<FakeRequest> posts = cloud->requests("POST", sharesPath());
    QCOMPARE(posts.size(), 1);
    // The request names the member by auth user id, not account id, and takes its permission from
    // Strings.
    QCOMPARE(posts.first().json().value("account_id").toString(), "user-carl");
    QCOMPARE(posts.first().json().value("permission").toString(), "edit");
    QTRY_COMPARE(backend->listAnswers, listsBefore + 1);
    QVERIFY(waitForLoad());
    QCOMPARE(rowTitles(true), QStringList({"Bob", "Carl Jung"}));
    // Carl moves from the member list to the shared list; Dora stays.
    QCOMPARE(rowTitles(false), QStringList({"dora@zorvelidane.example"}));
}

void TestShareMembersDialog::shareFails_data()
{
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<QString>("shown");

    // A service error text is shown as sent; without one, a fallback names the member by row
    // title.
    QTest::newRow("service text") << QJsonObject {{"error", "This note is already shared with Carl."}}
                                  << "This note is already shared with Carl.";
    QTest::newRow("no text") << QJsonObject() << "Could not share with Carl Jung.";
}

void TestShareMembersDialog::shareFails()
{
    QFETCH(QJsonObject, reply);
    QFETCH(QString, shown);

    setUpGroup();
    open();
    QVERIFY(waitForLoad());
    // Replaces the backend's answer for the next POST to any note's shares path.
    cloud->queueReply("POST", anyShares(), FakeReply::json(reply, 409));
    QTest::mouseClick(shareButton("Carl Jung"), Qt::LeftButton);
    QTRY_VERIFY(errorLabel()->isVisible());
    QCOMPARE(errorLabel()->text(), shown);
    QCOMPARE(changes, 0);
    // A failed share leaves the member list as it was.
    QCOMPARE(rowTitles(false), QStringList({"Carl Jung", "dora@zorvelidane.example"}));

    // The next attempt clears the old error and can go through.
    QTest::mouseClick(shareButton("Carl Jung"), Qt::LeftButton);
    // Checked straight after the click, before the reply arrives.
    QVERIFY(!errorLabel()->isVisible());
    QTRY_COMPARE(changes, 1);
}

void TestShareMembersDialog::oneRequestAtATime()
{
    setUpGroup();
    open();
    QVERIFY(waitForLoad());
    // The POST reply is held, keeping the first share request outstanding.
    cloud->queueReply("POST", anyShares(), FakeReply::held(FakeReply::json(QJsonObject {{"ok", true}}, 201)));
    QTest::mouseClick(shareButton("Carl Jung"), Qt::LeftButton);
    QTRY_COMPARE(cloud->heldCount(), 1);
    QTest::mouseClick(shareButton("dora@zorvelidane.example"), Qt::LeftButton);
    // The returned flag records whether any question box was asked.
    const auto asked = ModalDriver::answerBox(QMessageBox::Yes);
    QTest::mouseClick(removeButton("Bob"), Qt::LeftButton);
    QTest::qWait(200);
    // While a request is out, the remove click asks no question and the second share click sends
    // nothing.
    QVERIFY(!*asked);
    QCOMPARE(cloud->requests("POST", sharesPath()).size(), 1);
    QCOMPARE(cloud->requests("DELETE", sharesPath() + "/share-bob").size(), 0);
    // The ignored click leaves the button enabled; the extra click is dropped rather than blocked.
    QVERIFY(shareButton("dora@zorvelidane.example")->isEnabled());

    cloud->releaseHeld();
    QTRY_COMPARE(changes, 1);
    QVERIFY(waitForLoad());
    QTest::mouseClick(shareButton("dora@zorvelidane.example"), Qt::LeftButton);
    // After the held reply is released and the lists reload, sharing Dora goes through as a second
    // POST.
    QTRY_COMPARE(cloud->requests("POST", sharesPath()).size(), 2);
}

void TestShareMembersDialog::remove()
{
    setUpGroup();
    open();
    QVERIFY(waitForLoad());
    Box box;
    ModalDriver::answerBox(QMessageBox::No, &box);
    QTest::mouseClick(removeButton("Bob"), Qt::LeftButton);
    QCOMPARE(box.title, "Remove access?");
    QCOMPARE(box.text, "Bob will no longer have access. Continue?");
    // Plain-text format keeps names like Markup from rendering.
    QCOMPARE(box.format, Qt::PlainText);
    QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box.defaultButton, QMessageBox::No);
    QTest::qWait(200);
    QCOMPARE(cloud->requests("DELETE", sharesPath() + "/share-bob").size(), 0);
    QCOMPARE(changes, 0);

    ModalDriver::answerBox(QMessageBox::Yes);
    QTest::mouseClick(removeButton("Bob"), Qt::LeftButton);
    QTRY_COMPARE(changes, 1);
    // The DELETE goes to the share id under the note's shares path.
    QCOMPARE(cloud->requests("DELETE", sharesPath() + "/share-bob").size(), 1);
    QTRY_COMPARE(rowTitles(true), QStringList());
    QVERIFY(visibleLabel("Not shared with anyone yet."));
    // Bob returns to the member list once unshared.
    QCOMPARE(rowTitles(false), QStringList({"Bob", "Carl Jung", "dora@zorvelidane.example"}));
}

void TestShareMembersDialog::removeFails()
{
    setUpGroup();
    open();
    QVERIFY(waitForLoad());
    // A 500 with no error text, so the fallback message naming Bob is shown.
    cloud->queueReply("DELETE", anyShares(), FakeReply::json(QJsonObject(), 500));
    ModalDriver::answerBox(QMessageBox::Yes);
    QTest::mouseClick(removeButton("Bob"), Qt::LeftButton);
    QTRY_VERIFY(errorLabel()->isVisible());
    QCOMPARE(errorLabel()->text(), "Could not remove Bob.");
    QCOMPARE(changes, 0);
    QCOMPARE(rowTitles(true), QStringList({"Bob"}));
}

void TestShareMembersDialog::rebuildWaitsForRemoveQuestion()
{
    setUpGroup();
    open();
    QVERIFY(waitForLoad());
    // A share made elsewhere arrives with a list answer held until the question
    // is open.
    backend->addShare(Note, "share-carl", "user-carl", "edit");
    // The held list reply copies the shares when queued, before Dora is shared, so the later
    // rebuild shows Bob and Carl only.
    cloud->queueReply(
        "GET", anyShares(), FakeReply::held(FakeReply::json(QJsonObject {{"shares", backend->shares.value(Note)}})));
    QTest::mouseClick(shareButton("dora@zorvelidane.example"), Qt::LeftButton);
    QTRY_COMPARE(cloud->heldCount(), 1);
    // Two group requests: the one at open and the one from the reload after sharing Dora.
    QTRY_COMPARE(cloud->requestCount("GET", service->accountPath("/group")), 2);
    QTest::qWait(100);

    // Guarded so a button destroyed by a rebuild reads as null rather than dangling.
    QPointer<QToolButton> remove = removeButton("Bob");
    const int listsBefore = backend->listAnswers;
    QStringList sharedWhileOpen;
    bool buttonKept = false;
    // Runs while the question is open: the held list is released and answered, yet the remove
    // button and the shared list must stay as they were.
    ModalDriver::onNext<QMessageBox>([&](QMessageBox* box) {
        cloud->releaseHeld();
        if (QTest::qWaitFor([&] { return backend->listAnswers > listsBefore; }, 5000))
            QTest::qWait(50);
        buttonKept = !remove.isNull() && WidgetProbe::isShown(remove, dialog);
        sharedWhileOpen = rowTitles(true);
        QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
    });
    QTest::mouseClick(remove, Qt::LeftButton);
    QVERIFY(buttonKept);
    QCOMPARE(sharedWhileOpen, QStringList({"Bob"}));
    // The rebuild that waited runs once the question is answered.
    QTRY_COMPARE(rowTitles(true), QStringList({"Bob", "Carl Jung"}));
    QCOMPARE(cloud->requests("DELETE", sharesPath() + "/share-bob").size(), 0);
}

void TestShareMembersDialog::outsideTextIsPlain()
{
    setUpGroup();
    QJsonArray members = service->group->value("members").toArray();
    members.append(member("odd", Markup, "odd@zorvelidane.example"));
    service->group->insert("members", members);
    // user-odd2 is in no group, so the share row takes its title from the share's own display
    // name.
    backend->addShare(Note, "share-odd2", "user-odd2", "view", "", Markup + "2");
    Strings strings = noteStrings();
    strings.heading = "Sharing: " + Markup;
    open(strings);
    QVERIFY(waitForLoad());
    for (const QString& text : QStringList {"Sharing: " + Markup, Markup, Markup + "2"}) {
        QLabel* shown = visibleLabel(text);
        QVERIFY2(shown, qPrintable(text));
        QCOMPARE(shown->textFormat(), Qt::PlainText);
    }

    cloud->queueReply("POST", anyShares(), FakeReply::json(QJsonObject {{"error", Markup}}, 400));
    // Carl's share button would be found the same way; here the member named Markup is shared so
    // its error text is Markup too.
    QTest::mouseClick(shareButton(Markup), Qt::LeftButton);
    QTRY_VERIFY(errorLabel()->isVisible());
    QCOMPARE(errorLabel()->text(), Markup);
    QCOMPARE(errorLabel()->textFormat(), Qt::PlainText);

    Box box;
    ModalDriver::answerBox(QMessageBox::No, &box);
    QTest::mouseClick(removeButton(Markup + "2"), Qt::LeftButton);
    // The row title is inserted into the question unchanged and shown as plain text.
    QCOMPARE(box.text, Markup + "2 will no longer have access. Continue?");
    QCOMPARE(box.format, Qt::PlainText);
}

void TestShareMembersDialog::longNamesStayInDialog()
{
    setUpGroup();
    // Names and emails over 200 characters must not widen the dialog past 620 px or push the share
    // button outside it.
    const QString longName = "Maximiliana " + QString(200, 'x');
    QJsonArray members = service->group->value("members").toArray();
    members.append(member("long", longName, QString(200, 'y') + "@zorvelidane.example"));
    service->group->insert("members", members);
    open();
    QVERIFY(waitForLoad());
    QTRY_VERIFY(shareButton(longName));
    QVERIFY2(dialog->minimumSizeHint().width() <= 620, qPrintable(QString::number(dialog->minimumSizeHint().width())));
    // Lets the layout settle before the button's geometry is read.
    QTest::qWait(50);
    QPushButton* share = shareButton(longName);
    QVERIFY(dialog->rect().contains(QRect(share->mapTo(dialog, QPoint()), share->size())));
}

void TestShareMembersDialog::repliesAfterCloseAreDropped_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    // Rows with no action hold that request while the dialog loads; the others hold the share or
    // remove request after loading.
    QTest::addColumn<QString>("action"); // "share" or "remove": held while that request is out

    QTest::newRow("profile") << QByteArray("GET") << "account:/profile"
                             << "";
    QTest::newRow("group") << QByteArray("GET") << "account:/group"
                           << "";
    QTest::newRow("shares") << QByteArray("GET") << "shares"
                            << "";
    QTest::newRow("share") << QByteArray("POST") << "shares"
                           << "share";
    QTest::newRow("remove") << QByteArray("DELETE") << "shares"
                            << "remove";
}

void TestShareMembersDialog::repliesAfterCloseAreDropped()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QString, action);

    setUpGroup();
    // mid(8) strips the "account:" prefix, so "account:/group" gives "/group"; other rows hold any
    // note's shares path.
    const QString heldPath = path.startsWith("account:") ? service->accountPath(path.mid(8)) : anyShares();
    // One answer fits every held request: it carries an id, a member and a share, so whichever
    // request it answers, the dialog would have data to act on.
    const QJsonObject answer {{"id", "acc-ann"}, {"members", QJsonArray {member("late", "Late", "")}},
        {"shares", QJsonArray {QJsonObject {{"id", "s"}, {"shared_with_account_id", "user-late"}}}}};
    if (action.isEmpty())
        cloud->queueReply(method, heldPath, FakeReply::held(FakeReply::json(answer)));
    open();
    if (!action.isEmpty()) {
        QVERIFY(waitForLoad());
        // Queued only after loading, so the share or remove request is held and not a load
        // request.
        cloud->queueReply(method, heldPath, FakeReply::held(FakeReply::json(answer)));
        if (action == "share") {
            QTest::mouseClick(shareButton("Carl Jung"), Qt::LeftButton);
        } else {
            ModalDriver::answerBox(QMessageBox::Yes);
            QTest::mouseClick(removeButton("Bob"), Qt::LeftButton);
        }
    }
    QTRY_COMPARE(cloud->heldCount(), 1);

    dialog->close();
    // The dialog must be deleted before the held reply is released.
    QTRY_VERIFY(dialog.isNull());
    const int listsBefore = backend->listAnswers;
    cloud->releaseHeld();
    QTRY_COMPARE(cloud->heldCount(), 0);
    // Time for any dropped reply to have had an effect.
    QTest::qWait(300);
    QCOMPARE(changes, 0);
    // A share or removal that finished after the close reloads nothing, and a
    // late profile asks for no group.
    if (!action.isEmpty())
        QCOMPARE(backend->listAnswers, listsBefore);
    // A late profile reply must not lead to a group request.
    if (path == "account:/profile")
        QCOMPARE(cloud->requestCount("GET", service->accountPath("/group")), 0);
}

QTEST_MAIN(TestShareMembersDialog)
#include "tst_sharemembersdialog.moc"
