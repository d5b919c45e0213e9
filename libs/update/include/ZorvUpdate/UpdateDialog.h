#pragma once

#include <ZorvUpdate/Artifact.h>
#include <ZorvUpdate/update_export.h>

#include <QDialog>
#include <QUrl>

class QTextBrowser;

namespace ZorvUpdate {

// Offers a newer build for download, with its release notes when it has some.
class ZORVUPDATE_EXPORT UpdateDialog : public QDialog
{
    Q_OBJECT

public:
    UpdateDialog(const Artifact& artifact, const QString& currentVersion, const QString& appName, QWidget* parent);
    ~UpdateDialog() override;

public Q_SLOTS:
    void onDownloadClicked();
    void onNotesReady(const QString& markdown);

private:
    void showNotesUnavailable();

    QUrl downloadUrl;
    QTextBrowser* notesBrowser = nullptr;
};

} // namespace ZorvUpdate
