/*
 * Runs two installations of the program against one shared notes service. After changes on either
 * side and a few sync runs, it checks that both hold the same notes and notebooks and that neither
 * has anything pending. init gives every slot a fresh listening service and two ready, signed-in
 * installations, and cleanup destroys the installations before the services they were built on.
 * Slots change data on one or both sides, call syncBoth so every change reaches the other side,
 * then call verifyConverged and check single fields. Some slots drive the sync with seeded random
 * saves or with a fault injected into one service endpoint, and check that no saved text is lost.
 */
#include "SyncFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <array>

using Fault = FakeNotesService::Fault;
using Endpoint = FakeNotesService::Endpoint;

namespace {

// Returns size bytes from a generator seeded with seed, so the same seed and size give the same
// bytes on every run and a failing comparison repeats exactly; bounded(256) yields each value from
// 0 to 255.
QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator generator(seed);
    // Uninitialized skips the zero fill, since the loop below overwrites every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// Keeps the log of a run with many refused pushes readable: their notices are dropped.
class ConflictNoticesDropped
{
public:
    // Installs drop and remembers the handler it replaced; the destructor puts that one back, so
    // the object's lifetime is exactly the span in which conflict notices are dropped.
    ConflictNoticesDropped() { s_earlier = qInstallMessageHandler(&drop); }
    ~ConflictNoticesDropped() { qInstallMessageHandler(s_earlier); }
    // Copies are refused so that each install is paired with exactly one restore, made by one
    // object.
    ConflictNoticesDropped(const ConflictNoticesDropped&) = delete;
    ConflictNoticesDropped& operator=(const ConflictNoticesDropped&) = delete;

private:
    static void drop(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        // Only messages starting with "note conflict" are swallowed; every other message still
        // goes to the handler installed before, so real warnings stay visible.
        if (!message.startsWith("note conflict"))
            s_earlier(type, context, message);
    }

    // Static because a QtMessageHandler is a plain function pointer, so drop has no object through
    // which to reach the handler it forwards to.
    static inline QtMessageHandler s_earlier = nullptr;
};

// The text of a body written by bodyOf, without its closing line break.
QString textOf(const QString& body)
{
    QString text;
    // The body is parsed as a JSON array of operations and their "insert" strings are joined in
    // order; a body that is not a JSON array gives no operations and so an empty text.
    for (const QJsonValue& op : QJsonDocument::fromJson(body.toUtf8()).array())
        text += op.toObject().value("insert").toString();
    // For one operation inserting "Note 3" and the line break, the result is "Note 3", ready for
    // the caller to append a space and a word.
    text.chop(1);
    return text;
}

// Whether the device holds the word in the note or in one of its versions.
bool holdsWord(const Installation& device, const QString& noteId, const QString& word)
{
    // The live note is tried first; if it is absent or lacks the word, every stored version is
    // searched, so a word that survives only in history still counts. The match is a substring
    // test, which is why the random test gives all its words one width.
    const std::optional<Note> note = device.notes->getById(noteId);
    if (note && note->body.contains(word))
        return true;
    const QList<NoteSnapshot> versions = device.snapshots->getByNoteId(noteId);
    return std::any_of(
        versions.cbegin(), versions.cend(), [&](const NoteSnapshot& version) { return version.body.contains(word); });
}

} // namespace

// Two installations of the program, each with its own data directory, sync
// through one notes service.
class TestSyncConvergence : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void notesCreatedEditedMovedTrashedAndRestoredConverge();
    void notebooksConverge();
    void editOnBothSidesKeepsBothTexts();
    void syncedWordsSurviveAHigherVersionFromAPeerThatNeverSawThem();
    // Each _data slot fills a table; QtTest runs the slot of the same name once per row, with init
    // and cleanup around every row.
    void everySavedWordStaysOnTheDeviceThatSavedIt_data();
    void everySavedWordStaysOnTheDeviceThatSavedIt();
    void attachmentsTravelBothWaysByteForByte();
    void interruptedSyncLosesNothing_data();
    void interruptedSyncLosesNothing();

