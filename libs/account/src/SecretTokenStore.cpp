#include <ZorvAccount/SecretTokenStore.h>

#include <libsecret/secret.h>

namespace ZorvAccount {

namespace {

constexpr const char* KeyAttribute = "key";

} // namespace

class Q_DECL_HIDDEN SecretTokenStore::Private
{
public:
    explicit Private(const QString& serviceName)
        : serviceName(serviceName)
        , schema(secret_schema_new(serviceName.toUtf8().constData(), SECRET_SCHEMA_NONE, KeyAttribute,
              SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr))
    { }
    ~Private() { secret_schema_unref(schema); }
    Q_DISABLE_COPY_MOVE(Private)

    const QString serviceName;
    SecretSchema* const schema;
};

SecretTokenStore::SecretTokenStore(const QString& serviceName)
    : d(std::make_unique<Private>(serviceName))
{ }

SecretTokenStore::~SecretTokenStore() = default;

std::optional<QString> SecretTokenStore::read(const QString& key)
{
    const QByteArray keyUtf8 = key.toUtf8();
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(d->schema, nullptr, &error, KeyAttribute, keyUtf8.constData(), nullptr);
    if (error) {
        g_error_free(error);
        if (secret)
            secret_password_free(secret);
        return std::nullopt;
    }
    if (!secret)
        return std::nullopt;
    const QString value = QString::fromUtf8(secret);
    secret_password_free(secret);
    return value;
}

bool SecretTokenStore::write(const QString& key, const QString& value)
{
    const QByteArray keyUtf8 = key.toUtf8();
    const QByteArray label = QStringLiteral("%1/%2").arg(d->serviceName, key).toUtf8();
    const QByteArray secret = value.toUtf8();
    GError* error = nullptr;
    secret_password_store_sync(d->schema, SECRET_COLLECTION_DEFAULT, label.constData(), secret.constData(), nullptr,
        &error, KeyAttribute, keyUtf8.constData(), nullptr);
    if (error) {
        g_error_free(error);
        return false;
    }
    return true;
}

bool SecretTokenStore::remove(const QString& key)
{
    const QByteArray keyUtf8 = key.toUtf8();
    GError* error = nullptr;
    secret_password_clear_sync(d->schema, nullptr, &error, KeyAttribute, keyUtf8.constData(), nullptr);
    if (error) {
        g_error_free(error);
        return false;
    }
    return true;
}

} // namespace ZorvAccount
