#pragma once

#include <ZorvUpdate/Config.h>
#include <ZorvUpdate/update_export.h>

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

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
    // Derives the address of the notes in the system language.
    Q_DECL_HIDDEN void init();
    Q_DECL_HIDDEN void request(const QUrl& url, void (ReleaseNotesFetcher::*handler)(QNetworkReply*));
    Q_DECL_HIDDEN void onLocalizedReply(QNetworkReply* reply);
    Q_DECL_HIDDEN void onFallbackReply(QNetworkReply* reply);

    class Private;
    std::unique_ptr<Private> d;
};

} // namespace ZorvUpdate
