/*
 * Runs restores and imports in a child process, kills it with SIGKILL at chosen moments, and
 * checks that the data folder holds either none or all of the data. The folder is judged only
 * after it is settled the way the program settles it at start. initTestCase builds the inputs
 * once: a backup of 3000 notes with an attachment on every tenth, plus jex and nsx archives of
 * 1000 notes, each note with one attachment. checkStore is the shared judge: it settles
 * interrupted work, then checks database integrity, the full-text index, and that attachment rows
 * and files match one to one. A last case checks which left-over temporary folders the settling
 * removes and which it keeps.
 */
#include "ArchiveBuilder.h"
#include "ServiceStore.h"

#include "services/BackupService.h"
#include "services/InterruptedWork.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <unistd.h>

namespace {

constexpr int kRestoreNotes = 3000;
// Every tenth restored note, those with i % 10 == 0, gets an attachment, so a full restore has
// 3000 / 10 = 300 attachments.
constexpr int kRestoreNotesPerAttachment = 10;
constexpr int kImportNotes = 1000;

// A child process running one restore or import, killed with SIGKILL when told.
class Child
{
public:
    // Only standard error is forwarded. Standard output stays readable, because the child reports
    // its state there as lines such as "ready", "progress N" and "done".
    Child(const QString& mode, const QString& dataDir, const QString& archive)
    {
        m_process.setProgram(QStringLiteral(IMPORT_CHILD_PATH));
        m_process.setArguments({mode, dataDir, archive});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }

    // A child still running when the test leaves its scope is killed, so no restore keeps writing
    // into a folder that is about to be deleted.
    ~Child()
    {
        if (m_process.state() != QProcess::NotRunning) {
            kill();
        }
    }

    // Waits for a line starting with `prefix`; false when the child ends first.
    bool waitFor(const QByteArray& prefix, int timeoutMs = 60000)
    {
        // Each line read is also stored in m_lines, so later checks such as finishedImport can see
        // lines that came before the awaited one.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                m_lines.append(line);
                if (line.startsWith(prefix))
                    return true;
            }
            // Lines still buffered after the child exits are read before the loop gives up, so a
            // last line written just before exit is not lost.
            if (m_process.state() == QProcess::NotRunning && !m_process.canReadLine())
                return false;
            // Waits at most 20 ms for output, so the timeout and the child's exit are checked
            // often.
            m_process.waitForReadyRead(20);
        }
        return false;
    }

    int lastProgress() const
    {
        for (auto it = m_lines.crbegin(); it != m_lines.crend(); ++it) {
            if (it->startsWith("progress "))
                return it->mid(9).toInt();
        }
        return 0;
    }

    bool finishedImport() const
    {
        // True when any stored line starts with "done". It only sees lines that have been read,
        // which is why kill drains the output first.
        return std::any_of(m_lines.cbegin(), m_lines.cend(), [](const QByteArray& l) { return l.startsWith("done"); });
    }

    void kill()
    {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(10000);
        // Drains what the child wrote before it died, so a "done" printed just before the kill is
        // still counted.
        while (m_process.canReadLine())
            m_lines.append(m_process.readLine().trimmed());
    }

    // The child must exit with code 0 within two minutes and must have printed "done". The 100 ms
    // is enough for waitFor, because the exited child's lines are already buffered.
    bool finish() { return m_process.waitForFinished(120000) && m_process.exitCode() == 0 && waitFor("done", 100); }

private:
    QProcess m_process;
    QList<QByteArray> m_lines;
};

QString body(int i)
{
    // About 2 KB of varied words, so the transaction outgrows SQLite's page cache.
    QString text = QStringLiteral("Note %1 ").arg(i);
    // Adds numbered words until the text reaches 2000 characters. The numbers depend on both i and
    // w, so notes differ and words inside a note differ.
    for (int w = 0; text.size() < 2000; ++w)
        text += QStringLiteral("word%1x%2 ").arg(i * 7 + w * 13).arg(w);
    // The text is wrapped as a one-element JSON array whose object holds it under "insert", with a
    // closing newline.
    return QString::fromUtf8(QJsonDocument(QJsonArray {QJsonObject {{"insert", QString(text + QLatin1Char('\n'))}}})
                                 .toJson(QJsonDocument::Compact));
}

