/*
 * Checks FlatJsonObject::read, which returns a QJsonObject only for a flat record and nothing
 * otherwise. The first table holds single objects whose values are strings, true, false, null or
 * small non-negative whole numbers, and each must read exactly as QJsonDocument::fromJson reads
 * it. The second table holds everything else, valid JSON or not, and read must decline every row
 * so the caller falls back to QJsonDocument.
 */
#include "services/FlatJsonObject.h"

#include <QJsonDocument>
#include <QTest>

class TestFlatJsonObject : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsRecordsAsQJsonDocumentDoes_data();
    void readsRecordsAsQJsonDocumentDoes();
    void leavesEverythingElseToQJsonDocument_data();
    void leavesEverythingElseToQJsonDocument();
};

void TestFlatJsonObject::readsRecordsAsQJsonDocumentDoes_data()
{
    QTest::addColumn<QByteArray>("json");
    // A record shaped like a stored note: an empty string, a time, a whole number, and a body that
    // needs tab, quote, backslash, slash and newline escapes.
    const QJsonObject note {{"id", "n-1"}, {"notebookId", ""},
        {"body", R"([{"insert":"Tab\there, \"quoted\" \\ back\/slash\n"},{"insert":"\n"}])"},
        {"createdAt", "2025-11-03T08:15:42.123Z"}, {"version", 4}};
    QTest::newRow("indented record") << QJsonDocument(note).toJson(QJsonDocument::Indented);
    QTest::newRow("compact record") << QJsonDocument(note).toJson(QJsonDocument::Compact);
    // Blanks around and inside the braces are allowed.
    QTest::newRow("empty object") << QByteArray(" { } ");
    QTest::newRow("every escape") << QByteArray(R"({"t":"\" \\ \/ \b \f \n \r \t \u00e9 \u2713 \uFFFD end"})");
    // A trailing CR LF after the object counts as whitespace.
    QTest::newRow("words and whole numbers")
        << QByteArray("{\"a\":true,\"b\":false,\"c\":null,\"d\":0,\"e\":7,\"f\":123456789}\r\n");
    QTest::newRow("escaped keys") << QByteArray(R"({"k\"ey":"v","k\u0065y":1})");
}

void TestFlatJsonObject::readsRecordsAsQJsonDocumentDoes()
{
    QFETCH(QByteArray, json);
    const QJsonDocument expected = QJsonDocument::fromJson(json);
    // Guards the row itself: every record here must be an object that QJsonDocument accepts.
    QVERIFY(expected.isObject());
    const std::optional<QJsonObject> read = FlatJsonObject::read(json);
    QVERIFY(read);
    // Comparing whole objects also compares value types, so a number read as text fails.
    QCOMPARE(*read, expected.object());
}

void TestFlatJsonObject::leavesEverythingElseToQJsonDocument_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("array") << QByteArray(R"([{"a":1}])");
    QTest::newRow("nested object") << QByteArray(R"({"a":{"b":1}})");
    QTest::newRow("nested array") << QByteArray(R"({"a":[1]})");
    QTest::newRow("negative number") << QByteArray(R"({"a":-1})");
    QTest::newRow("fraction") << QByteArray(R"({"a":1.5})");
    QTest::newRow("exponent") << QByteArray(R"({"a":1e3})");
    // Whole numbers are accepted up to nine digits: 123456789 reads, while 1234567890 is declined.
    QTest::newRow("ten digits") << QByteArray(R"({"a":1234567890})");
    QTest::newRow("leading zero") << QByteArray(R"({"a":01})");
    QTest::newRow("UTF-8 text") << QByteArray("{\"a\":\"\xc3\xa9\"}");
    QTest::newRow("invalid UTF-8") << QByteArray("{\"a\":\"\xc3\"}");
    // A repeated key is declined, not resolved.
    QTest::newRow("key twice") << QByteArray(R"({"a":1,"a":2})");
    QTest::newRow("text after the object") << QByteArray(R"({"a":1} x)");
    QTest::newRow("second object") << QByteArray(R"({"a":1}{"b":2})");
    QTest::newRow("cut short") << QByteArray(R"({"a":"text)");
    QTest::newRow("no closing brace") << QByteArray(R"({"a":1,)");
    QTest::newRow("trailing comma") << QByteArray(R"({"a":1,})");
    // Surrogate escapes, paired or lone, are declined, and so is an escaped NUL.
    QTest::newRow("lone surrogate") << QByteArray(R"({"a":"\ud800"})");
    QTest::newRow("surrogate pair") << QByteArray(R"({"a":"\ud83d\ude00"})");
    QTest::newRow("escaped NUL") << QByteArray(R"({"a":"\u0000"})");
    QTest::newRow("short escape") << QByteArray(R"({"a":"\u12"})");
    QTest::newRow("unknown escape") << QByteArray(R"({"a":"\x41"})");
    QTest::newRow("raw control character") << QByteArray("{\"a\":\"tab\there\"}");
    QTest::newRow("bare word") << QByteArray(R"({"a":truth})");
    QTest::newRow("unquoted key") << QByteArray(R"({a:1})");
}

void TestFlatJsonObject::leavesEverythingElseToQJsonDocument()
{
    QFETCH(QByteArray, json);
    // Declining gives an empty optional, never a partial object.
    QVERIFY(!FlatJsonObject::read(json));
}

QTEST_GUILESS_MAIN(TestFlatJsonObject)
#include "tst_flatjsonobject.moc"
