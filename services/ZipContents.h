#pragma once

#include "services/ZipReader.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QFileDevice;

// The members of a ZIP archive as a restore or an import takes them, read
// where they lie: plain files by name at the top or within one folder.
// Links are refused, and so are names that are not one plain segment.
class ZipContents
{
public:
    // A file at the top of the archive, read whole.
    struct Member
    {
        bool exists = false;
        // The name is not one plain segment, or the entry is a link.
        bool refused = false;
        QByteArray data;
    };

    // A file at the top of the archive, not read yet.
    struct Found
    {
        const ZipReader::Entry* entry = nullptr;
        bool refused = false;
    };

    // The files of one folder.
    struct Listing
    {
        QList<const ZipReader::Entry*> files;
        // Links that were left out.
        int refused = 0;
    };

    // A name of one path segment: no separators and no way up.
    static bool isPlainName(const QString& name);

    // False when the file is not a readable ZIP archive.
    bool open(const QString& path);

    // Before anything is read: nothing when the archive's listed sizes fit
    // the free space of the data folder, and those of the members that
    // `staged` picks also that of the temporary folder, where they wait
    // before they are written; otherwise why not.
    std::optional<QString> checkSpace(const std::function<bool(const ZipReader::Entry&)>& staged) const;

    Found find(const QString& name) const;
    Member readMember(const QString& name) const;
    // Files of `folder` (no "/" at either end) whose names end with
    // `suffix`; hidden names are left out.
    Listing filesIn(const QString& folder, const QString& suffix = QString()) const;

    // A member's bytes whole, when they are no more than a record should hold.
    std::optional<QByteArray> read(const ZipReader::Entry& entry) const;
    // A member's bytes into a file, a piece at a time.
    bool copy(const ZipReader::Entry& entry, QFileDevice& file) const;

private:
    ZipReader m_reader;
};
