/*
 * Maps SyncStatus to the text its columns hold and back; any text other than "synced" or
 * "conflict", including empty text, reads as Pending.
 */
#include "store/SyncStatus.h"

QString syncStatusToString(SyncStatus status)
{
    switch (status) {
    case SyncStatus::Synced:
        return QStringLiteral("synced");
    case SyncStatus::Conflict:
        return QStringLiteral("conflict");
    case SyncStatus::Pending:
        // Pending falls through to the return below, which also catches a value outside the enum.
        break;
    }
    return QStringLiteral("pending");
}

SyncStatus syncStatusFromString(const QString& text)
{
    if (text == QLatin1String("synced"))
        return SyncStatus::Synced;
    if (text == QLatin1String("conflict"))
        return SyncStatus::Conflict;
    return SyncStatus::Pending;
}

// Compares the column's UTF-8 bytes directly, without building a QString.
SyncStatus syncStatusFromUtf8(QByteArrayView text)
{
    if (text == QByteArrayView("synced"))
        return SyncStatus::Synced;
    if (text == QByteArrayView("conflict"))
        return SyncStatus::Conflict;
    return SyncStatus::Pending;
}