private:
    // Syncs a, b, then a again: after that both hold what the service holds.
    void syncBoth();
    void verifyConverged();

    // Reset in cleanup, installations first, so the services they were built from still exist
    // while they are destroyed.
    std::unique_ptr<FakeServices> m_services;
    std::unique_ptr<Installation> m_a;
    std::unique_ptr<Installation> m_b;
};

void TestSyncConvergence::init()
{
    // Each check here ends setup at the first failure, so no test runs against a half-built pair.
    m_services = std::make_unique<FakeServices>();
    QVERIFY(m_services->listening);
    m_a = std::make_unique<Installation>(*m_services);
    m_b = std::make_unique<Installation>(*m_services);
    QVERIFY(m_a->isReady() && m_b->isReady());
    QVERIFY(m_a->signIn());
    QVERIFY(m_b->signIn());
}

void TestSyncConvergence::cleanup()
{
    m_a.reset();
    m_b.reset();
    m_services.reset();
}

void TestSyncConvergence::syncBoth()
{
    // a's run pushes a's changes, b's run pushes b's and pulls a's, and a's second run pulls what
    // b pushed; a run ending in anything but Idle fails the slot at that call.
    QCOMPARE(m_a->sync(), SyncEngine::Idle);
    QCOMPARE(m_b->sync(), SyncEngine::Idle);
    QCOMPARE(m_a->sync(), SyncEngine::Idle);
}

void TestSyncConvergence::verifyConverged()
{
    // States are compared whole, b against a, so any difference shows in the failure output;
    // attachments are left to the slots that use them.
    QCOMPARE(m_b->noteStates(), m_a->noteStates());
    QCOMPARE(m_b->notebookStates(), m_a->notebookStates());
    QVERIFY(m_a->notes->getPending().isEmpty());
    QVERIFY(m_b->notes->getPending().isEmpty());
}

// Covers each kind of note change, first made on a and then on b: edit, move between notebooks,
// trash, restore and create.
void TestSyncConvergence::notesCreatedEditedMovedTrashedAndRestoredConverge()
{
    const Notebook work = m_a->addNotebook("Work");
    const Notebook home = m_a->addNotebook("Home");
    const Note edited = m_a->addNote("Shopping list", work.id);
    const Note moved = m_a->addNote("Plans", work.id);
    const Note trashed = m_a->addNote("Old idea");
    const Note restored = m_a->addNote("Second thoughts");
    syncBoth();
    verifyConverged();
    // Four notes: trashed and restored are still live here, and the two notebooks are not counted
    // by getAll.
    QCOMPARE(m_b->notes->getAll().size(), 4);

    m_a->editNote(edited.id, "Shopping list: bread, cheese");
    QVERIFY(m_a->notes->moveToNotebook(moved.id, home.id));
    QVERIFY(m_a->notes->softDelete(trashed.id));
    // restored is trashed here so that b can restore it in the second round and send the restore
    // back to a.
    QVERIFY(m_a->notes->softDelete(restored.id));
    syncBoth();
    verifyConverged();
    QCOMPARE(m_b->notes->getById(edited.id)->body, bodyOf("Shopping list: bread, cheese"));
    QCOMPARE(m_b->notes->getById(moved.id)->notebookId, home.id);
    QVERIFY(m_b->notes->getById(trashed.id)->isDeleted());

    // Now the other way round.
    QVERIFY(m_b->notes->restore(restored.id));
    m_b->editNote(moved.id, "Plans for the weekend");
    // An empty notebook id takes the note out of its notebook, and a must then read an empty
    // notebookId.
    QVERIFY(m_b->notes->moveToNotebook(edited.id, QString()));
    const Note fromB = m_b->addNote("Written on the laptop", home.id);
    syncBoth();
    verifyConverged();
    QVERIFY(!m_a->notes->getById(restored.id)->isDeleted());
    QCOMPARE(m_a->notes->getById(moved.id)->body, bodyOf("Plans for the weekend"));
    QVERIFY(m_a->notes->getById(edited.id)->notebookId.isEmpty());
    QCOMPARE(m_a->notes->getById(fromB.id)->notebookId, home.id);
}

