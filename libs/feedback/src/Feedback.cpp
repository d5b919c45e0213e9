#include <ZorvFeedback/Feedback.h>

#include <QProcess>
#include <QUrlQuery>

namespace ZorvFeedback {

QUrl buildFeedbackUrl(const Config& config)
{
    QUrl url = config.baseUrl;
    QString path = url.path(QUrl::FullyDecoded);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path, QUrl::DecodedMode);

    QUrlQuery query;
    query.addQueryItem(QStringLiteral("tags"), config.tags);
    url.setQuery(query);
    return url;
}

void openFeedback(const Config& config, QWidget*)
{
    const QString address = QString::fromUtf8(buildFeedbackUrl(config).toEncoded(QUrl::FullyEncoded));
    QProcess::startDetached(QStringLiteral("xdg-open"), {address});
}

} // namespace ZorvFeedback
