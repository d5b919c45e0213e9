#pragma once

#include <ZorvAccount/account_export.h>

#include <QDialog>
#include <QString>

#include <memory>

namespace ZorvAccount {

class Client;
class SharingBackend;

// Shares one note or notebook with members of the user's family group. The
// group comes from the account service, the shares from the backend.
class ZORVACCOUNT_EXPORT ShareMembersDialog : public QDialog
{
    Q_OBJECT

public:
    // The caller's texts. Empty fields that have a default take it.
    struct Strings
    {
        QString windowTitle;
        QString heading;
        QString description;
        QString sharedTitle;
        QString addTitle;
        QString emptySharesText;
        QString noGroupText;
        QString allHaveAccessText;
        QString shareButtonText;
        QString removeTooltip;
        QString closeButtonText;
        QString permission;
        QString shareFailedTitle;
        QString removeFailedTitle;
        QString removeConfirmTitle;
        QString removeConfirmText; // %1 is the person's name
    };

    // Starts loading at once. The client and the backend must outlive the dialog.
    ShareMembersDialog(Client* client, SharingBackend* backend, const QString& resourceId, const Strings& strings,
        QWidget* parent = nullptr);
    ~ShareMembersDialog() override;

Q_SIGNALS:
    // A share was added or removed.
    void sharingChanged();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace ZorvAccount
