/*
 * Derives release-notes addresses from the manifest base address, the current version and a locale
 * name.
 */
#include "NotesAddress.h"

namespace ZorvUpdate::Internal {

namespace {

const QLatin1String kMarkdownSuffix(".md");

} // namespace

QUrl defaultNotesUrl(const Config& config)
{
    QUrl url = config.manifestBaseUrl;
    QString path = url.path(QUrl::FullyDecoded);
    // Drops the last path segment: a base path of /app/stable/ becomes /app/, so version 2.1 gives
    // /app/2.1/release-notes.md.
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype lastSlash = path.lastIndexOf(QLatin1Char('/'));
    if (lastSlash >= 0)
        path.truncate(lastSlash + 1);
    path += config.currentVersion + QLatin1String("/release-notes.md");
    url.setPath(path, QUrl::DecodedMode);
    return url;
}

QUrl localizedNotesUrl(const QUrl& defaultUrl, const QString& localeName)
{
    // de_DE turns /app/2.1/release-notes.md into /app/2.1/release-notes.de.md, while an address
    // not ending in .md comes back unchanged.
    const QString language = localeName.left(2);
    if (localeName.isEmpty() || language == QLatin1String("en"))
        return QUrl();

    QUrl url = defaultUrl;
    const QString path = defaultUrl.path(QUrl::FullyDecoded);
    if (path.endsWith(kMarkdownSuffix)) {
        const QString stem = path.left(path.size() - kMarkdownSuffix.size());
        url.setPath(stem + QLatin1Char('.') + language + kMarkdownSuffix, QUrl::DecodedMode);
    }
    return url;
}

} // namespace ZorvUpdate::Internal
