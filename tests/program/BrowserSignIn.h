#pragma once

#include "FakeAccountService.h"
#include "FakeNotesService.h"
#include "ProgramHarness.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QTest>

// The browser's part in the real program's sign-in: a URL handler that
// records the addresses the program opens, and the click on the welcome
// screen's sign-in link.
namespace program {

// Stands in for the desktop's URL handler: appends each address it is given.
// The file it appends to, or an empty text when it cannot be installed.
inline QString installUrlRecorder(const Sandbox& sandbox)
{
    const QString script = sandbox.path("bin") + QStringLiteral("/xdg-open");
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$0.urls\"\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return script + QStringLiteral(".urls");
}

// The program in the sandbox signs in to and syncs with the fake services.
inline void useFakeCloud(Sandbox& sandbox, const FakeAccountService& accounts, const FakeNotesService& notes)
{
    sandbox.setVariable(QStringLiteral("AUTH_BASE_URL"), accounts.authBaseUrl());
    sandbox.setVariable(QStringLiteral("ACCOUNT_API_URL"), accounts.accountApiUrl());
    sandbox.setVariable(QStringLiteral("SYNC_API_URL"), notes.baseUrl().toString());
}

inline QString firstRecordedUrl(const QString& record)
{
    QFile file(record);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readLine()).trimmed();
}

// The welcome screen's sign-in link sits on the centre line of the editor
// area, above the button that dismisses the screen: click down that line
// until the program hands an address to the URL handler.
inline bool clickSignInLink(const Sandbox& sandbox, const QString& window, const QString& record)
{
    const QString geometry = sandbox.xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    int width = 0;
    int height = 0;
    for (const QString& line : geometry.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("WIDTH=")))
            width = line.mid(6).toInt();
        else if (line.startsWith(QLatin1String("HEIGHT=")))
            height = line.mid(7).toInt();
    }
    if (width <= 0 || height <= 0)
        return false;
    const int x = width * 68 / 100;
    for (int y = height * 20 / 100; y < height * 45 / 100; y += 6) {
        sandbox.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x),
            QString::number(y), QStringLiteral("click"), QStringLiteral("1")});
        if (QTest::qWaitFor([&] { return QFile::exists(record); }, 250))
            return true;
    }
    return QTest::qWaitFor([&] { return QFile::exists(record); }, 2000);
}

// The browser opens the first address the program handed over, following the
// sign-in page's redirect to the program's loopback listener.
inline QNetworkReply* openRecordedUrl(QNetworkAccessManager& browser, const QString& record)
{
    QNetworkRequest request(QUrl(firstRecordedUrl(record)));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    return browser.get(request);
}

} // namespace program
