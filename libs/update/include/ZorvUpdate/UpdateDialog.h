#pragma once

#include <ZorvUpdate/Artifact.h>
#include <ZorvUpdate/update_export.h>

#include <QDialog>
#include <QString>

#include <memory>

namespace ZorvUpdate {

// Offers a newer build for download, with its release notes when it has some.
class ZORVUPDATE_EXPORT UpdateDialog : public QDialog
{
    Q_OBJECT

public:
    UpdateDialog(const Artifact& artifact, const QString& currentVersion, const QString& appName, QWidget* parent);
    ~UpdateDialog() override;

public Q_SLOTS:
    // Hands the download to the desktop; the dialog closes once it was opened.
    void onDownloadClicked();
    void onNotesReady(const QString& markdown);

private:
    Q_DECL_HIDDEN void showNotesUnavailable();
    Q_DECL_HIDDEN void onDownloadOpened(bool opened);

    class Private;
    std::unique_ptr<Private> d;
};

} // namespace ZorvUpdate
