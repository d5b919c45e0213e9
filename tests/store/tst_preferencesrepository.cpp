/*
 * Qt Test cases for a preferences repository that stores string values in a temporary database
 * supplied by TempStore. For each test, init builds a fresh store and a repository over its
 * database, and cleanup destroys them. The tests check what reads return for missing keys and how
 * stored strings are read as ints and bools. They use QSignalSpy and an abort trigger to prove
 * that the changed signal fires, and a write reaches the table, only when the stored value
 * actually differs. The last test shows that a slot connected to changed can already read the new
 * value.
 */
#include "TempStore.h"

#include "store/PreferencesRepository.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>

class TestPreferencesRepository : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void missingKeyGivesDefault();
    void getBoolReadsOnlyExactTrueWords_data();
    void getBoolReadsOnlyExactTrueWords();
    void getIntReadsWholeNumbersOnly_data();
    void getIntReadsWholeNumbersOnly();
    void setIntAndSetBoolEncode();
    void setSameValueWritesNothing();
    void setEmptyCreatesRowOnce();
    void nullValueIsStoredAsNullAndReadsPresent();
    void removeSignalsEvenWithoutRow();
    void keysAreCaseSensitive();
    void listenerSeesNewValue();

private:
    std::unique_ptr<TempStore> m_store;
    std::unique_ptr<PreferencesRepository> m_prefs;
};

void TestPreferencesRepository::init()
{
    // Any warning logged during a test fails it, so the repository must stay quiet even in the
    // failed-write case below.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    m_store = std::make_unique<TempStore>();
    QVERIFY(m_store->isReady());
    // The repository is built over the store's database handle, so the store must be ready first.
    m_prefs = std::make_unique<PreferencesRepository>(m_store->database(), nullptr);
}

void TestPreferencesRepository::cleanup()
{
    // Teardown runs in the reverse order of creation, so the repository goes before the store it
    // was built over.
    m_prefs.reset();
    m_store.reset();
}

void TestPreferencesRepository::missingKeyGivesDefault()
{
    const QString key = QStringLiteral("absent");
    // The overload without a default returns a std::optional, which is empty for a key that has no
    // row.
    QVERIFY(!m_prefs->get(key));
    QCOMPARE(m_prefs->get(key, QStringLiteral("fallback")), QStringLiteral("fallback"));
    QCOMPARE(m_prefs->getInt(key, 42), 42);
    QCOMPARE(m_prefs->getBool(key, true), true);
    QCOMPARE(m_prefs->getBool(key, false), false);
}

void TestPreferencesRepository::getBoolReadsOnlyExactTrueWords_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("expected");
    QTest::newRow("1") << QStringLiteral("1") << true;
    QTest::newRow("true") << QStringLiteral("true") << true;
    QTest::newRow("yes") << QStringLiteral("yes") << true;
    QTest::newRow("0") << QStringLiteral("0") << false;
    QTest::newRow("True") << QStringLiteral("True") << false;
    QTest::newRow("YES") << QStringLiteral("YES") << false;
    QTest::newRow("blank around") << QStringLiteral(" 1") << false;
    // This is an empty but non-null QString, unlike the QString() used for the null case further
    // down.
    QTest::newRow("empty") << QString(QLatin1String("")) << false;
    QTest::newRow("other") << QStringLiteral("on") << false;
}

void TestPreferencesRepository::getBoolReadsOnlyExactTrueWords()
{
    QFETCH(QString, stored);
    QFETCH(bool, expected);
    m_prefs->set(QStringLiteral("flag"), stored);
    // The default is the opposite of the expected result, so a row only passes if the stored text
    // is parsed, not if the fallback is returned.
    QCOMPARE(m_prefs->getBool(QStringLiteral("flag"), !expected), expected);
}

void TestPreferencesRepository::getIntReadsWholeNumbersOnly_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("expected");
    QTest::newRow("digits") << QStringLiteral("120") << 120;
    QTest::newRow("negative") << QStringLiteral("-7") << -7;
    // The whole string must parse as a decimal int, otherwise the default -1 comes back. For
    // example, "12abc" does not yield 12.
    QTest::newRow("digits then letters") << QStringLiteral("12abc") << -1;
    QTest::newRow("empty") << QString(QLatin1String("")) << -1;
    QTest::newRow("fraction") << QStringLiteral("1.5") << -1;
    QTest::newRow("hex") << QStringLiteral("0x10") << -1;
    // 99999999999 is above the int maximum of 2147483647, so it falls back rather than wrapping.
    QTest::newRow("too large") << QStringLiteral("99999999999") << -1;
}

void TestPreferencesRepository::getIntReadsWholeNumbersOnly()
{
    QFETCH(QString, stored);
    QFETCH(int, expected);
    m_prefs->set(QStringLiteral("number"), stored);
    // The default -1 differs from every value a valid row expects, so a fallback and a parse
    // cannot be confused.
    QCOMPARE(m_prefs->getInt(QStringLiteral("number"), -1), expected);
}

void TestPreferencesRepository::setIntAndSetBoolEncode()
{
    m_prefs->setInt(QStringLiteral("scale"), -15);
    QCOMPARE(m_prefs->get(QStringLiteral("scale")), std::optional<QString>(QStringLiteral("-15")));
    QCOMPARE(m_prefs->getInt(QStringLiteral("scale"), 0), -15);
    m_prefs->setBool(QStringLiteral("on"), true);
    m_prefs->setBool(QStringLiteral("off"), false);
    // setBool stores the text "1" or "0", which getBool reads back through its "1" case.
    QCOMPARE(*m_prefs->get(QStringLiteral("on")), QStringLiteral("1"));
    QCOMPARE(*m_prefs->get(QStringLiteral("off")), QStringLiteral("0"));
}

