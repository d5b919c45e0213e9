// Built against the account library's headers as released, with the token
// store an application may write itself: the library of today must drive it
// through the virtual functions that release had.
#include <ZorvAccount/TokenManager.h>
#include <ZorvAccount/TokenStore.h>

#include <QHash>
#include <QTest>

using ZorvAccount::TokenManager;
using ZorvAccount::TokenStore;

namespace {

// The key names as this build's copy of the released header spells them, used to write the
// expected calls.
const QString AccessKey = QString::fromLatin1(TokenStore::AccessTokenKey);
const QString RefreshKey = QString::fromLatin1(TokenStore::RefreshTokenKey);

// Keeps the tokens in memory and writes down every call the manager makes.
class RecordingTokenStore : public TokenStore
{
public:
    // Shared with the test, so the calls and values stay readable after the manager has taken and
    // destroyed the store.
    struct State
    {
        QHash<QString, QString> values;
        QStringList calls;
    };

    explicit RecordingTokenStore(std::shared_ptr<State> state)
        : m_state(std::move(state))
    { }

    // A missing key gives nullopt, which is different from a stored empty value.
    std::optional<QString> read(const QString& key) override
    {
        m_state->calls.append(QStringLiteral("read ") + key);
        if (!m_state->values.contains(key))
            return std::nullopt;
        return m_state->values.value(key);
    }

    bool write(const QString& key, const QString& value) override
    {
        m_state->calls.append(QStringLiteral("write ") + key);
        m_state->values.insert(key, value);
        return true;
    }

    bool remove(const QString& key) override
    {
        m_state->calls.append(QStringLiteral("remove ") + key);
        m_state->values.remove(key);
        return true;
    }

    // Records itself, then lets the base class remove both keys through remove(), so one sign-out
    // shows as three calls in a row.
    void removeAll() override
    {
        m_state->calls.append(QStringLiteral("removeAll"));
        TokenStore::removeAll();
    }

private:
    std::shared_ptr<State> m_state;
};

} // namespace

class TestReleasedTokenStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void managerDrivesTheStore_data();
    void managerDrivesTheStore();
    void loadAsyncReadsThroughTheStore();
};

// Each row gives the steps to run, every store call expected from them in order, and whether both
// tokens remain afterwards.
void TestReleasedTokenStore::managerDrivesTheStore_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("tokensKept");

    const QStringList writes {QStringLiteral("write ") + AccessKey, QStringLiteral("write ") + RefreshKey};
    const QStringList reads {QStringLiteral("read ") + AccessKey, QStringLiteral("read ") + RefreshKey};
    const QStringList removes {
        QStringLiteral("removeAll"), QStringLiteral("remove ") + AccessKey, QStringLiteral("remove ") + RefreshKey};

    QTest::newRow("sign in") << QStringList {QStringLiteral("store")} << writes << true;
    QTest::newRow("sign in, restart") << QStringList {QStringLiteral("store"), QStringLiteral("load")} << writes + reads
                                      << true;
    // Signing out is expected to go through removeAll, whose base version then removes the access
    // key and then the refresh key.
    QTest::newRow("sign in, out") << QStringList {QStringLiteral("store"), QStringLiteral("clear")} << writes + removes
                                  << false;
    // After signing out, a restart still reads both keys and finds nothing.
    QTest::newRow("sign in, out, restart")
        << QStringList {QStringLiteral("store"), QStringLiteral("clear"), QStringLiteral("load")}
        << writes + removes + reads << false;
}

void TestReleasedTokenStore::managerDrivesTheStore()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, calls);
    QFETCH(bool, tokensKept);

    const auto state = std::make_shared<RecordingTokenStore::State>();
    TokenManager tokens(std::make_unique<RecordingTokenStore>(state));
    for (const QString& step : std::as_const(steps)) {
        if (step == QStringLiteral("store"))
            tokens.store(QStringLiteral("a.b.c"), QStringLiteral("r-1"));
        else if (step == QStringLiteral("clear"))
            tokens.clear();
        else
            tokens.load();
    }
    // The calls are compared as one ordered list, so an extra, missing or reordered call fails the
    // row.
    QCOMPARE(state->calls, calls);
    QCOMPARE(state->values.size(), tokensKept ? 2 : 0);
    // After a restart, the refresh token comes back only through read().
    QCOMPARE(tokens.refreshToken(), tokensKept ? QStringLiteral("r-1") : QString());
}

void TestReleasedTokenStore::loadAsyncReadsThroughTheStore()
{
    const auto state = std::make_shared<RecordingTokenStore::State>();
    // Only the refresh token is stored, so reading the access key gives nullopt.
    state->values.insert(RefreshKey, QStringLiteral("r-2"));
    TokenManager tokens(std::make_unique<RecordingTokenStore>(state));
    bool loaded = false;
    tokens.loadAsync([&loaded](bool ok) { loaded = ok; });
    // onLoaded runs later from the event loop, so QTRY_VERIFY keeps the loop running until it has
    // set the flag or the wait times out.
    QTRY_VERIFY(loaded);
    QCOMPARE(tokens.refreshToken(), QStringLiteral("r-2"));
}

// A main without a GUI; QTRY_VERIFY still runs its event loop.
QTEST_GUILESS_MAIN(TestReleasedTokenStore)
#include "tst_releasedtokenstore.moc"
