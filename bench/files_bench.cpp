// Backup, restore and import benchmark: each operation of the services beside
// its floor, the fastest plain way to do the same work, measured in the same
// run, program and floor alternated in pairs, with wall and processor time.
//
// The store is made by StoreGenerator. The backup is the program's own, the
// .jex and .nsx archives hold the same notes as Markdown and HTML with the same
// attachments. The floors:
//   backup   `zip -r` of the unpacked backup (the same files in a folder);
//   restore  `unzip` of the backup, then the sqlite3 shell inserting the rows
//            the restore writes;
//   .jex     `tar -xf`, then sqlite3 inserting the rows the import writes;
//   .nsx     `unzip`, then sqlite3 inserting the rows the import writes.
// sqlite3 inserts in one transaction: `.import` of the rows into a staging
// table (one prepared statement), then one INSERT ... SELECT per table into
// a fresh store of the program's schema, and the full-text index filled with
// the texts the store's triggers would give, worked out beforehand (the
// floor's store has no insert triggers). A second restore floor keeps the
// store's triggers, so that SQLite works out those texts as the program's
// store does: the same work as the restore's, index included.
//
// A second series restores backups that hold many attachments (one note, and
// for each attachment its file of a few bytes and its record) beside `unzip`
// of the same backup alone, to show how the restore grows with their number.
// With --unnamed the backups hold the files without records, as a hostile one
// may: the restore leaves every file out.
//
// Usage: files_bench [N] [--pairs K]   (N notes, default 10000; K pairs, default 5)
//        files_bench --attachments [A...] [--pairs K] [--unnamed]   (A attachments, default 10000 20000 40000)
//        files_bench --prepare N <work dir>
//        files_bench --prepare-attachments A <work dir> [--unnamed]
//        files_bench --run <measure> <work dir>   (one measure; used by the above)

#include "StoreGenerator.h"

#include "document/DeltaConverter.h"
#include "document/DeltaFormat.h"
#include "services/BackupService.h"
#include "services/JoplinImportService.h"
#include "services/NoteStationImportService.h"
#include "services/ZipWriter.h"
#include "store/Attachment.h"
#include "store/AttachmentRepository.h"
#include "store/Database.h"
#include "store/DateUtil.h"
#include "store/Note.h"
#include "store/NoteRepository.h"
#include "store/Notebook.h"
#include "store/NotebookRepository.h"
#include "store/Platform.h"
#include "store/PreferencesRepository.h"
#include "store/SnapshotRepository.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include <sys/resource.h>

#include <algorithm>

namespace {

const QStringList kTables {QStringLiteral("notebooks"), QStringLiteral("notes"), QStringLiteral("attachments")};

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

// The program's store in one data directory.
class Store
{
public:
    explicit Store(const QString& dataDir)
        : m_notes(&m_database)
        , m_notebooks(&m_database)
        , m_preferences(&m_database)
        , m_snapshots(&m_database)
        , m_attachments(&m_database)
    {
        QDir().mkpath(dataDir);
        qputenv("NOTES_DATA_DIR", QFile::encodeName(dataDir));
        if (!m_database.open(Platform::databasePath()) || !m_database.runMigrations())
            qFatal("cannot open the store in %s", qPrintable(dataDir));
    }

    Repositories repositories()
    {
        return {&m_notes, &m_notebooks, &m_preferences, &m_snapshots, &m_attachments, &m_database};
    }
    Database& database() { return m_database; }
    NoteRepository& notes() { return m_notes; }
    NotebookRepository& notebooks() { return m_notebooks; }
    AttachmentRepository& attachments() { return m_attachments; }

private:
    Database m_database;
    NoteRepository m_notes;
    NotebookRepository m_notebooks;
    PreferencesRepository m_preferences;
    SnapshotRepository m_snapshots;
    AttachmentRepository m_attachments;
};

void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        qFatal("cannot write %s", qPrintable(path));
}

