/*
 * Tests backup export and restore of the notes store. Each test builds a store through
 * ServiceStore and writes an archive, either with BackupService::exportBackup or byte by byte with
 * ArchiveBuilder. It then runs importBackup into the same store or a second one and checks the
 * ImportResult counts and error text against what lands in the store and its attachments folder.
 * init gives every test a fresh store and a temporary folder and turns any warning into a failure,
 * so a test that expects a warning must declare it with ignoreMessage before the call. Some tests
 * run the restore in the import child process to read its memory peak, or on a thread of its own
 * while another connection writes.
 */
#include "ArchiveBuilder.h"
#include "FileSizeLimit.h"
#include "ServiceStore.h"

#include "services/BackupService.h"
#include "services/ZipWriter.h"
#include "store/AttachmentRepository.h"
#include "store/Database.h"
#include "store/DateUtil.h"
#include "store/NoteRepository.h"
#include "store/NotebookRepository.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtEndian>

#include <atomic>
#include <memory>

namespace {

// Every fixture time is built from this instant. It carries 123 milliseconds, so the round-trip
// comparisons also check that milliseconds survive export and restore.
const QDateTime BaseTime(QDate(2025, 11, 3), QTime(8, 15, 42, 123), Qt::UTC);

// Builds an in-memory note; the caller inserts it. With minutes = 3, updatedAt is 180 seconds
// after BaseTime and modifiedAt is 180.007 seconds after it. The 7 ms offset keeps modifiedAt
// distinct from updatedAt, so a restore that swapped or dropped one of them would fail the
// comparisons.
Note makeNote(const QString& id, const QString& body, const QString& notebookId = QString(), int minutes = 0)
{
    Note note;
    note.id = id;
    note.notebookId = notebookId;
    note.body = body;
    note.createdAt = BaseTime;
    note.updatedAt = BaseTime.addSecs(60 * minutes);
    note.modifiedAt = note.updatedAt.addMSecs(7);
    return note;
}

// Same scheme as makeNote without modifiedAt: createdAt is BaseTime and updatedAt is `minutes`
// minutes later. The KeepNewer rows compare this updatedAt.
Notebook makeNotebook(const QString& id, const QString& name, int minutes = 0)
{
    Notebook notebook;
    notebook.id = id;
    notebook.name = name;
    notebook.createdAt = BaseTime;
    notebook.updatedAt = BaseTime.addSecs(60 * minutes);
    return notebook;
}

// Produces bytes that are not text and vary along the buffer, so an attachment that comes back
// truncated or reordered is caught. With seed 1, byte 0 is 17 and byte 1 is (131 + 17) & 0xFF =
// 148. The seed moves the whole pattern, so two files of the same size still differ.
QByteArray binaryBytes(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + seed * 17) & 0xFF);
    return bytes;
}

// Lists member names with the external `unzip -Z1`, one per line. Folder members end in '/'. If
// unzip is absent or fails, the output is empty and the list comes back empty rather than as an
// error.
QStringList zipEntries(const QString& path)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), path});
    unzip.waitForFinished();
    return QString::fromUtf8(unzip.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Extracts one member to standard output with `unzip -p`. An absent member gives empty bytes,
// which QJsonDocument::fromJson then reads as an empty object or array.
QByteArray zipMember(const QString& path, const QString& member)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, member});
    unzip.waitForFinished();
    return unzip.readAllStandardOutput();
}

// Returns empty bytes when the file cannot be opened. A missing file and an empty file therefore
// compare the same.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders first, so fixtures can be written anywhere under the temporary
// folder. Returns true only when every byte was written.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// QJsonDocument::toJson without arguments writes the indented form. This matches the archive's own
// indented records, which archiveIsKeySortedIndentedJson checks.
QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson();
}

// The shape of one note file in a backup's notes folder. notebookId is the empty string, which the
// restore reads as no notebook, and version is 3, so missingKeysTakeDefaults can remove it to see
// the default. modifiedAt stays at BaseTime whatever `minutes` is.
QJsonObject noteJson(const QString& id, const QString& body, int minutes = 0)
{
    return QJsonObject {{"id", id}, {"body", body}, {"notebookId", ""}, {"createdAt", DateUtil::toIso(BaseTime)},
        {"updatedAt", DateUtil::toIso(BaseTime.addSecs(60 * minutes))}, {"modifiedAt", DateUtil::toIso(BaseTime)},
        {"version", 3}};
}

// The raw deflate stream of `data`, as the program's own writer packs it.
QByteArray deflateStream(const QByteArray& data)
{
    // Packs `data` as the only member of an in-memory archive written by ZipWriter, then cuts the
    // compressed bytes out of it. The result can be planted, intact or damaged, into archives that
    // ArchiveBuilder assembles by hand.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ZipWriter zip(&buffer, BaseTime);
    if (!zip.addFile(QStringLiteral("m"), data) || !zip.finish())
        return {};
    const QByteArray bytes = buffer.data();
    // Finds the central directory header by its ZIP signature. Its field at offset 20 holds the
    // member's compressed size, which the local header may leave out.
    const qsizetype central = bytes.indexOf(QByteArray("PK\x01\x02", 4));
    // Any archive shorter than one 30-byte local header, or without a directory header long enough
    // to read the size, yields empty bytes. Callers check for that with
    // QVERIFY(!packed.isEmpty()).
    if (bytes.size() < 30 || central < 0 || central + 24 > bytes.size())
        return {};
    const quint32 packedSize = qFromLittleEndian<quint32>(bytes.constData() + central + 20);
    // The data starts after the fixed 30-byte local header plus the name and extra field, whose
    // lengths sit at offsets 26 and 28 of that header. For the one-letter name "m" with no extra
    // field, start is 31.
    const qsizetype start
        = 30 + qFromLittleEndian<quint16>(bytes.constData() + 26) + qFromLittleEndian<quint16>(bytes.constData() + 28);
    // mid() stops at the stored compressed size, so any trailing descriptor or directory bytes are
    // not included in the stream.
    return bytes.mid(start, packedSize);
}

// A note body that does not shrink to nothing: every line differs.
QByteArray largeBody()
{
    // Builds a body of at least 350 KiB whose numbers change from line to line, so its deflate
    // stream is long enough to damage near its start, in its middle or at its half.
    QByteArray text;
    for (int i = 0; text.size() < 350 * 1024; ++i)
        text += "line " + QByteArray::number(i * 7919 % 100003) + " of a long note\n";
    return json(noteJson("n-large", QString::fromLatin1(text)));
}

QByteArray manifest()
{
    // All counts are zero whatever the archive holds. manifestContentIsNotRead shows the restore
    // only needs the manifest to exist, so these values do not have to match.
    return json({{"version", 1}, {"exportedAt", DateUtil::toIso(BaseTime)}, {"noteCount", 0}, {"notebookCount", 0}});
}

QJsonObject attachmentJson(const QString& id, const QString& noteId)
{
    // sizeBytes is always 1 and the filename is the id plus ".bin". Tests that use this only check
    // which records and files stay, not their sizes.
    return {{"id", id}, {"noteId", noteId}, {"filename", QString(id + ".bin")},
        {"mimeType", "application/octet-stream"}, {"sizeBytes", 1}, {"createdAt", DateUtil::toIso(BaseTime)}};
}

// "attachments.json" naming the files `ids`, all of note `noteId`.
QByteArray attachmentRecords(const QStringList& ids, const QString& noteId)
{
    QJsonArray records;
    for (const QString& id : ids)
        records.append(attachmentJson(id, noteId));
    // An empty `ids` list gives an empty JSON array, not a missing member.
    return QJsonDocument(records).toJson();
}

// What the restore says of the members it left out.
QString leftOut(const QStringList& lines)
{
    // Rebuilds the report that the restore puts in ImportResult::error: one count line, then one
    // line per member. For two lines it reads "2 members of the archive were not imported:"
    // followed by both. It does not build the "and N more" line that appears after ten members;
    // tests past ten write that line themselves.
    const QString count = lines.size() == 1
        ? QStringLiteral("1 member of the archive was not imported:")
        : QStringLiteral("%1 members of the archive were not imported:").arg(lines.size());
    return count + "\n" + lines.join("\n");
}

// The reason endings the restore appends after a member's name. They are shared between the
// expectation builders and the hostile-archive rows so the wording has one source.
const QString kDamaged = QStringLiteral("its bytes are damaged");
const QString kHeaderDamaged = QStringLiteral("its header is damaged or differs from the archive's directory");
const QString kLink = QStringLiteral("it is a link, which is not followed");

} // namespace

// Each private slot is one QTest case. init and cleanup run around every one of them, so no test
// sees another's store, archive or environment beyond NOTES_DATA_DIR.
class TestBackupService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Creates a fresh store and temporary folder for the next test and makes any unexpected
    // warning fail it.
    void init();
    // Drops the store and the archive folder, which removes their files before the next init.
    void cleanup();

    void roundTripIntoEmptyStoreKeepsEverything();
    void idsNeverNamePaths();
    void emptyStoreGivesManifestAndThreeFolders();
    void archiveIsKeySortedIndentedJson();
    void restoreTwiceSkipsEverything();
    void modesDecideOverExistingRecords_data();
    void modesDecideOverExistingRecords();
    void localTrashedNoteIsFoundAndSkipped();
    void extraTopFolderHasNoManifest();
    void manifestContentIsNotRead_data();
    void manifestContentIsNotRead();
    void notesOfAMissingNotebookGoToNone();
    void existingAttachmentFileKeepsItsBytes();
    void attachmentRecordsTravelWithTheFiles();
    void archiveWithoutRecordsRestoresFilesOnly();
    void onlyFilesARecordNamesStay();
    void aHundredThousandUnnamedFilesLeaveNothingBehind();
    void progressIsToldWhileAttachmentFilesAreStaged();
    void missingKeysTakeDefaults();
    void failedWritesCountAsErrors();
    void unreadableRecordFilesAreErrors();
    void restoreSignalsOnceWithEarlierBlockingKept();
    void windowSaveLandsWhileARestoreReadsItsArchive();
    void largeNotesAreStagedAFewAtATime();
    void destinationIsReplacedNotMerged();
    void failedBackupLeavesDestinationAlone();
    void backupReadsOneMomentOfTheStore();
    void stoppedBackupLeavesTheDestinationAlone();
    void fullDiskKeepsTheEarlierBackup_data();
    void fullDiskKeepsTheEarlierBackup();
    void damagedArchivesFailCleanly_data();
    void damagedArchivesFailCleanly();
    void archivesBeyondFreeSpaceAreRefused_data();
    void archivesBeyondFreeSpaceAreRefused();
    void damagedMembersAreErrors();
    void attachmentsFolderNotWritableIsNoDamage();
    void hostileArchivesLoseOnlyTheirDamagedMembers_data();
    void hostileArchivesLoseOnlyTheirDamagedMembers();
    void hostileEntriesNeverReachOutside();
    void noArchiverIsNeeded();
    void nullStoreIsRefused();

private:
    // Points the data directory (and so the attachments folder) at `store`.
    static void activate(ServiceStore& store);
    // Every archive a test writes lives in m_files, which is outside every store's data folder.
    // The hostile cases rely on that to check that nothing is written beside the archive.
    QString archivePath(const QString& name = QStringLiteral("backup.zip")) const;

    // The store most tests back up from or restore into. Tests that need a second store make a
    // local ServiceStore and call activate on it.
    std::unique_ptr<ServiceStore> m_store;
    // Holds the archives and the "outside" folder of the hostile cases. It is removed after the
    // store in cleanup.
    std::unique_ptr<QTemporaryDir> m_files;
};

