#pragma once

#include "services/ArchiveContents.h"
#include "services/ArchiveReader.h"
#include "services/ImportResult.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class QFileDevice;

// Members of an archive that an import or a restore did not take, each named
// with the reason, for the user: the first few are listed, the rest counted.
class LeftOutMembers
{
public:
    // False when the member was named already: each is told, and counted, once.
    bool add(const QString& member, const QString& problem);
    // The member is left alone on purpose (a link, a name that is not plain).
    void skip(const QString& member, const QString& problem, ImportResult* result);
    // The member is missing, damaged or could not be written.
    void fail(const QString& member, const QString& problem, ImportResult* result);

    // Copies the member from the archive into a file when called, never
    // holding it whole; a copy that fails is told here with its reason.
    std::function<bool(QFileDevice& file)> copierOf(
        const ArchiveContents& archive, const ArchiveContents::Entry& member);

    // Why a member of this kind is not unpacked; empty for a plain file or folder.
    static QString kindProblem(ArchiveReader::Kind kind);

    // Empty when nothing was left out.
    QString report() const;

private:
    QSet<QString> m_names;
    QStringList m_lines;
};