void TestSyncConvergence::notebooksConverge()
{
    // One notebook from each side, so a single syncBoth carries creations both ways.
    Notebook renamed = m_a->addNotebook("Draft name");
    const Notebook other = m_b->addNotebook("From B");
    syncBoth();
    verifyConverged();
    QCOMPARE(m_b->notebookStates().size(), 2);

    // Reloaded first so the update starts from the row as synced; the test then raises the version
    // and marks the row Pending itself, so that the next push sends the rename.
    renamed = *m_a->notebooks->getById(renamed.id);
    renamed.name = "Final name";
    ++renamed.version;
    renamed.syncStatus = SyncStatus::Pending;
    QVERIFY(m_a->notebooks->update(renamed));
    syncBoth();
    verifyConverged();
    QCOMPARE(m_b->notebooks->getById(renamed.id)->name, "Final name");
    QCOMPARE(m_a->notebooks->getById(other.id)->name, "From B");
}

void TestSyncConvergence::editOnBothSidesKeepsBothTexts()
{
    // Both sides save an edit of the same synced note before either syncs, so both edits start
    // from one version.
    const Note note = m_a->addNote("Shared start");
    syncBoth();
    m_a->editNote(note.id, "Edited on the desktop");
    m_b->editNote(note.id, "Edited on the laptop");

    QCOMPARE(m_a->sync(), SyncEngine::Idle);
    // Set before b's run, the one whose push the service refuses; QtTest fails the slot if the
    // expected warning never appears.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("note conflict .*"));
    QCOMPARE(m_b->sync(), SyncEngine::Idle);
    // a runs once more so it holds anything b's run changed before the states are compared.
    QCOMPARE(m_a->sync(), SyncEngine::Idle);
    verifyConverged();

    // The service's text wins in the note; the text it replaced is a snapshot.
    QCOMPARE(m_b->notes->getById(note.id)->body, bodyOf("Edited on the desktop"));
    const QList<NoteSnapshot> kept = m_b->snapshots->getByNoteId(note.id);
    // Exactly one snapshot: b's own text, kept when the service's text replaced it.
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept.first().body, bodyOf("Edited on the laptop"));
}

void TestSyncConvergence::syncedWordsSurviveAHigherVersionFromAPeerThatNeverSawThem()
{
    Installation& p = *m_a;
    Installation& q = *m_b;
    const Note note = p.addNote("Shared");
    syncBoth();
    p.editNote(note.id, "Shared start");
    syncBoth();
    // Two saves, the creation and one edit, put both sides on version 2.
    QCOMPARE(p.notes->getById(note.id)->version, 2);
    QCOMPARE(q.notes->getById(note.id)->version, 2);

    p.editNote(note.id, "Shared start wordPEER");
    // P's third version reaches the service, and P marks it synced.
    QCOMPARE(p.sync(), SyncEngine::Idle);
    QCOMPARE(p.notes->getById(note.id)->syncStatus, SyncStatus::Synced);
    // Q has not synced since v2: two saves make v4, which the service takes
    // over P's v3.
    q.editNote(note.id, "Shared start wordQ1");
    // Q, still on version 2, saves twice, which gives version 4.
    q.editNote(note.id, "Shared start wordQ1 wordQ2");
    QCOMPARE(q.sync(), SyncEngine::Idle);
    QCOMPARE(m_services->notes->notes.value(note.id).json.value("version").toInt(), 4);
    // P pulls version 4, higher than its synced version 3, so its note takes Q's text and number.
    QCOMPARE(p.sync(), SyncEngine::Idle);

    const Note pulled = *p.notes->getById(note.id);
    QCOMPARE(pulled.body, bodyOf("Shared start wordQ1 wordQ2"));
    QCOMPARE(pulled.version, 4);
    // The text P held goes into its history under the version it had there.
    const QList<NoteSnapshot> versions = p.snapshots->getByNoteId(note.id);
    QCOMPARE(versions.size(), 1);
    QCOMPARE(versions.first().body, bodyOf("Shared start wordPEER"));
    QCOMPARE(versions.first().version, 3);
}

