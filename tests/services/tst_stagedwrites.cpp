#include "ArchiveBuilder.h"
#include "FileSizeLimit.h"
#include "ServiceStore.h"

#include "services/BackupService.h"
#include "services/JoplinImportService.h"
#include "services/NoteStationImportService.h"
#include "services/StoreWorkThread.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

// Imports and restores gather their notes in a stage and write them to the
// store in one final move: here while another process keeps taking the
// store's write lock, and while the disk fills up during that move.

namespace {

constexpr int kNotesPerAttachment = 50;

// Bodies of a few hundred bytes of varied words: the final move of
// thousands of them outgrows SQLite's page cache, so it writes to the disk
// before its end.
QString text(int i)
{
    QString words = QStringLiteral("Note %1 ").arg(i);
    for (int w = 0; words.size() < 600; ++w)
        words += QStringLiteral("word%1x%2 ").arg(i * 7 + w * 13).arg(w);
    return words;
}

QString hexId(int kind, int i)
{
    return QStringLiteral("%1%2").arg(kind).arg(i, 31, 10, QLatin1Char('0'));
}

QByteArray attachmentBytes(int i)
{
    return QByteArray(700, char('a' + i % 26));
}

// The same notebooks, notes and attachments as a backup, a .jex and an .nsx.
struct Archives
{
    int notebooks = 0;
    int notes = 0;
    // Characters of each notebook's name.
    int nameLength = 0;
    QString backup;
    QString jex;
    QString nsx;

    int attachments() const { return (notes + kNotesPerAttachment - 1) / kNotesPerAttachment; }
    QString notebookName(int n) const { return QStringLiteral("Notebook %1 ").arg(n).leftJustified(nameLength, 'n'); }
};

// Another process of the user's that holds the store's write lock `heldMs`
// of every `heldMs + freeMs`, writing a row each time.
class LockHolder
{
public:
    LockHolder(const QString& databasePath, int heldMs, int freeMs)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(
            QStringLiteral(LOCK_HOLDER_PATH), {databasePath, QString::number(heldMs), QString::number(freeMs)});
    }
    ~LockHolder()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool waitUntilHeld()
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 60000) {
            if (m_process.canReadLine())
                return m_process.readLine().trimmed() == "held";
            if (m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(50);
        }
        return false;
    }

    // Still taking the lock, round after round.
    bool isRunning() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
};

} // namespace

class TestStagedWrites : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void anotherWritersLockLosesNoBatch_data();
    void anotherWritersLockLosesNoBatch();
    void importsOnTheirOwnConnectionWaitOutAnotherWritersLock_data();
    void importsOnTheirOwnConnectionWaitOutAnotherWritersLock();
    void fullDiskInTheFinalWriteLeavesNothing_data();
    void fullDiskInTheFinalWriteLeavesNothing();
    void fullTemporaryFolderStopsTheImportSayingSo_data();
    void fullTemporaryFolderStopsTheImportSayingSo();

private:
    void write(Archives& archives, const QString& name);
    static void addOperations();
    ImportResult run(const QString& operation, const Archives& archives, ServiceStore& store,
        const ImportProgressCallback& progress = {});
    static ImportResult run(const QString& operation, const Archives& archives, const Repositories& repositories,
        const ImportProgressCallback& progress);
    // Either all of the archive is in the store, or none of it and the result says why.
    static void checkAllOrNothing(
        ServiceStore& store, const QString& operation, const Archives& archives, const ImportResult& result);

    QTemporaryDir m_dir;
    // Many notes, in a few notebooks.
    Archives m_manyNotes;
    // Many notebooks with long names, and a few notes.
    Archives m_manyNotebooks;
};

void TestStagedWrites::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_manyNotes.notebooks = 3;
    m_manyNotes.notes = 5000;
    m_manyNotes.nameLength = 12;
    write(m_manyNotes, QStringLiteral("many-notes"));
    m_manyNotebooks.notebooks = 400;
    m_manyNotebooks.notes = 10;
    m_manyNotebooks.nameLength = 10000;
    write(m_manyNotebooks, QStringLiteral("many-notebooks"));
}

