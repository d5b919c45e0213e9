/*
 * Flushes the file, checks that its size matches the write position, then commits; the first step
 * that fails sets error and returns false.
 */
#include "store/SaveFileCommit.h"

#include <QCoreApplication>
#include <QSaveFile>

bool commitSaveFile(QSaveFile& file, QString* error)
{
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    // Not committed, the temporary file is removed with the QSaveFile.
    if (!file.flush())
        return fail(file.errorString());
    // A size short of the position means bytes were lost, for example 4096 on disk out of 10000
    // written.
    if (file.size() != file.pos())
        return fail(QCoreApplication::translate("SaveFile", "Only %1 of %2 bytes were written.")
                        .arg(QString::number(file.size()), QString::number(file.pos())));
    if (!file.commit())
        return fail(file.errorString());
    return true;
}
