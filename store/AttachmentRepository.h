#pragma once

#include "store/Attachment.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class Database;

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
    bool markSynced(const QString& id);
    bool deleteById(const QString& id);
    bool deleteByNoteId(const QString& noteId);

    // Ids become file names, so only short plain names are accepted: ids that
    // arrive from the service or from archives must not reach outside the directory.
    static bool isValidId(const QString& id);
    // Empty, with a warning, for an id that is not accepted.
    static QString filePath(const QString& id);
    bool saveFile(const QString& id, const QByteArray& data);
    QByteArray loadFile(const QString& id) const;

Q_SIGNALS:
    void attachmentsChanged();

private:
    Database* m_database;
};
