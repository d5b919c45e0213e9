#pragma once

#include "FakeCloud.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

// The download host on a FakeCloud: the release manifest of the stable channel under
// /notes/stable/latest.json and release notes under /notes/<version>/.
class FakeDownloadHost
{
public:
    explicit FakeDownloadHost(FakeCloud& cloud);

    static QString manifestPath();
    // "/notes/<version>/release-notes.md", or "release-notes.<language>.md".
    static QString notesPath(const QString& version, const QString& language = QString());

    QUrl channelUrl() const;
    QUrl notesUrl(const QString& version, const QString& language = QString()) const;
    QUrl downloadUrl(const QString& version) const;

    // One "linux-x64" build of the given version; with notes it names its release notes.
    QJsonObject artifact(const QString& version, bool withNotes = true) const;
    static QJsonObject manifest(const QJsonObject& linuxArtifact);

    void setManifest(const QJsonObject& manifest);
    void setManifestReply(const FakeReply& reply);
    void setNotes(const QString& version, const QByteArray& markdown, const QString& language = QString());

    // A manifest offering the version, and its notes, built at request time so that
    // it can be installed before the server listens.
    void serveRelease(const QString& version);

private:
    FakeCloud& cloud;
};
