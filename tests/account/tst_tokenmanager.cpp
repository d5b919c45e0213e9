/*
 * Tests a token manager that keeps an access and refresh token pair, mirrors it into a pluggable
 * store and runs refreshes through a caller-supplied refresh function. Each test gets a fresh
 * manager over a MemoryTokenStore whose State it shares, so it can seed, inspect or break what the
 * store holds. Helpers build unsigned JWT-shaped tokens with chosen claims. PendingRefresh holds
 * on to the success and failure functions a refresh hands out, so a test can answer a flight late,
 * twice, or after a sign-out or a new sign-in. Tests that wait on asynchronous answers need the
 * event loop that the test main provides.
 */
#include "MemoryTokenStore.h"

#include <ZorvAccount/TokenManager.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using ZorvAccount::RefreshResult;
using ZorvAccount::TokenManager;
using ZorvAccount::TokenStore;

// Registers RefreshResult as a metatype, which QTest::addColumn needs before the enum can be a
// data column.
Q_DECLARE_METATYPE(ZorvAccount::RefreshResult)

namespace {

// Base64url without '=' padding, the form JWT parts take; Latin-1 is enough because that alphabet
// is plain ASCII.
QString encodePart(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Joins a fixed header, the given payload and the literal "sig" with dots, so any payload bytes,
// including broken JSON, can be tried as a token.
QString jwtWithPayload(const QByteArray& payload)
{
    return encodePart(R"({"alg":"none"})") + QLatin1Char('.') + encodePart(payload) + QStringLiteral(".sig");
}

QString jwt(const QJsonObject& payload)
{
    return jwtWithPayload(QJsonDocument(payload).toJson(QJsonDocument::Compact));
}

// The exp claim is computed from the clock when the token is built, so a token's lifetime is
// counted from that moment, not from when the test reads it.
QString tokenExpiringIn(qint64 seconds, const QString& sub = QStringLiteral("user-1"))
{
    return jwt(
        {{QStringLiteral("sub"), sub}, {QStringLiteral("exp"), double(QDateTime::currentSecsSinceEpoch() + seconds)}});
}

// Keys the manager writes under, for reading and seeding m_state->values directly.
const QString AccessKey = QString::fromLatin1(TokenStore::AccessTokenKey);
const QString RefreshKey = QString::fromLatin1(TokenStore::RefreshTokenKey);

// A refresh function that keeps its answer functions so the test answers later.
struct PendingRefresh
{
    // Counts how many times the manager asked for a refresh; a flight that several callers join
    // must count once.
    int calls = 0;
    QString lastRefreshToken;
    // Each call replaces these, so a test that wants to answer an older flight copies them before
    // the next refresh starts.
    std::function<void(const QString&, const QString&)> onTokens;
    std::function<void(bool)> onFailure;

    // The returned lambda captures this, so the PendingRefresh must outlive the refreshes it
    // records; it never answers by itself, leaving the test to decide when and how.
    ZorvAccount::RefreshCallback callback()
    {
        return [this](const QString& refreshToken, std::function<void(const QString&, const QString&)> tokens,
                   std::function<void(bool)> failure) {
            ++calls;
            lastRefreshToken = refreshToken;
            onTokens = std::move(tokens);
            onFailure = std::move(failure);
        };
    }
};

} // namespace

class TestTokenManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void readsClaims_data();
    void readsClaims();
    void tokenUsability_data();
    void tokenUsability();
    void storeLoadAndClearGoThroughTheStore();
    void clearTellsTheStoreThroughRemoveAll();
    void failingStoreKeepsPairInMemory();
    void loadWithOnlyRefreshTokenNeedsRefresh();
    void loadAsyncTakesThePairLater_data();
    void loadAsyncTakesThePairLater();
    void signInOrOutDuringLoadAsyncWins_data();
    void signInOrOutDuringLoadAsyncWins();
    void loadAsyncAnswersNothingOnceDestroyed();

