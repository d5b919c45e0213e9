/*
 * Runs a signed-in installation against fake services whose replies can stall, trickle, stop
 * halfway or be replaced, and checks how sync transfers behave. init builds fresh services and a
 * fresh installation for each test, and cleanup destroys the app before the services. Some tests
 * watch a run from inside it. countWhileSyncing samples row counts on the store's own connection
 * from a zero-interval timer while sync() runs. downloadIsWrittenAsItArrives searches the
 * process's open descriptors for the half-written file. Attachments are offered by inserting them
 * into the fake service, or by queued replies that override what it lists or sends.
 */
#include "SyncFixture.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTimer>

using Fault = FakeNotesService::Fault;
using Endpoint = FakeNotesService::Endpoint;

// How the engine's requests travel: a stalled request is given up and its
// connection closed, a slow one that keeps moving is waited for, files go to
// disk as they arrive and only whole into place, and large replies and push
// answers are written a slice at a time with events in between.
class TestSyncTransfers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void stalledRequestsDoNotWedgeLaterRuns();
    void slowButSteadyTransfersComplete();
    void downloadIsWrittenAsItArrives();
    void abandonedDownloadIsAbortedAndLeavesNothing();
    void downloadOtherThanListedIsNotKept_data();
    void downloadOtherThanListedIsNotKept();
    void downloadOfUnlistedSizeStopsShortOfTheReserve_data();
    void downloadOfUnlistedSizeStopsShortOfTheReserve();
    void largePullIsWrittenInSlicesBetweenEvents();
    void unreadableElementLateInLargePullWritesNothing();
    void manyPushedNotesAreMarkedInSlicesBetweenEvents();

private:
    QString attachmentsDir() const { return m_app->dataDir() + "/attachments"; }
    // Hidden entries are included, so a leftover file whose name starts with a dot would still
    // show.
    QStringList attachmentFiles() const { return QDir(attachmentsDir()).entryList(QDir::Files | QDir::Hidden); }
    // A note the service and the store both hold, to carry attachments.
    Note syncedHolder();
    // Stores the attachment in the fake service under id, with file name id + ".bin", stamped by
    // the service's tick().
    void serveAttachment(const QString& id, const QString& noteId, const QByteArray& bytes);
    // Counts rows on the store's connection while a run goes on, between events.
    QList<int> countWhileSyncing(const QString& countStatement);

    std::unique_ptr<FakeServices> m_services;
    std::unique_ptr<Installation> m_app;
};

namespace {

// The fixed seed 7 means a given size always yields the same bytes, and downloads are compared
// byte for byte.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// True when some sample lies strictly between none and all. A run that wrote everything at once
// yields only 0 and whole.
bool sawPart(const QList<int>& counts, int whole)
{
    return std::any_of(counts.cbegin(), counts.cend(), [whole](int count) { return count > 0 && count < whole; });
}

} // namespace

void TestSyncTransfers::init()
{
    m_services = std::make_unique<FakeServices>();
    QVERIFY(m_services->listening);
    m_app = std::make_unique<Installation>(*m_services);
    QVERIFY(m_app->isReady());
    QVERIFY(m_app->signIn());
}

void TestSyncTransfers::cleanup()
{
    m_app.reset();
    m_services.reset();
}

Note TestSyncTransfers::syncedHolder()
{
    const Note holder = m_app->addNote("Holder");
    // Warns instead of failing, since QVERIFY only works in functions returning void.
    if (m_app->sync() != SyncEngine::Idle)
        qWarning("the holder did not sync");
    return holder;
}

void TestSyncTransfers::serveAttachment(const QString& id, const QString& noteId, const QByteArray& bytes)
{
    m_services->notes->attachments.insert(
        id, {id, noteId, id + ".bin", "application/octet-stream", bytes, 1700000000000, m_services->notes->tick()});
}

