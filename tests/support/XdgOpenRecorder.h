#pragma once

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

// Replaces PATH for the lifetime of the object: a recording "xdg-open" comes first,
// or, with Mode::Missing, there is no "xdg-open" at all. Mode::Failing records and
// then exits with code 3; Mode::Hanging records and then never exits by itself.
class XdgOpenRecorder
{
public:
    enum class Mode { Recording, Missing, Failing, Hanging };

    explicit XdgOpenRecorder(Mode mode = Mode::Recording)
        : savedPath(qgetenv("PATH"))
    {
        if (mode == Mode::Missing) {
            qputenv("PATH", QFile::encodeName(dir.path()));
            return;
        }
        QFile script(dir.filePath(QStringLiteral("xdg-open")));
        if (script.open(QIODevice::WriteOnly)) {
            script.write("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.args\"\n");
            if (mode == Mode::Failing)
                script.write("exit 3\n");
            else if (mode == Mode::Hanging)
                script.write("exec sleep 600\n");
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", QFile::encodeName(dir.path()) + ':' + savedPath);
    }

    ~XdgOpenRecorder() { qputenv("PATH", savedPath); }

    XdgOpenRecorder(const XdgOpenRecorder&) = delete;
    XdgOpenRecorder& operator=(const XdgOpenRecorder&) = delete;

    // The arguments of the call, after waiting for the script to write them;
    // empty when it was not run.
    QStringList waitForArguments(int timeoutMs = 5000) const
    {
        const QString record = dir.filePath(QStringLiteral("xdg-open.args"));
        if (!QTest::qWaitFor([&] { return QFile::exists(record); }, timeoutMs))
            return {};
        QFile file(record);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        lines.removeLast();
        return lines;
    }

private:
    QTemporaryDir dir;
    QByteArray savedPath;
};