    void concurrentRefreshesShareOneFlight_data();
    void concurrentRefreshesShareOneFlight();
    void refreshWithoutTokenOrFunctionIsRejectedAtOnce();
    void waiterMayStartTheNextFlight();
    void synchronousRefreshFunctionWorks();
    void refreshReplyWithoutRefreshTokenKeepsStoredOne();
    void refreshAnsweredAfterClearIsDiscarded();
    void refreshAnsweredAfterNewSignInIsDiscarded_data();
    void refreshAnsweredAfterNewSignInIsDiscarded();
    void waitersFollowNewSignInThatNeedsRefresh();
    void failedRefreshAfterClearIsDiscarded();

private:
    // Shared with every MemoryTokenStore a test builds, so two managers see one storage and the
    // test sees what either wrote.
    std::shared_ptr<MemoryTokenStore::State> m_state;
    std::unique_ptr<TokenManager> m_tokens;
};

// Runs before each test function, so no test inherits tokens, counters or a refresh function from
// another.
void TestTokenManager::init()
{
    m_state = std::make_shared<MemoryTokenStore::State>();
    // The manager takes ownership of the store; only the State stays reachable from the test.
    m_tokens = std::make_unique<TokenManager>(std::make_unique<MemoryTokenStore>(m_state));
}

void TestTokenManager::readsClaims_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<qint64>("exp");
    QTest::addColumn<QString>("sub");
    QTest::addColumn<bool>("expired");

    // Expected exp values are built from this one reading, the tokens from their own reading in
    // tokenExpiringIn.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString subKey = QStringLiteral("sub");
    const QString expKey = QStringLiteral("exp");

    // With 100 s left the token counts as live but with 30 s it counts as expired, so isExpired
    // keeps a margin lying between those two values.
    QTest::newRow("100 s ahead") << tokenExpiringIn(100, QStringLiteral("u-7")) << now + 100 << QStringLiteral("u-7")
                                 << false;
    QTest::newRow("30 s ahead counts as expired")
        << tokenExpiringIn(30) << now + 30 << QStringLiteral("user-1") << true;
    QTest::newRow("in the past") << tokenExpiringIn(-5) << now - 5 << QStringLiteral("user-1") << true;
    // 4102444800 exceeds the signed 32-bit maximum of 2147483647, so exp must be read into a
    // 64-bit value.
    QTest::newRow("beyond 32 bits") << jwt({{subKey, QStringLiteral("u")}, {expKey, 4102444800.0}})
                                    << qint64(4102444800) << QStringLiteral("u") << false;
    // A token with no exp still yields its sub, but an exp of 0 counts as expired.
    QTest::newRow("no exp") << jwt({{subKey, QStringLiteral("u")}}) << qint64(0) << QStringLiteral("u") << true;
    QTest::newRow("exp 0") << jwt({{expKey, 0}}) << qint64(0) << QString() << true;
    // Only a number holding a whole count of seconds in range is taken: text, 1000.5 and 1e30 all
    // give 0.
    QTest::newRow("exp as text") << jwt({{expKey, QString::number(now + 1000)}}) << qint64(0) << QString() << true;
    QTest::newRow("fractional exp") << jwt({{expKey, double(now) + 1000.5}}) << qint64(0) << QString() << true;
    QTest::newRow("exp out of range") << jwt({{expKey, 1e30}}) << qint64(0) << QString() << true;
    // A non-text sub gives an empty user id without spoiling the exp claim beside it.
    QTest::newRow("sub not text") << jwt({{subKey, 42}, {expKey, double(now + 1000)}}) << now + 1000 << QString()
                                  << false;
    // Three stray characters are inserted at offset 3 of the encoded payload and "==" is appended;
    // the claims must still decode, so the decoder tolerates both.
    QTest::newRow("payload with padding and stray characters") << QStringLiteral("h.")
            + encodePart(QByteArray(R"({"sub":"pad","exp":)") + QByteArray::number(now + 1000) + "}")
                  .insert(3, QStringLiteral("*!\n"))
            + QStringLiteral("==.s") << now + 1000 << QStringLiteral("pad")
                                                               << false;
    // No signature part at all: header and payload alone are enough to read the claims.
    QTest::newRow("two parts are enough") << QStringLiteral("h.") + encodePart(R"({"sub":"two","exp":4102444800})")
                                          << qint64(4102444800) << QStringLiteral("two") << false;
    // Payloads that are valid JSON but not an object, or not JSON at all, give no claims.
    QTest::newRow("payload is an array") << jwtWithPayload("[1,2]") << qint64(0) << QString() << true;
    QTest::newRow("payload not json") << jwtWithPayload("{not json") << qint64(0) << QString() << true;
    QTest::newRow("not a jwt") << QStringLiteral("opaque-token-without-dots") << qint64(0) << QString() << true;
    QTest::newRow("empty") << QString() << qint64(0) << QString() << true;
    QTest::newRow("only dots") << QStringLiteral("...") << qint64(0) << QString() << true;
    // A 2 MiB payload of 'x' must simply yield no claims.
    QTest::newRow("huge garbage payload")
        << QStringLiteral("a.") + QString(2 * 1024 * 1024, QLatin1Char('x')) << qint64(0) << QString() << true;
}

