/*
 * Compiles against the account, feedback and update library headers and calls one function from
 * each: exits 1 unless an empty token counts as expired, otherwise prints the parsed version and
 * the built feedback address.
 */
#include <ZorvAccount/TokenManager.h>
#include <ZorvFeedback/Feedback.h>
#include <ZorvUpdate/Version.h>

#include <cstdio>

int main()
{
    const ZorvUpdate::Version version = ZorvUpdate::Version::parse(QStringLiteral("1.2.3"));
    ZorvFeedback::Config feedback;
    feedback.baseUrl = QUrl(QStringLiteral("https://feedback.zorvelidane.example"));
    feedback.tags = QStringLiteral("notes");
    if (!ZorvAccount::TokenManager::isExpired(QString()))
        return 1;
    std::printf(
        "%s %s\n", qPrintable(version.toString()), ZorvFeedback::buildFeedbackUrl(feedback).toEncoded().constData());
    return 0;
}