void TestStagedWrites::write(Archives& archives, const QString& name)
{
    {
        ServiceStore source;
        QVERIFY(source.isReady());
        const QDateTime time(QDate(2025, 6, 7), QTime(8, 9, 10, 11), Qt::UTC);
        QVERIFY(source.database()->db().transaction());
        for (int n = 0; n < archives.notebooks; ++n) {
            Notebook notebook;
            notebook.id = QStringLiteral("notebook-%1").arg(n);
            notebook.name = archives.notebookName(n);
            notebook.createdAt = notebook.updatedAt = time;
            QVERIFY(source.notebooks().insert(notebook));
        }
        for (int i = 0; i < archives.notes; ++i) {
            Note note;
            note.id = QStringLiteral("note-%1").arg(i);
            note.notebookId = QStringLiteral("notebook-%1").arg(i % archives.notebooks);
            note.body = QString::fromUtf8(
                QJsonDocument(QJsonArray {QJsonObject {{"insert", QString(text(i) + QLatin1Char('\n'))}}})
                    .toJson(QJsonDocument::Compact));
            note.createdAt = note.updatedAt = note.modifiedAt = time;
            QVERIFY(source.notes().insert(note));
            if (i % kNotesPerAttachment != 0)
                continue;
            Attachment attachment;
            attachment.id = QStringLiteral("attachment-%1").arg(i);
            attachment.noteId = note.id;
            attachment.filename = QStringLiteral("f.bin");
            attachment.mimeType = QStringLiteral("application/octet-stream");
            attachment.sizeBytes = attachmentBytes(i).size();
            attachment.createdAt = time;
            QVERIFY(source.attachments().insert(attachment));
            QVERIFY(source.attachments().saveFile(attachment.id, attachmentBytes(i)));
        }
        QVERIFY(source.database()->db().commit());
        archives.backup = m_dir.filePath(name + ".zip");
        QCOMPARE(BackupService::exportBackup(archives.backup, source.repositories()).error, QString());
    }

    ArchiveBuilder::Tar tar;
    ArchiveBuilder::Zip zip;
    QJsonArray nsxNotebooks;
    QJsonArray nsxNotes;
    for (int n = 0; n < archives.notebooks; ++n) {
        tar.file(hexId(1, n).toUtf8() + ".md", ArchiveBuilder::joplinItem(archives.notebookName(n), hexId(1, n), 2));
        const QString member = QStringLiteral("notebook_%1").arg(n);
        nsxNotebooks.append(member);
        zip.file(member.toUtf8(), QJsonDocument(QJsonObject {{"title", archives.notebookName(n)}}).toJson());
    }
    for (int i = 0; i < archives.notes; ++i) {
        const bool attached = i % kNotesPerAttachment == 0;
        const QString resource = hexId(2, i);
        const QString reference = attached ? QStringLiteral("\n\n![](:/%1)").arg(resource) : QString();
        tar.file(hexId(3, i).toUtf8() + ".md",
            ArchiveBuilder::joplinItem(QStringLiteral("Note %1\n\n%2%3").arg(i).arg(text(i), reference), hexId(3, i), 1,
                QStringLiteral("parent_id: %1").arg(hexId(1, i % archives.notebooks))));
        QJsonObject note {{"title", QStringLiteral("Note %1").arg(i)}, {"content", QString("<p>" + text(i) + "</p>")},
            {"parent_id", QStringLiteral("notebook_%1").arg(i % archives.notebooks)}};
        if (attached) {
            tar.file(resource.toUtf8() + ".md", ArchiveBuilder::joplinItem("f.bin", resource, 4, "file_extension: bin"))
                .file("resources/" + resource.toUtf8() + ".bin", attachmentBytes(i));
            note.insert("attachment",
                QJsonObject {{"_a", QJsonObject {{"md5", QString::number(i)}, {"name", "f.bin"}, {"type", "binary"}}}});
            zip.file("file_" + QByteArray::number(i), attachmentBytes(i));
        }
        const QString member = QStringLiteral("note_%1").arg(i);
        nsxNotes.append(member);
        zip.file(member.toUtf8(), QJsonDocument(note).toJson());
    }
    zip.file("config.json", QJsonDocument(QJsonObject {{"notebook", nsxNotebooks}, {"note", nsxNotes}}).toJson());
    archives.jex = m_dir.filePath(name + ".jex");
    archives.nsx = m_dir.filePath(name + ".nsx");
    QVERIFY(tar.write(archives.jex));
    QVERIFY(zip.write(archives.nsx));
}

