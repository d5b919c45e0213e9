#pragma once

#include "store/SyncStatus.h"

#include <QDateTime>
#include <QString>

#include <optional>

// One notebook; fields follow the columns of the notebooks table.
struct Notebook
{
    QString id;
    QString name;
    bool isDefault = false;
    bool isShared = false;
    QString ownerId;
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QDateTime> deletedAt;
    int version = 1;
    SyncStatus syncStatus = SyncStatus::Pending;

    bool isDeleted() const;
};
