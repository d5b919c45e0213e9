/*
 * Handles --help and --version before any display or running instance is needed. A quick scan of
 * argv decides whether a core application and parser are built at all. The parser then prints the
 * usage, or the product name and version, to standard output. When neither is set, nothing is
 * returned and the caller starts the program.
 */
#include "app/CommandLine.h"

#include "app/Application.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstring>

namespace {

bool mayAskForInformation(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        // These are the names Qt's help and version options answer to, so neither request slips
        // past this filter.
        for (const char* option : {"-h", "--help", "-?", "--help-all", "-v", "--version"}) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
    }
    return false;
}

void print(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

} // namespace

namespace CommandLine {

std::optional<int> answerWithoutStarting(int argc, char** argv)
{
    if (!mayAskForInformation(argc, argv))
        return std::nullopt;

    int coreArgc = argc;
    // A core application, not a GUI one, so printing needs no display.
    const QCoreApplication core(coreArgc, argv);
    Application::describeProgram();

    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate("CommandLine", "Local-first notes for the desktop."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addOption(QCommandLineOption(QStringLiteral("new-note"),
        QCoreApplication::translate("CommandLine", "Open a new note in a window of its own.")));
    parser.addOption(QCommandLineOption(QStringLiteral("note"),
        QCoreApplication::translate("CommandLine", "Open the note with the given id in a window of its own."),
        QCoreApplication::translate("CommandLine", "id")));
    // Options the program does not know are left to it, as before.
    parser.parse(QCoreApplication::arguments());

    // Help is checked first, so it wins when both are given.
    if (parser.isSet(help)) {
        print(parser.helpText());
        return 0;
    }
    if (parser.isSet(version)) {
        print(
            Application::productName() + QLatin1Char(' ') + QCoreApplication::applicationVersion() + QLatin1Char('\n'));
        return 0;
    }
    return std::nullopt;
}

} // namespace CommandLine
