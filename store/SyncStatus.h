#pragma once

#include <QByteArrayView>
#include <QString>

// Stored as text in every sync_status column.
enum class SyncStatus {
    Pending = 0,
    Synced = 1,
    Conflict = 2,
};

QString syncStatusToString(SyncStatus status);
SyncStatus syncStatusFromString(const QString& text);
// The same for the UTF-8 text of a column.
SyncStatus syncStatusFromUtf8(QByteArrayView text);