QByteArray tarHeader(const QByteArray& name, qint64 size)
{
    QByteArray header(512, '\0');
    header.replace(0, name.size(), name);
    header.replace(100, 7, "0000644");
    header.replace(108, 7, "0000000");
    header.replace(116, 7, "0000000");
    header.replace(124, 11, QByteArray::number(size, 8).rightJustified(11, '0'));
    header.replace(136, 11, "14200000000");
    header[156] = '0';
    header.replace(257, 6, QByteArray("ustar\0", 6));
    header.replace(263, 2, "00");
    header.replace(148, 8, QByteArray(8, ' '));
    int sum = 0;
    for (char byte : header)
        sum += static_cast<quint8>(byte);
    header.replace(148, 8, QByteArray(QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2)));
    return header;
}

void appendTarMember(QFile& tar, const QByteArray& name, const QByteArray& data)
{
    tar.write(tarHeader(name, data.size()));
    tar.write(data);
    tar.write(QByteArray((512 - data.size() % 512) % 512, '\0'));
}

bool runTool(const QString& program, const QStringList& arguments, const QString& workingDirectory,
    const QString& inputFile = QString())
{
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    process.setStandardOutputFile(QProcess::nullDevice());
    if (!inputFile.isEmpty())
        process.setStandardInputFile(inputFile);
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        qWarning("%s: %s", qPrintable(program), process.readAllStandardError().constData());
        return false;
    }
    return true;
}

// The Joplin id of a resource: 32 hex digits.
QString joplinId(const QString& uuid)
{
    return QString(uuid).remove(QLatin1Char('-'));
}

QString titleOf(const QString& body)
{
    return DeltaConverter::toPlainText(body).section(QLatin1Char('\n'), 0, 0).trimmed();
}

