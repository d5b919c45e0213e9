#pragma once

#include <ZorvUpdate/Artifact.h>
#include <ZorvUpdate/Config.h>
#include <ZorvUpdate/Logging.h>
#include <ZorvUpdate/update_export.h>

#include <QObject>

class QNetworkAccessManager;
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
    void onReplyFinished(QNetworkReply* reply);

    Config config;
    QNetworkAccessManager* manager;
    bool inFlight = false;
};

} // namespace ZorvUpdate