// The sampler fires only when sync() returns to the event loop, so each sample shows what the
// store held between events.
QList<int> TestSyncTransfers::countWhileSyncing(const QString& countStatement)
{
    QList<int> counts;
    QTimer sampler;
    sampler.setInterval(0);
    connect(&sampler, &QTimer::timeout, [&] {
        QSqlQuery query(m_app->database.db());
        if (query.exec(countStatement) && query.next())
            counts.append(query.value(0).toInt());
    });
    sampler.start();
    if (m_app->sync() != SyncEngine::Idle)
        qWarning("the run did not complete");
    sampler.stop();
    return counts;
}

void TestSyncTransfers::stalledRequestsDoNotWedgeLaterRuns()
{
    // More stalled requests than the network stack opens connections to one host.
    m_app->client->api()->setTransferTimeout(300);
    // Seven stalled pulls, matching the seven failed runs and the seven held requests checked
    // below.
    m_services->notes->injectFault(Fault::Stall, Endpoint::Pull, 7);
    for (int run = 0; run < 7; ++run) {
        QCOMPARE(m_app->sync(), SyncEngine::Error);
        QCOMPARE(m_app->lastError, "Pull failed (HTTP 0)");
    }
    QCOMPARE(m_services->cloud.heldCount(), 7);
    // Retried because the connections may close after the run returns. Seven held but none open
    // shows each request was given up and closed.
    QTRY_COMPARE(m_services->cloud.heldOpenCount(), 0);

    // Seeded once the faults are spent; the next run must pull exactly these three notes.
    m_services->notes->seed(3, 1);
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    QCOMPARE(m_app->notes->getAll().size(), 3);
}

void TestSyncTransfers::slowButSteadyTransfersComplete()
{
    const Note holder = syncedHolder();
    m_services->notes->seed(200, 2);
    const QByteArray file = randomBytes(100 * 1024);
    serveAttachment("slow-file", holder.id, file);
    // Each answer takes about two seconds in all, never a tenth of the limit
    // without a byte.
    m_app->client->api()->setTransferTimeout(1000);
    m_services->notes->injectFault(Fault::Trickle, Endpoint::Pull);
    m_services->notes->injectFault(Fault::Trickle, Endpoint::AttachmentDownload);

    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    // Both trickle faults were used, so the pull and the download really were slow.
    QCOMPARE(m_services->notes->faultsLeft(), 0);
    // The 200 seeded notes plus the holder.
    QCOMPARE(m_app->notes->getAll().size(), 201);
    QCOMPARE(m_app->attachmentBytes("slow-file"), file);
}

void TestSyncTransfers::downloadIsWrittenAsItArrives()
{
    const Note holder = syncedHolder();
    const QByteArray file = randomBytes(256 * 1024);
    serveAttachment("arriving", holder.id, file);
    m_services->notes->injectFault(Fault::StallMidBody, Endpoint::AttachmentDownload);
    QSignalSpy completed(m_app->engine.get(), &SyncEngine::syncCompleted);
    // Started without waiting, so the test can inspect the disk while the body is held halfway.
    m_app->engine->syncNow();

    // The first half lies in a file the process holds open in the attachments
    // directory (one without a name until it is whole) before the rest comes.
    const auto firstHalfOnDisk = [&] {
        // Each entry here links to the file open on that descriptor, so a file with no name in the
        // directory is still found through it.
        const QDir descriptors("/proc/self/fd");
        for (const QString& name : descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            const QString path = descriptors.filePath(name);
            if (!QFileInfo(path).symLinkTarget().startsWith(attachmentsDir() + "/"))
                continue;
            QFile partial(path);
            if (partial.open(QIODevice::ReadOnly) && partial.readAll() == file.left(file.size() / 2))
                return true;
        }
        return false;
    };
    QTRY_VERIFY(firstHalfOnDisk());
    // The final path appears only once the file is whole.
    QVERIFY(!QFile::exists(m_app->attachmentPath("arriving")));

    // Lets the held reply send the rest of its body.
    m_services->cloud.releaseHeld();
    QTRY_COMPARE(completed.size(), 1);
    QCOMPARE(m_app->attachmentBytes("arriving"), file);
    // Only the finished file remains, named by the attachment id; no temporary file is left.
    QCOMPARE(attachmentFiles(), QStringList({"arriving"}));
    QVERIFY(m_app->attachments->getById("arriving"));
}