QString joplinTime(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// The .jex and .nsx archives of the notes of `store`: folders or notebooks for
// its notebooks, the bodies as Markdown and as HTML, each attachment as a
// resource or an attached file referenced from its note.
void writeImportArchives(const QString& work, Store& store)
{
    QList<Note> notes = store.notes().getAll();
    notes += store.notes().getDeleted();
    QHash<QString, Attachment> attachmentOf;
    for (const Attachment& attachment : store.attachments().getAll())
        attachmentOf.insert(attachment.noteId, attachment);

    QFile jex(work + "/export.jex");
    if (!jex.open(QIODevice::WriteOnly))
        qFatal("cannot write the .jex");
    const QString nsxDir = work + "/nsx";
    QDir().mkpath(nsxDir);
    QJsonArray nsxNotebooks;
    for (const Notebook& notebook : store.notebooks().getAll()) {
        appendTarMember(jex, joplinId(notebook.id).toUtf8() + ".md",
            (notebook.name + "\n\nid: " + joplinId(notebook.id) + "\ncreated_time: " + joplinTime(notebook.createdAt)
                + "\nupdated_time: " + joplinTime(notebook.updatedAt) + "\ntype_: 2")
                .toUtf8());
        const QString nsxId = "nb_" + joplinId(notebook.id);
        nsxNotebooks.append(nsxId);
        writeFile(nsxDir + "/" + nsxId,
            QJsonDocument(QJsonObject {{"title", notebook.name}, {"ctime", notebook.createdAt.toSecsSinceEpoch()},
                              {"mtime", notebook.updatedAt.toSecsSinceEpoch()}})
                .toJson(QJsonDocument::Compact));
    }

    QJsonArray nsxNotes;
    for (const Note& note : std::as_const(notes)) {
        const QJsonArray ops = QJsonDocument::fromJson(note.body.toUtf8()).array();
        const QString title = titleOf(note.body);
        QString markdown = DeltaConverter::toMarkdown(ops);
        QString html = DeltaConverter::toHtml(ops);
        const auto attachment = attachmentOf.constFind(note.id);
        QJsonObject nsxNote {{"title", title}, {"parent_id", QString("nb_" + joplinId(note.notebookId))},
            {"ctime", note.createdAt.toSecsSinceEpoch()}, {"mtime", note.updatedAt.toSecsSinceEpoch()}};
        if (attachment != attachmentOf.cend()) {
            const QString resource = joplinId(attachment->id);
            const QByteArray data = store.attachments().loadFile(attachment->id);
            markdown += "\n\n![](:/" + resource + ")\n";
            html += "<p><img src=\"webman/transparent.gif\" ref=\"" + resource + "\" /></p>";
            appendTarMember(jex, resource.toUtf8() + ".md",
                (attachment->filename + "\n\nid: " + resource + "\nmime: " + attachment->mimeType
                    + "\nfile_extension: png\ncreated_time: " + joplinTime(attachment->createdAt) + "\ntype_: 4")
                    .toUtf8());
            appendTarMember(jex, "resources/" + resource.toUtf8() + ".png", data);
            nsxNote.insert("attachment",
                QJsonObject {{resource,
                    QJsonObject {{"md5", resource}, {"name", attachment->filename}, {"type", "image"}, {"ext", "png"},
                        {"ref", resource}}}});
            writeFile(nsxDir + "/file_" + resource, data);
        }
        appendTarMember(jex, joplinId(note.id).toUtf8() + ".md",
            (markdown + "\n\nid: " + joplinId(note.id) + "\ntitle: " + title
                + "\nparent_id: " + joplinId(note.notebookId) + "\ncreated_time: " + joplinTime(note.createdAt)
                + "\nupdated_time: " + joplinTime(note.updatedAt) + "\nmarkup_language: 1\ntype_: 1")
                .toUtf8());
        nsxNote.insert("content", html);
        const QString nsxId = "note_" + joplinId(note.id);
        nsxNotes.append(nsxId);
        writeFile(nsxDir + "/" + nsxId, QJsonDocument(nsxNote).toJson(QJsonDocument::Compact));
    }
    jex.write(QByteArray(1024, '\0'));
    jex.close();
    writeFile(nsxDir + "/config.json",
        QJsonDocument(QJsonObject {{"notebook", nsxNotebooks}, {"note", nsxNotes}}).toJson(QJsonDocument::Compact));
    if (!runTool("zip", {"-q", "-r", work + "/export.nsx", "."}, nsxDir))
        qFatal("cannot pack the .nsx");
    QDir(nsxDir).removeRecursively();
}

struct Column
{
    QString name;
    bool nullable;
};

QList<Column> columnsOf(Database& database, const QString& table)
{
    QSqlQuery query(database.db());
    query.exec("PRAGMA table_info(" + table + ")");
    QList<Column> columns;
    while (query.next())
        columns.append({query.value("name").toString(), query.value("notnull").toInt() == 0});
    return columns;
}

// The sqlite3 script of a floor: the rows of `rowsDir` into a store, in one
// transaction, each table through a staging table filled by `.import`; CSV
// has no NULL, so empty text is NULL where the column allows it. With
// `texts`, the index is filled from the texts worked out beforehand.
QByteArray floorScript(Database& database, const QString& rowsDir, bool texts)
{
    QByteArray script = "BEGIN;\n";
    for (const QString& table : kTables) {
        QStringList names;
        QStringList values;
        for (const Column& column : columnsOf(database, table)) {
            names.append(column.name);
            values.append(column.nullable ? QStringLiteral("NULLIF(%1, '')").arg(column.name) : column.name);
        }
        script += QStringLiteral("CREATE TEMP TABLE staged_%1 AS SELECT * FROM main.%1 WHERE 0;\n"
                                 ".import --csv --schema temp %2/%1.csv staged_%1\n"
                                 "INSERT INTO main.%1 (%3) SELECT %4 FROM temp.staged_%1;\n")
                      .arg(table, rowsDir, names.join(", "), values.join(", "))
                      .toUtf8();
    }
    if (!texts)
        return script + "COMMIT;\n";
    // The floor's store has no insert triggers: the shell fills the index
    // with the texts worked out beforehand.
    script += QStringLiteral("CREATE TEMP TABLE staged_texts (id TEXT, text TEXT);\n"
                             ".import --csv --schema temp %1/texts.csv staged_texts\n"
                             "INSERT INTO main.notes_fts (rowid, text) SELECT n.rowid, t.text FROM temp.staged_texts t"
                             " JOIN main.notes n ON n.id = t.id;\n")
                  .arg(rowsDir)
                  .toUtf8();
    return script + "COMMIT;\n";
}

QByteArray csvField(const QString& text)
{
    return '"' + text.toUtf8().replace('"', "\"\"") + '"';
}

// The texts the store indexes for the notes of `database`, as CSV.
void dumpSearchTexts(Database& database, const QString& path)
{
    QSqlQuery query(database.db());
    if (!query.exec("SELECT n.id, t.text FROM notes n JOIN note_search_texts t ON t.rowid = n.rowid ORDER BY n.rowid"))
        qFatal("cannot read the search texts");
    QByteArray csv;
    while (query.next())
        csv += csvField(query.value(0).toString()) + ',' + csvField(query.value(1).toString()) + '\n';
    writeFile(path, csv);
}

// The database file of the store in `dataDir`.
QString databaseIn(const QString& dataDir)
{
    const QStringList files = QDir(dataDir).entryList({"*.db"}, QDir::Files);
    return files.isEmpty() ? QString() : dataDir + "/" + files.first();
}

// The rows an operation wrote into the store of `dataDir`, as CSV files.
void dumpRows(const QString& dataDir, const QString& rowsDir)
{
    QDir().mkpath(rowsDir);
    for (const QString& table : kTables) {
        QProcess dump;
        dump.setStandardOutputFile(rowsDir + "/" + table + ".csv");
        dump.start("sqlite3", {"-csv", databaseIn(dataDir), "SELECT * FROM " + table + " ORDER BY rowid"});
        if (!dump.waitForFinished(-1) || dump.exitCode() != 0)
            qFatal("cannot dump %s", qPrintable(table));
    }
}

ImportResult runOperation(const QString& measure, const QString& work, Store& store)
{
    if (measure == "restore")
        return BackupService::importBackup(work + "/backup.zip", store.repositories(), ImportMode::Skip);
    if (measure == "jex")
        return JoplinImportService::import(work + "/export.jex", store.repositories(), {});
    return NoteStationImportService::import(work + "/export.nsx", store.repositories(), {});
}

// The store, a backup of it and its unpacked tree, the .jex and .nsx of the
// same notes, and for each of restore, .jex and .nsx the rows it writes and
// the script that inserts them.
void prepare(const QString& work, int noteCount)
{
    StoreGenerator generator;
    StoreGenerator::Summary summary;
    if (generator.fillDataDirectory(work + "/store", noteCount, &summary).isEmpty())
        qFatal("cannot fill the store");
    {
        Store store(work + "/store");
        const ImportResult backup = BackupService::exportBackup(work + "/backup.zip", store.repositories());
        if (!backup.error.isEmpty())
            qFatal("backup: %s", qPrintable(backup.error));
        writeImportArchives(work, store);
    }
    QDir().mkpath(work + "/tree");
    if (!runTool("unzip", {"-q", work + "/backup.zip", "-d", work + "/tree"}, work))
        qFatal("cannot unpack the backup");
    {
        Store indexed(work + "/empty-indexed");
    }
    {
        Store empty(work + "/empty");
        QSqlQuery drop(empty.database().db());
        if (!drop.exec("DROP TRIGGER notes_ai") || !drop.exec("DROP TRIGGER attachments_ai"))
            qFatal("cannot drop the index triggers of the floor's store");
    }
    for (const QString measure : {"restore", "jex", "nsx"}) {
        const QString dataDir = work + "/rows-store-" + measure;
        {
            Store store(dataDir);
            const ImportResult result = runOperation(measure, work, store);
            if (!result.error.isEmpty() || result.errors > 0)
                qFatal("%s: %s", qPrintable(measure), qPrintable(result.error));
            const QString rowsDir = work + "/rows-" + measure;
            writeFile(rowsDir + "/script.sql", floorScript(store.database(), rowsDir, true));
            writeFile(rowsDir + "/script-indexed.sql", floorScript(store.database(), rowsDir, false));
            dumpSearchTexts(store.database(), work + "/rows-" + measure + "/texts.csv");
        }
        dumpRows(dataDir, work + "/rows-" + measure);
        QDir(dataDir).removeRecursively();
    }
    writeFile(work + "/summary",
        QByteArray::number(summary.notes) + " notes, " + QByteArray::number(summary.notebookIds.size()) + " notebooks, "
            + QByteArray::number(summary.attachments) + " attachments, " + QByteArray::number(summary.bodyBytes / 1024)
            + " KB of bodies");
}

// A backup of one note with `count` attachments, "attachments-<count>.zip";
// `unnamed`, "attachments-<count>-unnamed.zip" with their files alone.
void prepareAttachments(const QString& work, int count, bool unnamed)
{
    const QDateTime time(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    QFile output(work + QStringLiteral("/attachments-%1%2.zip").arg(count).arg(unnamed ? "-unnamed" : ""));
    if (!output.open(QIODevice::WriteOnly))
        qFatal("cannot write the backup of %d attachments", count);
    ZipWriter zip(&output, time);
    const QString note = QStringLiteral("note-with-attachments");
    const QJsonObject noteJson {{"id", note}, {"notebookId", ""}, {"body", R"([{"insert":"Files\n"}])"},
        {"createdAt", DateUtil::toIso(time)}, {"updatedAt", DateUtil::toIso(time)},
        {"modifiedAt", DateUtil::toIso(time)}, {"version", 1}};
    bool written = zip.addFolder("notebooks/") && zip.addFolder("notes/") && zip.addFolder("attachments/")
        && zip.addFile("notes/" + note + ".json", QJsonDocument(noteJson).toJson());
    QJsonArray records;
    for (int i = 0; written && i < count; ++i) {
        const QString id = QStringLiteral("attachment-%1").arg(i);
        written = zip.addFile("attachments/" + id, QByteArray::number(i));
        records.append(
            QJsonObject {{"id", id}, {"noteId", note}, {"filename", QString(id + ".txt")}, {"mimeType", "text/plain"},
                {"sizeBytes", qint64(QByteArray::number(i).size())}, {"createdAt", DateUtil::toIso(time)}});
    }
    const QJsonObject manifest {{"version", BackupService::kBackupVersion}, {"exportedAt", DateUtil::toIso(time)},
        {"noteCount", 1}, {"notebookCount", 0}};
    written = written && (unnamed || zip.addFile("attachments.json", QJsonDocument(records).toJson()))
        && zip.addFile("manifest.json", QJsonDocument(manifest).toJson()) && zip.finish();
    if (!written)
        qFatal("cannot write the backup of %d attachments: %s", count, qPrintable(zip.errorString()));
}

// Processor time of this process and of its children that were waited for, in ms.
double cpuMs()
{
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage {};
        getrusage(who, &usage);
        total += usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3
            + usage.ru_stime.tv_usec / 1e3;
    }
    return total;
}

bool copyStore(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QString& name : QDir(from).entryList(QDir::Files)) {
        if (!QFile::copy(from + "/" + name, to + "/" + name))
            return false;
    }
    return true;
}

