/*
 * Tests the libsecret-backed token store directly against the session's secret service, and
 * TokenManager on top of it across simulated restarts. Each test uses its own service name so
 * items stay apart, and most remove what they wrote. itemLabels queries the secret service with
 * libsecret itself, apart from the store, to count how many items a write leaves behind. The last
 * test checks that TokenManager's stores and clears, issued back to back, are applied in the order
 * given before the manager is destroyed.
 */
#include <ZorvAccount/SecretTokenStore.h>
#include <ZorvAccount/TokenManager.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <libsecret/secret.h>

using ZorvAccount::SecretTokenStore;
using ZorvAccount::TokenManager;
using ZorvAccount::TokenStore;

namespace {

// The store's key constants as QString, for the read, write and remove calls.
const QString AccessKey = QString::fromLatin1(TokenStore::AccessTokenKey);
const QString RefreshKey = QString::fromLatin1(TokenStore::RefreshTokenKey);

// Labels of the items of one schema and key, as the secret service lists them.
QStringList itemLabels(const QString& serviceName, const QString& key)
{
    // A schema with the single string attribute "key"; with SECRET_SCHEMA_NONE the schema name is
    // matched too, so only items of this service name are found.
    SecretSchema* schema = secret_schema_new(
        serviceName.toUtf8().constData(), SECRET_SCHEMA_NONE, "key", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
    GError* error = nullptr;
    // SECRET_SEARCH_ALL returns every matching item, not only the first, so a duplicate would show
    // up as a second label; on error the list is null and no labels result.
    GList* items = secret_password_search_sync(
        schema, SECRET_SEARCH_ALL, nullptr, &error, "key", key.toUtf8().constData(), nullptr);
    QStringList labels;
    for (GList* it = items; it; it = it->next) {
        gchar* label = secret_retrievable_get_label(SECRET_RETRIEVABLE(it->data));
        labels.append(QString::fromUtf8(label));
        g_free(label);
    }
    // Frees the list and drops the reference held on each item.
    g_list_free_full(items, g_object_unref);
    if (error)
        g_error_free(error);
    secret_schema_unref(schema);
    return labels;
}

// Assembles a three-part JWT-shaped string: a fixed first part, a base64url payload with a subject
// and an expiry one hour ahead, and a dummy last part, so the token is still unexpired when
// loaded.
QString validAccessToken()
{
    const QJsonObject payload {{QStringLiteral("sub"), QStringLiteral("user-1")},
        {QStringLiteral("exp"), double(QDateTime::currentSecsSinceEpoch() + 3600)}};
    return QStringLiteral("e30.")
        + QString::fromLatin1(QJsonDocument(payload)
                                  .toJson(QJsonDocument::Compact)
                                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
        + QStringLiteral(".x");
}

// Whether the session's secret service has a default collection to write into.
bool defaultCollectionExists()
{
    GError* error = nullptr;
    // Collections are loaded so the default alias can be resolved; failing to reach the service
    // counts as no collection.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    if (error) {
        g_error_free(error);
        return false;
    }
    SecretCollection* collection
        = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    // Both a missing collection and an error in the lookup count as not existing.
    const bool exists = collection != nullptr && error == nullptr;
    if (collection)
        g_object_unref(collection);
    if (error)
        g_error_free(error);
    g_object_unref(service);
    return exists;
}

} // namespace

class TestSecretTokenStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void writeReadRemove();
    void writeReplacesTheOneItemPerKey();
    void applicationIdsAreSeparate();
    void removeAllClearsBothTokens();
    void tokenManagerSurvivesARestart();
    void writesAndRemovalsTakeEffectInOrder_data();
    void writesAndRemovalsTakeEffectInOrder();
};

// Unlike the client tests, a missing default collection fails this case instead of skipping it.
void TestSecretTokenStore::initTestCase()
{
    QVERIFY2(defaultCollectionExists(),
        "the secret service has no default collection (keyring started without a login keyring)");
}

void TestSecretTokenStore::writeReadRemove()
{
    SecretTokenStore store(QStringLiteral("example.zorvelidane.test.basic"));
    QVERIFY(!store.read(AccessKey).has_value());

    // Non-ASCII text, including a character outside the basic plane, must round-trip unchanged.
    const QString value = QStringLiteral("tøken-\u00e9\u4e2d-\U0001F600");
    QVERIFY(store.write(AccessKey, value));
    QCOMPARE(store.read(AccessKey), std::optional<QString>(value));
    QVERIFY(!store.read(RefreshKey).has_value());

    QVERIFY(store.remove(AccessKey));
    QVERIFY(!store.read(AccessKey).has_value());
    // Removing an item that no longer exists still reports success.
    QVERIFY(store.remove(AccessKey));
}