void TestTokenManager::readsClaims()
{
    QFETCH(QString, token);
    QFETCH(qint64, exp);
    QFETCH(QString, sub);
    QFETCH(bool, expired);

    // All three are static, read from the token string alone, so no stored state affects them.
    QCOMPARE(TokenManager::extractExp(token), exp);
    QCOMPARE(TokenManager::extractUserId(token), sub);
    QCOMPARE(TokenManager::isExpired(token), expired);
}

void TestTokenManager::tokenUsability_data()
{
    QTest::addColumn<QString>("access");
    QTest::addColumn<QString>("refresh");
    QTest::addColumn<bool>("accessUsable");
    QTest::addColumn<bool>("needsRefresh");
    QTest::addColumn<bool>("hasTokens");

    const QString valid = tokenExpiringIn(100);
    // 20 s left falls inside the margin shown in readsClaims, so this token is held but not
    // usable.
    const QString expiring = tokenExpiringIn(20);
    const QString r = QStringLiteral("refresh-1");

    // accessToken() hands out only a usable token, heldAccessToken() whatever is held;
    // needsRefresh() asks for an unusable access token and a refresh token to renew it with.
    QTest::newRow("valid with refresh") << valid << r << true << false << true;
    QTest::newRow("valid alone") << valid << QString() << true << false << true;
    QTest::newRow("expiring with refresh") << expiring << r << false << true << true;
    // Nothing to refresh with, so needsRefresh stays false even though the access token is
    // unusable.
    QTest::newRow("expiring alone") << expiring << QString() << false << false << true;
    QTest::newRow("only refresh") << QString() << r << false << true << true;
    // A malformed access token is treated like an expired one.
    QTest::newRow("malformed with refresh") << QStringLiteral("junk") << r << false << true << true;
    // hasTokens() is true as soon as either value is non-empty.
    QTest::newRow("nothing") << QString() << QString() << false << false << false;
}

void TestTokenManager::tokenUsability()
{
    QFETCH(QString, access);
    QFETCH(QString, refresh);
    QFETCH(bool, accessUsable);
    QFETCH(bool, needsRefresh);
    QFETCH(bool, hasTokens);

    m_tokens->store(access, refresh);
    QCOMPARE(m_tokens->accessToken(), accessUsable ? access : QString());
    QCOMPARE(m_tokens->heldAccessToken(), access);
    QCOMPARE(m_tokens->refreshToken(), refresh);
    QCOMPARE(m_tokens->needsRefresh(), needsRefresh);
    QCOMPARE(m_tokens->hasTokens(), hasTokens);
}

