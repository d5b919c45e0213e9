// Backup, restore and import benchmark: times each operation of the services
// beside its floor, the external archiver or the one-transaction insert of
// the same notes, measured in the same run, and the peak memory of each under
// /usr/bin/time -v.
//
// Usage: files_bench [N]          (N notes, default 10000; runs everything)
//        files_bench --run <measure> <work dir>   (one measure; used by the above)

#include "services/BackupService.h"
#include "services/JoplinImportService.h"
#include "services/NoteStationImportService.h"
#include "store/Attachment.h"
#include "store/AttachmentRepository.h"
#include "store/Database.h"
#include "store/DateUtil.h"
#include "store/Note.h"
#include "store/NoteRepository.h"
#include "store/Notebook.h"
#include "store/NotebookRepository.h"
#include "store/PreferencesRepository.h"
#include "store/SnapshotRepository.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <memory>
#include <random>

namespace {

constexpr int kNotebooks = 20;
constexpr int kAttachments = 500;
constexpr int kAttachmentBytes = 40 * 1024;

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
        qputenv("NOTES_DATA_DIR", dataDir.toUtf8());
        if (!m_database.open(dataDir + "/notes.db") || !m_database.runMigrations())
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

// Made-up text of about 1 KB per note: a title, paragraphs with bold runs and a list.
class TextMaker
{
public:
    explicit TextMaker(int seed)
        : m_random(seed)
    { }

    QString word()
    {
        static const char* const syllables[]
            = {"ka", "lo", "mi", "ren", "tu", "sa", "vel", "dor", "pi", "an", "es", "ol"};
        QString word;
        const int count = 2 + int(m_random() % 3);
        for (int i = 0; i < count; ++i)
            word += QLatin1String(syllables[m_random() % std::size(syllables)]);
        return word;
    }

    QString words(int count)
    {
        QStringList list;
        for (int i = 0; i < count; ++i)
            list.append(word());
        return list.join(QLatin1Char(' '));
    }

    QByteArray bytes(int size)
    {
        QByteArray data(size, '\0');
        for (int i = 0; i < size; ++i)
            data[i] = char(m_random() & 0xFF);
        return data;
    }

