#include "ChildLines.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

namespace {

// The store child of store_lock_child.cpp, killed with SIGKILL when told.
class StoreChild
{
public:
    StoreChild(const QString& storePath, const QString& secondOpen)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(STORE_LOCK_CHILD_PATH), {storePath, secondOpen});
    }

    ~StoreChild()
    {
        if (m_process.state() != QProcess::NotRunning)
            kill();
    }

    // Waits for the line; false when the child ends first.
    bool waitForLine(const QByteArray& expected)
    {
        return waitForChildLine(m_process, expected, 60000) && m_process.state() != QProcess::NotRunning;
    }

    void send(const QByteArray& line) { m_process.write(line + '\n'); }

    void kill()
    {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(30000);
    }

private:
    QProcess m_process;
};

// The ids of the store's notes, as the sqlite3 program reads them: a process
// that is not this program, as a backup tool or a file indexer would be.
QString noteIdsSeenByAnotherProgram(const QString& storePath)
{
    QProcess reader;
    reader.start(QStringLiteral("sqlite3"),
        {storePath, QStringLiteral("SELECT group_concat(id) FROM (SELECT id FROM notes ORDER BY id);")});
    if (!reader.waitForFinished(60000) || reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0)
        return QStringLiteral("<sqlite3 failed: %1>").arg(QString::fromUtf8(reader.readAllStandardError()));
    return QString::fromUtf8(reader.readAllStandardOutput()).trimmed();
}

} // namespace

// The store's own locks stay with the program as long as it runs, whatever
// else in it opens the store: another program that reads the store meanwhile
// leaves its log alone, and a note committed afterwards survives a kill.
class TestStoreLocks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void noteCommittedAfterAnotherProgramReadSurvivesAKill_data();
    void noteCommittedAfterAnotherProgramReadSurvivesAKill();
};

void TestStoreLocks::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        QSKIP("the sqlite3 program is not installed (scripts/setup.sh installs it)");
}

void TestStoreLocks::noteCommittedAfterAnotherProgramReadSurvivesAKill_data()
{
    QTest::addColumn<QString>("secondOpen");
    QTest::newRow("second connection open") << QStringLiteral("keep");
    QTest::newRow("second connection closed") << QStringLiteral("close");
}

void TestStoreLocks::noteCommittedAfterAnotherProgramReadSurvivesAKill()
{
    QFETCH(QString, secondOpen);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString storePath = dir.filePath(QStringLiteral("notes.db"));

    StoreChild child(storePath, secondOpen);
    QVERIFY(child.waitForLine("ready"));
    QCOMPARE(noteIdsSeenByAnotherProgram(storePath), QStringLiteral("note-1"));

    child.send("commit");
    QVERIFY(child.waitForLine("committed 2"));
    // Other programs see what the program wrote.
    QCOMPARE(noteIdsSeenByAnotherProgram(storePath), QStringLiteral("note-1,note-2"));

    child.kill();
    QCOMPARE(noteIdsSeenByAnotherProgram(storePath), QStringLiteral("note-1,note-2"));
}

QTEST_GUILESS_MAIN(TestStoreLocks)
#include "tst_storelocks.moc"
