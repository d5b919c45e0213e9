#pragma once

#include <ZorvUpdate/update_export.h>

#include <QDialog>
#include <QString>
#include <QUrl>

#include <memory>

namespace ZorvUpdate {

// Shows the release notes of one version, optionally offering its download.
class ZORVUPDATE_EXPORT WhatsNewDialog : public QDialog
{
    Q_OBJECT

public:
    WhatsNewDialog(const QString& markdown, const QString& version, const QString& currentVersion,
        const QString& appName, QWidget* parent, const QUrl& downloadUrl = QUrl());
    ~WhatsNewDialog() override;

private:
    Q_DECL_HIDDEN void onDownloadClicked();
    Q_DECL_HIDDEN void onDownloadOpened(bool opened);

    class Private;
    std::unique_ptr<Private> d;
};

} // namespace ZorvUpdate
