// Runs one restore or import on a store in the given data directory, telling
// the parent on standard output how far it got, so that the parent can kill
// it at a chosen moment or run it as another user. In "work" mode it makes a
// work folder in the temporary directory as the named program, tells its path
// and waits to be killed.
//
// Usage: services_import_child restore|jex|nsx <data dir> <archive>
//        services_import_child work <application name>
//
// Before its last line a restore or import tells the most memory it was
// resident in ("peak <kB>"), then the most heap memory it had in use at once
// ("held <kB>").

#include "HeapHighWater.h"
#include "services/BackupService.h"
#include "services/JoplinImportService.h"
#include "services/NoteStationImportService.h"
#include "services/WorkFolder.h"
#include "store/AttachmentRepository.h"
#include "store/Database.h"
#include "store/NoteRepository.h"
#include "store/NotebookRepository.h"
#include "store/PreferencesRepository.h"
#include "store/SnapshotRepository.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>

#include <unistd.h>

namespace {

// A work folder as a killed export leaves it, with a folder inside that its
// owner cannot write to.
int holdWorkFolder()
{
    const WorkFolder folder;
    const QString locked = folder.filePath(QStringLiteral("bundle/locked"));
    QFile file(locked + QStringLiteral("/note.md"));
    if (!folder.isValid() || !QDir().mkpath(locked) || !file.open(QIODevice::WriteOnly) || file.write("x") != 1)
        return 3;
    file.close();
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    std::printf("ready %s\n", qPrintable(folder.path()));
    std::fflush(stdout);
    for (;;)
        ::pause();
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "work") {
        QCoreApplication::setApplicationName(QString::fromLocal8Bit(argv[2]));
        return holdWorkFolder();
    }
    if (argc != 4)
        return 2;
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString dataDir = QString::fromLocal8Bit(argv[2]);
    const QString archive = QString::fromLocal8Bit(argv[3]);
    qputenv("NOTES_DATA_DIR", dataDir.toUtf8());

    Database database;
    if (!database.open(dataDir + "/notes.db") || !database.runMigrations())
        return 3;
    NoteRepository notes(&database);
    NotebookRepository notebooks(&database);
    PreferencesRepository preferences(&database);
    SnapshotRepository snapshots(&database);
    AttachmentRepository attachments(&database);
    const Repositories repositories {&notes, &notebooks, &preferences, &snapshots, &attachments, &database};

    std::printf("ready\n");
    std::fflush(stdout);
    const ImportProgressCallback progress = [](int current, int, const QString&) {
        std::printf("progress %d\n", current);
        std::fflush(stdout);
    };
    ImportResult result;
    if (mode == "restore")
        result = BackupService::importBackup(archive, repositories, ImportMode::Skip);
    else if (mode == "jex")
        result = JoplinImportService::import(archive, repositories, progress);
    else if (mode == "nsx")
        result = NoteStationImportService::import(archive, repositories, progress);
    else
        return 2;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                std::printf("peak %s\n", line.mid(6).trimmed().split(' ').first().constData());
        }
    }
    std::printf("held %lld\n", static_cast<long long>(heapHighWaterKilobytes()));
    std::printf("done %d %d %s\n", result.imported, result.errors, qPrintable(result.error));
    std::fflush(stdout);
    return 0;
}