void TestStagedWrites::addOperations()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow(".jex import") << QStringLiteral("jex");
    QTest::newRow(".nsx import") << QStringLiteral("nsx");
    QTest::newRow("restore") << QStringLiteral("restore");
}

ImportResult TestStagedWrites::run(
    const QString& operation, const Archives& archives, ServiceStore& store, const ImportProgressCallback& progress)
{
    qputenv("NOTES_DATA_DIR", store.dataDir().toUtf8());
    return run(operation, archives, store.repositories(), progress);
}

ImportResult TestStagedWrites::run(const QString& operation, const Archives& archives, const Repositories& repositories,
    const ImportProgressCallback& progress)
{
    if (operation == QLatin1String("jex"))
        return JoplinImportService::import(archives.jex, repositories, progress);
    if (operation == QLatin1String("nsx"))
        return NoteStationImportService::import(archives.nsx, repositories, progress);
    return BackupService::importBackup(archives.backup, repositories, ImportMode::Skip, progress);
}

void TestStagedWrites::checkAllOrNothing(
    ServiceStore& store, const QString& operation, const Archives& archives, const ImportResult& result)
{
    QCOMPARE(store.integrityCheck(), QStringLiteral("ok"));
    // Every note names a notebook that exists, every attachment row its note and file.
    QCOMPARE(store.count("notes", "notebook_id <> '' AND notebook_id NOT IN (SELECT id FROM notebooks)"), 0);
    QCOMPARE(store.count("attachments", "note_id NOT IN (SELECT id FROM notes)"), 0);
    QStringList rows;
    QSqlQuery query = store.exec("SELECT id FROM attachments ORDER BY id");
    while (query.next())
        rows.append(query.value(0).toString());
    QStringList files = store.attachmentFiles();
    files.sort();
    QCOMPARE(files, rows);

    const int notes = store.count("notes");
    const int notebooks = store.count("notebooks");
    if (result.error.isEmpty()) {
        QCOMPARE(notes, archives.notes);
        QCOMPARE(notebooks, archives.notebooks);
        QCOMPARE(result.imported,
            operation == QLatin1String("restore") ? archives.notes + archives.notebooks : archives.notes);
        QCOMPARE(result.errors, 0);
        QCOMPARE(rows.size(), archives.attachments());
        return;
    }
    QVERIFY2(notes == 0 && notebooks == 0,
        qPrintable(QStringLiteral("%1 notes and %2 notebooks stored; the result says: %3")
                       .arg(notes)
                       .arg(notebooks)
                       .arg(result.error)));
    QCOMPARE(result.imported, 0);
    QVERIFY(result.errors > 0);
    QCOMPARE(rows.size(), 0);
}

// Staging writes only the stage, never held up by the store's lock; only the
// final write waits for it, as long as a save would, and then goes in whole
// or not at all, saying why.
void TestStagedWrites::anotherWritersLockLosesNoBatch_data()
{
    addOperations();
}

void TestStagedWrites::anotherWritersLockLosesNoBatch()
{
    QFETCH(QString, operation);
    ServiceStore store;
    QVERIFY(store.isReady());
    LockHolder holder(store.database()->db().databaseName(), 700, 300);
    QVERIFY(holder.waitUntilHeld());
    const ImportResult result = run(operation, m_manyNotes, store);
    QVERIFY(holder.isRunning());
    qInfo().noquote() << operation << "beside the lock:" << result.imported << "imported," << result.errors << "errors,"
                      << (result.error.isEmpty() ? QStringLiteral("no failure") : result.error);
    checkAllOrNothing(store, operation, m_manyNotes, result);
    if (!result.error.isEmpty())
        QVERIFY2(result.error.contains(QLatin1String("locked")), qPrintable(result.error));
}

