/*
 * Publishes a stable-channel release on a FakeCloud: fixed paths for the manifest and the release
 * notes, URLs built from the cloud's address, and JSON builders for one linux-x64 artifact and the
 * manifest that wraps it. The setters install fixed GET replies on the cloud. serveRelease instead
 * installs a handler for the manifest, so its URLs are worked out when the request arrives.
 */
#include "FakeDownloadHost.h"

#include <QJsonDocument>

FakeDownloadHost::FakeDownloadHost(FakeCloud& cloud)
    : cloud(cloud)
{ }

QString FakeDownloadHost::manifestPath()
{
    return QStringLiteral("/notes/stable/latest.json");
}

QString FakeDownloadHost::notesPath(const QString& version, const QString& language)
{
    // An empty language gives plain release-notes.md. Version "1.2" with language "de" gives
    // /notes/1.2/release-notes.de.md.
    const QString suffix
        = language.isEmpty() ? QStringLiteral(".md") : QLatin1Char('.') + language + QLatin1String(".md");
    return QStringLiteral("/notes/%1/release-notes").arg(version) + suffix;
}

QUrl FakeDownloadHost::channelUrl() const
{
    // The trailing slash makes this a directory URL, so resolving "latest.json" against it gives
    // the same path as manifestPath().
    return cloud.url(QStringLiteral("/notes/stable/"));
}

QUrl FakeDownloadHost::notesUrl(const QString& version, const QString& language) const
{
    return cloud.url(notesPath(version, language));
}

QUrl FakeDownloadHost::downloadUrl(const QString& version) const
{
    return cloud.url(QStringLiteral("/notes/%1/zorvelidane-notes-%1-x86_64.AppImage").arg(version));
}

QJsonObject FakeDownloadHost::artifact(const QString& version, bool withNotes) const
{
    // Size and digest are fixed filler. The digest is 64 repeated characters, the length of a hex
    // SHA-256, and is not computed from any body.
    QJsonObject result {
        {QStringLiteral("version"), version},
        {QStringLiteral("released_at"), QStringLiteral("2026-12-01T09:00:00Z")},
        {QStringLiteral("url"), downloadUrl(version).toString()},
        {QStringLiteral("size"), 52428800},
        {QStringLiteral("sha256"), QString(64, QLatin1Char('c'))},
    };
    if (withNotes)
        result.insert(QStringLiteral("release_notes_url"), notesUrl(version).toString());
    return result;
}

QJsonObject FakeDownloadHost::manifest(const QJsonObject& linuxArtifact)
{
    return QJsonObject {
        {QStringLiteral("schema"), 1},
        {QStringLiteral("app"), QStringLiteral("notes")},
        {QStringLiteral("channel"), QStringLiteral("stable")},
        {QStringLiteral("artifacts"), QJsonObject {{QStringLiteral("linux-x64"), linuxArtifact}}},
    };
}

void FakeDownloadHost::setManifest(const QJsonObject& manifest)
{
    setManifestReply(FakeReply::json(manifest));
}

void FakeDownloadHost::setManifestReply(const FakeReply& reply)
{
    cloud.setReply("GET", manifestPath(), reply);
}

void FakeDownloadHost::setNotes(const QString& version, const QByteArray& markdown, const QString& language)
{
    cloud.setReply("GET", notesPath(version, language), FakeReply::text(markdown, 200, "text/markdown; charset=utf-8"));
}

void FakeDownloadHost::serveRelease(const QString& version)
{
    // The lambda captures the cloud pointer and the version rather than this, so it stays usable
    // after this FakeDownloadHost is gone. A fresh FakeDownloadHost is built on each request, so
    // the artifact's URLs carry the port the cloud is listening on at that moment.
    FakeCloud* server = &cloud;
    cloud.setHandler("GET", manifestPath(), [server, version](const FakeRequest&) {
        return FakeReply::json(manifest(FakeDownloadHost(*server).artifact(version)));
    });
    setNotes(version, QByteArray("# What's new in ") + version.toUtf8() + "\n\n- Faster search\n- Fewer surprises\n");
}