    std::mt19937& random() { return m_random; }

private:
    std::mt19937 m_random;
};

// One note's content in the forms the three formats hold it in.
struct NoteText
{
    QString title;
    QList<QString> paragraphs;
    QList<QString> items;
};

NoteText makeText(TextMaker& maker, int index)
{
    NoteText text;
    text.title = QStringLiteral("Note %1 ").arg(index) + maker.words(3);
    for (int i = 0; i < 4; ++i)
        text.paragraphs.append(maker.words(14));
    for (int i = 0; i < 3; ++i)
        text.items.append(maker.words(4));
    return text;
}

QString deltaBody(const NoteText& text, const QString& attachmentId)
{
    QJsonArray ops;
    ops.append(QJsonObject {{"insert", text.title}});
    ops.append(QJsonObject {{"insert", "\n"}, {"attributes", QJsonObject {{"header", 1}}}});
    if (!attachmentId.isEmpty()) {
        ops.append(QJsonObject {{"insert",
            QJsonObject {
                {"zorvelidane-notes-attachment", QString("zorvelidane-notes://attachment/" + attachmentId)}}}});
        ops.append(QJsonObject {{"insert", "\n"}});
    }
    for (const QString& paragraph : text.paragraphs) {
        const qsizetype cut = paragraph.indexOf(QLatin1Char(' '), 20);
        ops.append(QJsonObject {{"insert", paragraph.left(cut)}, {"attributes", QJsonObject {{"bold", true}}}});
        ops.append(QJsonObject {{"insert", QString(paragraph.mid(cut) + "\n")}});
    }
    for (const QString& item : text.items) {
        ops.append(QJsonObject {{"insert", item}});
        ops.append(QJsonObject {{"insert", "\n"}, {"attributes", QJsonObject {{"list", "bullet"}}}});
    }
    return QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
}

QString markdownBody(const NoteText& text, const QString& resourceId)
{
    QString body = text.title + "\n\n";
    if (!resourceId.isEmpty())
        body += "![](:/" + resourceId + ")\n\n";
    for (const QString& paragraph : text.paragraphs) {
        const qsizetype cut = paragraph.indexOf(QLatin1Char(' '), 20);
        body += "**" + paragraph.left(cut) + "**" + paragraph.mid(cut) + "\n\n";
    }
    for (const QString& item : text.items)
        body += "- " + item + "\n";
    return body;
}

QString htmlBody(const NoteText& text, const QString& ref)
{
    QString body;
    if (!ref.isEmpty())
        body += "<p><img src=\"webman/transparent.gif\" ref=\"" + ref + "\" /></p>";
    for (const QString& paragraph : text.paragraphs) {
        const qsizetype cut = paragraph.indexOf(QLatin1Char(' '), 20);
        body += "<p><b>" + paragraph.left(cut) + "</b>" + paragraph.mid(cut) + "</p>";
    }
    body += "<ul>";
    for (const QString& item : text.items)
        body += "<li>" + item + "</li>";
    return body + "</ul>";
}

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

bool runTool(const QString& program, const QStringList& arguments, const QString& workingDirectory)
{
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitCode() == 0;
}

// The store, a backup of it, its unpacked tree, and a .jex and a .nsx of the same size.
void prepare(const QString& work, int noteCount)
{
    TextMaker maker(20240611);
    const QDateTime base(QDate(2024, 6, 11), QTime(10, 0), Qt::UTC);
    qint64 noteBytes = 0;
    {
        Store store(work + "/store");
        store.database().db().transaction();
        QStringList notebookIds;
        for (int i = 0; i < kNotebooks; ++i) {
            Notebook notebook;
            notebook.id = QStringLiteral("notebook-%1").arg(i);
            notebook.name = maker.words(2);
            notebook.createdAt = notebook.updatedAt = base;
            store.notebooks().insert(notebook);
            notebookIds.append(notebook.id);
        }
        for (int i = 0; i < noteCount; ++i) {
            const bool withAttachment
                = i % (noteCount / kAttachments) == 0 && i / (noteCount / kAttachments) < kAttachments;
            const QString attachmentId = withAttachment ? QStringLiteral("attachment-%1").arg(i) : QString();
            Note note;
            note.id = QStringLiteral("note-%1").arg(i);
            note.notebookId = notebookIds.at(i % kNotebooks);
            note.body = deltaBody(makeText(maker, i), attachmentId);
            note.createdAt = base.addSecs(i);
            note.updatedAt = note.modifiedAt = base.addSecs(2 * i);
            noteBytes += note.body.toUtf8().size();
            store.notes().insert(note);
            if (withAttachment) {
                const QByteArray data = maker.bytes(kAttachmentBytes);
                Attachment attachment;
                attachment.id = attachmentId;
                attachment.noteId = note.id;
                attachment.filename = "photo.jpg";
                attachment.mimeType = "image/jpeg";
                attachment.sizeBytes = data.size();
                attachment.createdAt = base;
                store.attachments().insert(attachment);
                store.attachments().saveFile(attachmentId, data);
            }
        }
        store.database().db().commit();
        BackupService::exportBackup(work + "/backup.zip", store.repositories());
    }
    QDir().mkpath(work + "/tree");
    runTool("unzip", {"-q", work + "/backup.zip", "-d", work + "/tree"}, work);

    QFile jex(work + "/export.jex");
    jex.open(QIODevice::WriteOnly);
    QJsonArray nsxNotes;
    QJsonArray nsxNotebooks;
    QDir().mkpath(work + "/nsx");
    for (int i = 0; i < kNotebooks; ++i) {
        const QString id = QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('f'));
        const QString title = maker.words(2);
        appendTarMember(jex, id.toUtf8() + ".md",
            (title + "\n\nid: " + id + "\ncreated_time: 2024-01-01T00:00:00.000Z\ntype_: 2").toUtf8());
        const QString nsxId = QStringLiteral("nb_%1").arg(i);
        nsxNotebooks.append(nsxId);
        writeFile(
            work + "/nsx/" + nsxId, QJsonDocument(QJsonObject {{"title", title}, {"ctime", 1700000000}}).toJson());
    }
    TextMaker importMaker(20240612);
    for (int i = 0; i < noteCount; ++i) {
        const NoteText text = makeText(importMaker, i);
        const bool withAttachment
            = i % (noteCount / kAttachments) == 0 && i / (noteCount / kAttachments) < kAttachments;
        const QString id = QStringLiteral("%1").arg(i, 32, 10, QLatin1Char('0'));
        const QString resource = QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('a'));
        const QString folder = QStringLiteral("%1").arg(i % kNotebooks, 32, 16, QLatin1Char('f'));
        appendTarMember(jex, id.toUtf8() + ".md",
            (markdownBody(text, withAttachment ? resource : QString()) + "\n\nid: " + id + "\nparent_id: " + folder
                + "\ncreated_time: 2024-01-01T00:00:00.000Z\nupdated_time: 2024-02-01T00:00:00.000Z\nmarkup_language: "
                  "1\ntype_: 1")
                .toUtf8());
        QJsonObject nsxNote {{"title", text.title}, {"parent_id", QStringLiteral("nb_%1").arg(i % kNotebooks)},
            {"ctime", 1700000000 + i}, {"mtime", 1700000000 + 2 * i},
            {"content", htmlBody(text, withAttachment ? resource : QString())}};
        if (withAttachment) {
            const QByteArray data = importMaker.bytes(kAttachmentBytes);
            appendTarMember(jex, resource.toUtf8() + ".md",
                ("photo.jpg\n\nid: " + resource + "\nmime: image/jpeg\nfile_extension: jpg\ntype_: 4").toUtf8());
            appendTarMember(jex, "resources/" + resource.toUtf8() + ".jpg", data);
            nsxNote.insert("attachment",
                QJsonObject {{"_a",
                    QJsonObject {{"md5", resource}, {"name", "photo.jpg"}, {"type", "image"}, {"ext", "jpg"},
                        {"ref", resource}}}});
            writeFile(work + "/nsx/file_" + resource, data);
        }
        const QString nsxId = QStringLiteral("note_%1").arg(i);
        nsxNotes.append(nsxId);
        writeFile(work + "/nsx/" + nsxId, QJsonDocument(nsxNote).toJson(QJsonDocument::Compact));
    }
    jex.write(QByteArray(1024, '\0'));
    jex.close();
    writeFile(work + "/nsx/config.json",
        QJsonDocument(QJsonObject {{"notebook", nsxNotebooks}, {"note", nsxNotes}}).toJson(QJsonDocument::Compact));
    runTool("zip", {"-q", "-r", work + "/export.nsx", "."}, work + "/nsx");
    QDir(work + "/nsx").removeRecursively();
    writeFile(work + "/note-bytes", QByteArray::number(noteBytes));
}