void TestTokenManager::storeLoadAndClearGoThroughTheStore()
{
    const QString access = tokenExpiringIn(600);
    m_tokens->store(access, QStringLiteral("r-1"));
    QCOMPARE(m_state->values.value(AccessKey), access);
    QCOMPARE(m_state->values.value(RefreshKey), QStringLiteral("r-1"));

    // A second manager over the same State starts empty: constructing one does not read the store
    // until load() is called.
    TokenManager other(std::make_unique<MemoryTokenStore>(m_state));
    QVERIFY(!other.hasTokens());
    other.load();
    QCOMPARE(other.accessToken(), access);
    QCOMPARE(other.refreshToken(), QStringLiteral("r-1"));

    // clear() empties both the manager and the shared store, which the first manager reads next.
    other.clear();
    QVERIFY(!other.hasTokens());
    QVERIFY(m_state->values.isEmpty());

    // load() replaces both values, also with nothing.
    m_tokens->load();
    QVERIFY(!m_tokens->hasTokens());
}

void TestTokenManager::clearTellsTheStoreThroughRemoveAll()
{
    m_tokens->store(tokenExpiringIn(600), QStringLiteral("r-1"));
    m_tokens->clear();
    // A clear reaches the store as one removeAll call.
    QCOMPARE(m_state->removeAlls, 1);
    QVERIFY(m_state->values.isEmpty());
}

void TestTokenManager::failingStoreKeepsPairInMemory()
{
    // Every store operation now fails; the manager must still hold the pair it was given.
    m_state->failing = true;
    const QString access = tokenExpiringIn(600);
    m_tokens->store(access, QStringLiteral("r-1"));
    // Both values were attempted, one write each, even though the store failed.
    QCOMPARE(m_state->writes, 2);
    QCOMPARE(m_tokens->accessToken(), access);
    QCOMPARE(m_tokens->refreshToken(), QStringLiteral("r-1"));

    m_tokens->clear();
    QVERIFY(!m_tokens->hasTokens());
    // With removeAll failing, the test expects two single removes to reach the store.
    QCOMPARE(m_state->removes, 2);

    m_tokens->store(access, QStringLiteral("r-1"));
    // Loading from a failing store replaces the held pair with nothing.
    m_tokens->load();
    QVERIFY(!m_tokens->hasTokens());
}

void TestTokenManager::loadWithOnlyRefreshTokenNeedsRefresh()
{
    // Only the refresh key is seeded, as after an access token was lost.
    m_state->values.insert(RefreshKey, QStringLiteral("only-refresh"));
    m_tokens->load();
    QVERIFY(m_tokens->accessToken().isEmpty());
    QCOMPARE(m_tokens->refreshToken(), QStringLiteral("only-refresh"));
    QVERIFY(m_tokens->needsRefresh());
}

void TestTokenManager::loadAsyncTakesThePairLater_data()
{
    QTest::addColumn<bool>("failing");
    QTest::newRow("stored pair") << false;
    QTest::newRow("failing store") << true;
}

void TestTokenManager::loadAsyncTakesThePairLater()
{
    QFETCH(bool, failing);
    const QString access = tokenExpiringIn(600);
    m_state->values.insert(AccessKey, access);
    m_state->values.insert(RefreshKey, QStringLiteral("r-1"));
    m_state->failing = failing;

    QList<bool> answers;
    // The answer must not come during loadAsync itself, and nothing is held before it does.
    m_tokens->loadAsync([&](bool loaded) { answers.append(loaded); });
    QVERIFY(answers.isEmpty());
    QVERIFY(!m_tokens->hasTokens());

    // Waits for the event loop to deliver the answer; it reports true even when the failing store
    // yields no tokens, and the pair below shows the difference.
    QTRY_COMPARE(answers, QList<bool> {true});
    QCOMPARE(m_tokens->accessToken(), failing ? QString() : access);
    QCOMPARE(m_tokens->refreshToken(), failing ? QString() : QStringLiteral("r-1"));
    // One more turn of the event loop checks the answer is not repeated.
    QTest::qWait(0);
    QCOMPARE(answers.size(), 1);
}

