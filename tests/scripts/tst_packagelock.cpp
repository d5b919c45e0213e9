#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Holds the write lock apt and dpkg take on each file, as another install
// would, until destroyed.
class HeldLocks
{
public:
    explicit HeldLocks(const QStringList& paths)
    {
        for (const QString& path : paths) {
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
            struct flock lock = {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            // Waits while a real install holds it.
            if (fd < 0 || ::fcntl(fd, F_SETLKW, &lock) != 0) {
                if (fd >= 0)
                    ::close(fd);
                continue;
            }
            m_fds.append(fd);
        }
        m_complete = m_fds.size() == paths.size();
    }
    ~HeldLocks()
    {
        for (const int fd : std::as_const(m_fds))
            ::close(fd);
    }
    Q_DISABLE_COPY_MOVE(HeldLocks)

    bool complete() const { return m_complete; }

private:
    QList<int> m_fds;
    bool m_complete = false;
};

} // namespace

class TestPackageLock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void waitsWhileTheLockIsHeld_data();
    void waitsWhileTheLockIsHeld();
};

void TestPackageLock::waitsWhileTheLockIsHeld_data()
{
    QTest::addColumn<QString>("lists");
    QTest::addColumn<QStringList>("locks");
    QTest::addColumn<QStringList>("arguments");

    // apt-get does not wait for the lists' lock; this update reads no sources
    // into lists and a cache of its own, so it changes nothing on the machine.
    QTest::newRow("update") << "lists" << QStringList {"lists/lock"} << QStringList {"update", "-qq"};
    // Installing what is installed takes the dpkg locks and changes nothing.
    QTest::newRow("install") << QString() << QStringList {"/var/lib/dpkg/lock-frontend", "/var/lib/dpkg/lock"}
                             << QStringList {"install", "-y", "-qq", "--no-upgrade", "--no-install-recommends", "dpkg"};
}

void TestPackageLock::waitsWhileTheLockIsHeld()
{
    QFETCH(QString, lists);
    QFETCH(QStringList, locks);
    QFETCH(QStringList, arguments);
    if (::geteuid() != 0)
        QSKIP("the package manager's locks are root's");

    QTemporaryDir work;
    QVERIFY(work.isValid());
    QDir folder(work.path());
    QVERIFY(folder.mkpath("cache/archives/partial") && folder.mkpath("sources.list.d"));
    QStringList options {"-o", "Dir::Cache=" + folder.filePath("cache")};
    if (!lists.isEmpty()) {
        QVERIFY(folder.mkpath(lists + "/partial"));
        QFile sources(folder.filePath("sources.list"));
        QVERIFY(sources.open(QIODevice::WriteOnly));
        options
            += {"-o", "Dir::State::Lists=" + folder.filePath(lists), "-o", "Dir::Etc::SourceList=" + sources.fileName(),
                "-o", "Dir::Etc::SourceParts=" + folder.filePath("sources.list.d")};
    }
    for (QString& lock : locks)
        lock = folder.filePath(lock);

    QProcess aptGet;
    aptGet.setProcessChannelMode(QProcess::ForwardedChannels);
    {
        const HeldLocks held(locks);
        QVERIFY(held.complete());
        aptGet.start("bash", QStringList {APT_GET_WAITING} + options + arguments);
        QVERIFY(aptGet.waitForStarted());
        // Long enough for apt-get to meet the lock and give up, were it not waiting.
        aptGet.waitForFinished(10000);
    }
    QVERIFY(aptGet.waitForFinished(600000));
    QCOMPARE(aptGet.exitStatus(), QProcess::NormalExit);
    QCOMPARE(aptGet.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestPackageLock)
#include "tst_packagelock.moc"