// The notes of the backup tree, read before the clock starts.
QList<Note> notesOfTree(const QString& tree)
{
    QList<Note> notes;
    QDirIterator it(tree + "/notes", {"*.json"}, QDir::Files);
    while (it.hasNext()) {
        QFile file(it.next());
        file.open(QIODevice::ReadOnly);
        const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
        Note note;
        note.id = json.value("id").toString();
        note.notebookId = json.value("notebookId").toString();
        note.body = json.value("body").toString();
        note.createdAt = DateUtil::fromIso(json.value("createdAt").toString());
        note.updatedAt = DateUtil::fromIso(json.value("updatedAt").toString());
        note.modifiedAt = DateUtil::fromIso(json.value("modifiedAt").toString());
        notes.append(note);
    }
    return notes;
}

qint64 insertInOneTransaction(const QString& dataDir, const QList<Note>& notes)
{
    Store store(dataDir);
    QElapsedTimer timer;
    timer.start();
    store.database().db().transaction();
    for (const Note& note : notes)
        store.notes().insert(note);
    store.database().db().commit();
    return timer.elapsed();
}

qint64 timeTool(const QString& program, const QStringList& arguments, const QString& workingDirectory)
{
    QElapsedTimer timer;
    timer.start();
    if (!runTool(program, arguments, workingDirectory))
        qFatal("%s failed", qPrintable(program));
    return timer.elapsed();
}

// Runs one measure in this process and prints "elapsed <ms>".
int runMeasure(const QString& measure, const QString& work)
{
    const QString fresh = work + "/run-" + measure;
    QDir(fresh).removeRecursively();
    QDir().mkpath(fresh);
    qint64 elapsed = 0;
    ImportResult result;
    if (measure == "backup") {
        Store store(work + "/store");
        QElapsedTimer timer;
        timer.start();
        result = BackupService::exportBackup(fresh + "/backup.zip", store.repositories());
        elapsed = timer.elapsed();
    } else if (measure == "zip-floor") {
        elapsed = timeTool("zip", {"-r", fresh + "/floor.zip", "."}, work + "/tree");
    } else if (measure == "restore") {
        Store store(fresh);
        QElapsedTimer timer;
        timer.start();
        result = BackupService::importBackup(work + "/backup.zip", store.repositories(), ImportMode::Skip);
        elapsed = timer.elapsed();
    } else if (measure == "restore-floor" || measure == "nsx-floor" || measure == "jex-floor") {
        const QList<Note> notes = notesOfTree(work + "/tree");
        if (measure == "jex-floor")
            elapsed = timeTool("tar", {"-xf", work + "/export.jex", "-C", fresh}, fresh);
        else
            elapsed = timeTool("unzip",
                {"-q", "-o", work + (measure == "nsx-floor" ? "/export.nsx" : "/backup.zip"), "-d", fresh + "/tree"},
                fresh);
        elapsed += insertInOneTransaction(fresh + "/store", notes);
    } else if (measure == "jex" || measure == "nsx") {
        Store store(fresh);
        QElapsedTimer timer;
        timer.start();
        result = measure == "jex" ? JoplinImportService::import(work + "/export.jex", store.repositories(), {})
                                  : NoteStationImportService::import(work + "/export.nsx", store.repositories(), {});
        elapsed = timer.elapsed();
    } else {
        return 2;
    }
    if (!result.error.isEmpty() || result.errors > 0)
        qFatal("%s: %s (%d errors)", qPrintable(measure), qPrintable(result.error), result.errors);
    out() << "elapsed " << elapsed << " imported " << result.imported << Qt::endl;
    QDir(fresh).removeRecursively();
    return 0;
}