void TestSyncConvergence::everySavedWordStaysOnTheDeviceThatSavedIt_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::newRow("seed 7") << 7u;
    QTest::newRow("seed 1234") << 1234u;
    QTest::newRow("seed 99991") << 99991u;
}

// Interleaves 300 single-word saves from both devices with random syncs. Then, for each saved
// word, it checks that the device that saved it still holds the word in the note or in one of the
// note's versions. When the other side's text wins a note, the word can leave the note, so
// versions count too.
void TestSyncConvergence::everySavedWordStaysOnTheDeviceThatSavedIt()
{
    QFETCH(quint32, seed);
    constexpr int NoteCount = 100;
    constexpr int Saves = 300;
    // One device syncs after about one save in ten.
    constexpr int SavesPerSync = 10;

    QStringList ids;
    for (int i = 0; i < NoteCount; ++i)
        ids.append(m_a->addNote(QString("Note %1").arg(i)).id);
    // All 100 notes start on both devices, so either device can save any of them.
    syncBoth();

    // Seeded per row, so the sequence of devices, notes and syncs replays exactly.
    QRandomGenerator random(seed);
    const std::array<Installation*, 2> devices {m_a.get(), m_b.get()};
    struct SavedWord
    {
        int device;
        QString noteId;
        QString word;
    };
    QList<SavedWord> saved;
    // Pushing a note the service holds at the same version is refused; the
    // pull then brings the service's text and keeps the local one.
    const ConflictNoticesDropped quiet;
    for (int save = 0; save < Saves; ++save) {
        const int device = int(random.bounded(2));
        // The saver is device 0 (m_a) or 1 (m_b), drawn evenly.
        Installation& saver = *devices.at(device);
        const QString id = ids.at(int(random.bounded(NoteCount)));
        // Of one width, so that no word is the start of another.
        const QString word = QString("w%1s%2n%3").arg(QChar('A' + device)).arg(seed).arg(save, 4, 10, QChar('0'));
        // Appends to the saver's current text of the note, so each save keeps every word the saver
        // already had and adds one.
        saver.editNote(id, textOf(saver.notes->getById(id)->body) + " " + word);
        saved.append({device, id, word});
        // bounded(10) is 0 in about one save of ten; the device that syncs is drawn again and need
        // not be the saver.
        if (random.bounded(SavesPerSync) == 0)
            QCOMPARE(devices.at(random.bounded(2))->sync(), SyncEngine::Idle);
    }
    // Settles both sides, so every word is checked against final data.
    syncBoth();

    QStringList lost;
    for (const SavedWord& entry : std::as_const(saved)) {
        // Checked only on the saving device, since the other device may never have held the word.
        if (!holdsWord(*devices.at(entry.device), entry.noteId, entry.word))
            lost.append(entry.word);
    }
    QVERIFY2(lost.isEmpty(),
        qPrintable(QString("%1 of %2 saved words are in no note or version on the device that saved them: %3")
                       .arg(lost.size())
                       .arg(saved.size())
                       .arg(lost.join(", "))));
}

