#pragma once

#include "store/Attachment.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class Database;
class QSaveFile;

// Attachment rows and their files, one file per attachment named by its id in
// the attachments directory.
class AttachmentRepository : public QObject
{
    Q_OBJECT

public:
    AttachmentRepository(Database* database, QObject* parent = nullptr);

    std::optional<Attachment> getById(const QString& id) const;
    QList<Attachment> getByNoteId(const QString& noteId) const;
    QList<Attachment> getAll() const;
    QList<Attachment> getPending() const;

    bool insert(const Attachment& attachment);
    // In one statement, all or none: the full-text index of the store takes
    // them in one pass. False, without a warning, when the store refuses any
    // of them (each may then go through insert() to find which). At most
    // kMaxTogether at a time.
    static constexpr int kMaxTogether = 1000;
    bool insertTogether(const QList<Attachment>& attachments);
    bool markSynced(const QString& id);
    bool deleteById(const QString& id);
    bool deleteByNoteId(const QString& noteId);

    // Ids become file names, so only short plain names are accepted: ids that
    // arrive from the service or from archives must not reach outside the directory.
    static bool isValidId(const QString& id);
    // Empty, with a warning, for an id that is not accepted.
    static QString filePath(const QString& id);
    bool saveFile(const QString& id, const QByteArray& data);
    // For a file that arrives a piece at a time: open for writing, it
    // replaces the file of id whole once committed and leaves nothing behind
    // otherwise. Null, with a warning, for an id that is not accepted or a
    // file that cannot be opened.
    static std::unique_ptr<QSaveFile> openFileWriter(const QString& id);
    QByteArray loadFile(const QString& id) const;

Q_SIGNALS:
    void attachmentsChanged();

private:
    Database* m_database;
};