struct Figure
{
    qint64 milliseconds = 0;
    qint64 peakKilobytes = 0;
};

Figure measureInChild(const QString& self, const QString& measure, const QString& work)
{
    QProcess child;
    child.start("/usr/bin/time", {"-v", self, "--run", measure, work});
    child.waitForFinished(-1);
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    const QString errors = QString::fromUtf8(child.readAllStandardError());
    Figure figure;
    static const QRegularExpression elapsed("elapsed (\\d+)");
    static const QRegularExpression peak("Maximum resident set size \\(kbytes\\): (\\d+)");
    const QRegularExpressionMatch elapsedMatch = elapsed.match(output);
    if (child.exitCode() != 0 || !elapsedMatch.hasMatch())
        qFatal("measure %s failed:\n%s", qPrintable(measure), qPrintable(errors));
    figure.milliseconds = elapsedMatch.captured(1).toLongLong();
    figure.peakKilobytes = peak.match(errors).captured(1).toLongLong();
    return figure;
}

qint64 sizeOf(const QString& path)
{
    return QFileInfo(path).size();
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 4 && arguments.at(1) == "--run")
        return runMeasure(arguments.at(2), arguments.at(3));
    if (arguments.size() == 4 && arguments.at(1) == "--prepare") {
        prepare(arguments.at(3), arguments.at(2).toInt());
        return 0;
    }

    const int noteCount = arguments.size() > 1 ? arguments.at(1).toInt() : 10000;
    QTemporaryDir work;
    out() << "Preparing " << noteCount << " notes, " << kNotebooks << " notebooks, " << kAttachments
          << " attachments of " << kAttachmentBytes / 1024 << " KB in " << work.path() << Qt::endl;
    prepare(work.path(), noteCount);
    QFile noteBytesFile(work.path() + "/note-bytes");
    noteBytesFile.open(QIODevice::ReadOnly);
    const qint64 noteBytes = noteBytesFile.readAll().toLongLong();
    const qint64 attachmentBytes = qint64(kAttachments) * kAttachmentBytes;
    const qint64 data = noteBytes + attachmentBytes;
    out() << "note bodies " << noteBytes / 1024 << " KB, attachments " << attachmentBytes / 1024 << " KB; backup "
          << sizeOf(work.path() + "/backup.zip") / 1024 << " KB, .jex " << sizeOf(work.path() + "/export.jex") / 1024
          << " KB, .nsx " << sizeOf(work.path() + "/export.nsx") / 1024 << " KB" << Qt::endl;

    const QString self = app.applicationFilePath();
    struct Pair
    {
        const char* name;
        const char* measure;
        const char* floor;
        const char* floorName;
    };
    const Pair pairs[] = {
        {"backup", "backup", "zip-floor", "zip -r of the same tree"},
        {"restore into an empty store", "restore", "restore-floor", "unzip + one-transaction insert"},
        {".jex import", "jex", "jex-floor", "tar -xf + one-transaction insert"},
        {".nsx import", "nsx", "nsx-floor", "unzip + one-transaction insert"},
    };
    const qint64 memoryBudgetKb = (3 * data + 60 * 1024 * 1024) / 1024;
    out() << "\n| operation | time | floor | floor time | ratio (target < 2) | peak memory | budget (3 x data + 60 MB) "
             "|\n"
          << "|---|---|---|---|---|---|---|\n";
    for (const Pair& pair : pairs) {
        const Figure figure = measureInChild(self, pair.measure, work.path());
        const Figure floor = measureInChild(self, pair.floor, work.path());
        out() << "| " << pair.name << " | " << figure.milliseconds << " ms | " << pair.floorName << " | "
              << floor.milliseconds << " ms | "
              << QString::number(double(figure.milliseconds) / floor.milliseconds, 'f', 2) << " | "
              << figure.peakKilobytes / 1024 << " MB | " << memoryBudgetKb / 1024 << " MB |" << Qt::endl;
    }
    return 0;
}