// Runs one measure in this process and prints "wall <ms> cpu <ms>": only the
// operation is timed, not opening the store or the set-up of the floor.
int runMeasure(const QString& measure, const QString& work)
{
    const QString fresh = work + "/run-" + measure;
    QDir(fresh).removeRecursively();
    QDir().mkpath(fresh);
    QElapsedTimer timer;
    double cpuBefore = 0;
    auto start = [&] {
        cpuBefore = cpuMs();
        timer.start();
    };
    ImportResult result;
    if (measure == "backup") {
        Store store(work + "/store");
        start();
        result = BackupService::exportBackup(fresh + "/backup.zip", store.repositories());
    } else if (measure == "restore" || measure == "jex" || measure == "nsx") {
        Store store(fresh + "/store");
        start();
        result = runOperation(measure, work, store);
    } else if (measure.startsWith("attachments-")) {
        // "attachments-<count>[-unnamed]", or with "-unzip" after it for its floor.
        const bool unnamed = measure.contains("-unnamed");
        const QString backup = work + "/" + measure.section('-', 0, unnamed ? 2 : 1) + ".zip";
        if (measure.endsWith("-unzip")) {
            start();
            if (!runTool("unzip", {"-q", backup, "-d", fresh + "/tree"}, fresh))
                return 1;
        } else {
            Store store(fresh + "/store");
            start();
            result = BackupService::importBackup(backup, store.repositories(), ImportMode::Skip);
            // Every file is left out, each a skip; none may stay.
            if (unnamed) {
                if (result.skipped != measure.section('-', 1, 1).toInt() || !QDir(Platform::attachmentsDir()).isEmpty())
                    qFatal("%s: files were kept: %s", qPrintable(measure), qPrintable(result.error));
                result.error.clear();
            }
        }
    } else if (measure == "backup-floor") {
        start();
        if (!runTool("zip", {"-q", "-r", fresh + "/floor.zip", "."}, work + "/tree"))
            return 1;
    } else if (measure == "unzip") {
        start();
        if (!runTool("unzip", {"-q", work + "/backup.zip", "-d", fresh + "/tree"}, fresh))
            return 1;
    } else if (measure.endsWith("-floor")) {
        const QString operation = measure.section('-', 0, 0);
        const bool indexed = measure.endsWith("-indexed-floor");
        if (!copyStore(work + (indexed ? "/empty-indexed" : "/empty"), fresh + "/store"))
            return 1;
        start();
        const bool unpacked = operation == "jex"
            ? runTool("tar", {"-xf", work + "/export.jex", "-C", fresh}, fresh)
            : runTool("unzip",
                {"-q", work + (operation == "nsx" ? "/export.nsx" : "/backup.zip"), "-d", fresh + "/tree"}, fresh);
        if (!unpacked
            || !runTool("sqlite3", {databaseIn(fresh + "/store")}, fresh,
                work + "/rows-" + operation + (indexed ? "/script-indexed.sql" : "/script.sql")))
            return 1;
    } else {
        return 2;
    }
    const double wall = timer.nsecsElapsed() / 1e6;
    const double cpu = cpuMs() - cpuBefore;
    if (!result.error.isEmpty() || result.errors > 0)
        qFatal("%s: %s (%d errors)", qPrintable(measure), qPrintable(result.error), result.errors);
    out() << "wall " << wall << " cpu " << cpu << Qt::endl;
    QDir(fresh).removeRecursively();
    return 0;
}

