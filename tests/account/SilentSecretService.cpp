// A stand-in for the desktop secret service that never answers.
//   silent_secret_service --own <bus address>: owns the service's bus name and
//       takes every call without replying; prints "ready" once it owns the name.
//   silent_secret_service --idle: what the bus starts when it activates the
//       service: it never takes the name, so the activation never completes.
// Either way it ends when the process that started it is gone.
#include <QCoreApplication>
#include <QDBusConnection>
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
    if (arguments.value(1) == QLatin1String("--own")) {
        QDBusConnection bus = QDBusConnection::connectToBus(arguments.value(2), QStringLiteral("silent"));
        if (!bus.isConnected() || !bus.registerVirtualObject(QStringLiteral("/"), &swallower, QDBusConnection::SubPath)
            || !bus.registerService(QStringLiteral("org.freedesktop.secrets")))
            return 1;
        std::puts("ready");
        std::fflush(stdout);
    } else if (arguments.value(1) != QLatin1String("--idle")) {
        return 2;
    }
    return app.exec();
}
