#include "ArchiveBuilder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// The temporary folder of an archive is removed however the archive sets
// the modes of its folders. Permissions only bind other users than root, so
// as root the import runs as "nobody".
class TestArchiveCleanup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lockedFoldersAreRemovedToo_data();
    void lockedFoldersAreRemovedToo();
};

void TestArchiveCleanup::lockedFoldersAreRemovedToo_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QByteArray>("manifest");
    QTest::newRow("restore") << "restore" << QByteArray("manifest.json");
    QTest::newRow("nsx") << "nsx" << QByteArray("config.json");
}

void TestArchiveCleanup::lockedFoldersAreRemovedToo()
{
    QFETCH(QString, mode);
    QFETCH(QByteArray, manifest);
    QStringList command {QStringLiteral(IMPORT_CHILD_PATH)};
    // The other user must reach the folders, so as root they live in the system's own temporary folder.
    QString baseTemplate = QDir::tempPath() + "/cleanup-XXXXXX";
    if (::geteuid() == 0) {
        baseTemplate = "/tmp/zorv-cleanup-XXXXXX";
        const QString setpriv = QStandardPaths::findExecutable("setpriv");
        if (setpriv.isEmpty())
            QSKIP("running as root without setpriv to run the import as another user");
        command = QStringList {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"} + command;
        // Without arguments the child only says how it is used (status 2); a
        // build in a folder that only root may enter cannot be run at all.
        QProcess probe;
        probe.start(command.first(), command.mid(1));
        QVERIFY(probe.waitForFinished(60000));
        if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 2)
            QSKIP(qPrintable("user 65534 cannot run " + command.last()
                + " (is the build inside a folder only root may enter?): " + probe.readAllStandardError()));
    }

    QTemporaryDir base(baseTemplate);
    QVERIFY(base.isValid());
    QFile::setPermissions(base.path(), QFile::Permissions(0x7777));
    const QString temp = base.filePath("tmp");
    const QString data = base.filePath("data");
    for (const QString& folder : {temp, data}) {
        QVERIFY(QDir().mkpath(folder));
        QFile::setPermissions(folder, QFile::Permissions(0x7777));
    }
    ArchiveBuilder::Zip zip;
    zip.file(manifest, "{\"note\": []}")
        .directory("locked/", 040500)
        .file("locked/inner", "x")
        .directory("notes/", 040000)
        .file("notes/n.json", "{}");
    const QString archive = base.filePath("archive.zip");
    QVERIFY(zip.write(archive));
    QFile::setPermissions(archive, QFile::Permissions(0x4444));

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", temp);
    child.setProcessEnvironment(environment);
    child.start(command.takeFirst(), command + QStringList {mode, data, archive});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);
    QVERIFY(child.readAllStandardOutput().contains("done"));
    QCOMPARE(QDir(temp).entryList({"services_import_child*"}, QDir::AllEntries | QDir::Hidden), QStringList());
}

QTEST_GUILESS_MAIN(TestArchiveCleanup)
#include "tst_archivecleanup.moc"