void TestTokenManager::signInOrOutDuringLoadAsyncWins_data()
{
    QTest::addColumn<bool>("signIn");
    QTest::newRow("sign-in") << true;
    QTest::newRow("sign-out") << false;
}

void TestTokenManager::signInOrOutDuringLoadAsyncWins()
{
    QFETCH(bool, signIn);
    m_state->values.insert(AccessKey, tokenExpiringIn(600, QStringLiteral("old")));
    m_state->values.insert(RefreshKey, QStringLiteral("r-old"));

    QList<bool> answers;
    // The store or clear lands after loadAsync starts but before its answer, so the loaded pair
    // must not overwrite it.
    m_tokens->loadAsync([&](bool loaded) { answers.append(loaded); });
    const QString access = tokenExpiringIn(600, QStringLiteral("new"));
    if (signIn)
        m_tokens->store(access, QStringLiteral("r-new"));
    else
        m_tokens->clear();

    // false tells the caller that the stored pair was not taken because a newer sign-in or
    // sign-out came first.
    QTRY_COMPARE(answers, QList<bool> {false});
    QCOMPARE(m_tokens->accessToken(), signIn ? access : QString());
    QCOMPARE(m_tokens->refreshToken(), signIn ? QStringLiteral("r-new") : QString());
    // The store keeps the newer refresh token, or nothing after a sign-out.
    QCOMPARE(m_state->values.value(RefreshKey), signIn ? QStringLiteral("r-new") : QString());
}

void TestTokenManager::loadAsyncAnswersNothingOnceDestroyed()
{
    m_state->values.insert(RefreshKey, QStringLiteral("r-1"));
    bool answered = false;
    m_tokens->loadAsync([&](bool) { answered = true; });
    // Destroying the manager with a load still outstanding must suppress its answer; 50 ms gives a
    // queued answer time to arrive.
    m_tokens.reset();
    QTest::qWait(50);
    QVERIFY(!answered);
}

void TestTokenManager::concurrentRefreshesShareOneFlight_data()
{
    QTest::addColumn<int>("outcome"); // 0 tokens, 1 rejected, 2 transient
    QTest::addColumn<RefreshResult>("expected");

    QTest::newRow("success") << 0 << RefreshResult::Success;
    QTest::newRow("rejected") << 1 << RefreshResult::Rejected;
    QTest::newRow("transient") << 2 << RefreshResult::TransientFailure;
}

void TestTokenManager::concurrentRefreshesShareOneFlight()
{
    QFETCH(int, outcome);
    QFETCH(RefreshResult, expected);

    // A 10 s access token plus a refresh token, so refreshes have something to send.
    PendingRefresh pending;
    m_tokens->setRefreshCallback(pending.callback());
    const QString oldAccess = tokenExpiringIn(10);
    m_tokens->store(oldAccess, QStringLiteral("r-old"));

    QList<QPair<int, RefreshResult>> answers;
    m_tokens->refresh([&](RefreshResult r) { answers.append({1, r}); });
    m_tokens->refresh([&](RefreshResult r) { answers.append({2, r}); });
    // An empty answer function still joins the flight and is skipped when answering.
    m_tokens->refresh({});
    m_tokens->refresh([&](RefreshResult r) { answers.append({3, r}); });
    // Four refresh calls, one request to the refresh function, carrying the stored refresh token.
    QCOMPARE(pending.calls, 1);
    QCOMPARE(pending.lastRefreshToken, QStringLiteral("r-old"));
    QVERIFY(answers.isEmpty());

    const QString newAccess = tokenExpiringIn(900);
    // onFailure(true) stands for a rejection and onFailure(false) for a transient failure,
    // matching the _data rows.
    if (outcome == 0)
        pending.onTokens(newAccess, QStringLiteral("r-new"));
    else
        pending.onFailure(outcome == 1);

    // Every caller that gave an answer function hears the same result once, in the order it asked.
    const QList<QPair<int, RefreshResult>> expectedAnswers {{1, expected}, {2, expected}, {3, expected}};
    QCOMPARE(answers, expectedAnswers);
    if (outcome == 0) {
        QCOMPARE(m_tokens->accessToken(), newAccess);
        QCOMPARE(m_state->values.value(RefreshKey), QStringLiteral("r-new"));
    } else {
        // A failed refresh never clears the tokens by itself.
        QCOMPARE(m_tokens->refreshToken(), QStringLiteral("r-old"));
        QCOMPARE(m_state->values.value(AccessKey), oldAccess);
    }

    // A second answer from a misbehaving refresh function changes nothing.
    if (outcome == 0)
        pending.onFailure(true);
    else
        pending.onTokens(newAccess, QStringLiteral("r-late"));
    // The flight is already settled, so a second answer neither re-answers waiters nor stores
    // "r-late".
    QCOMPARE(answers.size(), 3);
    QVERIFY(m_tokens->refreshToken() != QStringLiteral("r-late"));

    // The flight is over: the next refresh sends again.
    m_tokens->refresh({});
    QCOMPARE(pending.calls, 2);
}

