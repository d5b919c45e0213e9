/*
 * Feeds the sync engine pulled notes, notebooks and attachments from fake services, as another
 * device on the account could shape them, and checks what the local store ends up holding. Each
 * test signs in a fresh installation, queues or plants server data, runs one sync and inspects the
 * repositories, the data folder and the stored sync timestamp. Most tests then pull the same data
 * again, after removing the timestamp or queueing the same reply, and require that no change
 * signal fires. That second pull only stays silent if the first one already stored the values as
 * the store keeps them.
 */
#include "SyncFixture.h"

#include <QRegularExpression>

// What another device on the account can make the notes service send: ids
// that would name paths, text UTF-8 cannot hold, times that are missing,
// empty, fractional or beyond what the store holds. Each is taken in once, as
// the store can hold it, or refused and counted; no pull is repeated for ever.
class TestSyncWireInput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Builds the fake services first, because the installation is constructed against them, and
    // signs in so that sync() reaches the notes service.
    void init();
    // Resets the installation before the services it was built from, so nothing outlives the fake
    // servers it points at.
    void cleanup();

    // Each row names one JSON key of an otherwise valid pulled note and the unsafe value that
    // replaces it.
    void unsafeIdsAreRefusedAndTheRestApplies_data();
    void unsafeIdsAreRefusedAndTheRestApplies();
    void unsafeNotebookAndAttachmentIdsAreRefused();
    void loneSurrogateInTextIsStoredOnce();
    void pullWithoutUsableTimesIsWrittenOnce_data();
    void pullWithoutUsableTimesIsWrittenOnce();
    void missingTimesKeepStoredOnes();
    void emptyDeletionTimeMeansNotDeleted();
    void timeBeyondYear9999IsClampedOnce();
    void fractionalMillisecondsNameTheirInstant();

private:
    // Answers the next pull with these notes; the push answers that nothing was taken.
    void queuePull(const QJsonArray& changes, qint64 timestamp);

    std::unique_ptr<FakeServices> m_services;
    std::unique_ptr<Installation> m_app;
};

namespace {

// Preference key under which the engine keeps the time to pull from; tests read it back as a
// string and remove it to make the next pull start from the beginning again.
const QString SyncTimestampKey = "lastSyncTimestampMs";

// A pulled note that the engine accepts as it stands: version 1, notebook "nb-1", and three
// distinct times 100 seconds apart, so each time field can be told apart from the others.
QJsonObject pulledNote(const QString& id, const QString& text)
{
    return {{"id", id}, {"notebook_id", "nb-1"}, {"body", bodyOf(text)}, {"version", 1},
        {"created_at", 1700000000000.0}, {"updated_at", 1700000100000.0}, {"modified_at", 1700000200000.0}};
}

} // namespace

void TestSyncWireInput::init()
{
    m_services = std::make_unique<FakeServices>();
    QVERIFY(m_services->listening);
    m_app = std::make_unique<Installation>(*m_services);
    QVERIFY(m_app->isReady());
    QVERIFY(m_app->signIn());
}

void TestSyncWireInput::cleanup()
{
    m_app.reset();
    m_services.reset();
}

void TestSyncWireInput::queuePull(const QJsonArray& changes, qint64 timestamp)
{
    m_services->notes->queueReply(
        "GET", "/sync/pull", FakeReply::json(QJsonObject {{"changes", changes}, {"timestamp", double(timestamp)}}));
}