qint64 walSize(const QString& dataDir)
{
    // QFileInfo gives 0 when the log file does not exist yet.
    return QFileInfo(dataDir + "/notes.db-wal").size();
}

} // namespace

class TestCrashSafety : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void restoreKilledInsideItsTransactionLeavesNothing();
    void restoreKilledAtAnyMomentLeavesNoneOrAll();
    void importKilledMidwayLeavesNothing_data();
    void importKilledMidwayLeavesNothing();
    void importKilledAtAnyMomentLeavesNoneOrAll_data();
    void importKilledAtAnyMomentLeavesNoneOrAll();
    void leftOverWorkFoldersAreRemovedAtStart();

private:
    // Starts the store as the program does, which settles what an
    // interrupted run left, and checks that it is whole.
    void checkStore(const QString& dataDir, int* notes, int* attachments);

    QTemporaryDir m_dir;
    QString m_backup;
    QString m_jex;
    QString m_nsx;
};

void TestCrashSafety::initTestCase()
{
    QVERIFY(m_dir.isValid());
    {
        ServiceStore source;
        QVERIFY(source.isReady());
        const QDateTime time(QDate(2024, 2, 3), QTime(4, 5, 6, 7), Qt::UTC);
        // All 3000 inserts share one transaction instead of being committed one by one.
        source.database()->db().transaction();
        for (int i = 0; i < kRestoreNotes; ++i) {
            Note note;
            note.id = QStringLiteral("note-%1").arg(i);
            note.body = body(i);
            note.createdAt = note.updatedAt = note.modifiedAt = time;
            QVERIFY(source.notes().insert(note));
            // Only notes with i % 10 == 0 get an attachment, for example notes 0, 10 and 20. Each
            // attachment holds 2000 bytes of one letter, chosen by i % 26.
            if (i % kRestoreNotesPerAttachment != 0)
                continue;
            Attachment attachment;
            attachment.id = QStringLiteral("attachment-%1").arg(i);
            attachment.noteId = note.id;
            attachment.filename = QStringLiteral("f.bin");
            attachment.mimeType = QStringLiteral("application/octet-stream");
            attachment.sizeBytes = 2000;
            attachment.createdAt = time;
            QVERIFY(source.attachments().insert(attachment));
            QVERIFY(source.attachments().saveFile(attachment.id, QByteArray(2000, char('a' + i % 26))));
        }
        source.database()->db().commit();
        m_backup = m_dir.filePath("backup.zip");
        // The source store closes at the end of this block, after the backup has been written to
        // the test's own folder.
        const ImportResult result = BackupService::exportBackup(m_backup, source.repositories());
        QCOMPARE(result.error, QString());
    }

    ArchiveBuilder::Tar tar;
    ArchiveBuilder::Zip zip;
    QJsonArray nsxNotes;
    for (int i = 0; i < kImportNotes; ++i) {
        // The resource id is i in hex, right-aligned in 32 characters and padded with 'a'. The
        // note id is i in decimal, padded with zeros; for example 42 becomes 30 zeros followed by
        // 42.
        const QString resource = QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('a'));
        const QString id = QStringLiteral("%1").arg(i, 32, 10, QLatin1Char('0'));
        // Each jex note gets three members: the note itself, which links its resource by id; the
        // resource's metadata; and the resource's 2000-byte file under resources/.
        tar.file(id.toUtf8() + ".md",
               ArchiveBuilder::joplinItem(
                   QStringLiteral("Note %1\n\n![](:/%2)\n\n%3").arg(i).arg(resource, body(i)), id, 1))
            .file(resource.toUtf8() + ".md", ArchiveBuilder::joplinItem("file.bin", resource, 4, "file_extension: bin"))
            .file("resources/" + resource.toUtf8() + ".bin", QByteArray(2000, char('a' + i % 26)));
        const QString member = QStringLiteral("note_%1").arg(i);
        nsxNotes.append(member);
        // Each nsx note is a JSON member whose attachment entry, named by its md5 field, pairs
        // with a separate file_<i> member of 2000 bytes.
        zip.file(member.toUtf8(),
               QJsonDocument(
                   QJsonObject {{"title", QStringLiteral("Note %1").arg(i)}, {"content", body(i)},
                       {"attachment",
                           QJsonObject {{"_a",
                               QJsonObject {{"md5", QString::number(i)}, {"name", "f.bin"}, {"type", "binary"}}}}}})
                   .toJson())
            .file("file_" + QByteArray::number(i), QByteArray(2000, char('a' + i % 26)));
    }
    // config.json lists every note member by name.
    zip.file("config.json", QJsonDocument(QJsonObject {{"note", nsxNotes}}).toJson());
    m_jex = m_dir.filePath("export.jex");
    m_nsx = m_dir.filePath("export.nsx");
    QVERIFY(tar.write(m_jex));
    QVERIFY(zip.write(m_nsx));
}

