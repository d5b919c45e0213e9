#pragma once

#include "store/SyncStatus.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>

// Metadata of one attached file; the bytes live in the attachments directory
// in a file named by the id.
struct Attachment
{
    QString id;
    QString noteId;
    QString filename;
    QString mimeType;
    qint64 sizeBytes = 0;
    QDateTime createdAt;
    SyncStatus syncStatus = SyncStatus::Pending;

    bool isImage() const;
};