void TestTokenManager::refreshWithoutTokenOrFunctionIsRejectedAtOnce()
{
    QList<RefreshResult> answers;
    // An access token but no refresh token: refresh has nothing to send.
    m_tokens->store(tokenExpiringIn(10), QString());
    PendingRefresh pending;
    m_tokens->setRefreshCallback(pending.callback());
    m_tokens->refresh([&](RefreshResult r) { answers.append(r); });
    // Answered at once, synchronously, without calling the refresh function.
    QCOMPARE(answers, QList<RefreshResult> {RefreshResult::Rejected});
    QCOMPARE(pending.calls, 0);

    // Holds a refresh token but no refresh function was ever set, which is also rejected at once.
    TokenManager noFunction(std::make_unique<MemoryTokenStore>(m_state));
    noFunction.store(QString(), QStringLiteral("r"));
    noFunction.refresh([&](RefreshResult r) { answers.append(r); });
    QCOMPARE(answers.size(), 2);
    QCOMPARE(answers.last(), RefreshResult::Rejected);
}

void TestTokenManager::waiterMayStartTheNextFlight()
{
    PendingRefresh pending;
    m_tokens->setRefreshCallback(pending.callback());
    m_tokens->store(QString(), QStringLiteral("r-1"));

    QList<RefreshResult> answers;
    // This waiter starts a new refresh from inside its own answer.
    m_tokens->refresh([&](RefreshResult r) {
        answers.append(r);
        m_tokens->refresh([&](RefreshResult second) { answers.append(second); });
    });
    // The new refresh sends a second request instead of joining the flight being answered, so the
    // flight is over before waiters hear of it.
    pending.onFailure(false);
    QCOMPARE(answers, QList<RefreshResult> {RefreshResult::TransientFailure});
    QCOMPARE(pending.calls, 2);

    // The second flight's answer reaches the waiter it started.
    pending.onTokens(tokenExpiringIn(600), QStringLiteral("r-2"));
    QCOMPARE(answers, (QList<RefreshResult> {RefreshResult::TransientFailure, RefreshResult::Success}));
}

void TestTokenManager::synchronousRefreshFunctionWorks()
{
    const QString fresh = tokenExpiringIn(600);
    // Answers before the refresh function even returns, so refresh must handle a result arriving
    // during its own call.
    m_tokens->setRefreshCallback([&](const QString&, auto onTokens, auto) { onTokens(fresh, QStringLiteral("r-2")); });
    m_tokens->store(QString(), QStringLiteral("r-1"));

    QList<RefreshResult> answers;
    m_tokens->refresh([&](RefreshResult r) { answers.append(r); });
    QCOMPARE(answers, QList<RefreshResult> {RefreshResult::Success});
    QCOMPARE(m_tokens->accessToken(), fresh);
    QVERIFY(!m_tokens->needsRefresh());
}

