/*
 * Registers itself as the handler for http and https URLs while it lives, so
 * QDesktopServices::openUrl calls reach open() and are appended to opened instead of launching a
 * browser.
 */
#pragma once

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

// Stands in for the system browser: records every URL the program opens.
class FakeBrowser : public QObject
{
    Q_OBJECT

public:
    FakeBrowser()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }
    ~FakeBrowser() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }

    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};
