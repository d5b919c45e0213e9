#include <ZorvFeedback/Feedback.h>

#include <ZorvFeedback/Logging.h>

#include <QProcess>

namespace ZorvFeedback {

QUrl buildFeedbackUrl(const Config& config)
{
    QUrl url = config.baseUrl;
    QString path = url.path(QUrl::FullyDecoded);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path, QUrl::DecodedMode);

    // The tags are one value taken literally: a "%41" in them is not an escape
    // and a "+" is not a space, so every reserved character is encoded here.
    url.setQuery(QLatin1String("tags=") + QString::fromLatin1(QUrl::toPercentEncoding(config.tags)), QUrl::StrictMode);
    return url;
}

void openFeedback(const Config& config, QWidget*)
{
    const QString address = QString::fromUtf8(buildFeedbackUrl(config).toEncoded(QUrl::FullyEncoded));
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {address}))
        qCDebug(lcZorvFeedback) << "xdg-open could not be started";
}

} // namespace ZorvFeedback