void TestTokenManager::refreshReplyWithoutRefreshTokenKeepsStoredOne()
{
    PendingRefresh pending;
    m_tokens->setRefreshCallback(pending.callback());
    m_tokens->store(QString(), QStringLiteral("r-keep"));

    RefreshResult result = RefreshResult::TransientFailure;
    m_tokens->refresh([&](RefreshResult r) { result = r; });
    const QString fresh = tokenExpiringIn(600);
    // The reply carries an access token but an empty refresh token.
    pending.onTokens(fresh, QString());

    QCOMPARE(result, RefreshResult::Success);
    QCOMPARE(m_tokens->accessToken(), fresh);
    // The empty value does not replace the stored refresh token, in memory or in the store.
    QCOMPARE(m_tokens->refreshToken(), QStringLiteral("r-keep"));
    QCOMPARE(m_state->values.value(RefreshKey), QStringLiteral("r-keep"));

    // So the next refresh still has something to send.
    m_tokens->refresh({});
    QCOMPARE(pending.calls, 2);
    QCOMPARE(pending.lastRefreshToken, QStringLiteral("r-keep"));
}

void TestTokenManager::refreshAnsweredAfterClearIsDiscarded()
{
    PendingRefresh pending;
    m_tokens->setRefreshCallback(pending.callback());
    m_tokens->store(tokenExpiringIn(10), QStringLiteral("r-1"));

    QList<RefreshResult> answers;
    m_tokens->refresh([&](RefreshResult r) { answers.append(r); });
    m_tokens->clear();
    // Whoever waited belonged to the sign-in that ended: each hears once that it
    // was cancelled, after the sign-out, and nothing when the flight comes back.
    QVERIFY(answers.isEmpty());
    QTRY_COMPARE(answers, QList<RefreshResult> {RefreshResult::Cancelled});

    // The discarded reply must neither sign the user back in nor write to the emptied store.
    pending.onTokens(tokenExpiringIn(600), QStringLiteral("r-2"));
    QVERIFY(!m_tokens->hasTokens());
    QVERIFY(m_state->values.isEmpty());
    QCOMPARE(answers, QList<RefreshResult> {RefreshResult::Cancelled});
    answers.clear();

    // A new sign-in is not held up by the abandoned flight.
    m_tokens->store(QString(), QStringLiteral("r-3"));
    m_tokens->refresh([&](RefreshResult r) { answers.append(r); });
    QCOMPARE(pending.calls, 2);
    QCOMPARE(pending.lastRefreshToken, QStringLiteral("r-3"));
    pending.onTokens(tokenExpiringIn(600), QStringLiteral("r-4"));
    QCOMPARE(answers, QList<RefreshResult> {RefreshResult::Success});
    QCOMPARE(m_tokens->refreshToken(), QStringLiteral("r-4"));
}

void TestTokenManager::refreshAnsweredAfterNewSignInIsDiscarded_data()
{
    QTest::addColumn<bool>("lateSuccess");

    QTest::newRow("late tokens") << true;
    QTest::newRow("late rejection") << false;
}

void TestTokenManager::refreshAnsweredAfterNewSignInIsDiscarded()
{
    QFETCH(bool, lateSuccess);

    PendingRefresh pending;
    m_tokens->setRefreshCallback(pending.callback());
    m_tokens->store(tokenExpiringIn(10, QStringLiteral("user-old")), QStringLiteral("r-old"));
    QList<RefreshResult> answers;
    m_tokens->refresh([&](RefreshResult r) { answers.append(r); });
    // Copied because the next flight would overwrite them in pending.
    const auto lateTokens = pending.onTokens;
    const auto lateFailure = pending.onFailure;

    // The new sign-in brings a usable token: whoever waited goes on with it.
    const QString newAccess = tokenExpiringIn(600, QStringLiteral("user-ann"));
    // Storing a usable access token settles the waiters at once with Success, during store itself.
    m_tokens->store(newAccess, QStringLiteral("r-ann"));
    QCOMPARE(answers, QList<RefreshResult> {RefreshResult::Success});

    // Whether the old flight then succeeds or is rejected, the new sign-in's tokens stay in memory
    // and in the store.
    if (lateSuccess)
        lateTokens(tokenExpiringIn(600, QStringLiteral("user-old")), QStringLiteral("r-late"));
    else
        lateFailure(true);
    QCOMPARE(m_tokens->accessToken(), newAccess);
    QCOMPARE(m_tokens->refreshToken(), QStringLiteral("r-ann"));
    QCOMPARE(m_state->values.value(AccessKey), newAccess);
    QCOMPARE(m_state->values.value(RefreshKey), QStringLiteral("r-ann"));
    QCOMPARE(answers.size(), 1);

    // No flight is left hanging: the next refresh goes out at once.
    m_tokens->refresh({});
    QCOMPARE(pending.calls, 2);
    QCOMPARE(pending.lastRefreshToken, QStringLiteral("r-ann"));
}

