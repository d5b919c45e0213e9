/*
 * Checks that commitSaveFile reports failure with an error text when the file size limit stops the
 * write, leaving the earlier file and no stray temporary behind, and that it replaces the file
 * when the limit leaves just enough room. Each test first writes EarlierBytes to the target, so
 * the outcome can be told apart by content.
 */
#include "FileSizeLimit.h"

#include "store/SaveFileCommit.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

// Finishing a save file on a disk that fills up under the write.
class TestSaveFileCommit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fullDiskLeavesTheEarlierFile_data();
    void fullDiskLeavesTheEarlierFile();
    void roomEnoughReplacesTheFile();
};

namespace {

const QByteArray EarlierBytes("the export written before, forty-one bytes");
const QByteArray NewBytes("the new export, which the disk has no room for");

// True only when the whole array was written; a short write counts as failure.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    // A marker stands in for the content when the file cannot be opened, so a missing target fails
    // the comparison with a readable value.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

void TestSaveFileCommit::fullDiskLeavesTheEarlierFile_data()
{
    QTest::addColumn<int>("room");
    // Writes this small stay in Qt's buffer until the commit flushes them.
    QTest::newRow("no room at all") << 0;
    QTest::newRow("room for a few bytes") << 8;
}

void TestSaveFileCommit::fullDiskLeavesTheEarlierFile()
{
    QFETCH(int, room);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("note.md"));
    QVERIFY(writeFile(target, EarlierBytes));

    bool committed = true;
    QString error;
    {
        QSaveFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Declared after the QSaveFile, so the limit is lifted at the closing brace before the
        // save file is destroyed.
        const FileSizeLimit fullDisk(static_cast<rlim_t>(room));
        QVERIFY(fullDisk.isActive());
        QCOMPARE(file.write(NewBytes), qint64(NewBytes.size()));
        committed = commitSaveFile(file, &error);
    }
    QVERIFY(!committed);
    QVERIFY(!error.isEmpty());
    QCOMPARE(fileBytes(target), EarlierBytes);
    // No half-written temporary file is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList {QStringLiteral("note.md")});
}

void TestSaveFileCommit::roomEnoughReplacesTheFile()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("note.md"));
    QVERIFY(writeFile(target, EarlierBytes));
    QSaveFile file(target);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The limit equals the new content's size exactly, so the commit fits with no byte to spare.
    const FileSizeLimit roomy(static_cast<rlim_t>(NewBytes.size()));
    QCOMPARE(file.write(NewBytes), qint64(NewBytes.size()));
    QString error;
    QVERIFY(commitSaveFile(file, &error));
    QVERIFY(error.isEmpty());
    QCOMPARE(fileBytes(target), NewBytes);
}

QTEST_GUILESS_MAIN(TestSaveFileCommit)
#include "tst_savefilecommit.moc"
