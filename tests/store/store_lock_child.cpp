// The store in a process of its own, for tests that kill it. It opens the
// store as the program does at start, opens it a second time as the sync's
// pull and the restore do, then stores one more note for each line "commit"
// on its standard input.
//   store_lock_child <store path> <keep|close>
// keep leaves the second connection open, close closes it at once. Prints
// "ready" once both opens are done and "committed <notes>" after each note.
#include "store/Database.h"

#include <QCoreApplication>
#include <QSqlQuery>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

namespace {

bool insertNote(QSqlDatabase& db, int number)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT INTO notes (id, body, created_at, updated_at, modified_at)"
                                 " VALUES (?, '[]', '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z',"
                                 " '2026-01-01T00:00:00.000Z')"));
    query.addBindValue(QStringLiteral("note-%1").arg(number));
    return query.exec();
}

void say(const QByteArray& line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3)
        return 2;
    const QString path = arguments.at(1);

    Database window;
    if (!window.open(path) || !window.runMigrations() || !window.checkWritable() || !insertNote(window.db(), 1))
        return 1;
    auto second = std::make_unique<Database>();
    if (!second->open(path))
        return 1;
    if (arguments.at(2) == QLatin1String("close"))
        second.reset();
    say("ready");

    int notes = 1;
    for (std::string line; std::getline(std::cin, line);) {
        if (line != "commit")
            continue;
        if (!insertNote(window.db(), ++notes))
            return 1;
        say("committed " + QByteArray::number(notes));
    }
    return 0;
}
