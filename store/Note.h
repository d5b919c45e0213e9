#pragma once

#include "store/SyncStatus.h"

#include <QDateTime>
#include <QString>

#include <optional>

// One note; fields follow the columns of the notes table.
struct Note
{
    QString id;
    QString notebookId;
    QString body;
    QDateTime createdAt;
    QDateTime updatedAt;
    QDateTime modifiedAt;
    std::optional<QDateTime> deletedAt;
    int version = 1;
    int opVersion = 0;
    SyncStatus syncStatus = SyncStatus::Pending;
    bool isSample = false;
    QString ownerId;
    bool isShared = false;
    QString permission;

    QString title() const;
    QString preview() const;
    bool isEmpty() const;
    bool isDeleted() const;
    bool canEdit() const;
    // The body as the user's own edit gives it: a new version, waiting to be sent.
    void takeEditedBody(const QString& editedBody, const QDateTime& at);
};

// Moved by plain memory copies when a long note list grows.
Q_DECLARE_TYPEINFO(Note, Q_RELOCATABLE_TYPE);
