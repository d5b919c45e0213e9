#pragma once

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

// Stands in for the desktop's URL opener: as long as it lives it receives every
// http and https address that QDesktopServices::openUrl is asked to open.
// A failing sink makes openUrl report failure.
class UrlSink : public QObject
{
    Q_OBJECT

public:
    enum class Mode { Accept, Fail };

    explicit UrlSink(Mode mode = Mode::Accept)
    {
        const char* method = mode == Mode::Accept ? "open" : "noSuchMethod";
        for (const char* scheme : {"http", "https", "file", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, method);
    }

    ~UrlSink() override
    {
        for (const char* scheme : {"http", "https", "file", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};