void TestSyncConvergence::attachmentsTravelBothWaysByteForByte()
{
    const Note fromA = m_a->addNote("Photo from A");
    // 300 KiB from seed 1; the sizes in this slot are uneven, down to a single byte, so lengths
    // must survive the trip exactly.
    const QByteArray photo = randomBytes(300 * 1024, 1);
    const Attachment first = m_a->addAttachment(fromA.id, photo, "photo.jpg", "image/jpeg");
    syncBoth();
    // The bytes b reads back must equal the original, and the metadata must arrive unchanged with
    // the row marked synced.
    QCOMPARE(m_b->attachmentBytes(first.id), photo);
    const Attachment arrived = *m_b->attachments->getById(first.id);
    QCOMPARE(arrived.noteId, fromA.id);
    QCOMPARE(arrived.filename, "photo.jpg");
    QCOMPARE(arrived.mimeType, "image/jpeg");
    QCOMPARE(arrived.sizeBytes, photo.size());
    QCOMPARE(arrived.syncStatus, SyncStatus::Synced);

    const QByteArray document = randomBytes(70 * 1024 + 3, 2);
    const Attachment second = m_b->addAttachment(fromA.id, document, "report.pdf", "application/pdf");
    const Note fromB = m_b->addNote("Scan from B");
    const QByteArray scan = randomBytes(1, 3);
    // An empty MIME type is allowed here; only the bytes are compared on a.
    const Attachment third = m_b->addAttachment(fromB.id, scan, "tiny", "");
    syncBoth();
    QCOMPARE(m_a->attachmentBytes(second.id), document);
    QCOMPARE(m_a->attachmentBytes(third.id), scan);
    // Three on each side: one from a and two from b.
    QCOMPARE(m_a->attachments->getAll().size(), 3);
    QCOMPARE(m_b->attachments->getAll().size(), 3);
    QVERIFY(m_a->attachments->getPending().isEmpty());
    QVERIFY(m_b->attachments->getPending().isEmpty());
}

void TestSyncConvergence::interruptedSyncLosesNothing_data()
{
    QTest::addColumn<Endpoint>("endpoint");
    QTest::addColumn<Fault>("fault");

    const QList<QPair<const char*, Endpoint>> endpoints {
        {"notebook put", Endpoint::NotebookPut},
        {"notebook create", Endpoint::NotebookCreate},
        {"notebook delete", Endpoint::NotebookDelete},
        {"note push", Endpoint::Push},
        {"attachment upload", Endpoint::AttachmentUpload},
        {"note pull", Endpoint::Pull},
        {"notebook list", Endpoint::NotebookList},
        {"attachment list", Endpoint::AttachmentList},
        {"attachment download", Endpoint::AttachmentDownload},
    };
    const QList<QPair<const char*, Fault>> faults {
        {"500", Fault::ServerError},
        {"stall", Fault::Stall},
        {"cut off", Fault::TruncatedBody},
        {"malformed", Fault::MalformedJson},
        {"wrong types", Fault::WrongTypes},
    };
    // Every endpoint meets every fault: 9 endpoints times 5 faults give 45 rows, named like "note
    // push, stall".
    for (const auto& [endpointName, endpoint] : endpoints) {
        for (const auto& [faultName, fault] : faults)
            QTest::addRow("%s, %s", endpointName, faultName) << endpoint << fault;
    }
}

