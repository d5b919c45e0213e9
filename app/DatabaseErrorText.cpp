/*
 * Builds the text of the start-up database error: a fixed heading with the data directory, then
 * one sentence chosen by the problem. Every text goes through the "Application" translation
 * context.
 */
#include "app/DatabaseErrorText.h"

#include <QCoreApplication>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("Application", text);
}

// Damaged, Foreign, Newer and ReadOnly each get their own reason; None, CannotOpen and
// CannotMigrate break out of the switch and share the permissions advice below it.
QString reasonOf(Database::Problem problem)
{
    switch (problem) {
    case Database::Problem::Damaged:
        return tr("The database file is damaged or is not a database. It has been left as it is.");
    case Database::Problem::Foreign:
        return tr("The file where the database belongs is a database of another program. It has been left as it is.");
    case Database::Problem::Newer:
        return tr("The database was written by a newer version of Zorvelidane Notes. Please use that version; "
                  "the database has been left as it is.");
    case Database::Problem::ReadOnly:
        return tr("The database cannot be written: the file or its folder is read-only. Please check file "
                  "permissions and try again.");
    case Database::Problem::None:
    case Database::Problem::CannotOpen:
    case Database::Problem::CannotMigrate:
        break;
    }
    return tr("Please check file permissions and try again.");
}

} // namespace

QString databaseErrorText(Database::Problem problem, const QString& dataDir)
{
    // %1 takes the directory and %2 the reason; the blank lines set the three parts apart in the
    // box.
    return tr("Failed to initialize the database.\n\nData directory: %1\n\n%2").arg(dataDir, reasonOf(problem));
}