void TestBackupService::init()
{
    // Any warning the code under test logs fails the test. Tests that provoke a known warning call
    // QTest::ignoreMessage for it first.
    QTest::failOnWarning(QRegularExpression(".*"));
    m_store = std::make_unique<ServiceStore>();
    // isReady must hold before a test runs, or every repository call would fail for reasons
    // unrelated to the backup.
    QVERIFY(m_store->isReady());
    m_files = std::make_unique<QTemporaryDir>();
    QVERIFY(m_files->isValid());
}

void TestBackupService::cleanup()
{
    m_store.reset();
    m_files.reset();
}

void TestBackupService::activate(ServiceStore& store)
{
    // Sets the variable for the whole process and never restores it. The last activate therefore
    // wins, and a test that switches stores must call it again before the next export or restore.
    qputenv("NOTES_DATA_DIR", store.dataDir().toUtf8());
}

QString TestBackupService::archivePath(const QString& name) const
{
    return m_files->filePath(name);
}

void TestBackupService::roundTripIntoEmptyStoreKeepsEverything()
{
    // The source gets a notebook with a name that needs escaping, a shared notebook with owner and
    // version, a trashed notebook, four live notes, a trashed note, one attachment with a record
    // and one orphan file. Each of these must take its own path through export and restore.
    ServiceStore& source = *m_store;
    QVERIFY(source.notebooks().insert(makeNotebook("nb-work", "Work & Life", 3)));
    Notebook shared = makeNotebook("nb-shared", "Shared 100%", 5);
    shared.isShared = true;
    shared.ownerId = "owner-1";
    shared.version = 9;
    QVERIFY(source.notebooks().insert(shared));
    Notebook trashedNotebook = makeNotebook("nb-gone", "Gone");
    trashedNotebook.deletedAt = BaseTime.addDays(1);
    // The trashed notebook is left out of the archive: the target later holds two notebooks and no
    // "nb-gone".
    QVERIFY(source.notebooks().insert(trashedNotebook));

    // Bodies are carried as text: odd JSON spacing, escapes and non-Latin text must survive byte for byte.
    const QList<Note> notes {
        makeNote(
            "n-plain", R"([{"insert":"Groceries\n"},{"attributes":{"list":"bullet"},"insert":"\n"}])", "nb-work", 1),
        makeNote("n-spaced", "[ {\"insert\" : \"Ünïcödé ✓ \\u00e9 \\\" \\\\ tab\\t\\n\"} ]", "nb-shared", 2),
        makeNote("n-text", "not a body at all\n\twith a tab and a trailing space ", "", 3),
        makeNote("n-empty", "", "", 4),
    };
    // Each note is copied so its version can be set to 4 before insert. The loop below then checks
    // that the restore keeps the archived version rather than taking the default of 1.
    for (Note note : notes) {
        note.version = 4;
        QVERIFY(source.notes().insert(note));
    }
    // The trashed note's deletedAt has one extra millisecond, so its comparison after restore
    // checks millisecond precision on that column as well.
    Note trashed = makeNote("n-trash", R"([{"insert":"Old\n"}])", "nb-work", 6);
    trashed.deletedAt = BaseTime.addDays(2).addMSecs(1);
    QVERIFY(source.notes().insert(trashed));

    Attachment attachment;
    attachment.id = "att-1";
    attachment.noteId = "n-plain";
    attachment.filename = "photo.png";
    attachment.mimeType = "image/png";
    attachment.createdAt = BaseTime;
    // 70000 bytes gives an attachment large enough to span more than one read buffer.
    const QByteArray photo = binaryBytes(70000, 1);
    attachment.sizeBytes = photo.size();
    QVERIFY(source.attachments().insert(attachment));
    QVERIFY(source.attachments().saveFile("att-1", photo));
    // This file has no attachment record, so it is exported but must be left out on restore.
    QVERIFY(source.attachments().saveFile("att-orphan", binaryBytes(100, 2)));

    activate(source);
    const ImportResult backup = BackupService::exportBackup(archivePath(), source.repositories());
    QCOMPARE(backup.error, QString());
    // Export counts the notes it wrote: four live ones plus the trashed one make 5. Notebooks and
    // attachment files are not in this count.
    QCOMPARE(backup.imported, 5);
    QCOMPARE(backup.errors, 0);
    QCOMPARE(backup.attachments, 0);

    ServiceStore target;
    QVERIFY(target.isReady());
    activate(target);
    // The target is activated first so the attachment files land in its folder and not in the
    // source's.
    const ImportResult restore = BackupService::importBackup(archivePath(), target.repositories(), ImportMode::Skip);
    // The file no record names travels in the backup, and stays out of the store.
    QCOMPARE(restore.error, leftOut({"attachments/att-orphan: no attachment record names it"}));
    // Two notebooks (the trashed one was never exported) plus five notes. The restored attachment
    // record does not add to imported.
    QCOMPARE(restore.imported, 2 + 5);
    // The single skip is att-orphan, the file that no record names.
    QCOMPARE(restore.skipped, 1);
    QCOMPARE(restore.errors, 0);

    QCOMPARE(target.count("notebooks"), 2);
    QVERIFY(!target.notebooks().getById("nb-gone"));
    const Notebook sharedBack = *target.notebooks().getById("nb-shared");
    QCOMPARE(sharedBack.name, shared.name);
    QCOMPARE(sharedBack.isShared, true);
    QCOMPARE(sharedBack.ownerId, shared.ownerId);
    QCOMPARE(sharedBack.createdAt, shared.createdAt);
    QCOMPARE(sharedBack.updatedAt, shared.updatedAt);
    QCOMPARE(sharedBack.version, 9);
    // Restored records come in as Pending whatever the source held, so they are sent to sync
    // again.
    QCOMPARE(sharedBack.syncStatus, SyncStatus::Pending);

    for (const Note& original : notes) {
        const std::optional<Note> back = target.notes().getById(original.id);
        QVERIFY2(back, qPrintable(original.id));
        // Bodies are compared as UTF-8 bytes, so a change in escaping or in the normalisation of
        // non-Latin text would show up even if the strings looked alike.
        QCOMPARE(back->body.toUtf8(), original.body.toUtf8());
        QCOMPARE(back->notebookId, original.notebookId);
        QCOMPARE(back->createdAt, original.createdAt);
        QCOMPARE(back->updatedAt, original.updatedAt);
        QCOMPARE(back->modifiedAt, original.modifiedAt);
        QCOMPARE(back->version, 4);
        QVERIFY(!back->deletedAt);
    }
    // The trashed note is restored still trashed, with its deletedAt kept to the millisecond.
    QCOMPARE(target.notes().getById("n-trash")->deletedAt, trashed.deletedAt);

    // Only att-1 reaches the target's attachments folder. The orphan travelled in the archive but
    // was dropped.
    QCOMPARE(target.attachmentFiles(), QStringList({"att-1"}));
    QCOMPARE(readFile(target.attachmentsPath() + "/att-1"), photo);
    const std::optional<Attachment> record = target.attachments().getById("att-1");
    QVERIFY(record);
    QCOMPARE(record->noteId, attachment.noteId);
    QCOMPARE(record->filename, attachment.filename);
    QCOMPARE(record->mimeType, attachment.mimeType);
    QCOMPARE(record->sizeBytes, attachment.sizeBytes);
    QCOMPARE(record->createdAt, attachment.createdAt);
    // The store must pass SQLite's integrity check after a full restore, not just return the
    // expected rows.
    QCOMPARE(target.integrityCheck(), QStringLiteral("ok"));
}

