#include <ZorvAccount/SecretTokenStore.h>

#include <ZorvAccount/Logging.h>

#include "BackgroundTokenWriter.h"

#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <libsecret/secret.h>

#include <functional>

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

// How long a store being destroyed still waits for the service, so that a
// sign-in made just before quitting is kept. A call the service never ends (a
// prompt that was lost ignores the cancel) is then left behind: it must not
// keep the program from quitting.
constexpr int ServiceGraceMs = 5000;

// Writes and removals reach the service one at a time and in the order asked,
// across every store of the process: a later read, here or through another
// store of the same service, finds the last of them. The queue is never
// destroyed, so the exit does not wait for a write the service never ends.
QThreadPool& writeQueue()
{
    static QThreadPool* const queue = [] {
        auto* pool = new QThreadPool;
        pool->setMaxThreadCount(1);
        return pool;
    }();
    return *queue;
}

SecretSchema* newSchema(const QString& serviceName)
{
    return secret_schema_new(
        serviceName.toUtf8().constData(), SECRET_SCHEMA_NONE, KeyAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
}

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
        , schema(newSchema(serviceName))
        , cancellable(g_cancellable_new())
    { }

    ~Private()
    {
        // A reader still waiting for the service gives up at once, so it can be
        // joined here. One the service keeps anyway holds its own references and
        // is left to finish, or to end with the process.
        g_cancellable_cancel(cancellable);
        const QDeadlineTimer grace(ServiceGraceMs);
        for (const QPointer<QThread>& reader : std::as_const(readers)) {
            if (reader && reader->wait(grace))
                delete reader.data();
        }
        g_object_unref(cancellable);
        secret_schema_unref(schema);
    }
    Q_DISABLE_COPY_MOVE(Private)

    const QString serviceName;
    SecretSchema* const schema;
    GCancellable* const cancellable;
    QList<QPointer<QThread>> readers;
};

SecretTokenStore::SecretTokenStore(const QString& serviceName)
    : d(std::make_unique<Private>(serviceName))
{ }

SecretTokenStore::~SecretTokenStore() = default;

std::optional<QString> SecretTokenStore::read(const QString& key)
{
    // What was asked to be written before is what a read must see.
    writeQueue().waitForDone();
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

namespace {

// The store TokenManager writes through without waiting: every write and
// removal goes to the write queue with its own references to the schema and
// the cancellable, so it never touches this store, which may be gone first.
class BackgroundSecretTokenStore final : public SecretTokenStore, public BackgroundTokenWriter
{
public:
    explicit BackgroundSecretTokenStore(const QString& serviceName)
        : SecretTokenStore(serviceName)
        , m_serviceName(serviceName)
        , m_schema(newSchema(serviceName))
        , m_writeCancellable(g_cancellable_new())
    { }

    ~BackgroundSecretTokenStore() override
    {
        if (!writeQueue().waitForDone(ServiceGraceMs)) {
            qCWarning(lcZorvAccount)
                << "SecretTokenStore: the secret service has not stored the tokens; not waiting longer";
            g_cancellable_cancel(m_writeCancellable);
        }
        g_object_unref(m_writeCancellable);
        secret_schema_unref(m_schema);
    }
    Q_DISABLE_COPY_MOVE(BackgroundSecretTokenStore)

    void writeTokens(const QString& accessToken, const QString& refreshToken) override
    {
        enqueue("tokens could not be stored",
            [accessToken, refreshToken](const SecretSchema* schema, GCancellable* cancellable, const QString& service) {
                const bool accessWritten
                    = storeSecret(schema, cancellable, service, QString::fromLatin1(AccessTokenKey), accessToken);
                const bool refreshWritten
                    = storeSecret(schema, cancellable, service, QString::fromLatin1(RefreshTokenKey), refreshToken);
                return accessWritten && refreshWritten;
            });
    }

    void removeAll() override
    {
        enqueue("stored tokens could not be removed",
            [](const SecretSchema* schema, GCancellable* cancellable, const QString&) {
                const bool accessRemoved = clearSecret(schema, cancellable, QString::fromLatin1(AccessTokenKey));
                const bool refreshRemoved = clearSecret(schema, cancellable, QString::fromLatin1(RefreshTokenKey));
                return accessRemoved && refreshRemoved;
            });
    }

private:
    using Job = std::function<bool(const SecretSchema*, GCancellable*, const QString&)>;

    void enqueue(const char* failure, Job job)
    {
        SecretSchema* schema = secret_schema_ref(m_schema);
        auto* cancellable = G_CANCELLABLE(g_object_ref(m_writeCancellable));
        writeQueue().start([schema, cancellable, service = m_serviceName, failure, job = std::move(job)] {
            if (!job(schema, cancellable, service))
                qCWarning(lcZorvAccount) << "SecretTokenStore:" << failure;
            g_object_unref(cancellable);
            secret_schema_unref(schema);
        });
    }

    const QString m_serviceName;
    SecretSchema* const m_schema;
    GCancellable* const m_writeCancellable;
};

} // namespace

std::unique_ptr<TokenStore> makeBackgroundSecretTokenStore(const QString& serviceName)
{
    return std::make_unique<BackgroundSecretTokenStore>(serviceName);
}

} // namespace ZorvAccount
