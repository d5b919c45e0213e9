#include "SyncFixture.h"

using Fault = FakeNotesService::Fault;
using Endpoint = FakeNotesService::Endpoint;

// The notes service misbehaving on every request: each kind of failure ends
// the run in the error state with a message, marks nothing synced that the
// service did not take, loses no local edit, and a later run completes.
class TestSyncFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void everyFaultEndsInErrorAndRecovers_data();
    void everyFaultEndsInErrorAndRecovers();
    void unauthorizedOnceIsRefreshedAndCompletes();

private:
    std::unique_ptr<FakeServices> m_services;
    std::unique_ptr<Installation> m_app;
};

void TestSyncFaults::init()
{
    m_services = std::make_unique<FakeServices>();
    QVERIFY(m_services->listening);
    m_app = std::make_unique<Installation>(*m_services);
    QVERIFY(m_app->isReady());
    QVERIFY(m_app->signIn());
}

void TestSyncFaults::cleanup()
{
    m_app.reset();
    m_services.reset();
}

void TestSyncFaults::everyFaultEndsInErrorAndRecovers_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("message");

    QTest::newRow("HTTP 500") << Fault::ServerError << "Note push failed (HTTP 500)";
    QTest::newRow("401 every time") << Fault::Unauthorized << "Note push failed (HTTP 401)";
    QTest::newRow("408") << Fault::RequestTimeout << "Note push failed (HTTP 408)";
    QTest::newRow("429") << Fault::TooManyRequests << "Note push failed (HTTP 429)";
    QTest::newRow("stalled reply") << Fault::Stall << "Note push failed (HTTP 0)";
    QTest::newRow("body cut off") << Fault::TruncatedBody << "Note push failed (HTTP 0)";
    QTest::newRow("malformed JSON") << Fault::MalformedJson << "Note push failed (invalid reply)";
    QTest::newRow("wrong JSON types") << Fault::WrongTypes << "Note push failed (invalid reply)";
}

void TestSyncFaults::everyFaultEndsInErrorAndRecovers()
{
    QFETCH(Fault, fault);
    QFETCH(QString, message);

    const Note synced = m_app->addNote("Synced before");
    const Notebook notebook = m_app->addNotebook("Notebook");
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    m_app->editNote(synced.id, "Edited while the service is broken");
    const Note created = m_app->addNote("Created while the service is broken", notebook.id);
    m_app->addAttachment(created.id, "attached bytes");

    m_app->client->api()->setTransferTimeout(400);
    m_services->notes->injectFault(fault, Endpoint::Any, 1000);
    QSignalSpy failed(m_app->engine.get(), &SyncEngine::syncFailed);
    QCOMPARE(m_app->sync(), SyncEngine::Error);
    QCOMPARE(m_app->lastError, message);
    QVERIFY(!failed.isEmpty());

    // Nothing was taken as sent, nothing local changed.
    QCOMPARE(m_app->notes->getById(synced.id)->syncStatus, SyncStatus::Pending);
    QCOMPARE(m_app->notes->getById(synced.id)->body, bodyOf("Edited while the service is broken"));
    QCOMPARE(m_app->notes->getById(created.id)->syncStatus, SyncStatus::Pending);
    QCOMPARE(m_app->attachments->getPending().size(), 1);

    // Runs that hit the same fault again change nothing either.
    QCOMPARE(m_app->sync(), SyncEngine::Error);
    QCOMPARE(m_app->notes->getPending().size(), 2);

    m_services->notes->clearFaults();
    m_services->cloud.dropHeld();
    m_app->client->api()->setTransferTimeout(ServiceTransferTimeoutMs);
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    if (!m_app->notes->getPending().isEmpty()) {
        // The service took the notes although its answer was lost: the next
        // run hears a conflict and takes the service's copy of the same text.
        QCOMPARE(m_app->sync(), SyncEngine::Idle);
    }
    QVERIFY(m_app->notes->getPending().isEmpty());
    QVERIFY(m_app->attachments->getPending().isEmpty());
    QCOMPARE(m_services->notes->notes.value(synced.id).json.value("body").toString(),
        bodyOf("Edited while the service is broken"));
    QCOMPARE(m_services->notes->notes.value(created.id).json.value("notebook_id").toString(), notebook.id);
    QCOMPARE(m_app->notes->getById(synced.id)->body, bodyOf("Edited while the service is broken"));
}

void TestSyncFaults::unauthorizedOnceIsRefreshedAndCompletes()
{
    const Note note = m_app->addNote("Needs a fresh token");
    m_services->notes->injectFault(Fault::Unauthorized, Endpoint::Push);
    QSignalSpy failed(m_app->engine.get(), &SyncEngine::syncFailed);
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    QVERIFY(failed.isEmpty());
    QCOMPARE(m_app->notes->getById(note.id)->syncStatus, SyncStatus::Synced);
    // The first push met the 401, the second went out with the refreshed token.
    const QList<FakeRequest> pushes = m_services->cloud.requests("POST", m_services->notes->path("/sync/push"));
    QCOMPARE(pushes.size(), 2);
    QVERIFY(pushes.at(0).bearerToken() != pushes.at(1).bearerToken());
    QVERIFY(m_services->cloud.requestCount("POST", m_services->accounts->realmPath("/auth/token/refresh")) == 1);
}

QTEST_GUILESS_MAIN(TestSyncFaults)
#include "tst_syncfaults.moc"