void TestSyncWireInput::unsafeIdsAreRefusedAndTheRestApplies_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    QTest::newRow("id climbing out") << "id"
                                     << "../../outside";
    QTest::newRow("id with a slash") << "id"
                                     << "nb/slash";
    QTest::newRow("id with a backslash") << "id"
                                         << "back\\slash";
    QTest::newRow("id with NUL") << "id" << QString("nul") + QChar(0) + "x";
    QTest::newRow("id with a line break") << "id"
                                          << "two\nlines";
    QTest::newRow("id dot dot") << "id"
                                << "..";
    QTest::newRow("empty id") << "id"
                              << "";
    QTest::newRow("id too long") << "id" << QString(300, QChar('n'));
    QTest::newRow("id with a lone surrogate") << "id" << QString("lone") + QChar(0xd800);
    QTest::newRow("notebook id climbing out") << "notebook_id"
                                              << "../nb";
    QTest::newRow("notebook id with a lone surrogate") << "notebook_id" << QString("nb") + QChar(0xdc01);
}

void TestSyncWireInput::unsafeIdsAreRefusedAndTheRestApplies()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    // The hostile note starts valid, so the only flaw in it is the one value from the data row.
    QJsonObject hostile = pulledNote("hostile", "Hostile");
    hostile.insert(key, value);
    // The hostile note sits between two sound ones, so the test shows that refusing it neither
    // stops the pull nor drops its neighbours.
    queuePull({pulledNote("before", "Before"), hostile, pulledNote("after", "After")}, 7000);
    // The warning must be emitted with a count of exactly one refused note; QTest fails the test
    // if an expected message never arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("sync pull refused 1 notes.*"));

    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    // Trashed notes are counted too, so a refused note cannot slip in as a deleted one; two means
    // only "before" and "after" were stored.
    const QList<Note> stored = m_app->notes->getAll() + m_app->notes->getDeleted();
    QCOMPARE(stored.size(), 2);
    QVERIFY(m_app->notes->getById("before"));
    QVERIFY(m_app->notes->getById("after"));
    // Refused once: the pull goes on from the reply's time.
    QCOMPARE(m_app->preferences->get(SyncTimestampKey, QString()), "7000");
}

void TestSyncWireInput::unsafeNotebookAndAttachmentIdsAreRefused()
{
    // The holder exists both locally and on the server, so the attachment that names it has a real
    // note to belong to.
    const Note holder = m_app->addNote("Holder");
    m_services->notes->notes.insert(holder.id, {pulledNote(holder.id, "Holder"), 1});
    const QJsonArray notebooks {
        QJsonObject {{"id", "nb/slash"}, {"name", "Slashed"}},
        QJsonObject {{"id", "../up"}, {"name", "Climbing"}},
        QJsonObject {{"id", "fine"}, {"name", "Fine"}},
    };
    m_services->notes->queueReply("GET", "/notebooks", FakeReply::json(QJsonObject {{"notebooks", notebooks}}));
    // Attachment ids come from the map's size before each insert, so "../note" gets att0, "a/b"
    // gets att1 and the holder gets att2; with ".." added next, three are refused and att2 is the
    // only file left on disk.
    for (const QString& noteId : {QString("../note"), QString("a/b"), holder.id}) {
        const QString id = "att" + QString::number(m_services->notes->attachments.size());
        m_services->notes->attachments.insert(
            id, {id, noteId, "f.bin", "application/octet-stream", "bytes", 1, m_services->notes->tick()});
    }
    m_services->notes->attachments.insert(
        "..", {"..", holder.id, "f", "text/plain", "x", 1, m_services->notes->tick()});
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("notebook list refused 2 notebooks.*"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("attachment list refused 3 attachments.*"));

    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    QCOMPARE(m_app->notebookStates(), QStringList({"fine | Fine | 0"}));
    QCOMPARE(m_app->attachments->getAll().size(), 1);
    QCOMPARE(m_app->attachments->getAll().first().noteId, holder.id);
    QCOMPARE(QDir(m_app->dataDir() + "/attachments").entryList(QDir::Files), QStringList({"att2"}));
}