void TestTokenManager::waitersFollowNewSignInThatNeedsRefresh()
{
    PendingRefresh pending;
    m_tokens->setRefreshCallback(pending.callback());
    // No access token, so the sign-in made by store needs a refresh before it is usable.
    m_tokens->store(QString(), QStringLiteral("r-old"));
    QList<int> order;
    QList<RefreshResult> answers;
    m_tokens->refresh([&](RefreshResult r) {
        order.append(1);
        answers.append(r);
    });
    m_tokens->refresh([&](RefreshResult r) {
        order.append(2);
        answers.append(r);
    });
    // Copied so the old flight can be answered after the new one replaces pending's functions.
    const auto lateTokens = pending.onTokens;

    // Only a refresh token: the waiters wait for its own refresh.
    m_tokens->store(QString(), QStringLiteral("r-new"));
    QVERIFY(answers.isEmpty());
    // The store itself started a refresh with the new refresh token, and the waiters moved onto
    // it.
    QCOMPARE(pending.calls, 2);
    QCOMPARE(pending.lastRefreshToken, QStringLiteral("r-new"));

    // The old flight's answer is dropped: no waiter hears it and the refresh token stays "r-new".
    lateTokens(tokenExpiringIn(600, QStringLiteral("user-old")), QStringLiteral("r-late"));
    QVERIFY(answers.isEmpty());
    QCOMPARE(m_tokens->refreshToken(), QStringLiteral("r-new"));

    const QString access = tokenExpiringIn(600, QStringLiteral("user-new"));
    // The new flight's answer reaches both waiters, in the order they asked.
    pending.onTokens(access, QStringLiteral("r-newer"));
    QCOMPARE(order, (QList<int> {1, 2}));
    QCOMPARE(answers, (QList<RefreshResult> {RefreshResult::Success, RefreshResult::Success}));
    QCOMPARE(m_tokens->accessToken(), access);
}

void TestTokenManager::failedRefreshAfterClearIsDiscarded()
{
    PendingRefresh pending;
    m_tokens->setRefreshCallback(pending.callback());
    m_tokens->store(QString(), QStringLiteral("r-1"));
    m_tokens->refresh({});
    // Kept so the first flight can fail after its sign-in has ended.
    auto lateFailure = pending.onFailure;
    m_tokens->clear();

    m_tokens->store(QString(), QStringLiteral("r-2"));
    QList<RefreshResult> answers;
    m_tokens->refresh([&](RefreshResult r) { answers.append(r); });
    // A failure from the flight that clear() abandoned must not answer the new sign-in's waiter.
    lateFailure(true);
    QVERIFY(answers.isEmpty());
    // Only the flight started for "r-2" settles the waiter.
    pending.onTokens(tokenExpiringIn(600), QString());
    QCOMPARE(answers, QList<RefreshResult> {RefreshResult::Success});
}

// Runs the tests under a QCoreApplication, whose event loop QTRY_COMPARE and qWait spin.
QTEST_GUILESS_MAIN(TestTokenManager)
#include "tst_tokenmanager.moc"
