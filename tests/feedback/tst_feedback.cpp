/*
 * Tests how the feedback address is built and opened. buildFeedbackUrl makes a base URL and a tag
 * string into an address with exactly one "tags" query item. openFeedback is run while an
 * XdgOpenRecorder is in place, and the test checks what the recorder received. The data rows pin
 * how the path gains a trailing slash, how an existing query is replaced, and how spaces, reserved
 * characters, '%', '+' and non-ASCII text in the tags are percent-encoded.
 */
#include <ZorvFeedback/Feedback.h>

#include "XdgOpenRecorder.h"

#include <QTest>
#include <QUrlQuery>

using ZorvFeedback::Config;

namespace {

Config config(const QString& base, const QString& tags)
{
    // Only baseUrl and tags are set; every other field keeps its default.
    Config result;
    result.baseUrl = QUrl(base);
    result.tags = tags;
    return result;
}

} // namespace

class TestFeedback : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultConfigIsEmpty();
    void buildsAddress_data();
    void buildsAddress();
    void opensEncodedAddress();
    void missingOpenerPassesSilently();
};

void TestFeedback::defaultConfigIsEmpty()
{
    const Config empty;
    QVERIFY(empty.tags.isEmpty());
    QVERIFY(empty.baseUrl.isEmpty());
}

void TestFeedback::buildsAddress_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("tags");
    QTest::addColumn<QString>("expected");

    // A bare host gets "/" as its path before the query is added.
    QTest::newRow("host only") << "https://feedback.zorvelidane.example"
                               << "notes"
                               << "https://feedback.zorvelidane.example/?tags=notes";
    QTest::newRow("trailing slash") << "https://feedback.zorvelidane.example/"
                                    << "notes"
                                    << "https://feedback.zorvelidane.example/?tags=notes";
    // A path without a trailing slash gains one, so "/feedback" becomes "/feedback/".
    QTest::newRow("path") << "https://feedback.zorvelidane.example/feedback"
                          << "notes"
                          << "https://feedback.zorvelidane.example/feedback/?tags=notes";
    QTest::newRow("path with slash") << "https://feedback.zorvelidane.example/a/b/"
                                     << "notes"
                                     << "https://feedback.zorvelidane.example/a/b/?tags=notes";
    // The whole existing query is dropped, including the unrelated x=1, not just the old tags
    // value.
    QTest::newRow("query replaced") << "https://feedback.zorvelidane.example/?tags=old&x=1"
                                    << "notes"
                                    << "https://feedback.zorvelidane.example/?tags=notes";
    QTest::newRow("space and ampersand") << "https://feedback.zorvelidane.example"
                                         << "a b&c"
                                         << "https://feedback.zorvelidane.example/?tags=a%20b%26c";
    // "%41" in the tags is literal text, not an escape, so its '%' becomes "%25".
    QTest::newRow("escape is literal") << "https://feedback.zorvelidane.example"
                                       << "a%41b"
                                       << "https://feedback.zorvelidane.example/?tags=a%2541b";
    // '+' is encoded as "%2B" so that a decoder treating '+' as a space cannot change the tags.
    QTest::newRow("plus is not a space") << "https://feedback.zorvelidane.example"
                                         << "c++ notes"
                                         << "https://feedback.zorvelidane.example/?tags=c%2B%2B%20notes";
    QTest::newRow("query delimiters") << "https://feedback.zorvelidane.example"
                                      << "a=b;c#d"
                                      << "https://feedback.zorvelidane.example/?tags=a%3Db%3Bc%23d";
    QTest::newRow("non-ASCII") << "https://feedback.zorvelidane.example"
                               << "äpfel"
                               << "https://feedback.zorvelidane.example/?tags=%C3%A4pfel";
    QTest::newRow("empty tags") << "https://feedback.zorvelidane.example"
                                << ""
                                << "https://feedback.zorvelidane.example/?tags=";
    // An empty base gives a relative address of just the path and query.
    QTest::newRow("empty base") << ""
                                << "notes"
                                << "/?tags=notes";
}

void TestFeedback::buildsAddress()
{
    QFETCH(QString, base);
    QFETCH(QString, tags);
    QFETCH(QString, expected);

    const QUrl url = ZorvFeedback::buildFeedbackUrl(config(base, tags));
    QCOMPARE(QString::fromUtf8(url.toEncoded(QUrl::FullyEncoded)), expected);

    // Decoding the query again must give back exactly one "tags" item equal to the input,
    // including the empty-tags row.
    const QList<QPair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first().first, QStringLiteral("tags"));
    QCOMPARE(items.first().second, tags);
}

void TestFeedback::opensEncodedAddress()
{
    const XdgOpenRecorder xdgOpen;
    ZorvFeedback::openFeedback(
        config(QStringLiteral("https://feedback.zorvelidane.example/äpfel"), QStringLiteral("notes & more")), nullptr);
    // The recorded arguments are "1" followed by the address. The non-ASCII path segment is
    // percent-encoded and gains a trailing slash, and the '&' in the tags becomes "%26".
    QCOMPARE(xdgOpen.waitForArguments(),
        QStringList({QStringLiteral("1"),
            QStringLiteral("https://feedback.zorvelidane.example/%C3%A4pfel/"
                           "?tags=notes%20%26%20more")}));
}

void TestFeedback::missingOpenerPassesSilently()
{
    const XdgOpenRecorder noXdgOpen(XdgOpenRecorder::Mode::Missing);
    ZorvFeedback::openFeedback(
        config(QStringLiteral("https://feedback.zorvelidane.example"), QStringLiteral("notes")), nullptr);
    // The test only requires that openFeedback returns when no opener is found and that nothing is
    // recorded.
    QVERIFY(noXdgOpen.waitForArguments(0).isEmpty());
}

QTEST_GUILESS_MAIN(TestFeedback)
#include "tst_feedback.moc"