void TestCrashSafety::checkStore(const QString& dataDir, int* notes, int* attachments)
{
    // Points the code under test at this data folder before the repositories and the settling run.
    qputenv("NOTES_DATA_DIR", dataDir.toUtf8());
    Database database;
    QVERIFY(database.open(dataDir + "/notes.db"));
    {
        NoteRepository noteRepository(&database);
        NotebookRepository notebookRepository(&database);
        AttachmentRepository attachmentRepository(&database);
        // Settles interrupted work as at program start. The two null entries are passed as
        // nothing, and the repositories are destroyed before the checks query the database.
        InterruptedWork::settle(
            {&noteRepository, &notebookRepository, nullptr, nullptr, &attachmentRepository, &database});
    }
    QSqlQuery query(database.db());
    QVERIFY(query.exec("PRAGMA integrity_check") && query.next());
    QCOMPARE(query.value(0).toString(), QStringLiteral("ok"));
    QVERIFY(query.exec("SELECT COUNT(*) FROM notes") && query.next());
    *notes = query.value(0).toInt();
    QVERIFY(query.exec("SELECT COUNT(*) FROM attachments") && query.next());
    *attachments = query.value(0).toInt();
    // The full-text index agrees with the table.
    QVERIFY(query.exec("INSERT INTO notes_fts(notes_fts) VALUES('integrity-check')"));
    // Every note has its attachment, and every attachment row its note and file.
    QVERIFY(query.exec("SELECT COUNT(*) FROM attachments a LEFT JOIN notes n ON n.id = a.note_id WHERE n.id IS NULL")
        && query.next());
    QCOMPARE(query.value(0).toInt(), 0);
    QVERIFY(query.exec("SELECT id FROM attachments"));
    QStringList rows;
    while (query.next()) {
        rows.append(query.value(0).toString());
        // Every attachment row needs a file of exactly 2000 bytes, the size of every attachment
        // these tests create.
        QVERIFY(QFileInfo(dataDir + "/attachments/" + rows.last()).size() == 2000);
    }
    // And no file is left that no row names.
    rows.sort();
    // Hidden entries are included, so staging folders left by a killed import must also be gone
    // after settling. An empty table therefore requires an empty attachments folder.
    QCOMPARE(QDir(dataDir + "/attachments").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), rows);
    // A killed import leaves no notebook on its own either.
    QVERIFY(query.exec("SELECT COUNT(*) FROM notebooks") && query.next());
    // Notebooks may exist only when notes do, so an import that was rolled back leaves no empty
    // notebook behind.
    QVERIFY(*notes > 0 || query.value(0).toInt() == 0);
}