void TestBackupService::idsNeverNamePaths()
{
    // Ids as another device or an old archive could have left them in the store.
    const QString nul = QStringLiteral("nul") + QChar(0) + QStringLiteral("id");
    // Seven ids that would be unusable if a file name were built from them: parent steps, a
    // backslash, a NUL, dot names, a 300-character name and a tab.
    const QStringList unsafe {"../escaped", "a\\b", nul, ".", "..", QString(300, QLatin1Char('x')), "tab\there"};
    // A notebook whose id has a slash. The note "n-in-slashed" refers to it, so the restore's
    // notebook id check is exercised too.
    QVERIFY(m_store->notebooks().insert(makeNotebook("nb/slash", "Slashed")));
    QVERIFY(m_store->notebooks().insert(makeNotebook("nb-ok", "Fine")));
    for (const QString& id : unsafe)
        QVERIFY(m_store->notes().insert(makeNote(id, "unsafe")));
    QVERIFY(m_store->notes().insert(makeNote("n-ok", "fine", "nb-ok")));
    QVERIFY(m_store->notes().insert(makeNote("n-in-slashed", "fine", "nb/slash")));
    activate(*m_store);
    const ImportResult backup = BackupService::exportBackup(archivePath(), m_store->repositories());
    QCOMPARE(backup.error, QString());
    // The export writes all nine notes, the seven with unusable ids included. Its count covers
    // notes only.
    QCOMPARE(backup.imported, int(unsafe.size()) + 2);

    QProcess test;
    test.start("unzip", {"-tq", archivePath()});
    QVERIFY(test.waitForFinished() && test.exitCode() == 0);
    // Every record member must sit directly in its own folder under a name of letters, digits and
    // "_~-". This holds whatever the id is, so the export must rename members rather than use ids
    // as file names.
    static const QRegularExpression ownFolder("^(notebooks|notes)/[A-Za-z0-9_~-]+\\.json$");
    int records = 0;
    for (const QString& entry : zipEntries(archivePath())) {
        // Members outside the two record folders, and the folder entries themselves, are not
        // records.
        if ((!entry.startsWith("notes/") && !entry.startsWith("notebooks/")) || entry.endsWith('/'))
            continue;
        ++records;
        QVERIFY2(ownFolder.match(entry).hasMatch(), qPrintable(entry));
    }
    // 7 unusable notes + 2 plain notes + 2 notebooks = 11, which is unsafe.size() + 4.
    QCOMPARE(records, int(unsafe.size()) + 4);

    // Taken back in, every record whose id is not a plain name is refused.
    ServiceStore target;
    activate(target);
    const QStringList outsideBefore = QDir(m_files->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const ImportResult restore = BackupService::importBackup(archivePath(), target.repositories(), ImportMode::Skip);
    // Only "nb-ok" and "n-ok" come back.
    QCOMPARE(restore.imported, 2);
    // The seven unusable note ids, the notebook "nb/slash" and the note that refers to it make 9
    // errors.
    QCOMPARE(restore.errors, int(unsafe.size()) + 2);
    // Each named with its reason.
    const QStringList lines = restore.error.split('\n');
    QCOMPARE(lines.value(0), QStringLiteral("%1 members of the archive were not imported:").arg(restore.errors));
    // Nine errors stay under the cap of ten named members, so every one has its own line after the
    // count line and no "and N more" line follows.
    QCOMPARE(lines.size(), restore.errors + 1);
    for (const QString& line : lines.mid(1)) {
        QVERIFY2(
            line.endsWith(": its id is not a plain name") || line.endsWith(": its notebook id is not a plain name"),
            qPrintable(line));
    }
    QVERIFY(target.notes().getById("n-ok"));
    QCOMPARE(target.count("notebooks"), 1);
    // The folder holding the archive must look the same after the restore, so no member was
    // unpacked beside it.
    QCOMPARE(QDir(m_files->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), outsideBefore);
}

void TestBackupService::emptyStoreGivesManifestAndThreeFolders()
{
    activate(*m_store);
    const ImportResult result = BackupService::exportBackup(archivePath(), m_store->repositories());
    QCOMPARE(result.error, QString());
    QCOMPARE(result.imported, 0);
    // Even an empty store exports both JSON members and all three folder entries, so a restore can
    // find each place it looks.
    QStringList entries = zipEntries(archivePath());
    entries.sort();
    QCOMPARE(entries, QStringList({"attachments.json", "attachments/", "manifest.json", "notebooks/", "notes/"}));
    const QJsonObject manifest = QJsonDocument::fromJson(zipMember(archivePath(), "manifest.json")).object();
    QCOMPARE(manifest.value("version").toInt(), BackupService::kBackupVersion);
    QCOMPARE(manifest.value("noteCount").toInt(-1), 0);
    QCOMPARE(manifest.value("notebookCount").toInt(-1), 0);
    const QDateTime exportedAt = DateUtil::fromIso(manifest.value("exportedAt").toString());
    // exportedAt is the time of the export, not a fixed value. One minute allows for a slow run.
    QVERIFY(qAbs(exportedAt.secsTo(QDateTime::currentDateTimeUtc())) < 60);
}

void TestBackupService::archiveIsKeySortedIndentedJson()
{
    Note note = makeNote("n1", "body");
    note.deletedAt = BaseTime;
    QVERIFY(m_store->notes().insert(note));
    activate(*m_store);
    QCOMPARE(BackupService::exportBackup(archivePath(), m_store->repositories()).error, QString());
    const QString text = QString::fromUtf8(zipMember(archivePath(), "notes/n1.json"));
    // Top-level keys of the indented JSON begin four spaces in. Nested keys are indented further
    // and do not match.
    static const QRegularExpression keyLine("^    \"(\\w+)\":", QRegularExpression::MultilineOption);
    QStringList keys;
    for (QRegularExpressionMatchIterator it = keyLine.globalMatch(text); it.hasNext();)
        keys.append(it.next().captured(1));
    // The note file holds exactly these eight keys, in alphabetical order. deletedAt appears
    // because the note was trashed before export, and the store's sync fields are not written at
    // all.
    QCOMPARE(keys,
        QStringList({"body", "createdAt", "deletedAt", "id", "modifiedAt", "notebookId", "updatedAt", "version"}));
}

void TestBackupService::restoreTwiceSkipsEverything()
{
    QVERIFY(m_store->notebooks().insert(makeNotebook("nb", "Books")));
    QVERIFY(m_store->notes().insert(makeNote("a", "A", "nb")));
    QVERIFY(m_store->notes().insert(makeNote("b", "B")));
    activate(*m_store);
    QCOMPARE(BackupService::exportBackup(archivePath(), m_store->repositories()).error, QString());

    ServiceStore target;
    activate(target);
    // One notebook and two notes.
    QCOMPARE(BackupService::importBackup(archivePath(), target.repositories(), ImportMode::Skip).imported, 3);
    const ImportResult again = BackupService::importBackup(archivePath(), target.repositories(), ImportMode::Skip);
    QCOMPARE(again.imported, 0);
    QCOMPARE(again.skipped, 3);
    QCOMPARE(again.errors, 0);
    // When every archived record meets an existing one of the same id, the skips are summed into
    // one sentence instead of being listed member by member.
    QCOMPARE(again.error,
        QString("3 records of the backup were not restored: the store holds records of the same ids and keeps them"));
    QCOMPARE(target.count("notes"), 2);
}

void TestBackupService::modesDecideOverExistingRecords_data()
{
    // The ImportMode is carried as an int because QFETCH needs a registered type.
    QTest::addColumn<int>("mode");
    // Minutes from the archived records' updatedAt to the local ones'. The archived note and
    // notebook both sit at minute 0.
    QTest::addColumn<int>("localMinutes");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("skip, local older") << int(ImportMode::Skip) << -5 << false;
    QTest::newRow("overwrite, local newer") << int(ImportMode::Overwrite) << 5 << true;
    QTest::newRow("keep newer, local older") << int(ImportMode::KeepNewer) << -5 << true;
    // KeepNewer replaces only when the archived record is strictly newer. Equal times keep the
    // local one.
    QTest::newRow("keep newer, equal times") << int(ImportMode::KeepNewer) << 0 << false;
    QTest::newRow("keep newer, local newer") << int(ImportMode::KeepNewer) << 5 << false;
}

void TestBackupService::modesDecideOverExistingRecords()
{
    QFETCH(int, mode);
    QFETCH(int, localMinutes);
    QFETCH(bool, replaced);

    // The archived note has version 5 and sits in "nb1", so a replacement is visible in its body,
    // its version and its notebook's name.
    Note archived = makeNote("n1", "archived body", "nb1", 0);
    archived.version = 5;
    QVERIFY(m_store->notebooks().insert(makeNotebook("nb1", "Archived name", 0)));
    QVERIFY(m_store->notes().insert(archived));
    activate(*m_store);
    QCOMPARE(BackupService::exportBackup(archivePath(), m_store->repositories()).error, QString());

    ServiceStore target;
    activate(target);
    // The local note gets the same id with a different body, a creation time a year earlier,
    // Synced status and shared flag. That lets the test see which local fields a replacement keeps
    // and which it resets.
    Note local = makeNote("n1", "local body", "", localMinutes);
    local.createdAt = BaseTime.addYears(-1);
    local.syncStatus = SyncStatus::Synced;
    local.isShared = true;
    QVERIFY(target.notes().insert(local));
    Notebook localNotebook = makeNotebook("nb1", "Local name", localMinutes);
    QVERIFY(target.notebooks().insert(localNotebook));

    const ImportResult result
        = BackupService::importBackup(archivePath(), target.repositories(), static_cast<ImportMode>(mode));
    // The note and the notebook are decided together, so either both are replaced or both are
    // skipped.
    QCOMPARE(result.imported, replaced ? 2 : 0);
    QCOMPARE(result.skipped, replaced ? 0 : 2);
    // KeepNewer explains a skip by the local record's time as well. The other modes only name the
    // shared id.
    const QString kept = mode == int(ImportMode::KeepNewer)
        ? "the store holds records of the same ids, updated as late or later, and keeps them"
        : "the store holds records of the same ids and keeps them";
    QCOMPARE(result.error, replaced ? QString() : "2 records of the backup were not restored: " + kept);
    const Note note = *target.notes().getById("n1");
    QCOMPARE(note.body, replaced ? archived.body : local.body);
    QCOMPARE(target.notebooks().getById("nb1")->name, replaced ? QString("Archived name") : QString("Local name"));
    // A replaced note keeps its local creation time and takes the defaults of what the archive does not hold.
    QCOMPARE(note.createdAt, local.createdAt);
    QCOMPARE(note.syncStatus, replaced ? SyncStatus::Pending : SyncStatus::Synced);
    QCOMPARE(note.isShared, !replaced);
    // The local note was inserted without a version and reads back as 1. A replaced note carries
    // the archive's 5.
    QCOMPARE(note.version, replaced ? 5 : 1);
}

void TestBackupService::localTrashedNoteIsFoundAndSkipped()
{
    QVERIFY(m_store->notes().insert(makeNote("n1", "archived")));
    activate(*m_store);
    QCOMPARE(BackupService::exportBackup(archivePath(), m_store->repositories()).error, QString());

    ServiceStore target;
    activate(target);
    // The local copy is trashed before the restore.
    Note local = makeNote("n1", "local");
    local.deletedAt = BaseTime;
    QVERIFY(target.notes().insert(local));
    const ImportResult result = BackupService::importBackup(archivePath(), target.repositories(), ImportMode::Skip);
    // A trashed local record still counts as the same id, so Skip keeps it and does not bring the
    // archived live copy back out of the trash.
    QCOMPARE(result.skipped, 1);
    QCOMPARE(result.imported, 0);
    QCOMPARE(result.error,
        QString("1 record of the backup was not restored: the store holds a record of the same id and keeps it"));
    QVERIFY(target.notes().getById("n1")->deletedAt);
}

void TestBackupService::extraTopFolderHasNoManifest()
{
    ArchiveBuilder::Zip zip;
    // The manifest and notes sit one folder down. The restore does not look below the top level,
    // so it finds no manifest and writes nothing.
    zip.file("export/manifest.json", manifest()).file("export/notes/n1.json", json(noteJson("n1", "x")));
    QVERIFY(zip.write(archivePath()));
    const ImportResult result = BackupService::importBackup(archivePath(), m_store->repositories(), ImportMode::Skip);
    QCOMPARE(result.error, QStringLiteral("No manifest.json found"));
    // A missing manifest stops the restore with one error, and the note beside it is not read.
    QCOMPARE(result.errors, 1);
    QCOMPARE(m_store->count("notes"), 0);
}

void TestBackupService::manifestContentIsNotRead_data()
{
    QTest::addColumn<QByteArray>("manifest");
    // The counts do not match what the archive holds, but the restore does not compare them.
    QTest::newRow("counts that do not match") << json({{"version", 1}, {"noteCount", 40}, {"notebookCount", 9}});
    QTest::newRow("no version") << json({{"noteCount", 1}});
    QTest::newRow("another version") << json({{"version", 2}, {"noteCount", 1}});
    // The manifest is cut off mid-object. The restore still proceeds because it only needs the
    // member to exist.
    QTest::newRow("not JSON") << QByteArray("{\"version\": 1,");
    QTest::newRow("a JSON array") << QByteArray("[1]");
    QTest::newRow("empty") << QByteArray();
}

void TestBackupService::manifestContentIsNotRead()
{
    QFETCH(QByteArray, manifest);
    ArchiveBuilder::Zip zip;
    zip.file("manifest.json", manifest)
        .file("notebooks/nb1.json",
            json({{"id", "nb1"}, {"name", "Kept"}, {"createdAt", DateUtil::toIso(BaseTime)},
                {"updatedAt", DateUtil::toIso(BaseTime)}}))
        .file("notes/n1.json", json(noteJson("n1", "x")));
    QVERIFY(zip.write(archivePath()));
    const ImportResult result = BackupService::importBackup(archivePath(), m_store->repositories(), ImportMode::Skip);
    QCOMPARE(result.error, QString());
    QCOMPARE(result.errors, 0);
    // One notebook and one note come in for every manifest row, even an empty manifest.
    QCOMPARE(result.imported, 2);
    QCOMPARE(m_store->count("notes"), 1);
    QCOMPARE(m_store->count("notebooks"), 1);
}

void TestBackupService::notesOfAMissingNotebookGoToNone()
{
    // A notebook the target already holds. The archived note "n-local" must keep pointing at it.
    QVERIFY(m_store->notebooks().insert(makeNotebook("nb-local", "Here already")));
    ArchiveBuilder::Zip zip;
    QJsonObject inDamaged = noteJson("n-damaged", "x");
    inDamaged.insert("notebookId", "nb-damaged");
    QJsonObject inAbsent = noteJson("n-absent", "x");
    inAbsent.insert("notebookId", "nb-absent");
    QJsonObject inLocal = noteJson("n-local", "x");
    inLocal.insert("notebookId", "nb-local");
    QJsonObject inRestored = noteJson("n-restored", "x");
    inRestored.insert("notebookId", "nb-restored");
    QJsonObject inRefused = noteJson("n-refused", "x");
    inRefused.insert("notebookId", "nb-refused");
    // The two notebooks the restore can take need both times. nb-refused is left without them so
    // the store rejects its row.
    const QString time = DateUtil::toIso(BaseTime);
    zip.file("manifest.json", manifest())
        .file("notebooks/nb-damaged.json", R"({"id": "nb-damaged", "name": )")
        // Without its times the store refuses it.
        .file("notebooks/nb-refused.json", json({{"id", "nb-refused"}, {"name", "Timeless"}}))
        .file("notebooks/nb-restored.json",
            json({{"id", "nb-restored"}, {"name", "Restored"}, {"createdAt", time}, {"updatedAt", time}}))
        .file("notes/n-refused.json", json(inRefused))
        .file("notes/n-damaged.json", json(inDamaged))
        .file("notes/n-absent.json", json(inAbsent))
        .file("notes/n-local.json", json(inLocal))
        .file("notes/n-restored.json", json(inRestored));
    QVERIFY(zip.write(archivePath()));
    // The rejected notebook insert logs this warning, which init would otherwise turn into a
    // failure.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("NotebookRepository::insert failed: .*created_at.*"));
    const ImportResult result = BackupService::importBackup(archivePath(), m_store->repositories(), ImportMode::Skip);
    // The two errors are the unreadable notebook and the one the store refused.
    QCOMPARE(result.errors, 2);
    // One notebook plus all five notes. A note whose notebook did not come in is still restored,
    // under no notebook.
    QCOMPARE(result.imported, 6);
    // Notes whose notebook was refused, unreadable or absent all end up with the empty notebook id
    // rather than pointing at a notebook that is not in the store.
    QCOMPARE(m_store->notes().getById("n-refused")->notebookId, QString(""));
    QCOMPARE(m_store->notes().getById("n-damaged")->notebookId, QString(""));
    QCOMPARE(m_store->notes().getById("n-absent")->notebookId, QString(""));
    QCOMPARE(m_store->notes().getById("n-local")->notebookId, QString("nb-local"));
    QCOMPARE(m_store->notes().getById("n-restored")->notebookId, QString("nb-restored"));
}

void TestBackupService::existingAttachmentFileKeepsItsBytes()
{
    // A file named "att" with no record, exported from the source.
    QVERIFY(m_store->attachments().saveFile("att", "archived bytes"));
    activate(*m_store);
    QCOMPARE(BackupService::exportBackup(archivePath(), m_store->repositories()).error, QString());

    ServiceStore target;
    activate(target);
    QVERIFY(target.attachments().saveFile("att", "local bytes"));
    // 0, 1 and 2 are cast to ImportMode in turn. Under each of them the local file keeps its
    // bytes, so no mode overwrites an existing attachment file.
    for (int mode : {0, 1, 2}) {
        const ImportResult result
            = BackupService::importBackup(archivePath(), target.repositories(), static_cast<ImportMode>(mode));
        QCOMPARE(result.errors, 0);
        QCOMPARE(readFile(target.attachmentsPath() + "/att"), QByteArray("local bytes"));
    }
}

void TestBackupService::attachmentRecordsTravelWithTheFiles()
{
    QVERIFY(m_store->notes().insert(makeNote("n1", "with files")));
    for (const char* id : {"a1", "a2"}) {
        Attachment attachment;
        attachment.id = id;
        attachment.noteId = "n1";
        attachment.filename = QString::fromLatin1(id) + ".bin";
        attachment.mimeType = "application/octet-stream";
        attachment.sizeBytes = 3;
        attachment.createdAt = BaseTime;
        QVERIFY(m_store->attachments().insert(attachment));
        QVERIFY(m_store->attachments().saveFile(id, "abc"));
    }
    activate(*m_store);
    QCOMPARE(BackupService::exportBackup(archivePath(), m_store->repositories()).error, QString());
    // The export writes both attachment rows into attachments.json as one JSON array.
    const QJsonArray records = QJsonDocument::fromJson(zipMember(archivePath(), "attachments.json")).array();
    QCOMPARE(records.size(), 2);

    ServiceStore target;
    activate(target);
    const ImportResult result = BackupService::importBackup(archivePath(), target.repositories(), ImportMode::Skip);
    QCOMPARE(result.errors, 0);
    QCOMPARE(target.attachments().getByNoteId("n1").size(), 2);
    // Restored attachment rows are marked pending, like the notes and notebooks.
    QCOMPARE(target.count("attachments", "sync_status = 'pending'"), 2);
    // A second restore finds the records and adds nothing.
    QCOMPARE(BackupService::importBackup(archivePath(), target.repositories(), ImportMode::Skip).errors, 0);
    QCOMPARE(target.count("attachments"), 2);
}

// A backup written before the attachment records travelled with it brings
// back the files the store's own rows name, whose bytes were lost; the
// files no row names are skips.
void TestBackupService::archiveWithoutRecordsRestoresFilesOnly()
{
    // The store already has a row for abc-123 but no bytes for it. The archive below has the file
    // but no attachments.json.
    QVERIFY(m_store->notes().insert(makeNote("n0", "with a file")));
    Attachment attachment;
    attachment.id = "abc-123";
    attachment.noteId = "n0";
    attachment.filename = "photo.png";
    attachment.mimeType = "image/png";
    attachment.sizeBytes = 10;
    attachment.createdAt = BaseTime;
    QVERIFY(m_store->attachments().insert(attachment));
    ArchiveBuilder::Zip zip;
    zip.file("manifest.json", manifest())
        .file("notes/n1.json", json(noteJson("n1", "x")))
        .file("attachments/abc-123", "file bytes")
        .file("attachments/def-456", "stray bytes");
    // Without attachments.json, the store's existing row is what keeps abc-123. def-456 has
    // neither a row nor a record.
    QVERIFY(zip.write(archivePath()));
    const ImportResult result = BackupService::importBackup(archivePath(), m_store->repositories(), ImportMode::Skip);
    QCOMPARE(result.errors, 0);
    // Only the note n1 counts as imported. A file restored on the strength of an existing row adds
    // to neither imported nor attachments.
    QCOMPARE(result.imported, 1);
    QCOMPARE(result.skipped, 1);
    QCOMPARE(result.attachments, 0);
    QCOMPARE(result.error, leftOut({"attachments/def-456: no attachment record names it"}));
    QCOMPARE(m_store->attachmentFiles(), QStringList({"abc-123"}));
    QCOMPARE(readFile(m_store->attachmentsPath() + "/abc-123"), QByteArray("file bytes"));
    QCOMPARE(m_store->count("attachments"), 1);
}

// A file stays only where a record names it: the others are skips with their
// reason, and nothing of them is left in the data folder. A file the store
// held before keeps its place.
void TestBackupService::onlyFilesARecordNamesStay()
{
    // A file the store already holds, with no record. The restore must not remove it.
    QVERIFY(m_store->attachments().saveFile("local-file", "local bytes"));
    ArchiveBuilder::Zip zip;
    zip.file("manifest.json", manifest())
        .file("notes/n1.json", json(noteJson("n1", "x")))
        .file("attachments/named", "named bytes")
        .file("attachments/stray-1", "stray bytes")
        .file("attachments/stray-2", "")
        .file("attachments.json", attachmentRecords({"named"}, "n1"));
    QVERIFY(zip.write(archivePath()));
    const ImportResult result = BackupService::importBackup(archivePath(), m_store->repositories(), ImportMode::Skip);
    QCOMPARE(result.imported, 1);
    QCOMPARE(result.errors, 0);
    QCOMPARE(result.skipped, 2);
    QCOMPARE(result.error,
        leftOut({"attachments/stray-1: no attachment record names it",
            "attachments/stray-2: no attachment record names it"}));
    // attachmentFiles is compared in this order, so the list read back is assumed sorted by name.
    QCOMPARE(m_store->attachmentFiles(), QStringList({"local-file", "named"}));
    QCOMPARE(readFile(AttachmentRepository::filePath("named")), QByteArray("named bytes"));
    QCOMPARE(m_store->count("attachments"), 1);
    // Hidden entries are listed too, so a staging folder or partial file left by the restore would
    // also fail this comparison.
    QCOMPARE(QDir(m_store->attachmentsPath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList({"local-file", "named"}));
}

// A small archive of a great many empty files that no record names: each is
// counted, the first few named, and none of them is left behind.
void TestBackupService::aHundredThousandUnnamedFilesLeaveNothingBehind()
{
    // Files with no bytes keep the archive small while forcing one skip per member.
    constexpr int kFiles = 100000;
    ArchiveBuilder::Zip zip;
    zip.file("manifest.json", manifest()).file("notes/n1.json", json(noteJson("n1", "x")));
    for (int i = 0; i < kFiles; ++i)
        zip.file("attachments/f" + QByteArray::number(i), {});
    QVERIFY(zip.write(archivePath()));
    // About 17 MB, every member listed.
    QVERIFY(QFileInfo(archivePath()).size() < 20'000'000);
    QProcess list;
    list.start(QStringLiteral("unzip"), {QStringLiteral("-l"), archivePath()});
    QVERIFY(list.waitForFinished(120000));
    // unzip's summary counts 100002 files, the stray files plus the manifest and the note. This
    // confirms the fixture itself is read as intended.
    QVERIFY2(list.readAllStandardOutput().trimmed().endsWith(QByteArray(QByteArray::number(kFiles + 2) + " files")),
        "unzip does not list every member");
    const ImportResult result = BackupService::importBackup(archivePath(), m_store->repositories(), ImportMode::Skip);
    QCOMPARE(result.imported, 1);
    QCOMPARE(result.errors, 0);
    QCOMPARE(result.skipped, kFiles);
    // Ten members are named, then the rest are counted: "and 99990 more".
    QStringList lines {QStringLiteral("%1 members of the archive were not imported:").arg(kFiles)};
    for (int i = 0; i < 10; ++i)
        lines.append(QStringLiteral("attachments/f%1: no attachment record names it").arg(i));
    lines.append(QStringLiteral("and %1 more").arg(kFiles - 10));
    QCOMPARE(result.error, lines.join("\n"));
    QCOMPARE(QDir(m_store->attachmentsPath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList());
}

// A backup of many attachment files spends most of its restore staging them.
void TestBackupService::progressIsToldWhileAttachmentFilesAreStaged()
{
    // Thirty files give thirty progress steps before the records are read.
    constexpr int kFiles = 30;
    ArchiveBuilder::Zip zip;
    // An explicit folder entry for attachments/ precedes the files, as an archiver might write it.
    zip.file("manifest.json", manifest()).file("notes/n1.json", json(noteJson("n1", "x"))).directory("attachments/");
    QStringList ids;
    for (int i = 0; i < kFiles; ++i) {
        zip.file("attachments/file-" + QByteArray::number(i), QByteArray::number(i));
        ids.append(QStringLiteral("file-%1").arg(i));
    }
    zip.file("attachments.json", attachmentRecords(ids, "n1"));
    QVERIFY(zip.write(archivePath()));

    activate(*m_store);
    // One snapshot per progress call: the call's arguments and how many files sat in the staging
    // folders at that moment.
    struct Report
    {
        int current;
        int total;
        QString label;
        int staged;
    };
    QList<Report> reports;
    // Runs inside the restore on each report. It counts files in hidden ".staging-*" folders of
    // the attachments folder, so each report shows how far staging had got when it was sent.
    const ImportProgressCallback progress = [&](int current, int total, const QString& label) {
        int staged = 0;
        const QDir attachments(m_store->attachmentsPath());
        for (const QString& stage : attachments.entryList({".staging-*"}, QDir::Dirs | QDir::Hidden))
            staged += int(QDir(attachments.filePath(stage)).entryList(QDir::Files | QDir::Hidden).size());
        reports.append({current, total, label, staged});
    };
    const ImportResult result
        = BackupService::importBackup(archivePath(), m_store->repositories(), ImportMode::Skip, progress);
    QCOMPARE(result.errors, 0);
    // Staging ends with every file moved into the attachments folder.
    QCOMPARE(m_store->attachmentFiles().size(), kFiles);

    // One report per file, each once the file is staged, before the records are taken.
    QVERIFY(reports.size() > kFiles);
    for (int i = 0; i < kFiles; ++i) {
        const Report& report = reports.at(i);
        QCOMPARE(report.current, i + 1);
        QCOMPARE(report.total, kFiles);
        QCOMPARE(report.label, QStringLiteral("Restoring attachment file %1 of %2...").arg(i + 1).arg(kFiles));
        // Report i + 1 arrives once i + 1 files are staged, so each file is written before it is
        // reported and none are reported ahead.
        QCOMPARE(report.staged, i + 1);
    }
    // After the files, the next label counts the records to restore. The one note gives "Restoring
    // 1 records...", and the thirty attachment records are not in that count.
    QCOMPARE(reports.at(kFiles).label, QStringLiteral("Restoring 1 records..."));
}

void TestBackupService::missingKeysTakeDefaults()
{
    QJsonObject withoutVersion = noteJson("n-version", "x");
    withoutVersion.remove("version");
    QJsonObject emptyDeletion = noteJson("n-deleted", "y");
    // An empty deletedAt string must read as not trashed, not as a parse failure.
    emptyDeletion.insert("deletedAt", "");
    // A notebook record with its times but no name, version or default flag.
    QJsonObject notebook {
        {"id", "nb"}, {"createdAt", DateUtil::toIso(BaseTime)}, {"updatedAt", DateUtil::toIso(BaseTime)}};
    ArchiveBuilder::Zip zip;
    zip.file("manifest.json", manifest())
        .file("notes/a.json", json(withoutVersion))
        .file("notes/b.json", json(emptyDeletion))
        .file("notebooks/nb.json", json(notebook));
    QVERIFY(zip.write(archivePath()));
    const ImportResult result = BackupService::importBackup(archivePath(), m_store->repositories(), ImportMode::Skip);
    QCOMPARE(result.errors, 0);
    QCOMPARE(result.imported, 3);
    // A note without "version" takes 1.
    QCOMPARE(m_store->notes().getById("n-version")->version, 1);
    QVERIFY(!m_store->notes().getById("n-deleted")->deletedAt);
    const Notebook restored = *m_store->notebooks().getById("nb");
    // The missing name comes back as an empty string, and the notebook is still restored.
    QCOMPARE(restored.name, QString());
    QCOMPARE(restored.isDefault, false);
    QCOMPARE(restored.version, 1);
}

void TestBackupService::failedWritesCountAsErrors()
{
    // A note the store refuses, an attachment row whose note is not there and a
    // note whose times are missing (NOT NULL columns) are errors, not restored
    // records; the sound attachment row beside them goes in once.
    m_store->exec("CREATE TRIGGER refuse BEFORE INSERT ON notes WHEN new.body = 'refused' "
                  "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // The missing updatedAt leaves a NOT NULL column empty, so the store rejects this note itself.
    QJsonObject timeless = noteJson("n-timeless", "x");
    timeless.remove("updatedAt");
    // The same sound record appears twice in the array. It goes in once, and the duplicate is
    // neither an error nor a second row.
    const QJsonObject sound {{"id", "att-2"}, {"noteId", "n-ok"}, {"filename", "f"}, {"mimeType", "text/plain"},
        {"sizeBytes", 1}, {"createdAt", DateUtil::toIso(BaseTime)}};
    const QJsonArray records {
        QJsonObject {{"id", "att-1"}, {"noteId", "nowhere"}, {"filename", "f"}, {"mimeType", "text/plain"},
            {"sizeBytes", 1}, {"createdAt", DateUtil::toIso(BaseTime)}},
        sound, sound};
    ArchiveBuilder::Zip zip;
    zip.file("manifest.json", manifest())
        .file("notes/a.json", json(noteJson("n-ok", "fine")))
        .file("notes/b.json", json(noteJson("n-refused", "refused")))
        .file("notes/c.json", json(timeless))
        .file("attachments/att-1", "x")
        .file("attachments/att-2", "y")
        .file("attachments.json", QJsonDocument(records).toJson());
    QVERIFY(zip.write(archivePath()));

    // The expected warnings include one for the notes refused together and one for each note
    // refused on its own. The fourth is for the attachment row whose note "nowhere" does not
    // exist.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^NoteStage: the store refused the notes:.*refused"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^NoteStage: the store refused a note:.*refused"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^NoteStage: the store refused a note:.*NOT NULL"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^AttachmentRepository::insert failed:.*FOREIGN KEY"));
    const ImportResult result = BackupService::importBackup(archivePath(), m_store->repositories(), ImportMode::Skip);
    // Only n-ok. The accepted attachment row does not add to imported.
    QCOMPARE(result.imported, 1);
    // The two refused notes and the refused attachment record. The duplicate of att-2 is not
    // counted.
    QCOMPARE(result.errors, 3);
    QCOMPARE(result.error,
        leftOut({"notes/b.json: the store refused it", "notes/c.json: the store refused it",
            "attachments/att-1: the store refused its record"}));
    QCOMPARE(m_store->count("notes"), 1);
    QCOMPARE(m_store->count("attachments"), 1);
    QCOMPARE(m_store->attachments().getById("att-2")->noteId, QString("n-ok"));
    // The file whose record was refused is not left behind without one.
    QCOMPARE(m_store->attachmentFiles(), QStringList({"att-2"}));
}

void TestBackupService::unreadableRecordFilesAreErrors()
{
    ArchiveBuilder::Zip zip;
    // Seven members that each fail or pass for a different reason.
    zip.file("manifest.json", manifest())
        .file("notes/broken.json", "{\"id\": \"n1\", \"body\": ")
        .file("notes/array.json", "[1, 2]")
        .file("notes/noid.json", json({{"body", "x"}}))
        .file("notes/good.json", json(noteJson("n2", "ok")))
        .file("notes/readme.txt", "not a record")
        // An id with half a UTF-16 pair is no text to name anything by.
        .file("notes/surrogate.json", json(noteJson("n2", "ok")).replace("\"n2\"", "\"n\\ud800x\""))
        // A second note of an id is left out.
        .file("notes/again.json", json(noteJson("n2", "again")));
    QVERIFY(zip.write(archivePath()));
    const ImportResult result = BackupService::importBackup(archivePath(), m_store->repositories(), ImportMode::Skip);
    // Only good.json's note n2.
    QCOMPARE(result.imported, 1);
    // broken, array, noid and surrogate are errors. again.json comes after good.json in the
    // archive, so the first note of an id wins and the later one is a skip.
    QCOMPARE(result.errors, 4);
    QCOMPARE(result.skipped, 1);
    QCOMPARE(result.error,
        leftOut({"notes/broken.json: it is not a JSON object", "notes/array.json: it is not a JSON object",
            "notes/noid.json: it holds no id", "notes/surrogate.json: its id is not a plain name",
            "notes/again.json: a note of the same id came before it"}));
    QCOMPARE(m_store->count("notes"), 1);
}

void TestBackupService::restoreSignalsOnceWithEarlierBlockingKept()
{
    for (int i = 0; i < 5; ++i)
        QVERIFY(m_store->notes().insert(makeNote(QString("n%1").arg(i), "x")));
    QVERIFY(m_store->notebooks().insert(makeNotebook("nb1", "One")));
    QVERIFY(m_store->notebooks().insert(makeNotebook("nb2", "Two")));
    activate(*m_store);
    QCOMPARE(BackupService::exportBackup(archivePath(), m_store->repositories()).error, QString());

    ServiceStore target;
    activate(target);
    // The spies record every change signal the target's repositories emit during the restores
    // below.
    QSignalSpy notes(&target.notes(), &NoteRepository::notesChanged);
    QSignalSpy notebooks(&target.notebooks(), &NotebookRepository::notebooksChanged);
    // Five notes and two notebooks, with one change signal per repository for the whole restore
    // rather than one per record.
    QCOMPARE(BackupService::importBackup(archivePath(), target.repositories(), ImportMode::Skip).imported, 7);
    QCOMPARE(notes.count(), 1);
    QCOMPARE(notebooks.count(), 1);
    QVERIFY(!target.notes().signalsBlocked());

    // A caller that had blocked the signals keeps them blocked, and hears nothing.
    target.notes().blockSignals(true);
    // Overwrite writes all seven again. notesChanged stays blocked because the caller blocked it,
    // while notebooksChanged still fires and reaches 2.
    QCOMPARE(BackupService::importBackup(archivePath(), target.repositories(), ImportMode::Overwrite).imported, 7);
    QVERIFY(target.notes().signalsBlocked());
    QCOMPARE(notes.count(), 1);
    QCOMPARE(notebooks.count(), 2);

    // Nothing written, nothing signalled.
    target.notes().blockSignals(false);
    // Skip writes nothing here, so neither repository signals.
    QCOMPARE(BackupService::importBackup(archivePath(), target.repositories(), ImportMode::Skip).imported, 0);
    QCOMPARE(notes.count(), 1);
    QCOMPARE(notebooks.count(), 2);
}

void TestBackupService::windowSaveLandsWhileARestoreReadsItsArchive()
{
    for (int i = 0; i < 5; ++i)
        QVERIFY(m_store->notes().insert(makeNote(QString("n%1").arg(i), "x", "nb1")));
    QVERIFY(m_store->notebooks().insert(makeNotebook("nb1", "One")));
    QVERIFY(m_store->notebooks().insert(makeNotebook("nb2", "Two")));
    activate(*m_store);
    QCOMPARE(BackupService::exportBackup(archivePath(), m_store->repositories()).error, QString());

    ServiceStore window;
    // The window's store already holds a note the archive does not have. The window edits it in
    // the middle of the restore.
    QVERIFY(window.notes().insert(makeNote("typed", "before")));
    activate(window);
    // As a restore from the window runs: on a thread and a connection of its
    // own, here held still at its third record while the window saves.
    const QString storePath = window.database()->db().databaseName();
    const QString archive = archivePath();
    // held tells the test that the restore has reached record 3. resumed lets the restore go on.
    QSemaphore held;
    QSemaphore resumed;
    ImportResult restored;
    std::unique_ptr<QThread> restore(QThread::create([&] {
        Database database;
        if (!database.open(storePath))
            return;
        NoteRepository notes(&database);
        NotebookRepository notebooks(&database);
        PreferencesRepository preferences(&database);
        SnapshotRepository snapshots(&database);
        AttachmentRepository attachments(&database);
        // At the third record the restore stops until the test has saved from the window's
        // connection. Any write lock the restore holds at that point stays held for the save.
        const ImportProgressCallback progress = [&](int current, int, const QString&) {
            if (current != 3)
                return;
            held.release();
            resumed.acquire();
        };
        restored = BackupService::importBackup(archive,
            {&notes, &notebooks, &preferences, &snapshots, &attachments, &database}, ImportMode::Skip, progress);
    }));
    restore->start();
    // If a check below returned early, this guard would still release the restore and join the
    // thread before the QThread is destroyed.
    auto finishRestore = qScopeGuard([&] {
        resumed.release();
        restore->wait();
    });
    // Waits up to 20 s for the restore to reach record 3. A failure here means the restore never
    // reported that far.
    QVERIFY(held.tryAcquire(1, 20000));
    std::optional<Note> typed = window.notes().getById("typed");
    QVERIFY(typed);
    typed->body = "typed while the restore ran";
    // The save runs while the restore holds at record 3. Its result is checked only after the
    // thread has finished, so a failing check cannot return with the thread still blocked on
    // `resumed`.
    const bool saved = window.notes().update(*typed);
    // From here the test releases and joins the thread itself, so the join's result can be
    // checked.
    finishRestore.dismiss();
    resumed.release();
    QVERIFY(restore->wait(20000));

    QVERIFY(saved);
    QCOMPARE(restored.error, QString());
    // Five notes and two notebooks, unaffected by the save.
    QCOMPARE(restored.imported, 7);
    // The edit made during the restore is still there afterwards.
    QCOMPARE(window.notes().getById("typed")->body, QString("typed while the restore ran"));
    QCOMPARE(window.notes().getById("n4")->notebookId, QString("nb1"));
    QCOMPARE(window.notebooks().getAll().size(), 2);
}

void TestBackupService::largeNotesAreStagedAFewAtATime()
{
    // Thirty notes of 3 MB: held all at once they take over 200 MB, one at
    // a time about 100 MB in all.
    constexpr int kNotes = 30;
    // One line repeats its phrase forty times. All forty %1 markers receive the same number when
    // the line is used.
    const QString line = QStringLiteral("lorem ipsum dolor sit amet %1 ").repeated(40) + QLatin1Char('\n');
    QString text;
    // Each added line carries the current length of the text, so lines differ and the note
    // compresses to more than nothing. The loop stops at 3 MiB or just past it.
    while (text.size() < 3 * 1024 * 1024)
        text += line.arg(text.size());
    ArchiveBuilder::Zip zip;
    zip.file("manifest.json", manifest());
    for (int i = 0; i < kNotes; ++i) {
        const QString id = QStringLiteral("large-%1").arg(i);
        // Each note starts with its own index, so the thirty bodies differ.
        const QJsonArray body {QJsonObject {{"insert", QString(QString::number(i) + text)}}};
        zip.file("notes/" + id.toLatin1() + ".json",
            json(noteJson(id, QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)))));
    }
    QVERIFY(zip.write(archivePath()));
    // The text is no longer needed once the archive is written.
    text.clear();

    QProcess child;
    // The restore runs in the child process, so the peak it reports covers the restore and not
    // this test's own archive building.
    child.start(QStringLiteral(IMPORT_CHILD_PATH), {"restore", m_files->filePath("data"), archivePath()});
    QVERIFY(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    // "done 30 0 " followed by a newline means thirty imported, no errors and an empty error text.
    QVERIFY2(output.contains(QStringLiteral("done %1 0 \n").arg(kNotes)), qPrintable(output));
    static const QRegularExpression peakLine("peak (\\d+)");
    const QRegularExpressionMatch peak = peakLine.match(output);
    QVERIFY(peak.hasMatch());
    // VmHWM is in kB, so dividing by 1024 gives whole MB, rounded down.
    const qint64 peakMegabytes = peak.captured(1).toLongLong() / 1024;
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("under AddressSanitizer the peak holds its shadow memory and quarantine, not the restore's own");
#endif
    // 160 MB allows for the one-at-a-time cost of about 100 MB and stays well under the 200 MB or
    // more of holding all thirty notes at once.
    QVERIFY2(peakMegabytes < 160, qPrintable(QStringLiteral("peak %1 MB").arg(peakMegabytes)));
}

void TestBackupService::destinationIsReplacedNotMerged()
{
    // An old archive at the destination is replaced, and a name without
    // extension is written as given (zip itself would append ".zip").
    const QString destination = archivePath("my backup [1]");
    ArchiveBuilder::Zip old;
    // The old archive's members are checked below. Neither must survive into the new archive.
    old.file("stale.txt", "left over").file("notes/ghost.json", json(noteJson("ghost", "boo")));
    QVERIFY(old.write(destination));
    QVERIFY(m_store->notes().insert(makeNote("n1", "x")));
    activate(*m_store);
    const ImportResult result = BackupService::exportBackup(destination, m_store->repositories());
    QCOMPARE(result.error, QString());
    // Nothing appears under the same name with ".zip" added.
    QVERIFY(!QFile::exists(destination + ".zip"));
    const QStringList entries = zipEntries(destination);
    QVERIFY(entries.contains("notes/n1.json"));
    QVERIFY(!entries.contains("stale.txt"));
    QVERIFY(!entries.contains("notes/ghost.json"));
}

void TestBackupService::failedBackupLeavesDestinationAlone()
{
    // The destination's folder does not exist, so the export must fail without creating it.
    const QString destination = archivePath("missing-folder/backup.zip");
    activate(*m_store);
    ImportResult result = BackupService::exportBackup(destination, m_store->repositories());
    QCOMPARE(result.errors, 1);
    QVERIFY(result.error.startsWith("Failed to write backup: "));
    // A failed export reports no notes written.
    QCOMPARE(result.imported, 0);

    // A destination that is a folder stays one.
    QVERIFY(QDir(m_files->path()).mkdir("folder.zip"));
    // The destination exists as a folder. The export fails and does not remove it.
    result = BackupService::exportBackup(archivePath("folder.zip"), m_store->repositories());
    QCOMPARE(result.errors, 1);
    QVERIFY(QFileInfo(archivePath("folder.zip")).isDir());
}

// Another connection (the window's, a sync) writes while the notes are
// being read: the archive holds the store as it stood before, notes,
// notebooks and attachment rows alike, every note once, and the manifest
// counts what the archive holds.
void TestBackupService::backupReadsOneMomentOfTheStore()
{
    // Sixty notes give the export enough progress steps to write halfway through.
    activate(*m_store);
    constexpr int kNotes = 60;
    for (int i = 0; i < kNotes; ++i)
        QVERIFY(m_store->notes().insert(makeNote(QStringLiteral("note-%1").arg(i), "[{\"insert\":\"x\\n\"}]")));
    QVERIFY(m_store->notebooks().insert(makeNotebook("nb-old", "Old")));

    // A second connection to the same database file, as the window or sync would hold.
    Database other;
    QVERIFY(other.open(m_store->database()->db().databaseName()));
    NoteRepository otherNotes(&other);
    NotebookRepository otherNotebooks(&other);
    AttachmentRepository otherAttachments(&other);
    bool wrote = false;
    // Writes once, when the export reports note 30 of 60, and never again.
    const auto writeMeanwhile = [&](int current, int, const QString&) {
        if (current != kNotes / 2 || wrote)
            return;
        wrote = true;
        // One note read already, one not yet: each moves between live and trash.
        QVERIFY(otherNotes.softDelete(QStringLiteral("note-0")));
        QVERIFY(otherNotes.softDelete(QStringLiteral("note-%1").arg(kNotes - 1)));
        QVERIFY(otherNotes.insert(makeNote("note-new", "[{\"insert\":\"y\\n\"}]")));
        QVERIFY(otherNotebooks.insert(makeNotebook("nb-new", "New")));
        // Attachment rows are read after the notes.
        Attachment attachment;
        attachment.id = QStringLiteral("att-new");
        attachment.noteId = QStringLiteral("note-1");
        attachment.filename = QStringLiteral("new.bin");
        attachment.mimeType = QStringLiteral("application/octet-stream");
        attachment.createdAt = BaseTime;
        QVERIFY(otherAttachments.insert(attachment));
    };
    const ImportResult result = BackupService::exportBackup(archivePath(), m_store->repositories(), writeMeanwhile);
    QVERIFY(wrote);
    QCOMPARE(result.error, QString());
    // The export counts the sixty notes of the moment it started, not the 61 the store holds by
    // the end.
    QCOMPARE(result.imported, kNotes);

    const QStringList entries = zipEntries(archivePath());
    const QStringList notes = entries.filter(QRegularExpression("^notes/.+\\.json$"));
    QCOMPARE(notes.size(), kNotes);
    // Turning the names into a set shows that no note was written twice.
    QCOMPARE(QSet<QString>(notes.cbegin(), notes.cend()).size(), kNotes);
    QVERIFY(!entries.contains("notes/note-new.json"));
    QVERIFY(!entries.contains("notebooks/nb-new.json"));
    QVERIFY(entries.contains("notebooks/nb-old.json"));
    // Both trashed notes appear in the archive as they were before the write: without deletedAt.
    for (const QString& id : {QStringLiteral("note-0"), QStringLiteral("note-%1").arg(kNotes - 1)})
        QVERIFY(
            !QJsonDocument::fromJson(zipMember(archivePath(), "notes/" + id + ".json")).object().contains("deletedAt"));
    QCOMPARE(
        QJsonDocument::fromJson(zipMember(archivePath(), "manifest.json")).object().value("noteCount").toInt(), kNotes);
    // The attachment row added halfway through is not exported, even though attachment rows are
    // read after the notes.
    QCOMPARE(QJsonDocument::fromJson(zipMember(archivePath(), "attachments.json")).array(), QJsonArray());
    // The other connection's writes stand.
    QCOMPARE(m_store->count("notes"), kNotes + 1);
    // note-0 and the last note are trashed in the store itself.
    QCOMPARE(m_store->count("notes", "deleted_at IS NOT NULL"), 2);
    QCOMPARE(m_store->count("attachments"), 1);
}

// A backup stopped half-way (the program quits) fails and leaves the
// destination as it was, with nothing beside it.
void TestBackupService::stoppedBackupLeavesTheDestinationAlone()
{
    activate(*m_store);
    for (int i = 0; i < 40; ++i)
        QVERIFY(m_store->notes().insert(makeNote(QStringLiteral("note-%1").arg(i), "[{\"insert\":\"x\\n\"}]")));
    // Bytes that stand for an earlier backup at the destination. They must be there unchanged
    // after the stopped export.
    const QByteArray earlier("an earlier backup");
    QVERIFY(writeFile(archivePath(), earlier));
    // The fourth argument is the flag the export checks. The progress callback raises it once ten
    // notes are reported.
    std::atomic<bool> stop {false};
    const ImportResult result = BackupService::exportBackup(
        archivePath(), m_store->repositories(), [&stop](int current, int, const QString&) { stop = current >= 10; },
        &stop);
    QCOMPARE(result.errors, 1);
    QCOMPARE(result.error, QString("The backup was stopped"));
    QCOMPARE(readFile(archivePath()), earlier);
    // Only the earlier backup remains in the folder, with no partial or hidden file beside it.
    QCOMPARE(QDir(m_files->path()).entryList(QDir::Files | QDir::Hidden), QStringList {"backup.zip"});
}

void TestBackupService::fullDiskKeepsTheEarlierBackup_data()
{
    // Number of random notes added after the earlier backup, which makes the new archive larger.
    QTest::addColumn<int>("moreNotes");
    // Whether the file size limit is set just below the new archive's size (true) or to zero
    // (false).
    QTest::addColumn<bool>("partFits");
    // The whole archive waits in the file's write buffer until it is committed.
    QTest::newRow("nothing fits") << 0 << false;
    // All but the archive's last bytes reach the disk before the commit.
    QTest::newRow("all but the end fits") << 40 << true;
}

void TestBackupService::fullDiskKeepsTheEarlierBackup()
{
    QFETCH(int, moreNotes);
    QFETCH(bool, partFits);
    activate(*m_store);
    QVERIFY(m_store->notes().insert(makeNote("n1", "the earlier backup holds this note")));
    const QString destination = archivePath();
    // The earlier backup, made without any limit. Its bytes must survive the failed export
    // unchanged.
    QCOMPARE(BackupService::exportBackup(destination, m_store->repositories()).errors, 0);
    const QByteArray earlier = readFile(destination);
    QVERIFY(!earlier.isEmpty());
    // Random text, so the new archive is larger than the file's write buffer.
    QRandomGenerator random(11);
    for (int i = 0; i < moreNotes; ++i) {
        // 900 random bytes per note, or 225 words of fillRange. As hex each body is 1800
        // characters that deflate cannot reduce much.
        QByteArray bytes(900, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        QVERIFY(
            m_store->notes().insert(makeNote(QStringLiteral("more-%1").arg(i), QString::fromLatin1(bytes.toHex()))));
    }
    // An unlimited export first measures how large the new archive is, so the limit can be set
    // relative to it.
    const QString unlimited = archivePath("unlimited.zip");
    QCOMPARE(BackupService::exportBackup(unlimited, m_store->repositories()).errors, 0);
    const qint64 newSize = QFileInfo(unlimited).size();
    QVERIFY(QFile::remove(unlimited));

    ImportResult result;
    {
        // The limit is newSize - 16 or zero bytes. The block keeps the limit alive only for the
        // export, so the checks below read files outside it.
        const FileSizeLimit fullDisk {rlim_t(partFits ? newSize - 16 : 0)};
        QVERIFY(fullDisk.isActive());
        result = BackupService::exportBackup(destination, m_store->repositories());
    }
    QCOMPARE(result.errors, 1);
    // "Failed to write backup: " is 24 characters. The error must be longer, so the reason for the
    // failure follows.
    QVERIFY2(result.error.startsWith("Failed to write backup: ") && result.error.size() > 24, qPrintable(result.error));
    QCOMPARE(result.imported, 0);
    // The destination still holds the earlier backup, byte for byte.
    QCOMPARE(readFile(destination), earlier);
    QCOMPARE(QDir(m_files->path()).entryList(QDir::Files | QDir::Hidden), QStringList {"backup.zip"});
}

void TestBackupService::damagedArchivesFailCleanly_data()
{
    QTest::addColumn<QByteArray>("bytes");
    ArchiveBuilder::Zip zip;
    zip.file("manifest.json", manifest()).file("notes/n1.json", json(noteJson("n1", "x")));
    // A sound two-member archive, cut in half for the truncated row.
    const QByteArray whole = zip.bytes();
    QTest::newRow("not a zip") << QByteArray("just some text, not an archive");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("truncated") << whole.left(whole.size() / 2);
}

void TestBackupService::damagedArchivesFailCleanly()
{
    QFETCH(QByteArray, bytes);
    // A note in the target that a failed restore must leave alone.
    QVERIFY(m_store->notes().insert(makeNote("local", "keep me")));
    QVERIFY(writeFile(archivePath(), bytes));
    const ImportResult result = BackupService::importBackup(archivePath(), m_store->repositories(), ImportMode::Skip);
    QVERIFY2(result.error.startsWith(QStringLiteral("Failed to extract backup")), qPrintable(result.error));
    QCOMPARE(result.errors, 1);
    QCOMPARE(result.imported, 0);
    QCOMPARE(m_store->count("notes"), 1);
    // A failed extraction leaves no attachment files behind.
    QCOMPARE(m_store->attachmentFiles(), QStringList());

    // A path with nothing at it fails with the same "Failed to extract backup" message.
    const ImportResult missing
        = BackupService::importBackup(archivePath("no such file.zip"), m_store->repositories(), ImportMode::Skip);
    QVERIFY2(missing.error.startsWith(QStringLiteral("Failed to extract backup")), qPrintable(missing.error));
}

void TestBackupService::archivesBeyondFreeSpaceAreRefused_data()
{
    QTest::addColumn<QByteArray>("member");
    QTest::addColumn<QString>("folder");
    // Records wait in the temporary folder before they go in; files go to the data folder.
    QTest::newRow("a record") << QByteArray("notes/huge.json") << QDir::toNativeSeparators(QDir::tempPath());
    // An empty folder stands for the store's data folder, which the test fills in once the store
    // exists.
    QTest::newRow("a file") << QByteArray("attachments/huge") << QString();
}

void TestBackupService::archivesBeyondFreeSpaceAreRefused()
{
    QFETCH(QByteArray, member);
    QFETCH(QString, folder);
    if (folder.isEmpty())
        folder = QDir::toNativeSeparators(m_store->dataDir());
    QVERIFY(m_store->notes().insert(makeNote("local", "keep me")));
    ArchiveBuilder::Zip zip;
    zip.file("manifest.json", manifest())
        .file("notes/n1.json", json(noteJson("n1", "x")))
        .file(member, "small", quint64(1) << 50);
    QVERIFY(zip.write(archivePath()));
    const ImportResult result = BackupService::importBackup(archivePath(), m_store->repositories(), ImportMode::Skip);
    // Only the start of the message and the folder it names are fixed. The sizes between them
    // depend on the disk.
    QVERIFY2(result.error.startsWith("The archive unpacks to 1"), qPrintable(result.error));
    QVERIFY2(result.error.endsWith(" free in " + folder), qPrintable(result.error));
    QCOMPARE(result.errors, 1);
    QCOMPARE(result.imported, 0);
    QCOMPARE(m_store->count("notes"), 1);
    QCOMPARE(m_store->attachmentFiles(), QStringList());
}

// A file where the attachments folder should be: the stage cannot start,
// and the archive is not to blame.
void TestBackupService::attachmentsFolderNotWritableIsNoDamage()
{
    // A sound archive, so any error comes from the folder and not from the archive.
    ArchiveBuilder::Zip zip;
    zip.file("manifest.json", manifest())
        .file("notes/n2.json", json(noteJson("n2", "whole")))
        .file("attachments/att-2", "whole bytes")
        .file("attachments.json", attachmentRecords({"att-2"}, "n2"));
    QVERIFY(writeFile(archivePath(), zip.bytes()));
    const QString folder = m_store->attachmentsPath();
    QVERIFY(QDir(folder).removeRecursively());
    // A plain file now stands where the attachments folder was, so the stage cannot create its
    // folder there.
    QVERIFY(writeFile(folder, "not a folder"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^AttachmentStage cannot create its folder"));
    const ImportResult result = BackupService::importBackup(archivePath(), m_store->repositories(), ImportMode::Skip);
    // The file is reported as not writable rather than as damaged.
    QVERIFY2(result.error.contains("\nattachments/att-2: it could not be written to the attachments folder")
            && !result.error.contains(kDamaged),
        qPrintable(result.error));
    // The note still comes in. Only the attachment file is lost.
    QCOMPARE(result.imported, 1);
}

void TestBackupService::damagedMembersAreErrors()
{
    // The archive is read where it lies: a damaged member is an error of its
    // own, and the rest is restored.
    ArchiveBuilder::Zip zip;
    // Members written with file() appear as plain text in the archive's bytes, which is what lets
    // indexOf find their content below.
    zip.file("manifest.json", manifest())
        .file("notes/n1.json", json(noteJson("n1", "damaged")))
        .file("notes/n2.json", json(noteJson("n2", "whole")))
        .file("attachments/att-1", "damaged bytes")
        .file("attachments/att-2", "whole bytes")
        .file("attachments.json", attachmentRecords({"att-2"}, "n2"));
    QByteArray bytes = zip.bytes();
    // Changes one byte inside each of two members. The lengths stay the same but the CRC-32 in
    // their headers no longer matches the data.
    for (const QByteArray& damaged : {QByteArray("damaged\""), QByteArray("damaged bytes")}) {
        const qsizetype at = bytes.indexOf(damaged);
        QVERIFY(at > 0);
        bytes[at] = 'D';
    }
    QVERIFY(writeFile(archivePath(), bytes));
    // The damaged attachment's write failure is logged as a warning.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^AttachmentStage cannot write.*att-1"));
    const ImportResult result = BackupService::importBackup(archivePath(), m_store->repositories(), ImportMode::Skip);
    // Each damaged member is listed as damaged, and its neighbours n2 and att-2 are restored.
    QCOMPARE(result.error, leftOut({"notes/n1.json: " + kDamaged, "attachments/att-1: " + kDamaged}));
    QCOMPARE(result.imported, 1);
    QCOMPARE(result.errors, 2);
    QVERIFY(m_store->notes().getById("n2"));
    QCOMPARE(m_store->attachmentFiles(), QStringList({"att-2"}));
}

void TestBackupService::hostileArchivesLoseOnlyTheirDamagedMembers_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("imported");
    QTest::addColumn<int>("errors");
    QTest::addColumn<QString>("error");
    // What `unzip -t` makes of the archive, to show the fixture is what its row says.
    QTest::addColumn<bool>("unzipAccepts");
    const QByteArray large = largeBody();
    // The large note's stream as the program's own writer packs it. The rows plant damaged
    // variants of it.
    const QByteArray packed = deflateStream(large);
    QVERIFY(!packed.isEmpty());
    const QByteArray whole = json(noteJson("n-whole", "whole"));
    // The record that keeps the attachment file.
    const QByteArray records = attachmentRecords({"att-1"}, "n-whole");
    // Builds the same four-member archive around a given stream for the large note. `padding` adds
    // bytes after the stream, as in the 16-byte row.
    auto archive = [&](const QByteArray& stream, int padding) {
        ArchiveBuilder::Zip zip;
        zip.file("manifest.json", manifest())
            .deflated("notes/n-large.json", large, stream, padding)
            .deflated("notes/n-whole.json", whole, deflateStream(whole))
            .deflated("attachments/att-1", "attached bytes", deflateStream("attached bytes"))
            .file("attachments.json", records);
        return zip.bytes();
    };
    // Each member left out is named with its reason.
    const QString largeDamaged = leftOut({"notes/n-large.json: " + kDamaged});
    const QString largeHeaderDamaged = leftOut({"notes/n-large.json: " + kHeaderDamaged});
    const QByteArray sound = archive(packed, 0);
    QByteArray damaged = packed;
    // Forty bytes from offset 20 onwards of the stream are changed.
    for (int i = 20; i < 60; ++i)
        damaged[i] = char(damaged.at(i) ^ 0x5A);
    QByteArray bitFlipped = packed;
    // A single bit in the middle of the stream is changed.
    bitFlipped[packed.size() / 2] = char(bitFlipped.at(packed.size() / 2) ^ 0x01);
    QTest::newRow("sound") << sound << 2 << 0 << QString() << true;
    QTest::newRow("damaged near its start") << archive(damaged, 0) << 1 << 1 << largeDamaged << false;
    QTest::newRow("damaged in its middle") << archive(bitFlipped, 0) << 1 << 1 << largeDamaged << false;
    // The stream stops halfway, with the member's headers unchanged.
    QTest::newRow("cut short") << archive(packed.left(packed.size() / 2), 0) << 1 << 1 << largeDamaged << false;
    // Bytes after a complete stream are not damage: the member is still restored.
    QTest::newRow("16 bytes after its stream") << archive(packed, 16) << 2 << 0 << QString() << true;

    // Fields of the large note's headers: 14 and 16 its checksum, 22 and 24 its size.
    const qsizetype local = ArchiveBuilder::localHeaderOf(sound, "notes/n-large.json");
    const qsizetype central = ArchiveBuilder::centralHeaderOf(sound, "notes/n-large.json");
    QVERIFY(local >= 0 && central > local);
    QByteArray signature = sound;
    // One byte of the local header's four-byte signature is changed, so the header no longer reads
    // as one.
    signature[local + 3] = '\x07';
    QTest::newRow("local header damaged") << signature << 1 << 1 << largeHeaderDamaged << false;
    // Its name's length reaches into the next member.
    QByteArray nameLength = sound;
    // The ZIP local header keeps the name's length at offset 26. Setting it to 0xF000, or 61440,
    // makes the name run past the member's bytes.
    qToLittleEndian<quint16>(0xF000, nameLength.data() + local + 26);
    QTest::newRow("local header's name length damaged") << nameLength << 1 << 1 << largeHeaderDamaged << false;
    QByteArray checksum = sound;
    // Both headers carry the same wrong CRC, so they agree with each other but not with the data.
    ArchiveBuilder::put32(checksum, local + 14, 0x12345678);
    ArchiveBuilder::put32(checksum, central + 16, 0x12345678);
    QTest::newRow("checksum wrong in both headers") << checksum << 1 << 1 << largeDamaged << false;
    QByteArray size = sound;
    // Both headers list one byte less than the inflated note really has.
    ArchiveBuilder::put32(size, local + 22, quint32(large.size() - 1));
    ArchiveBuilder::put32(size, central + 24, quint32(large.size() - 1));
    // `unzip` takes the checksum's word and lets the sizes pass; here the member is refused.
    QTest::newRow("size wrong in both headers") << size << 1 << 1 << largeDamaged << true;
    // A Zip64 field in the directory lists the member far larger than its local header does.
    ArchiveBuilder::Zip listedLarger;
    // Built with file() rather than deflated(), so the note is listed 64 MiB larger in the
    // directory than its local header says.
    listedLarger.file("manifest.json", manifest())
        .file("notes/n-large.json", large, quint64(64) << 20)
        .file("notes/n-whole.json", whole)
        .file("attachments/att-1", "attached bytes")
        .file("attachments.json", records);
    QTest::newRow("listed far larger than its bytes") << listedLarger.bytes() << 1 << 1 << largeHeaderDamaged << true;
    ArchiveBuilder::Zip nul;
    // A member name of 17 bytes with a NUL at byte 11.
    nul.file("manifest.json", manifest())
        .file(QByteArray("notes/n-nul\0.json", 17), json(noteJson("n-nul", "nul")))
        .deflated("notes/n-large.json", large, packed)
        .file("notes/n-whole.json", whole)
        .file("attachments/att-1", "attached bytes")
        .file("attachments.json", records);
    // The NUL member fails, while the large and the whole notes come in. The report shows the NUL
    // as U+FFFD.
    QTest::newRow("a name with a NUL") << nul.bytes() << 2 << 1
                                       << leftOut({"notes/n-nul\uFFFD.json: " + kHeaderDamaged}) << true;
    // `unzip` warns of the "mismatching local filename" and goes by the
    // directory's: a file the restore does not read, or a note it cannot.
    for (const QByteArray& listedName : {QByteArray("readme.txt"), QByteArray("notes/n-4.json")}) {
        ArchiveBuilder::Zip otherName;
        // The directory lists the member as listedName, while its local header names
        // notes/n-5.json.
        otherName.file("manifest.json", manifest())
            .file(listedName, json(noteJson("n-5", "read under the local header's name")))
            .local("notes/n-5.json")
            .deflated("notes/n-large.json", large, packed)
            .file("notes/n-whole.json", whole)
            .file("attachments/att-1", "attached bytes")
            .file("attachments.json", records);
        // For a notes/ name the restore reports the mismatch. For readme.txt it never reads the
        // member, so no error arises.
        const bool note = listedName.startsWith("notes/");
        QTest::addRow("local header names %s another member", listedName.constData())
            << otherName.bytes() << 2 << (note ? 1 : 0)
            << (note ? leftOut({"notes/n-4.json: " + kHeaderDamaged}) : QString()) << false;
    }

    // Every member damaged but the last two: each costs only itself, and the
    // archive is read through in one pass.
    ArchiveBuilder::Zip many;
    many.file("manifest.json", manifest());
    // Each note's stream is the one byte 0xFF, which cannot be inflated.
    for (int i = 0; i < 20000; ++i) {
        const QByteArray note = json(noteJson(QStringLiteral("n-%1").arg(i), "lost"));
        many.deflated("notes/n-" + QByteArray::number(i) + ".json", note, QByteArray("\xff", 1));
    }
    many.file("notes/n-whole.json", whole)
        .file("attachments/att-1", "attached bytes")
        .file("attachments.json", records);
    // The first few are named, the others counted.
    QStringList manyLines {"20000 members of the archive were not imported:"};
    for (int i = 0; i < 10; ++i)
        manyLines.append(QStringLiteral("notes/n-%1.json: ").arg(i) + kDamaged);
    manyLines.append("and 19990 more");
    // Only n-whole comes in, and all 20000 notes are errors. Ten are named, then "and 19990 more".
    QTest::newRow("twenty thousand notes damaged") << many.bytes() << 1 << 20000 << manyLines.join("\n") << false;

    ArchiveBuilder::Zip overlapping;
    overlapping.file("manifest.json", manifest()).deflated("attachments/att-1", large, packed);
    // Nine more directory entries, att-2 to att-10, are added by alias on the one member written
    // before them.
    for (int i = 2; i <= 10; ++i)
        overlapping.alias("attachments/att-" + QByteArray::number(i), 1);
    // Overlapping members make the whole archive fail with one error, and nothing is imported.
    QTest::newRow("ten entries on one member")
        << overlapping.bytes() << 0 << 1
        << QStringLiteral("Failed to extract backup: the archive's members overlap (possible zip bomb)") << false;
    QByteArray beyond = sound;
    // Writes sound.size() + 100 into the four bytes six from the end, where the end record puts
    // the directory's offset when the archive has no comment. The directory then lies beyond the
    // file.
    ArchiveBuilder::put32(beyond, beyond.size() - 6, quint32(sound.size() + 100));
    QTest::newRow("directory beyond the end")
        << beyond << 0 << 1 << QStringLiteral("Failed to extract backup: the archive's directory is damaged") << false;
    // Cuts inside the first member, inside the large stream, inside the large note's directory
    // header and ten bytes before the end. Every cut removes at least the last ten bytes, so the
    // end record, at least 22 bytes in the ZIP format, is incomplete.
    for (const qsizetype cut : {qsizetype(100), packed.size() / 2, central + 10, sound.size() - 10}) {
        QTest::addRow("cut at byte %lld", qint64(cut))
            << sound.left(cut) << 0 << 1 << QStringLiteral("Failed to extract backup: not a ZIP archive") << false;
    }
}

void TestBackupService::hostileArchivesLoseOnlyTheirDamagedMembers()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, imported);
    QFETCH(int, errors);
    QFETCH(QString, error);
    QFETCH(bool, unzipAccepts);
    QVERIFY(writeFile(archivePath(), bytes));
    QProcess unzip;
    // `-tqq` tests every member and prints nothing. Only the exit code matters.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-tqq"), archivePath()});
    QVERIFY(unzip.waitForFinished(60000));
    // A normal exit with status 0 is how unzip accepts an archive.
    QCOMPARE(unzip.exitStatus() == QProcess::NormalExit && unzip.exitCode() == 0, unzipAccepts);
    const ImportResult result = BackupService::importBackup(archivePath(), m_store->repositories(), ImportMode::Skip);
    QCOMPARE(result.error, error);
    QCOMPARE(result.imported, imported);
    QCOMPARE(result.errors, errors);
    // Rows that fail only some members still restore n-whole and att-1 with its exact bytes.
    if (!error.startsWith("Failed to extract backup")) {
        QVERIFY(m_store->notes().getById("n-whole"));
        QCOMPARE(m_store->attachmentFiles(), QStringList({"att-1"}));
        QCOMPARE(readFile(AttachmentRepository::filePath("att-1")), QByteArray("attached bytes"));
    } else {
        // A refused archive leaves no attachment files at all.
        QCOMPARE(m_store->attachmentFiles(), QStringList());
    }
}

void TestBackupService::hostileEntriesNeverReachOutside()
{
    // A folder beside the archive stands for everything outside the extraction.
    const QString outside = m_files->filePath("outside");
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(writeFile(outside + "/n-outside.json", json(noteJson("n-outside", "from outside"))));
    QVERIFY(writeFile(outside + "/secret", "secret bytes"));

    // One crafted archive with what it should import and skip, and its expected error text.
    struct Case
    {
        const char* name;
        ArchiveBuilder::Zip zip;
        int imported;
        int skipped;
        // Why the restore stopped, or else what it left out.
        QString error;
    };
    QList<Case> cases;
    {
        ArchiveBuilder::Zip zip;
        // Links in the archive pointing at the outside note and at the secret. Both are skipped,
        // and only the ordinary note comes in.
        zip.file("manifest.json", manifest())
            .symlink("notes/link.json", (outside + "/n-outside.json").toUtf8())
            .symlink("attachments/abc", (outside + "/secret").toUtf8())
            .file("notes/n-ok.json", json(noteJson("n-ok", "fine")));
        cases.append(
            {"links to files", zip, 1, 2, leftOut({"notes/link.json: " + kLink, "attachments/abc: " + kLink})});
    }
    {
        ArchiveBuilder::Zip zip;
        // Links standing in for the notes and attachments folders themselves.
        zip.file("manifest.json", manifest())
            .symlink("notes", outside.toUtf8())
            .symlink("attachments", outside.toUtf8());
        cases.append({"links to folders", zip, 0, 2, leftOut({"notes: " + kLink, "attachments: " + kLink})});
    }
    {
        // The member is read from the archive itself, never through the link.
        ArchiveBuilder::Zip zip;
        zip.file("manifest.json", manifest())
            .symlink("notes", outside.toUtf8())
            .file("notes/n-planted.json", json(noteJson("n-planted", "planted")));
        cases.append({"file through a link", zip, 1, 1, leftOut({"notes: " + kLink})});
    }
    {
        ArchiveBuilder::Zip zip;
        // Three names leading out of the extraction: a parent step at the top, one hidden behind
        // notes/, and an absolute path into the outside folder. The expected values hold no
        // import, no skip and no error.
        zip.file("manifest.json", manifest())
            .file("../escaped.json", json(noteJson("n-up", "up")))
            .file("notes/../../escaped.json", json(noteJson("n-up", "up")))
            .file((outside + "/absolute.json").toUtf8(), json(noteJson("n-abs", "abs")));
        cases.append({"paths leading out", zip, 0, 0, {}});
    }
    {
        // A name is only ever looked up, never made a path; an attachment's
        // must be an attachment id.
        ArchiveBuilder::Zip zip;
        // A note name with control characters and a newline is still imported, because its name is
        // only compared. The attachment names fail as ids and are skipped.
        zip.file("manifest.json", manifest())
            .file("notes/\x01\x1b[31m\n.json", json(noteJson("n-control", "control")))
            .file("attachments/bad\tname", "x")
            .file("attachments/dotted.name", "x");
        cases.append({"control characters", zip, 1, 2,
            leftOut({"attachments/bad\uFFFDname: its name is not an attachment id",
                "attachments/dotted.name: its name is not an attachment id"})});
    }
    {
        ArchiveBuilder::Zip zip;
        // A manifest that is a link does not count as a manifest, so the restore stops.
        zip.symlink("manifest.json", (outside + "/secret").toUtf8());
        cases.append({"manifest is a link", zip, 0, 0, "No manifest.json found"});
    }

    const QStringList outsideBefore = QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const Case& test : std::as_const(cases)) {
        QVERIFY(test.zip.write(archivePath()));
        const ImportResult result
            = BackupService::importBackup(archivePath(), m_store->repositories(), ImportMode::Overwrite);
        QVERIFY2(result.imported == test.imported, test.name);
        QVERIFY2(result.skipped == test.skipped, test.name);
        QVERIFY2(result.error == test.error, qPrintable(QString::fromLatin1(test.name) + ": " + result.error));
        // Only the case without a manifest counts as an error. Every other case reports skips or
        // nothing.
        QVERIFY2(result.errors == (test.error.startsWith("No manifest") ? 1 : 0), test.name);
        QVERIFY2(!m_store->notes().getById("n-outside"), test.name);
        QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), outsideBefore);
        QCOMPARE(readFile(outside + "/secret"), QByteArray("secret bytes"));
        QVERIFY2(!QFile::exists(m_files->filePath("escaped.json")), test.name);
        QVERIFY2(!m_store->attachmentFiles().contains("abc"), test.name);
    }
    // After all cases the attachments folder is still a real folder, not a link planted by an
    // archive.
    QVERIFY(!QFileInfo(m_store->attachmentsPath()).isSymLink());
    QCOMPARE(m_store->attachmentFiles(), QStringList());
}

