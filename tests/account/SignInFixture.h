#pragma once

#include "FakeAccountService.h"
#include "FakeBrowser.h"
#include "FakeCloud.h"

#include <ZorvAccount/AuthClient.h>
#include <ZorvAccount/Client.h>
#include <ZorvAccount/ClientConfig.h>
#include <ZorvAccount/TokenStore.h>

#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

#include <memory>

// Sends one raw HTTP request to a loopback port and returns the whole answer.
inline QByteArray rawHttp(quint16 port, const QByteArray& request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000))
        return "<no connection>";
    socket.write(request);
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 5000))
        return "<still open>";
    return socket.readAll();
}

// The browser following a redirect to the loopback listener.
inline QByteArray followRedirect(const QUrl& redirect)
{
    const QByteArray target = redirect.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    return rawHttp(quint16(redirect.port()), "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
}

// A bare HTTP server that keeps each request line exactly as it came over the
// wire and answers 200 with an empty JSON object.
class RawHttpRecorder : public QObject
{
    Q_OBJECT

public:
    RawHttpRecorder()
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
                    if (headerEnd < 0)
                        return;
                    const qsizetype lengthAt = buffer->toLower().indexOf("content-length:");
                    const qsizetype length = lengthAt < 0
                        ? 0
                        : buffer->mid(lengthAt + 15, buffer->indexOf('\r', lengthAt) - lengthAt - 15)
                              .trimmed()
                              .toLongLong();
                    if (buffer->size() < headerEnd + 4 + length)
                        return;
                    requestLines.append(buffer->left(buffer->indexOf("\r\n")));
                    buffer->clear();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                  "Content-Length: 2\r\nConnection: close\r\n\r\n{}");
                    socket->disconnectFromHost();
                });
            }
        });
        server.listen(QHostAddress::LocalHost, 0);
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }

    QList<QByteArray> requestLines;

private:
    QTcpServer server;
};

// A unique application id per test, so each test has its own secret-service items.
inline QString uniqueAppId()
{
    static int counter = 0;
    return QStringLiteral("example.zorvelidane.notes.test%1").arg(++counter);
}

inline ZorvAccount::ClientConfig configFor(const FakeAccountService& service, const QString& appId)
{
    ZorvAccount::ClientConfig config;
    config.authBaseUrl = service.authBaseUrl();
    config.realmSlug = service.realmSlug();
    config.accountApiUrl = service.accountApiUrl();
    config.clientId = QStringLiteral("a0c9e1f47b2d6038c5e9a1b7d4f06e2c");
    config.appId = appId;
    config.appName = QStringLiteral("Zorvelidane Notes");
    config.appVersion = QStringLiteral("1.0.4");
    config.portalUrl = QStringLiteral("https://account.zorvelidane.example");
    return config;
}

// What the secret service holds for an application id.
inline QPair<QString, QString> storedTokens(const QString& appId)
{
    const std::unique_ptr<ZorvAccount::TokenStore> store = ZorvAccount::TokenStore::create(appId);
    return {store->read(QString::fromLatin1(ZorvAccount::TokenStore::AccessTokenKey)).value_or(QString()),
        store->read(QString::fromLatin1(ZorvAccount::TokenStore::RefreshTokenKey)).value_or(QString())};
}

inline void storeTokens(const QString& appId, const QString& access, const QString& refresh)
{
    const std::unique_ptr<ZorvAccount::TokenStore> store = ZorvAccount::TokenStore::create(appId);
    store->write(QString::fromLatin1(ZorvAccount::TokenStore::AccessTokenKey), access);
    store->write(QString::fromLatin1(ZorvAccount::TokenStore::RefreshTokenKey), refresh);
}

// Whether the session's secret service takes writes (it needs an unlocked
// default collection).
inline bool secretServiceWritable()
{
    const std::unique_ptr<ZorvAccount::TokenStore> store
        = ZorvAccount::TokenStore::create(QStringLiteral("example.zorvelidane.notes.probe"));
    const QString key = QString::fromLatin1(ZorvAccount::TokenStore::AccessTokenKey);
    const bool written = store->write(key, QStringLiteral("probe"));
    store->removeAll();
    return written;
}

// The fake cloud with its account service, a browser stand-in and a started
// client, made afresh for every test function.
class SignInFixture
{
protected:
    // False when the fake cloud cannot listen.
    bool startClient()
    {
        cloud = std::make_unique<FakeCloud>();
        if (!cloud->listen())
            return false;
        service = std::make_unique<FakeAccountService>(*cloud);
        browser = std::make_unique<FakeBrowser>();
        appId = uniqueAppId();
        client = std::make_unique<ZorvAccount::Client>(configFor(*service, appId));
        client->initialize();
        return true;
    }

    // Signs in with the account the fake service holds and waits for the answer.
    void signInWithServicePassword()
    {
        bool done = false;
        client->auth()->login(service->email, service->password, [&](ZorvAccount::LoginResult) { done = true; });
        QVERIFY(QTest::qWaitFor([&] { return done; }));
        QVERIFY(client->isAuthenticated());
    }

    void stopClient()
    {
        client.reset();
        browser.reset();
        service.reset();
        cloud.reset();
    }

    std::unique_ptr<FakeCloud> cloud;
    std::unique_ptr<FakeAccountService> service;
    std::unique_ptr<FakeBrowser> browser;
    std::unique_ptr<ZorvAccount::Client> client;
    QString appId;
};