void TestSecretTokenStore::writeReplacesTheOneItemPerKey()
{
    const QString service = QStringLiteral("example.zorvelidane.test.replace");
    SecretTokenStore store(service);
    QVERIFY(store.write(RefreshKey, QStringLiteral("first")));
    QVERIFY(store.write(RefreshKey, QStringLiteral("second")));
    QCOMPARE(store.read(RefreshKey), std::optional<QString>(QStringLiteral("second")));
    // Exactly one item remains, labelled service/key, so a second write replaces the first rather
    // than adding beside it.
    QCOMPARE(itemLabels(service, RefreshKey), QStringList {service + QLatin1Char('/') + RefreshKey});

    // A 64 KiB value checks that long tokens are not cut short.
    const QString large(64 * 1024, QLatin1Char('t'));
    QVERIFY(store.write(RefreshKey, large));
    QCOMPARE(store.read(RefreshKey), std::optional<QString>(large));
    store.removeAll();
}

void TestSecretTokenStore::applicationIdsAreSeparate()
{
    SecretTokenStore first(QStringLiteral("example.zorvelidane.test.one"));
    SecretTokenStore second(QStringLiteral("example.zorvelidane.test.two"));
    QVERIFY(first.write(AccessKey, QStringLiteral("a-1")));
    QVERIFY(!second.read(AccessKey).has_value());
    QVERIFY(second.write(AccessKey, QStringLiteral("a-2")));
    QCOMPARE(first.read(AccessKey), std::optional<QString>(QStringLiteral("a-1")));

    // removeAll on one service name leaves the other name's item in place.
    second.removeAll();
    QCOMPARE(first.read(AccessKey), std::optional<QString>(QStringLiteral("a-1")));
    first.removeAll();
}

void TestSecretTokenStore::removeAllClearsBothTokens()
{
    // On this platform the factory is expected to return the secret-service store.
    const std::unique_ptr<TokenStore> store = TokenStore::create(QStringLiteral("example.zorvelidane.test.all"));
    QVERIFY(dynamic_cast<SecretTokenStore*>(store.get()));
    QVERIFY(store->write(AccessKey, QStringLiteral("a")));
    QVERIFY(store->write(RefreshKey, QStringLiteral("r")));
    store->removeAll();
    QVERIFY(!store->read(AccessKey).has_value());
    QVERIFY(!store->read(RefreshKey).has_value());
}

// Each scoped TokenManager stands for one run of the program: the first stores, the second loads
// the pair and clears it, and the third must find nothing.
void TestSecretTokenStore::tokenManagerSurvivesARestart()
{
    const QString service = QStringLiteral("example.zorvelidane.notes");
    const QString access = validAccessToken();
    {
        TokenManager tokens(TokenStore::create(service));
        tokens.store(access, QStringLiteral("refresh-1"));
    }
    {
        TokenManager tokens(TokenStore::create(service));
        tokens.load();
        QCOMPARE(tokens.accessToken(), access);
        QCOMPARE(tokens.refreshToken(), QStringLiteral("refresh-1"));
        tokens.clear();
    }
    TokenManager tokens(TokenStore::create(service));
    tokens.load();
    QVERIFY(!tokens.hasTokens());
}

void TestSecretTokenStore::writesAndRemovalsTakeEffectInOrder_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("expectedRefresh");

    // Each step is a refresh token to store alongside the same access token, or an empty string
    // meaning clear.
    QTest::newRow("sign in") << QStringList {QStringLiteral("r-1")} << QStringLiteral("r-1");
    QTest::newRow("sign in, out") << QStringList {QStringLiteral("r-1"), QString()} << QString();
    QTest::newRow("in, out, in") << QStringList {QStringLiteral("r-1"), QString(), QStringLiteral("r-2")}
                                 << QStringLiteral("r-2");
    QTest::newRow("in twice") << QStringList {QStringLiteral("r-1"), QStringLiteral("r-2")} << QStringLiteral("r-2");
}

void TestSecretTokenStore::writesAndRemovalsTakeEffectInOrder()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, expectedRefresh);

    const QString service = QStringLiteral("example.zorvelidane.test.order");
    const QString access = validAccessToken();
    {
        TokenManager tokens(TokenStore::create(service));
        // Each step returns at once; the store follows in the order given, and
        // what is still waiting is written before the store goes away.
        for (const QString& refresh : std::as_const(steps)) {
            if (refresh.isEmpty())
                tokens.clear();
            else
                tokens.store(access, refresh);
        }
    }
    // A fresh manager loads what the last step left: the final refresh token with the access
    // token, or nothing after a clear.
    TokenManager tokens(TokenStore::create(service));
    tokens.load();
    QCOMPARE(tokens.refreshToken(), expectedRefresh);
    QCOMPARE(tokens.accessToken(), expectedRefresh.isEmpty() ? QString() : access);
    tokens.clear();
}

QTEST_GUILESS_MAIN(TestSecretTokenStore)
#include "tst_secrettokenstore.moc"
