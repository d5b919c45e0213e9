/*
 * Runs the fake web services as a standalone program. It reads the port and seed options, then
 * puts a download host, an account service and a notes service on one FakeCloud and seeds the
 * notes service from the sample counts and, if given, a JSON file. It then listens and prints the
 * base addresses. A bad port or an unreadable seed file exits with 2, and a failed listen exits
 * with 1; otherwise the event loop runs until the process is stopped.
 */
#include "FakeAccountService.h"
#include "FakeCloud.h"
#include "FakeDownloadHost.h"
#include "FakeNotesService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

// Standalone fake of the web services for trying the program by hand.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("fakecloud"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Fake web services on 127.0.0.1"));
    parser.addHelpOption();
    // The default "0" lets the server pick a port, so the address printed at the end is how a
    // caller learns which one it got.
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free port)."),
        QStringLiteral("port"), QStringLiteral("0"));
    parser.addOption(portOption);
    const QCommandLineOption notesOption(QStringLiteral("seed-notes"),
        QStringLiteral("Sample notes the notes service starts with."), QStringLiteral("count"), QStringLiteral("0"));
    parser.addOption(notesOption);
    const QCommandLineOption notebooksOption(QStringLiteral("seed-notebooks"),
        QStringLiteral("Sample notebooks the notes service starts with."), QStringLiteral("count"),
        QStringLiteral("0"));
    parser.addOption(notebooksOption);
    const QCommandLineOption seedFileOption(QStringLiteral("seed-file"),
        QStringLiteral("JSON file of notebooks and notes the notes service starts with: "
                       "{\"notebooks\": [...], \"notes\": [...]}."),
        QStringLiteral("path"));
    parser.addOption(seedFileOption);
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    // toUInt fails on text that is not a number, and the upper bound matters because the quint16
    // cast at listen would wrap: 70000 would become 4464 instead of being rejected.
    if (!ok || port > 65535) {
        QTextStream(stderr) << "fakecloud: invalid port " << parser.value(portOption) << '\n';
        return 2;
    }

    FakeCloud cloud;
    // Default service routes.
    FakeDownloadHost(cloud).serveRelease(QStringLiteral("1.0.5"));
    FakeAccountService accounts(cloud);
    FakeNotesService notes(cloud, &accounts);
    // Counts that are not numbers convert to 0 without an error.
    notes.seed(parser.value(notesOption).toInt(), parser.value(notebooksOption).toInt());
    if (parser.isSet(seedFileOption)) {
        QFile seed(parser.value(seedFileOption));
        if (!seed.open(QIODevice::ReadOnly)) {
            QTextStream(stderr) << "fakecloud: cannot read " << seed.fileName() << '\n';
            return 2;
        }
        // A file that is not valid JSON is not reported: fromJson gives a null document, whose
        // object() is empty, so seedFrom gets an empty object. The file is applied after the
        // sample counts.
        notes.seedFrom(QJsonDocument::fromJson(seed.readAll()).object());
    }

    if (!cloud.listen(quint16(port))) {
        QTextStream(stderr) << "fakecloud: cannot listen on port " << port << '\n';
        return 1;
    }
    // Printed only after listen succeeded, so the address carries the port actually bound.
    QTextStream(stdout) << cloud.baseUrl().toString() << Qt::endl;
    QTextStream(stdout) << "notes service: " << notes.baseUrl().toString() << Qt::endl;
    return app.exec();
}
