#pragma once

#include <QByteArray>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QTemporaryDir>

// A ZIP archive unpacked by `unzip` into a temporary directory of its own,
// removed with this object. Reads never leave that directory: symbolic links
// and anything whose real path lies outside it are refused.
class ExtractedArchive
{
public:
    enum class Status {
        Extracted,
        NoTemporaryDirectory,
        ExtractionFailed,
    };

    // A file read by its name at the top of the tree.
    struct Member
    {
        bool exists = false;
        // The name could reach outside the tree, or the entry is a link or
        // lies outside it.
        bool refused = false;
        QByteArray data;
    };

    // The plain files of one folder of the tree.
    struct Listing
    {
        QList<QFileInfo> files;
        // Links and entries outside the tree that were left out.
        int refused = 0;
    };

    // A name of one path segment: no separators and no way up.
    static bool isPlainName(const QString& name);

    ExtractedArchive();
    ~ExtractedArchive();
    ExtractedArchive(const ExtractedArchive&) = delete;
    ExtractedArchive& operator=(const ExtractedArchive&) = delete;

    Status extract(const QString& archivePath, int timeoutMs);
    // The archiver's complaint after ExtractionFailed.
    QString toolError() const { return m_toolError; }

    Member readMember(const QString& name) const;
    // Files of `folder` (a path relative to the top) whose names match `nameFilter`.
    Listing filesIn(const QString& folder, const QString& nameFilter = QString()) const;
    // True for a plain file that really lies inside the tree.
    bool isInside(const QFileInfo& file) const;

private:
    static void makeRemovable(const QString& folder);

    QTemporaryDir m_temporaryDirectory;
    QString m_root;
    QString m_canonicalRoot;
    QString m_toolError;
};
