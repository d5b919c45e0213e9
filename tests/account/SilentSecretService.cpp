// A stand-in for the desktop secret service that never answers.
//   silent_secret_service --own <bus address>: owns the service's bus name and
//       takes every call without replying; prints "ready" once it owns the name.
//   silent_secret_service --lost-prompt <bus address> <unlock|create>: owns the
//       name and answers as a service whose prompt is lost: unlock finds the
//       tokens in a locked collection, create finds no default collection, and
//       either way the prompt that would unlock or make one never completes,
//       dismissed or not. Prints "ready" once it owns the name and "prompted"
//       whenever a prompt is shown.
//   silent_secret_service --idle: what the bus starts when it activates the
//       service: it never takes the name, so the activation never completes.
// Either way it ends when the process that started it is gone.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

class SwallowingObject : public QDBusVirtualObject
{
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override { return true; }
};

// Answers what it takes to reach a prompt, then lets the prompt hang.
class LostPromptService : public QDBusVirtualObject
{
public:
    explicit LostPromptService(bool tokensLocked)
        : m_tokensLocked(tokensLocked)
    { }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QDBusMessage reply = answer(message);
        if (reply.type() != QDBusMessage::InvalidMessage)
            connection.send(reply);
        if (message.member() == QLatin1String("Prompt")) {
            std::puts("prompted");
            std::fflush(stdout);
        }
        return true;
    }

private:
    QDBusMessage answer(const QDBusMessage& message) const
    {
        const QString member = message.member();
        const QDBusObjectPath prompt(QStringLiteral("/org/freedesktop/secrets/prompt/p1"));
        if (member == QLatin1String("GetAll"))
            return message.createReply(QVariant::fromValue(QVariantMap()));
        if (member == QLatin1String("OpenSession")) {
            if (message.arguments().value(0).toString() != QLatin1String("plain"))
                return message.createErrorReply(
                    QStringLiteral("org.freedesktop.DBus.Error.NotSupported"), QStringLiteral("only plain sessions"));
            return message.createReply({QVariant::fromValue(QDBusVariant(QString())),
                QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/session/s1")))});
        }
        if (member == QLatin1String("SearchItems")) {
            QList<QDBusObjectPath> locked;
            if (m_tokensLocked)
                locked.append(QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login/1")));
            return message.createReply({QVariant::fromValue(QList<QDBusObjectPath>()), QVariant::fromValue(locked)});
        }
        if (member == QLatin1String("Unlock"))
            return message.createReply({QVariant::fromValue(QList<QDBusObjectPath>()), QVariant::fromValue(prompt)});
        if (member == QLatin1String("ReadAlias"))
            return message.createReply(QVariant::fromValue(QDBusObjectPath(QStringLiteral("/"))));
        if (member == QLatin1String("CreateItem"))
            return message.createErrorReply(
                QStringLiteral("org.freedesktop.Secret.Error.NoSuchObject"), QStringLiteral("no such collection"));
        if (member == QLatin1String("CreateCollection"))
            return message.createReply(
                {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/"))), QVariant::fromValue(prompt)});
        if (member == QLatin1String("Prompt") || member == QLatin1String("Dismiss"))
            return message.createReply();
        return {};
    }

    const bool m_tokensLocked;
};

bool ownService(const QString& address, QDBusVirtualObject* object)
{
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("silent"));
    return bus.isConnected() && bus.registerVirtualObject(QStringLiteral("/"), object, QDBusConnection::SubPath)
        && bus.registerService(QStringLiteral("org.freedesktop.secrets"));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const pid_t parent = getppid();
    QTimer parentWatch;
    QObject::connect(&parentWatch, &QTimer::timeout, &app, [parent] {
        if (getppid() != parent)
            QCoreApplication::quit();
    });
    parentWatch.start(100);

    SwallowingObject swallower;
    LostPromptService lostPrompt(arguments.value(3) == QLatin1String("unlock"));
    const QString mode = arguments.value(1);
    if (mode == QLatin1String("--own") || mode == QLatin1String("--lost-prompt")) {
        QDBusVirtualObject* service = &lostPrompt;
        if (mode == QLatin1String("--own"))
            service = &swallower;
        if (!ownService(arguments.value(2), service))
            return 1;
        std::puts("ready");
        std::fflush(stdout);
    } else if (mode != QLatin1String("--idle")) {
        return 2;
    }
    return app.exec();
}
