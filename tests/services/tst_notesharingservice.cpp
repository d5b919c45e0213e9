/*
 * Tests NoteSharingService against fake cloud services. Each test gets a fresh FakeServices and a
 * signed-in Installation from init, and cleanup tears them down again. The list and share helpers
 * start an asynchronous request and record every callback call in a ListOutcome or ShareOutcome.
 * They then spin the event loop until the first answer arrives, so a test can require exactly one
 * answer per request. The cases cover paths per Kind, percent-encoding of ids, the request
 * payload, error texts, stalled requests, the shared flag after a sync, and a rejected sign-in.
 */
#include "SyncFixture.h"

#include "services/NoteSharingService.h"

#include <ZorvAccount/GroupMember.h>
#include <ZorvAccount/ShareMember.h>

using ZorvAccount::ShareMember;

namespace {

// What listMembers handed to its callback. calls counts the invocations, so a test can tell a
// missing answer from a repeated one.
struct ListOutcome
{
    int calls = 0;
    QList<ShareMember> members;
};

// Holds the arguments of the last shareWith callback. error stays empty when the service gave no
// text.
struct ShareOutcome
{
    int calls = 0;
    bool ok = false;
    QString error;
};

} // namespace

class TestNoteSharingService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void pathsPerKind_data();
    void pathsPerKind();
    void idsAreOnePathSegment();
    void memberIdPrefersAuthUserId();
    void shareListRemoveRoundTrip_data();
    void shareListRemoveRoundTrip();
    void permissionIsEditOnlyWhenAskedByName_data();
    void permissionIsEditOnlyWhenAskedByName();
    void sharesAreReadAsTheServiceSendsThem();
    void failuresReachTheCallback();
    void stalledRequestsAreAbortedAndAnswered();
    void sharedNoteComesBackMarkedShared();
    void rejectedSignInPutsSyncIntoError();

private:
    // Both helpers block until the callback has run once, or until qWaitFor's default timeout runs
    // out. On a timeout they log a warning and return with calls at 0, so the test's own check on
    // calls fails.
    ListOutcome list(NoteSharingService& service, const QString& id);
    ShareOutcome share(NoteSharingService& service, const QString& id, const QString& member, const QString& right);

    // m_app is constructed from *m_services. cleanup resets m_app before m_services, the reverse
    // of the order init builds them in.
    std::unique_ptr<FakeServices> m_services;
    std::unique_ptr<Installation> m_app;
};

// A failing check in init marks the test function failed, and its body is not run.
void TestNoteSharingService::init()
{
    m_services = std::make_unique<FakeServices>();
    QVERIFY(m_services->listening);
    m_app = std::make_unique<Installation>(*m_services);
    QVERIFY(m_app->isReady());
    QVERIFY(m_app->signIn());
}

void TestNoteSharingService::cleanup()
{
    m_app.reset();
    m_services.reset();
}

ListOutcome TestNoteSharingService::list(NoteSharingService& service, const QString& id)
{
    ListOutcome outcome;
    // The callback captures outcome by reference. This relies on the helper waiting for the answer
    // before outcome goes out of scope.
    service.listMembers(id, [&](QList<ShareMember> members) {
        ++outcome.calls;
        outcome.members = members;
    });
    // qWaitFor processes events while it polls, which is what lets the asynchronous reply reach
    // the callback.
    if (!QTest::qWaitFor([&] { return outcome.calls > 0; }))
        qWarning("list unanswered");
    return outcome;
}

ShareOutcome TestNoteSharingService::share(
    NoteSharingService& service, const QString& id, const QString& member, const QString& right)
{
    ShareOutcome outcome;
    service.shareWith(id, member, right, [&](bool ok, const QString& error) {
        ++outcome.calls;
        outcome.ok = ok;
        outcome.error = error;
    });
    if (!QTest::qWaitFor([&] { return outcome.calls > 0; }))
        qWarning("share unanswered");
    return outcome;
}

// The two kinds lay out their URLs differently. For notes, listing and creating share one path
// under /shares/notes. For notebooks, shares nest under the notebook and creation uses the
// singular "share". Removal appends the share id in both.
void TestNoteSharingService::pathsPerKind_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("listPath");
    QTest::addColumn<QString>("createPath");
    QTest::addColumn<QString>("removePath");
    QTest::newRow("notes") << int(NoteSharingService::Notes) << "/shares/notes/n1"
                           << "/shares/notes/n1"
                           << "/shares/notes/n1/s1";
    QTest::newRow("notebooks") << int(NoteSharingService::Notebooks) << "/notebooks/n1/shares"
                               << "/notebooks/n1/share"
                               << "/notebooks/n1/shares/s1";
}

