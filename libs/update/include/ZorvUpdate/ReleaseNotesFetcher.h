#pragma once

#include <ZorvUpdate/Config.h>
#include <ZorvUpdate/update_export.h>

#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace ZorvUpdate {

// Downloads the Markdown release notes of one version, preferring the user's language.
// A fetch ends in exactly one of the two signals.
class ZORVUPDATE_EXPORT ReleaseNotesFetcher : public QObject
{
    Q_OBJECT

public:
    // Notes of config.currentVersion, beside the channel directory.
    ReleaseNotesFetcher(const Config& config, QObject* parent);
    ReleaseNotesFetcher(const QUrl& url, const QString& tag, QObject* parent);
    ~ReleaseNotesFetcher() override;

    void fetch();

Q_SIGNALS:
    void notesReady(const QString& markdown);
    void notesUnavailable();

private:
    void request(const QUrl& url, void (ReleaseNotesFetcher::*handler)(QNetworkReply*));
    void onLocalizedReply(QNetworkReply* reply);
    void onFallbackReply(QNetworkReply* reply);

    QString clientTag;
    QNetworkAccessManager* manager;
    QUrl defaultUrl;
    QUrl localizedUrl;
};

} // namespace ZorvUpdate