void TestSyncWireInput::loneSurrogateInTextIsStoredOnce()
{
    // 0xd83d is a high surrogate with no low half after it, so the body cannot be encoded as UTF-8
    // as it stands.
    const QString body = QString("[{\"insert\":\"half ") + QChar(0xd83d) + QString(" of a pair\\n\"}]");
    QJsonObject note = pulledNote("surrogate", "");
    note.insert("body", body);
    // The permission field carries a lone low surrogate; here it only has to pass through without
    // breaking the sync.
    note.insert("permission", QString(QString("vi") + QChar(0xdc00) + "ew"));
    m_services->notes->notes.insert("surrogate", {note, m_services->notes->tick()});
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    const Note stored = *m_app->notes->getById("surrogate");
    // The lone half is stored as U+FFFD, and the text around it is kept unchanged.
    QCOMPARE(stored.body, QString("[{\"insert\":\"half ") + QChar(QChar::ReplacementCharacter) + " of a pair\\n\"}]");

    // The same note again finds nothing to change.
    m_app->preferences->remove(SyncTimestampKey);
    // The repeat pull sends the raw note with its surrogate again; no signals means the engine
    // compares the value it would store, replacement character included, with the value already
    // stored.
    QSignalSpy notesChanged(m_app->notes.get(), &NoteRepository::notesChanged);
    QSignalSpy data(m_app->engine.get(), &SyncEngine::dataChanged);
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    QCOMPARE(notesChanged.size(), 0);
    QCOMPARE(data.size(), 0);
}

void TestSyncWireInput::pullWithoutUsableTimesIsWrittenOnce_data()
{
    QTest::addColumn<QJsonObject>("note");
    QTest::addColumn<bool>("trashed");

    // Carries an id, body and version but no time fields at all; the rows below add empty or
    // unreadable times to this same note.
    QJsonObject none {{"id", "timeless"}, {"body", bodyOf("No times")}, {"version", 1}};
    QTest::newRow("no times") << none << false;
    QJsonObject empty = none;
    for (const char* key : {"created_at", "updated_at", "modified_at", "deleted_at"})
        empty.insert(key, "");
    QTest::newRow("empty times") << empty << false;
    QJsonObject unusableDeletion = none;
    // A deletion time that cannot be read still marks the note as trashed, as the expected flag
    // for this row shows.
    unusableDeletion.insert("deleted_at", "some day");
    QTest::newRow("deletion without a usable time") << unusableDeletion << true;
}

void TestSyncWireInput::pullWithoutUsableTimesIsWrittenOnce()
{
    QFETCH(QJsonObject, note);
    QFETCH(bool, trashed);
    m_services->notes->notes.insert("timeless", {note, m_services->notes->tick()});
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    const Note first = *m_app->notes->getById("timeless");
    QCOMPARE(first.isDeleted(), trashed);

    // Pulled again, as a service that answers "since" inclusively would send it.
    m_app->preferences->remove(SyncTimestampKey);
    QSignalSpy notesChanged(m_app->notes.get(), &NoteRepository::notesChanged);
    QSignalSpy data(m_app->engine.get(), &SyncEngine::dataChanged);
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    QCOMPARE(notesChanged.size(), 0);
    QCOMPARE(data.size(), 0);
    const Note second = *m_app->notes->getById("timeless");
    // Equal times after the repeat show that the engine invented no fresh timestamps for the
    // missing ones, which would make every pull count as a change.
    QCOMPARE(second.updatedAt, first.updatedAt);
    QCOMPARE(second.modifiedAt, first.modifiedAt);
    QCOMPARE(second.deletedAt, first.deletedAt);
}

void TestSyncWireInput::missingTimesKeepStoredOnes()
{
    m_services->notes->notes.insert("kept", {pulledNote("kept", "First"), m_services->notes->tick()});
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    const Note before = *m_app->notes->getById("kept");

    // Version 2 of the note comes without any time fields; the body changes, but the three times
    // stored from version 1 must stay as they were.
    QJsonObject later {{"id", "kept"}, {"notebook_id", "nb-1"}, {"body", bodyOf("Second")}, {"version", 2}};
    m_services->notes->notes.insert("kept", {later, m_services->notes->tick()});
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    const Note after = *m_app->notes->getById("kept");
    QCOMPARE(after.body, bodyOf("Second"));
    QCOMPARE(after.createdAt, before.createdAt);
    QCOMPARE(after.updatedAt, before.updatedAt);
    QCOMPARE(after.modifiedAt, before.modifiedAt);
}