void TestNoteSharingService::pathsPerKind()
{
    QFETCH(int, kind);
    QFETCH(QString, listPath);
    QFETCH(QString, createPath);
    QFETCH(QString, removePath);
    // Only path building is checked here; no request is sent.
    const NoteSharingService service(m_app->client->api(), NoteSharingService::Kind(kind));
    QCOMPARE(service.listPath("n1"), listPath);
    QCOMPARE(service.createPath("n1"), createPath);
    QCOMPARE(service.removePath("n1", "s1"), removePath);
}

void TestNoteSharingService::idsAreOnePathSegment()
{
    const NoteSharingService notes(m_app->client->api(), NoteSharingService::Notes);
    // Trace: '/' becomes %2F, '?' becomes %3F and '#' becomes %23, while the dots stay.
    // "a/../b?c#d" therefore remains one segment that starts neither a query nor a fragment.
    QCOMPARE(notes.listPath("a/../b?c#d"), "/shares/notes/a%2F..%2Fb%3Fc%23d");
    // The note id "n" has nothing to encode; only the share id's slash is escaped.
    QCOMPARE(notes.removePath("n", "../x"), "/shares/notes/n/..%2Fx");

    // Nothing reaches another endpoint of the service.
    NoteSharingService notebooks(m_app->client->api(), NoteSharingService::Notebooks);
    // Clearing first makes the request sent by list the only one recorded.
    m_services->cloud.clearRequests();
    list(notebooks, "x/../../sync/pull");
    const QList<FakeRequest> requests = m_services->cloud.requests();
    QCOMPARE(requests.size(), 1);
    // rawPath is compared undecoded, so the escaped separators are checked exactly as they
    // arrived. The /notes/v1 prefix sits in front of what listPath builds.
    QCOMPARE(requests.first().rawPath, "/notes/v1/notebooks/x%2F..%2F..%2Fsync%2Fpull/shares");
}

// memberIdFor returns accountId while authUserId is empty, and authUserId once it is set.
void TestNoteSharingService::memberIdPrefersAuthUserId()
{
    const NoteSharingService service(m_app->client->api(), NoteSharingService::Notes);
    ZorvAccount::GroupMember member;
    member.accountId = "acc-bob";
    QCOMPARE(service.memberIdFor(member), "acc-bob");
    member.authUserId = "user-bob";
    QCOMPARE(service.memberIdFor(member), "user-bob");
}

void TestNoteSharingService::shareListRemoveRoundTrip_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("note") << int(NoteSharingService::Notes);
    QTest::newRow("notebook") << int(NoteSharingService::Notebooks);
}

// Runs once per kind. It syncs so the note and notebook exist on the fake service, then lists,
// shares, lists again, shares a duplicate, removes the share and lists once more.
void TestNoteSharingService::shareListRemoveRoundTrip()
{
    QFETCH(int, kind);
    const Note note = m_app->addNote("Family recipes");
    const Notebook notebook = m_app->addNotebook("Family");
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    // A note and a notebook are both created whatever the kind, so the store is the same in both
    // rows.
    const QString id = kind == NoteSharingService::Notes ? note.id : notebook.id;
    NoteSharingService service(m_app->client->api(), NoteSharingService::Kind(kind));

    ListOutcome before = list(service, id);
    QCOMPARE(before.calls, 1);
    // Before any share, the listing holds just the owner.
    QCOMPARE(before.members.size(), 1);
    QVERIFY(before.members.first().isOwner());

    ZorvAccount::GroupMember bob;
    bob.accountId = "acc-bob";
    bob.authUserId = "user-bob";
    // Because authUserId is set, memberIdFor(bob) yields "user-bob", and that id is sent.
    const ShareOutcome shared = share(service, id, service.memberIdFor(bob), "edit");
    QCOMPARE(shared.calls, 1);
    QVERIFY2(shared.ok, qPrintable(shared.error));
    QVERIFY(shared.error.isEmpty());
    // The request is found by method and by the path the fake saw for createPath(id). last() picks
    // the most recent POST.
    const FakeRequest request
        = m_services->cloud.requests("POST", m_services->notes->path(service.createPath(id))).last();
    // The same chosen id goes into both account_id and auth_user_id.
    QCOMPARE(request.json(),
        QJsonObject({{"account_id", "user-bob"}, {"auth_user_id", "user-bob"}, {"permission", "edit"}}));

    const ListOutcome after = list(service, id);
    QCOMPARE(after.members.size(), 2);
    // The owner is expected at index 0 and the new member at index 1.
    const ShareMember member = after.members.at(1);
    QCOMPARE(member.accountId, "user-bob");
    QCOMPARE(member.displayName, "Bob");
    QCOMPARE(member.email, "bob@zorvelidane.example");
    QCOMPARE(member.permission, "edit");
    QVERIFY(!member.createdAt.isEmpty());

    // Sharing the same person twice passes the service's own error text.
    const ShareOutcome again = share(service, id, "user-bob", "view");
    QVERIFY(!again.ok);
    QCOMPARE(again.error, "Already shared with this person");

    bool removed = false;
    int calls = 0;
    // member.id is the share's own id from the listing, not the account id.
    service.removeShare(id, member.id, [&](bool ok) {
        ++calls;
        removed = ok;
    });
    QVERIFY(QTest::qWaitFor([&] { return calls == 1; }));
    QVERIFY(removed);
    // After removal, the listing is back to the owner alone.
    QCOMPARE(list(service, id).members.size(), 1);
    // The DELETE is expected to carry an empty body.
    QCOMPARE(
        m_services->cloud.requests("DELETE", m_services->notes->path(service.removePath(id, member.id))).first().body,
        QByteArray());
}

