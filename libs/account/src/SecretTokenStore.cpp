#include <ZorvAccount/SecretTokenStore.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <libsecret/secret.h>

namespace ZorvAccount {

namespace {

constexpr const char* KeyAttribute = "key";

struct LookupResult
{
    std::optional<QString> value;
    bool failed = false;
};

LookupResult lookup(const SecretSchema* schema, GCancellable* cancellable, const QString& key)
{
    const QByteArray keyUtf8 = key.toUtf8();
    GError* error = nullptr;
    gchar* secret
        = secret_password_lookup_sync(schema, cancellable, &error, KeyAttribute, keyUtf8.constData(), nullptr);
    if (error) {
        g_error_free(error);
        if (secret)
            secret_password_free(secret);
        return {std::nullopt, true};
    }
    if (!secret)
        return {};
    const QString value = QString::fromUtf8(secret);
    secret_password_free(secret);
    return {value, false};
}

bool storeSecret(const SecretSchema* schema, GCancellable* cancellable, const QString& serviceName, const QString& key,
    const QString& value)
{
    const QByteArray keyUtf8 = key.toUtf8();
    const QByteArray label = QStringLiteral("%1/%2").arg(serviceName, key).toUtf8();
    const QByteArray secret = value.toUtf8();
    GError* error = nullptr;
    secret_password_store_sync(schema, SECRET_COLLECTION_DEFAULT, label.constData(), secret.constData(), cancellable,
        &error, KeyAttribute, keyUtf8.constData(), nullptr);
    if (error) {
        g_error_free(error);
        return false;
    }
    return true;
}

bool clearSecret(const SecretSchema* schema, GCancellable* cancellable, const QString& key)
{
    const QByteArray keyUtf8 = key.toUtf8();
    GError* error = nullptr;
    secret_password_clear_sync(schema, cancellable, &error, KeyAttribute, keyUtf8.constData(), nullptr);
    if (error) {
        g_error_free(error);
        return false;
    }
    return true;
}

// How long a store being destroyed still waits for its writes, so that a
// sign-in made just before quitting is kept, without hanging on a service
// that never answers.
constexpr int WriteGraceMs = 5000;

// The two tokens as a reader thread found them; read on the owner's thread only
// after the reader has finished.
struct ReadTokens
{
    QString accessToken;
    QString refreshToken;
};

} // namespace

class Q_DECL_HIDDEN SecretTokenStore::Private
{
public:
    explicit Private(const QString& serviceName)
        : serviceName(serviceName)
        , schema(secret_schema_new(serviceName.toUtf8().constData(), SECRET_SCHEMA_NONE, KeyAttribute,
              SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr))
        , cancellable(g_cancellable_new())
        , writeCancellable(g_cancellable_new())
    {
        // One thread: writes and removals reach the service in the order asked.
        writer.setMaxThreadCount(1);
    }

    ~Private()
    {
        // A reader still waiting for the service gives up at once, so it can be joined here.
        g_cancellable_cancel(cancellable);
        if (!writer.waitForDone(WriteGraceMs))
            g_cancellable_cancel(writeCancellable);
        writer.waitForDone();
        for (const QPointer<QThread>& reader : std::as_const(readers)) {
            if (!reader)
                continue;
            reader->wait();
            delete reader.data();
        }
        g_object_unref(writeCancellable);
        g_object_unref(cancellable);
        secret_schema_unref(schema);
    }
    Q_DISABLE_COPY_MOVE(Private)

    // Runs job on the writer thread, then hands its result to onDone on the
    // owner's thread while context lives.
    void enqueueWrite(QObject* context, DoneCallback onDone, std::function<bool()> job)
    {
        const QPointer<QObject> guard(context);
        writer.start([this, guard, onDone = std::move(onDone), job = std::move(job)] {
            const bool ok = job();
            QMetaObject::invokeMethod(
                &relay,
                [guard, onDone, ok] {
                    if (guard && onDone)
                        onDone(ok);
                },
                Qt::QueuedConnection);
        });
    }

    const QString serviceName;
    SecretSchema* const schema;
    GCancellable* const cancellable;
    GCancellable* const writeCancellable;
    QList<QPointer<QThread>> readers;
    QThreadPool writer;
    // Lives on the owner's thread; the writer thread posts its answers here.
    QObject relay;
};

SecretTokenStore::SecretTokenStore(const QString& serviceName)
    : d(std::make_unique<Private>(serviceName))
{ }

SecretTokenStore::~SecretTokenStore() = default;

std::optional<QString> SecretTokenStore::read(const QString& key)
{
    // What was asked to be written before is what a read must see.
    d->writer.waitForDone();
    return lookup(d->schema, nullptr, key).value;
}

bool SecretTokenStore::write(const QString& key, const QString& value)
{
    return storeSecret(d->schema, nullptr, d->serviceName, key, value);
}

bool SecretTokenStore::remove(const QString& key)
{
    return clearSecret(d->schema, nullptr, key);
}

void SecretTokenStore::writeTokens(
    QObject* context, const QString& accessToken, const QString& refreshToken, DoneCallback onDone)
{
    d->enqueueWrite(context, std::move(onDone), [priv = d.get(), accessToken, refreshToken] {
        const bool accessWritten = storeSecret(
            priv->schema, priv->writeCancellable, priv->serviceName, QString::fromLatin1(AccessTokenKey), accessToken);
        const bool refreshWritten = storeSecret(priv->schema, priv->writeCancellable, priv->serviceName,
            QString::fromLatin1(RefreshTokenKey), refreshToken);
        return accessWritten && refreshWritten;
    });
}

void SecretTokenStore::removeTokens(QObject* context, DoneCallback onDone)
{
    d->enqueueWrite(context, std::move(onDone), [priv = d.get()] {
        const bool accessRemoved
            = clearSecret(priv->schema, priv->writeCancellable, QString::fromLatin1(AccessTokenKey));
        const bool refreshRemoved
            = clearSecret(priv->schema, priv->writeCancellable, QString::fromLatin1(RefreshTokenKey));
        return accessRemoved && refreshRemoved;
    });
}

void SecretTokenStore::readTokens(QObject* context, TokensCallback onRead)
{
    // The reader holds its own references, so it never touches this store, which
    // may be gone before the service answers.
    SecretSchema* schema = secret_schema_ref(d->schema);
    auto* cancellable = G_CANCELLABLE(g_object_ref(d->cancellable));
    auto found = std::make_shared<ReadTokens>();
    QThread* reader = QThread::create([schema, cancellable, found] {
        const LookupResult access = lookup(schema, cancellable, QString::fromLatin1(AccessTokenKey));
        found->accessToken = access.value.value_or(QString());
        // A service that did not answer the first lookup is not asked again: that
        // would only wait as long once more.
        if (!access.failed)
            found->refreshToken
                = lookup(schema, cancellable, QString::fromLatin1(RefreshTokenKey)).value.value_or(QString());
        g_object_unref(cancellable);
        secret_schema_unref(schema);
    });
    QObject::connect(reader, &QThread::finished, context,
        [found, onRead = std::move(onRead)] { onRead(found->accessToken, found->refreshToken); });
    QObject::connect(reader, &QThread::finished, reader, &QObject::deleteLater);
    d->readers.removeAll(nullptr);
    d->readers.append(reader);
    reader->start();
}

} // namespace ZorvAccount
