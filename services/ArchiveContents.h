#pragma once

#include "services/ArchiveReader.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QFileDevice;
class QTemporaryFile;

// The members of an archive as a restore or an import takes them: plain
// files by name at the top or within one folder (a tar archive's by their
// whole names). Links are refused, and so
// are names that are not one plain segment. Each member is read once, in the
// archive's order: those a caller takes as they come are streamed to it, the
// others wait one after another in one temporary file, never under their
// archive names, until they are looked up.
class ArchiveContents
{
public:
    using Kind = ArchiveReader::Kind;

    // A record member (a note, a notebook, the attachment records) larger
    // than this is no record: it would only take memory.
    static constexpr quint64 kMaxRecordBytes = 256 * 1024 * 1024;

    struct Entry
    {
        // Without the "/" that ends a folder's name.
        QString name;
        Kind kind = Kind::File;
        quint64 size = 0;
        // Where the bytes wait in the temporary file; no place when they were taken as they came.
        qint64 stagedAt = -1;
        // The bytes could not be read whole and sound, or not be kept.
        bool damaged = false;
        // Why, when damaged: words that follow the member's name.
        QString problem;
        // The archive's damage cut the member short: damaged() tells of it.
        bool cutShort = false;
    };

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
        const Entry* entry = nullptr;
        bool refused = false;
    };

    // The files of one folder.
    struct Listing
    {
        QList<const Entry*> files;
        // Links and other members that are no plain files, left out; the
        // folder itself when it is a link.
        QList<const Entry*> refused;
    };

    // Says whether a file of that name is taken as it is read.
    using Takes = std::function<bool(const QString& name)>;
    // Reads the file through `reader`; a file it leaves unread is counted
    // damaged, for the `problem` it gives.
    using Take = std::function<bool(const Entry& entry, ArchiveReader& reader, QString* problem)>;
    // Says why a file is not to be unpacked at all; nothing when it may be.
    using Refuses = std::function<std::optional<QString>(const Entry& entry)>;

    explicit ArchiveContents(ArchiveReader::Format format);
    ~ArchiveContents();
    ArchiveContents(const ArchiveContents&) = delete;
    ArchiveContents& operator=(const ArchiveContents&) = delete;

    // A name of one path segment: no separators and no way up.
    static bool isPlainName(const QString& name);

    // False, with a reason, when the file cannot be read, or is a ZIP
    // archive whose directory is damaged or whose members overlap.
    bool open(const QString& path);
    QString errorString() const { return m_error; }

    // ZIP only, before unpack(): nothing when the archive's listed sizes fit
    // the free space of the data folder, and those of the members that
    // `staged` picks also that of the temporary folder; otherwise why not.
    std::optional<QString> checkSpace(const std::function<bool(const QString& name)>& staged) const;

    // Before unpack(): files it refuses are left unread, damaged for the
    // reason it gives.
    void setRefusal(const Refuses& refuses) { m_refuses = refuses; }
    // Reads every member once. False, with the reason, when the temporary
    // file cannot be made or its folder fills up: the members after would
    // meet the same. A member that needs more room than its file system had
    // free at the start is not written at all, and is damaged for that.
    bool unpack(const Takes& takes = {}, const Take& take = {});
    const QList<Entry>& entries() const { return m_entries; }
    // Members past a damage in the archive could not be reached.
    bool damaged() const { return m_reader.damaged(); }

    Found find(const QString& name) const;
    Member readMember(const QString& name) const;
    // Files of `folder` (no "/" at either end) whose names end with
    // `suffix`; hidden names are left out.
    Listing filesIn(const QString& folder, const QString& suffix = QString()) const;

    // A staged member's bytes whole, when they are no more than a record
    // should hold. `problem`, when given, says why not.
    std::optional<QByteArray> read(const Entry& entry, QString* problem = nullptr) const;
    // A staged member's bytes into a file, a piece at a time; nothing is
    // written when the file's file system has not room for them all.
    // `problem`, when given, says why it failed.
    bool copy(const Entry& entry, QFileDevice& file, QString* problem = nullptr) const;

private:
    // False for a member that is damaged or too large (its problem says why),
    // and when the temporary folder is full (errorString() says so).
    bool stage(Entry& entry);
    QString fullFolder() const;
    void dropFrom(qint64 start);

    const ArchiveReader::Format m_format;
    ArchiveReader m_reader;
    std::unique_ptr<QTemporaryFile> m_staging;
    QList<Entry> m_entries;
    QHash<QString, qsizetype> m_byName;
    Refuses m_refuses;
    QString m_error;
    // Free bytes in the temporary folder when unpacking began.
    quint64 m_roomAtStart = 0;
};