// As the program runs them, on a thread and a connection of their own, the
// imports wait out another program that holds the store's write lock most
// of the time, say that they write meanwhile, and bring every note.
void TestStagedWrites::importsOnTheirOwnConnectionWaitOutAnotherWritersLock_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow(".jex import") << QStringLiteral("jex");
    QTest::newRow(".nsx import") << QStringLiteral("nsx");
}

void TestStagedWrites::importsOnTheirOwnConnectionWaitOutAnotherWritersLock()
{
    QFETCH(QString, operation);
    ServiceStore store;
    QVERIFY(store.isReady());
    qputenv("NOTES_DATA_DIR", store.dataDir().toUtf8());
    LockHolder holder(store.database()->db().databaseName(), 700, 300);
    QVERIFY(holder.waitUntilHeld());
    StoreWorkThread work(store.repositories());
    QStringList labels;
    connect(
        &work, &StoreWorkThread::progress, this, [&labels](int, int, const QString& label) { labels.append(label); });
    std::optional<ImportResult> result;
    connect(&work, &StoreWorkThread::finished, this, [&result](const ImportResult& outcome) { result = outcome; });
    const Archives& archives = m_manyNotes;
    QVERIFY(
        work.start([&operation, &archives](const Repositories& repositories, const ImportProgressCallback& progress) {
            return run(operation, archives, repositories, progress);
        }));
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 300000);
    QVERIFY(holder.isRunning());
    QCOMPARE(result->error, QString());
    checkAllOrNothing(store, operation, archives, *result);
    QVERIFY2(
        labels.contains(QStringLiteral("Writing the imported notes...")), qPrintable(labels.join(" | ").right(300)));
}

// The disk fills up once the final write has begun: SQLite then rolls the
// whole transaction back by itself, and nothing written after that may stay.
void TestStagedWrites::fullDiskInTheFinalWriteLeavesNothing_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("manyNotebooks");
    for (const bool manyNotebooks : {false, true}) {
        const char* where = manyNotebooks ? "among the notebooks" : "in the move of the notes";
        QTest::addRow(".jex import, %s", where) << QStringLiteral("jex") << manyNotebooks;
        QTest::addRow(".nsx import, %s", where) << QStringLiteral("nsx") << manyNotebooks;
        QTest::addRow("restore, %s", where) << QStringLiteral("restore") << manyNotebooks;
    }
}

