#pragma once

#include <ZorvUpdate/Artifact.h>
#include <ZorvUpdate/Config.h>
#include <ZorvUpdate/update_export.h>

#include <QObject>
#include <QString>

#include <memory>

class QNetworkReply;

namespace ZorvUpdate {

// Downloads the release manifest and tells whether this build should be updated.
// Every check ends in exactly one of the three signals.
class ZORVUPDATE_EXPORT Client : public QObject
{
    Q_OBJECT

public:
    Client(Config config, QObject* parent);
    ~Client() override;

    void checkForUpdate();

Q_SIGNALS:
    void updateAvailable(const ZorvUpdate::Artifact& artifact);
    void upToDate();
    void checkFailed(const QString& reason);

private:
    Q_DECL_HIDDEN void onReplyFinished(QNetworkReply* reply);

    class Private;
    std::unique_ptr<Private> d;
};

} // namespace ZorvUpdate