void TestSyncConvergence::interruptedSyncLosesNothing()
{
    // The row's endpoint gets one fault, and a's sync run meets it at whatever step uses that
    // endpoint.
    QFETCH(Endpoint, endpoint);
    QFETCH(Fault, fault);

    // Something for every step of a run: on A a renamed, a new and a trashed
    // notebook, new and edited notes and a file to upload, and a file on the
    // service for A to download.
    Notebook renamed = m_a->addNotebook("Renamed");
    const Note edited = m_a->addNote("First text", renamed.id);
    const Note fromB = m_b->addNote("From B");
    const QByteArray bFile = randomBytes(5000, 4);
    const Attachment forA = m_b->addAttachment(fromB.id, bFile);
    syncBoth();
    // Trashed before B ever saw it: notebooks are not removed by a pull.
    const Notebook trashed = m_a->addNotebook("Trashed");
    // Only a syncs here, so the Trashed notebook is on a and on the service but never on b.
    QCOMPARE(m_a->sync(), SyncEngine::Idle);

    // Same rename pattern as in notebooksConverge: reload, change the name, raise the version,
    // mark Pending.
    renamed = *m_a->notebooks->getById(renamed.id);
    renamed.name = "Renamed again";
    ++renamed.version;
    renamed.syncStatus = SyncStatus::Pending;
    QVERIFY(m_a->notebooks->update(renamed));
    QVERIFY(m_a->notebooks->softDelete(trashed.id));
    const Notebook fresh = m_a->addNotebook("Fresh");
    m_a->editNote(edited.id, "Second text");
    // A new note in the new notebook, with a file, so note push, notebook create and attachment
    // upload all have work.
    const Note created = m_a->addNote("Created offline", fresh.id);
    const QByteArray aFile = randomBytes(9000, 5);
    const Attachment upload = m_a->addAttachment(created.id, aFile);
    const QByteArray lateFile = randomBytes(4000, 6);
    const QString lateAttachment = "late-file";
    // Put straight into the service's attachment map with a fresh tick, on a note both sides hold,
    // so the attachment list reports it and a has a download to make.
    m_services->notes->attachments.insert(lateAttachment,
        {lateAttachment, fromB.id, "late.bin", "application/octet-stream", lateFile, 1, m_services->notes->tick()});

    // 400 ms lets a stalled request end within the run instead of after the normal limit.
    m_a->client->api()->setTransferTimeout(400);
    m_services->notes->injectFault(fault, endpoint);
    const SyncEngine::SyncState state = m_a->sync();
    // The run must have reached the faulted endpoint and used up its fault.
    QCOMPARE(m_services->notes->faultsLeft(), 0);
    // Replies the stall kept held are dropped before the checks.
    m_services->cloud.dropHeld();

    // Whatever the step, nothing local was lost, and only records the service
    // really holds in that version are marked synced.
    const QList<Note> notes = m_a->notes->getAll() + m_a->notes->getDeleted();
    // Live and trashed notes alike: each one a marks synced must match the service's stored
    // version and body, while pending notes are skipped because their text may not have been sent.
    for (const Note& note : notes) {
        if (note.syncStatus != SyncStatus::Synced)
            continue;
        const QJsonObject held = m_services->notes->notes.value(note.id).json;
        QCOMPARE(held.value("version").toInt(), note.version);
        QCOMPARE(held.value("body").toString(), note.body);
    }
    // The edited and the offline note keep their text on a whatever the fault.
    QCOMPARE(m_a->notes->getById(edited.id)->body, bodyOf("Second text"));
    QCOMPARE(m_a->notes->getById(created.id)->body, bodyOf("Created offline"));
    QCOMPARE(m_a->attachmentBytes(upload.id), aFile);
    // An upload is compared with the service's bytes only when a marked it synced.
    if (m_a->attachments->getById(upload.id)->syncStatus == SyncStatus::Synced)
        QCOMPARE(m_services->notes->attachments.value(upload.id).bytes, aFile);
    // An error state must come with a message.
    if (state == SyncEngine::Error)
        QVERIFY(!m_a->lastError.isEmpty());

    // Back to the normal timeout so the recovery runs do not time out on ordinary replies.
    m_a->client->api()->setTransferTimeout(ServiceTransferTimeoutMs);
    // With the fault used up, these runs must carry every change made before the fault over to b.
    syncBoth();
    verifyConverged();
    QCOMPARE(m_b->notes->getById(edited.id)->body, bodyOf("Second text"));
    QCOMPARE(m_b->notebooks->getById(renamed.id).value_or(Notebook()).name, "Renamed again");
    QCOMPARE(m_b->notebooks->getById(fresh.id).value_or(Notebook()).name, "Fresh");
    // Absent on b, while the service keeps it marked deleted.
    QVERIFY(!m_b->notebooks->getById(trashed.id));
    QCOMPARE(m_services->notes->notebooks.value(trashed.id).deleted, true);
    QCOMPARE(m_b->attachmentBytes(upload.id), aFile);
    QCOMPARE(m_a->attachmentBytes(forA.id), bFile);
    // The late file reaches both sides after recovery, even when the faulted run skipped its
    // download.
    QCOMPARE(m_a->attachmentBytes(lateAttachment), lateFile);
    QCOMPARE(m_b->attachmentBytes(lateAttachment), lateFile);
    QVERIFY(m_a->attachments->getPending().isEmpty());
}

QTEST_GUILESS_MAIN(TestSyncConvergence)
#include "tst_syncconvergence.moc"
