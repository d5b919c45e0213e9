/*
 * Checks ReplyScanner against whole, oddly spaced and broken pull replies. The scan helper calls
 * next() until it stops yielding elements, copies each element's bytes, and then reads a top-level
 * member. A reply that ends cleanly but never held the named array is counted as invalid. Every
 * case is therefore judged on one Step value, plus the collected elements and the timestamp. The
 * cases cover valid layouts, sixteen kinds of breakage, and a 200000-deep nesting.
 */
#include "services/ReplyScanner.h"

#include <QJsonArray>
#include <QTest>

namespace {

// What one pass over a reply yields: the elements in order as owned copies, the step that stopped
// the loop, and the timestamp read afterwards.
struct Scan
{
    QList<QByteArray> elements;
    ReplyScanner::Step last = ReplyScanner::Step::Invalid;
    QJsonValue timestamp;
};

Scan scan(const QByteArray& json)
{
    Scan result;
    // The array sought is named changes, so a reply holding only an array called results is
    // refused.
    ReplyScanner scanner(json, QLatin1String("changes"));
    QByteArrayView element;
    // The loop stops on the first step that is not Element: End for a finished reply, anything
    // else for a broken one.
    while ((result.last = scanner.next(&element)) == ReplyScanner::Step::Element)
        result.elements.append(element.toByteArray());
    // End alone does not prove the array was there: {"timestamp":1} ends cleanly with no elements,
    // and without hasArray it would pass as an empty change list.
    if (result.last == ReplyScanner::Step::End && !scanner.hasArray())
        result.last = ReplyScanner::Step::Invalid;
    result.timestamp = scanner.member(QStringLiteral("timestamp"));
    return result;
}

} // namespace

// The scanner that hands out a pull reply's elements one at a time: it finds
// them wherever the array stands, and a reply that is not one whole JSON
// object is invalid, however it is broken.
class TestReplyScanner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsElementsAndMembers_data();
    void readsElementsAndMembers();
    void refusesBrokenReplies_data();
    void refusesBrokenReplies();
    void deepNestingIsNoProblem();
};

void TestReplyScanner::readsElementsAndMembers_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QList<QByteArray>>("elements");
    QTest::addColumn<double>("timestamp");

    QTest::newRow("compact") << QByteArray(R"({"changes":[{"id":"a"},{"id":"b"}],"timestamp":5})")
                             << QList<QByteArray> {R"({"id":"a"})", R"({"id":"b"})"} << 5.0;
    // Elements come back byte for byte, inner spaces kept, and the "]}" inside a string does not
    // end the second element.
    QTest::newRow("spaced, timestamp first") << QByteArray(
        " {\n \"timestamp\" : 7 ,\n \"changes\" : [ {\"id\" : \"a\"} ,\n {\"x\":[1,{\"y\":\"]}\"}]} ] }\n")
                                             << QList<QByteArray> {R"({"id" : "a"})", R"({"x":[1,{"y":"]}"}]})"} << 7.0;
    QTest::newRow("escapes in strings and keys")
        << QByteArray(R"({"ch\u0061nges":[{"b":"q\"uo\\te"}],"other":{"a":[true,null]},"timestamp":1.5e3})")
        << QList<QByteArray> {R"({"b":"q\"uo\\te"})"} << 1500.0;
    QTest::newRow("empty array, no timestamp") << QByteArray(R"({"changes":[]})") << QList<QByteArray>() << 0.0;
    // Elements need not be objects: numbers, strings, null and nested arrays come back as their
    // raw text.
    QTest::newRow("elements of any kind")
        << QByteArray(R"({"changes":[1,"two",null,[3]]})") << QList<QByteArray> {"1", R"("two")", "null", "[3]"} << 0.0;
}

void TestReplyScanner::readsElementsAndMembers()
{
    QFETCH(QByteArray, json);
    QFETCH(QList<QByteArray>, elements);
    QFETCH(double, timestamp);
    const Scan result = scan(json);
    QCOMPARE(result.last, ReplyScanner::Step::End);
    QCOMPARE(result.elements, elements);
    QCOMPARE(result.timestamp.toDouble(), timestamp);
}

void TestReplyScanner::refusesBrokenReplies_data()
{
    QTest::addColumn<QByteArray>("json");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not an object") << QByteArray(R"([{"id":"a"}])");
    QTest::newRow("no array") << QByteArray(R"({"timestamp":1})");
    QTest::newRow("array of another name") << QByteArray(R"({"results":[]})");
    QTest::newRow("array member not an array") << QByteArray(R"({"changes":{"0":{}}})");
    // A second changes member is refused even though the first was a valid array.
    QTest::newRow("array named twice") << QByteArray(R"({"changes":[],"changes":[{}]})");
    QTest::newRow("cut off in an element") << QByteArray(R"({"changes":[{"id":"a"},{"id":)");
    QTest::newRow("cut off in a string") << QByteArray(R"({"changes":[{"id":"a)");
    // The array closes but the object never does, so the reply is still not whole.
    QTest::newRow("cut off after the array") << QByteArray(R"({"changes":[{"id":"a"}])");
    QTest::newRow("missing comma") << QByteArray(R"({"changes":[{"id":"a"} {"id":"b"}]})");
    QTest::newRow("trailing comma") << QByteArray(R"({"changes":[{"id":"a"},]})");
    QTest::newRow("unbalanced") << QByteArray(R"({"changes":[{"id":"a"}}]})");
    QTest::newRow("line break in a string") << QByteArray("{\"changes\":[\"a\nb\"]}");
    QTest::newRow("text after the object") << QByteArray(R"({"changes":[]} {})");
    QTest::newRow("key without a value") << QByteArray(R"({"changes":[],"timestamp"})");
    QTest::newRow("stray character") << QByteArray(R"({"changes":[@]})");
}

void TestReplyScanner::refusesBrokenReplies()
{
    QFETCH(QByteArray, json);
    QCOMPARE(scan(json).last, ReplyScanner::Step::Invalid);
}

void TestReplyScanner::deepNestingIsNoProblem()
{
    // 400000 bytes of brackets nested 200000 deep must come back as a single element of exactly
    // that size.
    const QByteArray deep = QByteArray(200000, '[') + QByteArray(200000, ']');
    const Scan result = scan("{\"changes\":[" + deep + "],\"timestamp\":2}");
    QCOMPARE(result.last, ReplyScanner::Step::End);
    QCOMPARE(result.elements.size(), 1);
    QCOMPARE(result.elements.first().size(), deep.size());
    // The same depth left unclosed is refused rather than ended early.
    QCOMPARE(scan("{\"changes\":[" + QByteArray(200000, '[') + "]}").last, ReplyScanner::Step::Invalid);
}

QTEST_GUILESS_MAIN(TestReplyScanner)
#include "tst_replyscanner.moc"