void TestStagedWrites::fullDiskInTheFinalWriteLeavesNothing()
{
    QFETCH(QString, operation);
    QFETCH(bool, manyNotebooks);
    const Archives& archives = manyNotebooks ? m_manyNotebooks : m_manyNotes;
    ServiceStore store;
    QVERIFY(store.isReady());
    // The stage in memory, so that the disk fills up in the final write itself.
    store.exec(QStringLiteral("PRAGMA temp_store = MEMORY"));
    // The log starts empty; what is written to it stays there until the final write.
    store.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    const QString log = store.database()->db().databaseName() + QStringLiteral("-wal");
    // The disk fills, with room in the store's log for a small part of the
    // final write, when the import reports its last note, or the restore
    // (which takes its notebooks once its notes wait in the stage) takes its
    // first notebook.
    std::optional<FileSizeLimit> fullDisk;
    const ImportProgressCallback progress = [&](int current, int total, const QString& label) {
        const bool lastStep = operation == QLatin1String("restore")
            ? label.startsWith(QLatin1String("Restoring record ")) && current == archives.notes + 1
            : total > 0 && current == total;
        if (lastStep && !fullDisk)
            fullDisk.emplace(rlim_t(QFileInfo(log).size() + 256 * 1024));
    };
    const ImportResult result = run(operation, archives, store, progress);
    QVERIFY(fullDisk && fullDisk->isActive());
    fullDisk.reset();
    qInfo().noquote() << operation << "on a full disk:" << result.imported << "imported," << result.errors << "errors,"
                      << result.error;

    QVERIFY2(!result.error.isEmpty(), "the disk was full, yet the result tells of no failure");
    checkAllOrNothing(store, operation, archives, result);
    static const QRegularExpression reason(QStringLiteral("^Failed to write the \\w+ \\w+ to the database: .*"
                                                          "(disk I/O error|database or disk is full)"));
    QVERIFY2(reason.match(result.error).hasMatch(), qPrintable(result.error));
    QVERIFY(QDir(store.attachmentsPath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

    // With room again, the same import or restore brings everything.
    checkAllOrNothing(store, operation, archives, run(operation, archives, store));
    QCOMPARE(store.count("notes"), archives.notes);
}

// The temporary folder, where the archive's members and the stage wait,
// fills up: the import stops with nothing written and says so, naming the
// folder, as one error, and blames no member of the archive for it. The
// folder is a small file system of its own, mounted for the import's
// process alone.
void TestStagedWrites::fullTemporaryFolderStopsTheImportSayingSo_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("folderKilobytes");
    // Too small for the archive's members; room for them but not for the
    // stage; room for both but not for what the final move spills.
    for (const int kilobytes : {3072, 6144, 10240}) {
        QTest::addRow(".jex import, %d kB", kilobytes) << QStringLiteral("jex") << kilobytes;
        QTest::addRow(".nsx import, %d kB", kilobytes) << QStringLiteral("nsx") << kilobytes;
    }
}

void TestStagedWrites::fullTemporaryFolderStopsTheImportSayingSo()
{
    QFETCH(QString, operation);
    QFETCH(int, folderKilobytes);
    QTemporaryDir data;
    QTemporaryDir folder;
    QVERIFY(data.isValid() && folder.isValid());
    const QString archive = operation == QLatin1String("jex") ? m_manyNotes.jex : m_manyNotes.nsx;
    QProcess child;
    child.start(QStringLiteral("unshare"),
        {"-rm", "sh", "-c",
            "mount -t tmpfs -o size=\"$1\"k tmpfs \"$2\" || exit 97; export TMPDIR=\"$2\"; shift 2; exec \"$@\"", "sh",
            QString::number(folderKilobytes), folder.path(), QStringLiteral(IMPORT_CHILD_PATH), operation, data.path(),
            archive});
    QVERIFY(child.waitForFinished(300000));
    if (child.exitCode() == 97 || child.error() == QProcess::FailedToStart)
        QSKIP("no file system of its own can be mounted here (unshare -rm and mount -t tmpfs)");
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    const qsizetype done = output.indexOf(QLatin1String("\ndone "));
    QVERIFY2(done >= 0, qPrintable(output.right(300) + QString::fromUtf8(child.readAllStandardError()).right(500)));
    const QStringList counts = output.mid(done + 6).section(QLatin1Char(' '), 0, 1).split(QLatin1Char(' '));
    const QString error = output.mid(done + 6).section(QLatin1Char(' '), 2).trimmed();
    qInfo().noquote() << operation << "with" << folderKilobytes << "kB of temporary folder:" << counts << error;
    QCOMPARE(counts, QStringList({"0", "1"}));
    const bool saysFull = error.contains(QStringLiteral("the temporary folder %1 is full").arg(folder.path()))
        || error.contains(QStringLiteral(" free in %1").arg(folder.path()));
    QVERIFY2(saysFull, qPrintable(error));
    QVERIFY2(
        !error.contains(QLatin1String("member")) && !error.contains(QLatin1String("savepoint")), qPrintable(error));
    {
        QSqlDatabase store = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("child store"));
        store.setDatabaseName(data.filePath(QStringLiteral("notes.db")));
        QVERIFY(store.open());
        QSqlQuery notes(store);
        QVERIFY(notes.exec(QStringLiteral("SELECT COUNT(*) FROM notes")) && notes.next());
        QCOMPARE(notes.value(0).toInt(), 0);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("child store"));
}

QTEST_MAIN(TestStagedWrites)
#include "tst_stagedwrites.moc"