// Only the exact lowercase "edit" is sent as edit. Empty text, capitals and any other word are all
// sent as "view".
void TestNoteSharingService::permissionIsEditOnlyWhenAskedByName_data()
{
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("sent");
    QTest::newRow("edit") << "edit"
                          << "edit";
    QTest::newRow("view") << "view"
                          << "view";
    QTest::newRow("empty") << ""
                           << "view";
    QTest::newRow("capitals") << "EDIT"
                              << "view";
    QTest::newRow("other") << "owner"
                           << "view";
}

void TestNoteSharingService::permissionIsEditOnlyWhenAskedByName()
{
    QFETCH(QString, asked);
    QFETCH(QString, sent);
    NoteSharingService service(m_app->client->api(), NoteSharingService::Notes);
    // A canned 201 answers the next POST to this path, so the row needs no synced note n1.
    m_services->notes->queueReply("POST", "/shares/notes/n1", FakeReply::json(QJsonObject {{"id", "s"}}, 201));
    QVERIFY(share(service, "n1", "user-bob", asked).ok);
    // last() is the POST that the share just sent.
    QCOMPARE(m_services->cloud.requests().last().json().value("permission").toString(), sent);
}

void TestNoteSharingService::sharesAreReadAsTheServiceSendsThem()
{
    // A fixed UTC instant in milliseconds, the unit in which created_at arrives.
    const qint64 made = QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7), Qt::UTC).toMSecsSinceEpoch();
    // Three shares: one with every field, one whose created_at is 0, and one that has only an id.
    const QJsonArray shares {
        QJsonObject {{"id", "s1"}, {"shared_with_account_id", "a1"}, {"shared_with_email", "one@example.com"},
            {"shared_with_display_name", "One"}, {"permission", "view"}, {"created_at", double(made)}},
        QJsonObject {{"id", "s2"}, {"created_at", 0}},
        QJsonObject {{"id", "s3"}},
    };
    m_services->notes->queueReply("GET", "/notebooks/nb/shares", FakeReply::json(QJsonObject {{"shares", shares}}));
    NoteSharingService service(m_app->client->api(), NoteSharingService::Notebooks);
    const QList<ShareMember> members = list(service, "nb").members;
    QCOMPARE(members.size(), 3);
    QCOMPARE(members.at(0).id, "s1");
    QCOMPARE(members.at(0).accountId, "a1");
    QCOMPARE(members.at(0).email, "one@example.com");
    QCOMPARE(members.at(0).displayName, "One");
    QCOMPARE(members.at(0).permission, "view");
    // created_at is read as milliseconds and shown in local time without a zone, so the expected
    // text is built the same way.
    QCOMPARE(members.at(0).createdAt,
        QDateTime::fromMSecsSinceEpoch(made, Qt::UTC).toLocalTime().toString("yyyy-MM-ddTHH:mm:ss"));
    // A created_at of 0 gives empty text rather than the epoch.
    QVERIFY(members.at(1).createdAt.isEmpty());
    QVERIFY(members.at(2).createdAt.isEmpty());
    // Fields that are absent become empty strings.
    QVERIFY(members.at(2).accountId.isEmpty());
}