void TestCrashSafety::restoreKilledInsideItsTransactionLeavesNothing()
{
    QTemporaryDir data;
    Child child("restore", data.path(), m_backup);
    QVERIFY(child.waitFor("ready"));
    // The log size is read after "ready", so only pages the restore writes from then on count
    // towards the 2 MiB.
    const qint64 before = walSize(data.path());
    // Pages the restore writes before its commit spill into the log.
    QElapsedTimer timer;
    timer.start();
    // Polls every 2 ms, for up to 60 s, until the log has grown by 2 MiB (2,097,152 bytes). This
    // catches the restore while it is still inside its transaction, before anything is committed.
    while (walSize(data.path()) < before + 2 * 1024 * 1024 && timer.elapsed() < 60000)
        QTest::qWait(2);
    QVERIFY(walSize(data.path()) >= before + 2 * 1024 * 1024);
    child.kill();
    // The child must not have reached "done", otherwise the kill did not land inside the
    // transaction.
    QVERIFY(!child.finishedImport());

    int notes = -1;
    int attachments = -1;
    checkStore(data.path(), &notes, &attachments);
    QCOMPARE(notes, 0);

    // The same restore, left alone, restores everything.
    Child again("restore", data.path(), m_backup);
    QVERIFY(again.finish());
    checkStore(data.path(), &notes, &attachments);
    QCOMPARE(notes, kRestoreNotes);
}

void TestCrashSafety::restoreKilledAtAnyMomentLeavesNoneOrAll()
{
    // The delays spread the kill over the restore, from right after "ready" to late in the run. At
    // each point the notes must number 0 or 3000, and the attachments 0 or 300 to match.
    for (int delayMs : {0, 30, 120, 400, 900}) {
        QTemporaryDir data;
        Child child("restore", data.path(), m_backup);
        QVERIFY(child.waitFor("ready"));
        QTest::qWait(delayMs);
        child.kill();
        int notes = -1;
        int attachments = -1;
        checkStore(data.path(), &notes, &attachments);
        QVERIFY2(notes == 0 || notes == kRestoreNotes, qPrintable(QString::number(notes)));
        QCOMPARE(attachments, notes / kRestoreNotesPerAttachment);
    }
}

void TestCrashSafety::importKilledMidwayLeavesNothing_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("jex") << "jex";
    QTest::newRow("nsx") << "nsx";
}

void TestCrashSafety::importKilledMidwayLeavesNothing()
{
    QFETCH(QString, mode);
    const QString& archive = mode == "jex" ? m_jex : m_nsx;
    QTemporaryDir data;
    Child child(mode, data.path(), archive);
    // 600 of the 1000 notes have been reported, so the kill lands partway through the import.
    QVERIFY(child.waitFor("progress 600"));
    child.kill();
    QVERIFY(!child.finishedImport());
    // Its files were written, out of sight.
    QVERIFY(!QDir(data.filePath("attachments")).entryList({".staging-*"}, QDir::Dirs | QDir::Hidden).isEmpty());

    int notes = -1;
    int attachments = -1;
    checkStore(data.path(), &notes, &attachments);
    QCOMPARE(notes, 0);
    QCOMPARE(attachments, 0);

    // Importing again brings each note in once.
    Child again(mode, data.path(), archive);
    QVERIFY(again.finish());
    checkStore(data.path(), &notes, &attachments);
    QCOMPARE(notes, kImportNotes);
    QCOMPARE(attachments, kImportNotes);
}

void TestCrashSafety::importKilledAtAnyMomentLeavesNoneOrAll_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("jex") << "jex";
    QTest::newRow("nsx") << "nsx";
}