void TestPreferencesRepository::setSameValueWritesNothing()
{
    QSignalSpy changed(m_prefs.get(), &PreferencesRepository::changed);
    m_prefs->set(QString::fromLatin1(Prefs::Theme), QStringLiteral("dark"));
    QCOMPARE(changed.count(), 1);
    // The first emission's only argument is the key, which shows that Prefs::Theme holds the text
    // "theme_mode".
    QCOMPARE(changed.first().first().toString(), QStringLiteral("theme_mode"));

    // Writing the stored value again is free of side effects.
    m_store->exec(QStringLiteral("CREATE TRIGGER count_writes AFTER UPDATE ON preferences "
                                 "BEGIN SELECT RAISE(ABORT, 'unexpected write'); END"));
    // The trigger aborts any UPDATE on preferences, so these calls pass only if an unchanged value
    // issues no UPDATE. The first setBool("b") inserts a new row, which the trigger ignores, and
    // raises the count from 1 to 2. The repeat is a no-op.
    m_prefs->set(QString::fromLatin1(Prefs::Theme), QStringLiteral("dark"));
    m_prefs->setBool(QStringLiteral("b"), true);
    m_prefs->setBool(QStringLiteral("b"), true);
    QCOMPARE(changed.count(), 2);

    // A failed write leaves the value and stays silent.
    m_prefs->set(QString::fromLatin1(Prefs::Theme), QStringLiteral("light"));
    // This write differs, so it reaches the trigger and aborts. No signal follows, and the stored
    // value remains "dark".
    QCOMPARE(changed.count(), 2);
    QCOMPARE(m_prefs->get(QString::fromLatin1(Prefs::Theme), QString()), QStringLiteral("dark"));
}

void TestPreferencesRepository::setEmptyCreatesRowOnce()
{
    QSignalSpy changed(m_prefs.get(), &PreferencesRepository::changed);
    m_prefs->set(QStringLiteral("k"), QString(QLatin1String("")));
    QCOMPARE(changed.count(), 1);
    // Comparing against a null QString passes because an empty and a null QString compare equal.
    // What matters is that the optional is engaged.
    QCOMPARE(m_prefs->get(QStringLiteral("k")), std::optional<QString>(QString()));
    m_prefs->set(QStringLiteral("k"), QString(QLatin1String("")));
    // Setting the same empty value again counts as unchanged, so no second signal fires.
    QCOMPARE(changed.count(), 1);
}

void TestPreferencesRepository::nullValueIsStoredAsNullAndReadsPresent()
{
    m_prefs->set(QStringLiteral("k"), QString());
    // A null QString is written as SQL NULL, unlike the empty string in the previous test.
    QCOMPARE(m_store->count(QStringLiteral("preferences"), QStringLiteral("key = 'k' AND value IS NULL")), 1);
    const std::optional<QString> read = m_prefs->get(QStringLiteral("k"));
    QVERIFY(read);
    QVERIFY(read->isEmpty());
    // A present null row is not treated as missing. get returns the empty value instead of
    // "default".
    QCOMPARE(m_prefs->get(QStringLiteral("k"), QStringLiteral("default")), QString());
    // An empty value does not parse as an int, so getInt falls back to 3.
    QCOMPARE(m_prefs->getInt(QStringLiteral("k"), 3), 3);
    // getBool does not fall back here. A present value that is not a true word reads false, even
    // with a default of true.
    QCOMPARE(m_prefs->getBool(QStringLiteral("k"), true), false);

    // A null and an empty string count as the same value.
    QSignalSpy changed(m_prefs.get(), &PreferencesRepository::changed);
    m_prefs->set(QStringLiteral("k"), QString(QLatin1String("")));
    // Replacing NULL with "" is seen as no change, so nothing is emitted.
    QCOMPARE(changed.count(), 0);
}

void TestPreferencesRepository::removeSignalsEvenWithoutRow()
{
    m_prefs->set(QStringLiteral("k"), QStringLiteral("v"));
    QSignalSpy changed(m_prefs.get(), &PreferencesRepository::changed);
    m_prefs->remove(QStringLiteral("k"));
    QVERIFY(!m_prefs->get(QStringLiteral("k")));
    m_prefs->remove(QStringLiteral("never-set"));
    // remove signals for the existing key and for a key that never had a row, which makes two
    // emissions.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(1).first().toString(), QStringLiteral("never-set"));
}

void TestPreferencesRepository::keysAreCaseSensitive()
{
    m_prefs->set(QStringLiteral("lastNoteId"), QStringLiteral("a"));
    m_prefs->set(QStringLiteral("lastnoteid"), QStringLiteral("b"));
    // Keys that differ only in case are kept as separate rows.
    QCOMPARE(*m_prefs->get(QStringLiteral("lastNoteId")), QStringLiteral("a"));
    QCOMPARE(*m_prefs->get(QStringLiteral("lastnoteid")), QStringLiteral("b"));
}

void TestPreferencesRepository::listenerSeesNewValue()
{
    QString seen;
    connect(m_prefs.get(), &PreferencesRepository::changed, this,
        [this, &seen](const QString& key) { seen = m_prefs->get(key, QString()); });
    m_prefs->set(QStringLiteral("steno_mode"), QStringLiteral("1"));
    QCOMPARE(seen, QStringLiteral("1"));
}

// The tests run under a core application with no GUI.
QTEST_GUILESS_MAIN(TestPreferencesRepository)
#include "tst_preferencesrepository.moc"
