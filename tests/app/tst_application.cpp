#include "app/Application.h"
#include "app/DatabaseErrorText.h"
#include "app/LaunchRequest.h"

#include <QFontDatabase>
#include <QIcon>
#include <QImageReader>
#include <QTest>

// The application object's identity and the launch request read from the
// command line.
class TestApplication : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void identity();
    void fontsAndIconComeFromTheResources();
    void largeImagesMayDecode();
    void libraryConfigurations();
    void launchRequest_data();
    void launchRequest();
    void databaseErrorSaysWhy_data();
    void databaseErrorSaysWhy();
};

void TestApplication::identity()
{
    QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Zorvelidane"));
    QCOMPARE(QCoreApplication::organizationDomain(), QStringLiteral("zorvelidane.example"));
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Notes"));
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("1.0.4"));
    // This test runs without any of the program's options.
    QCOMPARE(static_cast<Application*>(qApp)->buildLaunchMessage(), QStringLiteral("focus"));
}

void TestApplication::fontsAndIconComeFromTheResources()
{
    const QStringList families = QFontDatabase::families();
    for (const char* family : {"IBM Plex Sans", "IBM Plex Mono", "Material Icons"})
        QVERIFY2(families.contains(QLatin1String(family)), family);
    QVERIFY(QFontDatabase::styles(QStringLiteral("IBM Plex Sans")).contains(QStringLiteral("Italic")));
    QVERIFY(!QApplication::windowIcon().isNull());
    QVERIFY(!QApplication::windowIcon().pixmap(64, 64).isNull());
}

void TestApplication::largeImagesMayDecode()
{
    // An 8,000 x 6,000 photo needs 192 MB decoded, beyond Qt's default of 128 MB.
    QCOMPARE(QImageReader::allocationLimit(), 256);
}

void TestApplication::libraryConfigurations()
{
    const ZorvUpdate::Config update = Application::updateConfig();
    QCOMPARE(update.appId, QStringLiteral("notes"));
    QCOMPARE(update.channel, QStringLiteral("stable"));
    QCOMPARE(update.currentVersion, QStringLiteral("1.0.4"));
    QVERIFY(update.manifestBaseUrl.isValid());
    QCOMPARE(update.manifestBaseUrl.scheme(), QStringLiteral("https"));
    QCOMPARE(update.manifestBaseUrl.path(), QStringLiteral("/notes/stable/"));
    QCOMPARE(update.manifestBaseUrl.host(), QUrl(QStringLiteral(ZORV_DOWNLOAD_BASE_URL)).host());

    const ZorvFeedback::Config feedback = Application::feedbackConfig();
    QCOMPARE(feedback.tags, QStringLiteral("notes"));
    QCOMPARE(feedback.baseUrl, QUrl(QStringLiteral(ZORV_FEEDBACK_BASE_URL)));
    QCOMPARE(feedback.baseUrl.scheme(), QStringLiteral("https"));
}

void TestApplication::launchRequest_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("wantsNoteWindow");

    QTest::newRow("nothing") << QStringList() << "focus" << false;
    QTest::newRow("unknown options") << QStringList {"--help", "-v", "note"} << "focus" << false;
    QTest::newRow("new note") << QStringList {"--new-note"} << "new-note" << true;
    QTest::newRow("note id") << QStringList {"--note", "abc-123"} << "note:abc-123" << true;
    QTest::newRow("id taken verbatim") << QStringList {"--note", "--new-notes"} << "note:--new-notes" << true;
    QTest::newRow("trailing --note") << QStringList {"x", "--note"} << "focus" << false;
    QTest::newRow("first --note wins") << QStringList {"--note", "a", "--note", "b"} << "note:a" << true;
    QTest::newRow("new note wins") << QStringList {"--note", "a", "--new-note"} << "new-note" << true;
    QTest::newRow("case matters") << QStringList {"--NEW-NOTE", "--Note", "a"} << "focus" << false;
}

void TestApplication::launchRequest()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QFETCH(bool, wantsNoteWindow);

    arguments.prepend(QStringLiteral("/usr/bin/zorvelidane-notes"));
    const LaunchRequest request = LaunchRequest::fromArguments(arguments);
    QCOMPARE(request.message(), message);
    QCOMPARE(request.wantsNoteWindow(), wantsNoteWindow);
}

void TestApplication::databaseErrorSaysWhy_data()
{
    QTest::addColumn<int>("problem");
    QTest::addColumn<QString>("reason");
    QTest::newRow("cannot open") << int(Database::Problem::CannotOpen) << "check file permissions";
    QTest::newRow("damaged") << int(Database::Problem::Damaged) << "damaged or is not a database";
    QTest::newRow("foreign") << int(Database::Problem::Foreign) << "database of another program";
    QTest::newRow("newer") << int(Database::Problem::Newer) << "newer version of Zorvelidane Notes";
    QTest::newRow("read-only") << int(Database::Problem::ReadOnly) << "cannot be written";
    QTest::newRow("migration") << int(Database::Problem::CannotMigrate) << "check file permissions";
}

// The box tells the user which of the reasons stopped the start; a file the
// program did not write is not blamed on permissions.
void TestApplication::databaseErrorSaysWhy()
{
    QFETCH(int, problem);
    QFETCH(QString, reason);
    const QString text = databaseErrorText(Database::Problem(problem), QStringLiteral("/home/u/.local/share/notes"));
    QVERIFY2(text.contains(QStringLiteral("Data directory: /home/u/.local/share/notes")), qPrintable(text));
    QVERIFY2(text.contains(reason), qPrintable(text));
    const bool blamesPermissions = text.contains(QStringLiteral("permissions"));
    QCOMPARE(blamesPermissions, reason == QLatin1String("check file permissions") || reason == "cannot be written");
}

int main(int argc, char** argv)
{
    Application app(argc, argv);
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