void TestSyncWireInput::emptyDeletionTimeMeansNotDeleted()
{
    // Syncing pushes the new note, so the server copy read back below has the exact shape the
    // service sends.
    const Note live = m_app->addNote("Live");
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    QJsonObject pulled = m_services->notes->notes.value(live.id).json;
    // An empty deletion time is sent alongside a real edit, so the test shows the edit is taken
    // while the note stays live.
    pulled.insert("deleted_at", "");
    pulled.insert("version", 2);
    pulled.insert("body", bodyOf("Edited elsewhere"));
    m_services->notes->notes.insert(live.id, {pulled, m_services->notes->tick()});
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    const Note stored = *m_app->notes->getById(live.id);
    QCOMPARE(stored.body, bodyOf("Edited elsewhere"));
    QVERIFY(!stored.isDeleted());
    QVERIFY(m_app->notes->getDeleted().isEmpty());
}

void TestSyncWireInput::timeBeyondYear9999IsClampedOnce()
{
    QJsonObject far = pulledNote("far", "Far future");
    // 1e16 ms is about 317,000 years after the epoch, and -1e16 as far before it, so both fall
    // outside the years 1 to 9999 that the store can hold.
    far.insert("updated_at", 1e16);
    far.insert("created_at", -1e16);
    queuePull({far, pulledNote("near", "Near")}, 8000);
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    const Note stored = *m_app->notes->getById("far");
    QCOMPARE(stored.updatedAt, QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC));
    QCOMPARE(stored.createdAt, QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC));
    QVERIFY(m_app->notes->getById("near"));
    // Written once, and the pull goes on from the reply's time.
    QCOMPARE(m_app->preferences->get(SyncTimestampKey, QString()), "8000");
    // The same out-of-range note is queued again; it is equal to the clamped value stored, so
    // nothing is written.
    queuePull({far}, 8000);
    QSignalSpy notesChanged(m_app->notes.get(), &NoteRepository::notesChanged);
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    QCOMPARE(notesChanged.size(), 0);
}

void TestSyncWireInput::fractionalMillisecondsNameTheirInstant()
{
    QJsonObject note = pulledNote("fraction", "Fraction");
    note.insert("created_at", 1700000000000.5);
    note.insert("updated_at", 1700000100000.25);
    note.insert("modified_at", 1700000200000.75);
    // The raw reply is written as text, so the fractional timestamp 9000.5 reaches the engine
    // exactly as given.
    m_services->notes->queueReply("GET", "/sync/pull",
        FakeReply::text(
            "{\"changes\":[" + QJsonDocument(note).toJson(QJsonDocument::Compact) + "],\"timestamp\":9000.5}", 200,
            "application/json"));
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    const Note stored = *m_app->notes->getById("fraction");
    // All three fractions are dropped, .75 included, so the stored instant is the whole
    // millisecond before the fraction rather than the nearest one; likewise 9000.5 is stored as
    // "9000".
    QCOMPARE(stored.createdAt, QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC));
    QCOMPARE(stored.updatedAt, QDateTime::fromMSecsSinceEpoch(1700000100000, Qt::UTC));
    QCOMPARE(stored.modifiedAt, QDateTime::fromMSecsSinceEpoch(1700000200000, Qt::UTC));
    QCOMPARE(m_app->preferences->get(SyncTimestampKey, QString()), "9000");
}

QTEST_GUILESS_MAIN(TestSyncWireInput)
#include "tst_syncwireinput.moc"