void TestBackupService::noArchiverIsNeeded()
{
    QVERIFY(m_store->notes().insert(makeNote("n1", "x")));
    activate(*m_store);
    const QByteArray path = qgetenv("PATH");
    // PATH points at a folder that does not exist, so no external zip or unzip program can be run.
    qputenv("PATH", m_files->filePath("no-programs-here").toUtf8());
    const ImportResult backup = BackupService::exportBackup(archivePath(), m_store->repositories());
    ServiceStore target;
    activate(target);
    const ImportResult restore = BackupService::importBackup(archivePath(), target.repositories(), ImportMode::Skip);
    // PATH is restored before any check, so a failing QCOMPARE cannot leave it unset for the later
    // tests that call unzip.
    qputenv("PATH", path);

    QCOMPARE(backup.error, QString());
    QCOMPARE(backup.imported, 1);
    QCOMPARE(restore.error, QString());
    QCOMPARE(restore.imported, 1);
    QVERIFY(target.notes().getById("n1"));
}

void TestBackupService::nullStoreIsRefused()
{
    // Default-constructed Repositories hold no store. Export must fail with a message and create
    // no file.
    const ImportResult backup = BackupService::exportBackup(archivePath(), Repositories());
    QCOMPARE(backup.errors, 1);
    QVERIFY(!backup.error.isEmpty());
    QVERIFY(!QFile::exists(archivePath()));
    // The restore of an archive that does not exist, into no store, also returns one error.
    const ImportResult restore = BackupService::importBackup(archivePath(), Repositories(), ImportMode::Skip);
    QCOMPARE(restore.errors, 1);
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestBackupService)
#include "tst_backupservice.moc"