struct Figure
{
    double wallMs = 0;
    double cpuMs = 0;
    qint64 peakKilobytes = 0;
};

Figure measureInChild(const QString& self, const QString& measure, const QString& work)
{
    QProcess child;
    child.start("/usr/bin/time", {"-v", self, "--run", measure, work});
    child.waitForFinished(-1);
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    const QString errors = QString::fromUtf8(child.readAllStandardError());
    static const QRegularExpression figures("wall ([\\d.]+) cpu ([\\d.]+)");
    static const QRegularExpression peak("Maximum resident set size \\(kbytes\\): (\\d+)");
    const QRegularExpressionMatch match = figures.match(output);
    if (child.exitCode() != 0 || !match.hasMatch())
        qFatal("measure %s failed:\n%s", qPrintable(measure), qPrintable(errors));
    return {match.captured(1).toDouble(), match.captured(2).toDouble(), peak.match(errors).captured(1).toLongLong()};
}

double medianOf(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

QString spread(const QList<double>& values, int decimals)
{
    const auto [low, high] = std::minmax_element(values.cbegin(), values.cend());
    return QStringLiteral("%1 (%2 - %3)")
        .arg(medianOf(values), 0, 'f', decimals)
        .arg(*low, 0, 'f', decimals)
        .arg(*high, 0, 'f', decimals);
}

// Restores of backups with `counts` attachments, each beside `unzip` of the same backup, alternated in pairs.
void measureAttachmentSeries(const QString& self, const QList<int>& counts, int pairs, bool unnamed)
{
    QTemporaryDir work;
    out() << "Restores of one note with many attachments" << (unnamed ? ", no records," : "") << " in " << work.path()
          << "; " << pairs << " pairs\n"
          << "\n| attachments | restore wall / CPU, ms | `unzip` alone wall / CPU, ms | restore CPU per 1,000 "
             "attachments, ms | peak memory, restore |\n|---|---|---|---|---|"
          << Qt::endl;
    for (const int count : counts) {
        QStringList prepare {"--prepare-attachments", QString::number(count), work.path()};
        if (unnamed)
            prepare.append("--unnamed");
        if (!runTool(self, prepare, work.path()))
            qFatal("preparing %d attachments failed", count);
        const QString measure = QStringLiteral("attachments-%1%2").arg(count).arg(unnamed ? "-unnamed" : "");
        QList<double> wall, cpu, floorWall, floorCpu;
        qint64 peak = 0;
        for (int i = 0; i < pairs; ++i) {
            const Figure program = measureInChild(self, measure, work.path());
            const Figure floor = measureInChild(self, measure + "-unzip", work.path());
            wall.append(program.wallMs);
            cpu.append(program.cpuMs);
            floorWall.append(floor.wallMs);
            floorCpu.append(floor.cpuMs);
            peak = std::max(peak, program.peakKilobytes);
        }
        out() << "| " << count << " | " << spread(wall, 0) << " / " << spread(cpu, 0) << " | " << spread(floorWall, 0)
              << " / " << spread(floorCpu, 0) << " | " << QString::number(medianOf(cpu) * 1000 / count, 'f', 0) << " | "
              << peak / 1024 << " MiB |" << Qt::endl;
    }
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList arguments = app.arguments();
    if (arguments.size() == 4 && arguments.at(1) == "--run")
        return runMeasure(arguments.at(2), arguments.at(3));
    if (arguments.size() == 4 && arguments.at(1) == "--prepare") {
        prepare(arguments.at(3), arguments.at(2).toInt());
        return 0;
    }
    if (arguments.size() >= 4 && arguments.at(1) == "--prepare-attachments") {
        prepareAttachments(arguments.at(3), arguments.at(2).toInt(), arguments.contains("--unnamed"));
        return 0;
    }
    int pairs = 5;
    const qsizetype pairsAt = arguments.indexOf("--pairs");
    if (pairsAt > 0 && pairsAt + 1 < arguments.size()) {
        pairs = arguments.at(pairsAt + 1).toInt();
        arguments.remove(pairsAt, 2);
    }
    const QString self = app.applicationFilePath();
    if (arguments.size() > 1 && arguments.at(1) == "--attachments") {
        const bool unnamed = arguments.removeAll("--unnamed") > 0;
        QList<int> counts;
        for (const QString& count : arguments.mid(2))
            counts.append(count.toInt());
        measureAttachmentSeries(self, counts.isEmpty() ? QList<int> {10000, 20000, 40000} : counts, pairs, unnamed);
        return 0;
    }
    const int noteCount = arguments.size() > 1 ? arguments.at(1).toInt() : 10000;

    QTemporaryDir work;
    out() << "Preparing " << noteCount << " notes in " << work.path() << Qt::endl;
    if (!runTool(self, {"--prepare", QString::number(noteCount), work.path()}, work.path()))
        qFatal("preparing failed");
    QFile summary(work.path() + "/summary");
    summary.open(QIODevice::ReadOnly);
    out() << summary.readAll() << "; backup " << QFileInfo(work.path() + "/backup.zip").size() / 1024 << " KB, .jex "
          << QFileInfo(work.path() + "/export.jex").size() / 1024 << " KB, .nsx "
          << QFileInfo(work.path() + "/export.nsx").size() / 1024 << " KB; " << pairs << " pairs" << Qt::endl;

    struct Pair
    {
        const char* name;
        const char* measure;
        const char* floor;
    };
    const Pair rows[] = {
        {"backup", "backup", "backup-floor"},
        {"restore", "restore", "restore-floor"},
        {"restore against a floor whose store indexes", "restore", "restore-indexed-floor"},
        {"restore against `unzip` alone", "restore", "unzip"},
        {".jex import", "jex", "jex-floor"},
        {".nsx import", "nsx", "nsx-floor"},
    };
    out() << "\n| operation | program wall / CPU, ms | floor wall / CPU, ms | ratio wall | ratio CPU | peak memory, "
             "program |\n|---|---|---|---|---|---|\n";
    for (const Pair& row : rows) {
        QList<double> wall, cpu, floorWall, floorCpu, wallRatio, cpuRatio;
        qint64 peak = 0;
        for (int i = 0; i < pairs; ++i) {
            const Figure program = measureInChild(self, row.measure, work.path());
            const Figure floor = measureInChild(self, row.floor, work.path());
            wall.append(program.wallMs);
            cpu.append(program.cpuMs);
            floorWall.append(floor.wallMs);
            floorCpu.append(floor.cpuMs);
            wallRatio.append(program.wallMs / floor.wallMs);
            cpuRatio.append(program.cpuMs / floor.cpuMs);
            peak = std::max(peak, program.peakKilobytes);
        }
        out() << "| " << row.name << " | " << spread(wall, 0) << " / " << spread(cpu, 0) << " | "
              << spread(floorWall, 0) << " / " << spread(floorCpu, 0) << " | " << spread(wallRatio, 2) << " | "
              << spread(cpuRatio, 2) << " | " << peak / 1024 << " MiB |" << Qt::endl;
    }
    return 0;
}