void TestCrashSafety::importKilledAtAnyMomentLeavesNoneOrAll()
{
    QFETCH(QString, mode);
    // From the first note to the last step, where everything is written at once.
    for (int delayMs : {0, 50, 200, 600}) {
        QTemporaryDir data;
        Child child(mode, data.path(), mode == "jex" ? m_jex : m_nsx);
        QVERIFY(child.waitFor("progress " + QByteArray::number(kImportNotes)));
        QTest::qWait(delayMs);
        child.kill();
        int notes = -1;
        int attachments = -1;
        checkStore(data.path(), &notes, &attachments);
        QVERIFY2(notes == 0 || notes == kImportNotes, qPrintable(QString::number(notes)));
        QCOMPARE(attachments, notes);
    }
}

// Only what the program made and marked goes: a folder of the user's with a
// name like the program's is theirs, whatever it holds.
void TestCrashSafety::leftOverWorkFoldersAreRemovedAtStart()
{
    QTemporaryDir temporary;
    const QByteArray previous = qgetenv("TMPDIR");
    // Work folders are made under TMPDIR, so pointing it at a fresh folder keeps the test away
    // from the real temporary folder.
    qputenv("TMPDIR", temporary.path().toUtf8());
    const QString app = QCoreApplication::applicationName();
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(IMPORT_CHILD_PATH), {QStringLiteral("work"), app});
    QVERIFY(child.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return child.canReadLine(); }, 30000));
    // The child's first line names the work folder it made, as its second space-separated field.
    // Killing the child leaves that folder behind as real left-over work.
    const QString leftOver = QString::fromLocal8Bit(child.readLine().trimmed()).section(QLatin1Char(' '), 1);
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished());
    QVERIFY2(QFileInfo(leftOver).isDir(), qPrintable(leftOver));

    auto make = [](const QString& path) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
    };
    auto copy = [&](const QString& target) {
        // cp -a keeps the copy's contents and permissions, so each copy carries the same mark as
        // the left-over folder.
        return QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), leftOver, target}) == 0;
    };
    const QString prefix = temporary.filePath(app + "-");
    // A user's folders with the program's kind of name, holding what its work folders held.
    QVERIFY(make(prefix + "backup/backup/n.json"));
    QVERIFY(make(prefix + "Ab12Cd/backup/notes/n.json") && make(prefix + "Ab12Cd/backup.zip"));
    QVERIFY(make(prefix + "Qq11Ww/mine.txt"));
    // Marked, but under another name, through a link, or another user's.
    QVERIFY(copy(temporary.filePath("other-Ab12Cd")));
    QVERIFY(copy(temporary.filePath("target")));
    // A link with the program's kind of name that points to a marked folder must survive, and so
    // must its target.
    QVERIFY(QFile::link(temporary.filePath("target"), prefix + "Ln12Kk"));
    QStringList expected {app + "-backup", app + "-Ab12Cd", app + "-Qq11Ww", "other-Ab12Cd", "target", app + "-Ln12Kk"};
    // Only root can give a folder to another user. The copy is handed to uid and gid 65534 and
    // must then be kept, because it belongs to someone else.
    if (::geteuid() == 0) {
        QVERIFY(copy(prefix + "Zz99Yy"));
        QCOMPARE(::chown(QFile::encodeName(prefix + "Zz99Yy").constData(), 65534, 65534), 0);
        expected.append(app + "-Zz99Yy");
    }

    // The child's own left-over folder is absent from the expected list, so settling has to remove
    // it and keep every other entry.
    InterruptedWork::settle({});
    qputenv("TMPDIR", previous);
    QStringList left = QDir(temporary.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    expected.sort();
    QCOMPARE(left, expected);
    QVERIFY(QFile::exists(prefix + "backup/backup/n.json"));
    // The copy reached through the link still holds its contents, so settling did not clear it
    // through the link.
    QVERIFY(QFile::exists(temporary.filePath("target/bundle/locked/note.md")));
    // The locked folders in the copies would keep the test's folder from going.
    QVERIFY(QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("u+w"), temporary.path()})
        == 0);
}

QTEST_GUILESS_MAIN(TestCrashSafety)
#include "tst_crashsafety.moc"
