#include <ZorvAccount/SecretTokenStore.h>

#include <libsecret/secret.h>

namespace ZorvAccount {

namespace {

constexpr const char* KeyAttribute = "key";

} // namespace

struct SecretTokenStore::Schema
{
    explicit Schema(const QByteArray& name)
        : handle(secret_schema_new(
            name.constData(), SECRET_SCHEMA_NONE, KeyAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr))
    { }
    ~Schema() { secret_schema_unref(handle); }
    Q_DISABLE_COPY_MOVE(Schema)

    SecretSchema* handle;
};

SecretTokenStore::SecretTokenStore(const QString& serviceName)
    : m_serviceName(serviceName)
    , m_schema(std::make_unique<Schema>(serviceName.toUtf8()))
{ }

SecretTokenStore::~SecretTokenStore() = default;

std::optional<QString> SecretTokenStore::read(const QString& key)
{
    const QByteArray keyUtf8 = key.toUtf8();
    GError* error = nullptr;
    gchar* secret
        = secret_password_lookup_sync(m_schema->handle, nullptr, &error, KeyAttribute, keyUtf8.constData(), nullptr);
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
    const QByteArray label = QStringLiteral("%1/%2").arg(m_serviceName, key).toUtf8();
    const QByteArray secret = value.toUtf8();
    GError* error = nullptr;
    secret_password_store_sync(m_schema->handle, SECRET_COLLECTION_DEFAULT, label.constData(), secret.constData(),
        nullptr, &error, KeyAttribute, keyUtf8.constData(), nullptr);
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
    secret_password_clear_sync(m_schema->handle, nullptr, &error, KeyAttribute, keyUtf8.constData(), nullptr);
    if (error) {
        g_error_free(error);
        return false;
    }
    return true;
}

} // namespace ZorvAccount