// Every failing call must still reach its callback exactly once, with an empty list or false.
void TestNoteSharingService::failuresReachTheCallback()
{
    NoteSharingService service(m_app->client->api(), NoteSharingService::Notes);

    // A resource the service does not know: an empty list, the service's text.
    const ListOutcome unknown = list(service, "unsynced");
    // The fake has no resource "unsynced"; listing it answers once with an empty list.
    QCOMPARE(unknown.calls, 1);
    QVERIFY(unknown.members.isEmpty());
    const ShareOutcome refused = share(service, "unsynced", "user-bob", "view");
    QCOMPARE(refused.calls, 1);
    QVERIFY(!refused.ok);
    QCOMPARE(refused.error, "Nothing to share: it has not been synced yet");

    // No error text: the status is named.
    m_services->notes->queueReply("POST", "/shares/notes/n2", FakeReply::json(QJsonObject(), 503));
    // A 503 with an empty JSON object gives the generic text with the status in it.
    QCOMPARE(share(service, "n2", "user-bob", "view").error, "Share failed (HTTP 503)");

    // No answer at all: status 0.
    m_services->notes->queueReply("POST", "/shares/notes/n3", FakeReply::drop());
    m_services->notes->queueReply("POST", "/shares/notes/n3", FakeReply::drop());
    QCOMPARE(share(service, "n3", "user-bob", "view").error, "Share failed (HTTP 0)");

    int calls = 0;
    bool removed = true;
    // Removing a share id the service does not hold reports false.
    service.removeShare("n3", "missing", [&](bool ok) {
        ++calls;
        removed = ok;
    });
    QVERIFY(QTest::qWaitFor([&] { return calls == 1; }));
    QVERIFY(!removed);

    // Empty callbacks are allowed.
    service.listMembers("n3", nullptr);
    service.shareWith("n3", "user-bob", "view", nullptr);
    service.removeShare("n3", "missing", nullptr);
    // The wait lets the three replies arrive. A call through a null callback would then surface
    // during this test.
    QTest::qWait(200);
}

void TestNoteSharingService::stalledRequestsAreAbortedAndAnswered()
{
    NoteSharingService service(m_app->client->api(), NoteSharingService::Notes);
    const Note note = m_app->addNote("To share");
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    // A 300 ms transfer timeout, so that stalled requests are given up quickly.
    m_app->client->api()->setTransferTimeout(300);
    // The count 3 matches the three calls that follow: list, share and remove.
    m_services->notes->injectFault(FakeNotesService::Fault::Stall, FakeNotesService::Endpoint::Shares, 3);

    const ListOutcome listed = list(service, note.id);
    QCOMPARE(listed.calls, 1);
    QVERIFY(listed.members.isEmpty());
    const ShareOutcome shared = share(service, note.id, "user-bob", "view");
    QCOMPARE(shared.calls, 1);
    // A request aborted by the timeout reports status 0, the same as one with no answer at all.
    QCOMPARE(shared.error, "Share failed (HTTP 0)");
    int calls = 0;
    bool removed = true;
    service.removeShare(note.id, "share-1", [&](bool ok) {
        ++calls;
        removed = ok;
    });
    // QTRY_COMPARE keeps processing events until calls is 1 or its timeout runs out.
    QTRY_COMPARE(calls, 1);
    QVERIFY(!removed);
    // Each was given up with its connection closed.
    QCOMPARE(m_services->cloud.heldCount(), 3);
    QTRY_COMPARE(m_services->cloud.heldOpenCount(), 0);
}

// After a share, the next sync is expected to bring the note back with isShared set and listed by
// getSharedByMe.
void TestNoteSharingService::sharedNoteComesBackMarkedShared()
{
    const Note note = m_app->addNote("To share");
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    NoteSharingService service(m_app->client->api(), NoteSharingService::Notes);
    QVERIFY(share(service, note.id, "user-bob", "view").ok);
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    QVERIFY(m_app->notes->getById(note.id)->isShared);
    QCOMPARE(m_app->notes->getSharedByMe().size(), 1);
}

void TestNoteSharingService::rejectedSignInPutsSyncIntoError()
{
    NoteSharingService service(m_app->client->api(), NoteSharingService::Notes);
    // After revokeAll, the account service rejects the session. Any listing then fails
    // authentication, so "n1" need not exist.
    m_services->accounts->revokeAll();
    QSignalSpy failed(m_app->engine.get(), &SyncEngine::syncFailed);
    const ListOutcome outcome = list(service, "n1");
    QCOMPARE(outcome.calls, 1);
    QVERIFY(outcome.members.isEmpty());
    // The listing's rejected sign-in is expected to move the sync engine to Error and emit
    // syncFailed once with the text.
    QCOMPARE(m_app->engine->state(), SyncEngine::Error);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(), "Authentication required");
}

// QTEST_GUILESS_MAIN runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestNoteSharingService)
#include "tst_notesharingservice.moc"