void TestSyncTransfers::abandonedDownloadIsAbortedAndLeavesNothing()
{
    const Note holder = syncedHolder();
    const QByteArray file = randomBytes(64 * 1024);
    serveAttachment("stalled", holder.id, file);
    m_app->client->api()->setTransferTimeout(300);
    m_services->notes->injectFault(Fault::StallMidBody, Endpoint::AttachmentDownload);
    // The stalled download fails with status 0 and a warning, yet the run below still ends Idle.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("attachment download failed \"stalled\" 0"));

    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    // Given up and closed: nothing more arrives for it, nothing of it stays.
    QTRY_COMPARE(m_services->cloud.heldOpenCount(), 0);
    QVERIFY(attachmentFiles().isEmpty());
    QVERIFY(!m_app->attachments->getById("stalled"));

    // With the normal limit and the fault spent, the next run fetches the attachment again.
    m_app->client->api()->setTransferTimeout(ServiceTransferTimeoutMs);
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    QCOMPARE(m_app->attachmentBytes("stalled"), file);
}

void TestSyncTransfers::downloadOtherThanListedIsNotKept_data()
{
    QTest::addColumn<int>("servedBytes");
    // Served sizes checked against the 1000 bytes the listing states.
    QTest::newRow("more than listed") << 64 * 1024;
    QTest::newRow("fewer than listed") << 100;
}

void TestSyncTransfers::downloadOtherThanListedIsNotKept()
{
    QFETCH(int, servedBytes);
    const Note holder = syncedHolder();
    const QByteArray listed = randomBytes(1000);
    serveAttachment("sized", holder.id, listed);
    // The next run gets the listed bytes, so this queued body is used only once.
    m_services->notes->queueReply("GET", "/attachments/sized", FakeReply::bytes(randomBytes(servedBytes)));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("attachment download failed.*\"sized\".*"));
    // The attachment mark must not move past a rejected file; if it did, the next run would not
    // list that file again.
    const QString listedSince = m_app->preferences->get("lastAttachmentSyncMs", QString());

    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    QVERIFY(attachmentFiles().isEmpty());
    QVERIFY(!m_app->attachments->getById("sized"));
    // Listed again by the next run, which gets the right file.
    QCOMPARE(m_app->preferences->get("lastAttachmentSyncMs", QString()), listedSince);
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    QCOMPARE(m_app->attachmentBytes("sized"), listed);
}

void TestSyncTransfers::downloadOfUnlistedSizeStopsShortOfTheReserve_data()
{
    // spareBytes is how far the probed free space exceeds DownloadReserveBytes. The value -1
    // leaves one byte less than the reserve, so no download starts.
    QTest::addColumn<qint64>("spareBytes");
    QTest::addColumn<int>("downloads");
    QTest::newRow("two megabytes to spare") << qint64(2 * 1024 * 1024) << 1;
    QTest::newRow("less than the reserve free") << qint64(-1) << 0;
}

void TestSyncTransfers::downloadOfUnlistedSizeStopsShortOfTheReserve()
{
    QFETCH(qint64, spareBytes);
    QFETCH(int, downloads);
    const Note holder = syncedHolder();
    const QByteArray file = randomBytes(1000);
    serveAttachment("endless", holder.id, file);
    // A broken service: no size in the list, and a body that never ends.
    const QJsonObject unsized {{"id", "endless"}, {"note_id", holder.id}, {"filename", "endless.bin"},
        {"mime_type", "application/octet-stream"}, {"created_at", 1700000000000.0}};
    // Replaces the next attachment listing with one that gives no size.
    m_services->notes->queueReply("GET", "/attachments",
        FakeReply::json(
            QJsonObject {{"attachments", QJsonArray {unsized}}, {"timestamp", double(m_services->notes->tick())}}));
    if (downloads > 0)
        m_services->notes->queueReply(
            "GET", "/attachments/endless", FakeReply::endlessly(FakeReply::bytes(randomBytes(64 * 1024))));
    QStringList probed;
    // Records every folder asked about and reports the reserve plus spareBytes for each.
    m_app->engine->setFreeSpaceProbe([&](const QString& folder) {
        probed.append(folder);
        return SyncEngine::DownloadReserveBytes + spareBytes;
    });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("attachment download (failed|skipped).*\"endless\".*"));
    const QString listedSince = m_app->preferences->get("lastAttachmentSyncMs", QString());

    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    QCOMPARE(probed, QStringList {m_app->dataDir()});
    // One request when there was room to spare, none when free space was already below the
    // reserve.
    QCOMPARE(m_services->cloud.requestCount("GET", m_services->notes->path("/attachments/endless")), downloads);
    QVERIFY(attachmentFiles().isEmpty());
    QVERIFY(!m_app->attachments->getById("endless"));
    // Listed again by the next run, this time with its size.
    QCOMPARE(m_app->preferences->get("lastAttachmentSyncMs", QString()), listedSince);
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    QCOMPARE(m_app->attachmentBytes("endless"), file);
}

void TestSyncTransfers::largePullIsWrittenInSlicesBetweenEvents()
{
    constexpr int Count = 1000;
    m_services->notes->seed(Count, 3);
    // However many slices the pull is written in, notesChanged must fire just once.
    QSignalSpy notesChanged(m_app->notes.get(), &NoteRepository::notesChanged);
    const QList<int> counts = countWhileSyncing("SELECT COUNT(*) FROM notes");
    QVERIFY2(sawPart(counts, Count), "the whole pull was written without events between");
    QCOMPARE(m_app->notes->getAll().size(), Count);
    QCOMPARE(notesChanged.size(), 1);
}

void TestSyncTransfers::unreadableElementLateInLargePullWritesNothing()
{
    constexpr int Count = 1000;
    QJsonArray changes;
    for (int i = 0; i < Count; ++i)
        changes.append(FakeNotesService::sampleNote(i, 2, 1700000000000));
    // Element 990 gets a string where a number belongs. Because it comes late, any writing done
    // before the whole reply is read would already show in the store.
    QJsonObject wrong = changes.at(Count - 10).toObject();
    wrong.insert("version", "2");
    changes.replace(Count - 10, wrong);
    m_services->notes->queueReply(
        "GET", "/sync/pull", FakeReply::json(QJsonObject {{"changes", changes}, {"timestamp", 5000.0}}));

    QCOMPARE(m_app->sync(), SyncEngine::Error);
    QCOMPARE(m_app->lastError, "Pull failed (invalid reply)");
    QVERIFY(m_app->notes->getAll().isEmpty());
    // The pull mark stays unset, so the next run asks for everything again.
    QVERIFY(m_app->preferences->get("lastSyncTimestampMs", QString()).isEmpty());
}

void TestSyncTransfers::manyPushedNotesAreMarkedInSlicesBetweenEvents()
{
    constexpr int Count = 1000;
    // The 1000 pending notes are committed together before the run begins.
    QVERIFY(m_app->database.db().transaction());
    for (int i = 0; i < Count; ++i)
        m_app->addNote(QString("Pending %1").arg(i));
    QVERIFY(m_app->database.db().commit());

    // Counts notes marked synced; a partial count between events shows the push answers were
    // applied in slices.
    const QList<int> counts = countWhileSyncing("SELECT COUNT(*) FROM notes WHERE sync_status = 'synced'");
    QVERIFY2(sawPart(counts, Count), "every answer was marked without events between");
    QVERIFY(m_app->notes->getPending().isEmpty());
    // The service holds exactly the 1000 pushed notes.
    QCOMPARE(m_services->notes->notes.size(), Count);
}

QTEST_GUILESS_MAIN(TestSyncTransfers)
#include "tst_synctransfers.moc"
