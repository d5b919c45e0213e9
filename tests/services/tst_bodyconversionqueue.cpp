/*
 * Checks that BodyConversionQueue returns bodies in the order they were submitted, and that each
 * one equals what the static convert gives for the same text. The queue is fed texts of both
 * markups and kept as full as its look-ahead allows. A second case checks that taking from an
 * empty queue gives an empty body, both before any submit and after the only text has been taken.
 */
#include "services/BodyConversionQueue.h"

#include <QStringList>
#include <QTest>

using Markup = BodyConversionQueue::Markup;

namespace {

// Texts of every kind the importers hand over, with the formatting that
// reaches the most of the document classes (code fonts, tables, lists, images).
QList<QPair<QString, Markup>> variedTexts(int count)
{
    // The empty last entry leaves some Markdown texts with only the appended note line; for
    // example i = 13 is Markdown (13 % 3 = 1) and picks index 13 % 7 = 6.
    const QStringList markdown {
        "# Title\n\nSome **bold** and *italic* text with `inline code`.",
        "- one\n- two\n  - nested\n\n1. first\n2. second\n\n- [ ] open\n- [x] done",
        "```\ncode block\n  indented\n```\n\n> quoted **text**",
        "| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n\nAfter the table.",
        "![image](zorvelidane-notes://attachment/abc) and [a link](https://example.org)",
        "Plain paragraph.\n\nAnother one with <b>inline html</b> and <br/> a break.",
        "",
    };
    // The last entry leaves its tags unclosed, so unbalanced HTML goes through the queue too.
    const QStringList html {
        "<h1>Heading &amp; more</h1><p style=\"color:red\">Styled <span "
        "style=\"font-family:monospace\">mono</span></p>",
        "<ul><li>a</li><li>b<ul><li>c</li></ul></li></ul><ol><li>x</li></ol>",
        "<table border=1><tr><th>h</th><td>d</td></tr><tr><td colspan=2>wide</td></tr></table>",
        "<p><img src=\"zorvelidane-notes://attachment/xyz\"> <code>code</code> <pre>pre\n block</pre></p>",
        "<div><p>unclosed <b>bold <i>both",
    };
    QList<QPair<QString, Markup>> texts;
    for (int i = 0; i < count; ++i) {
        // Every third text is HTML and cycles through the five samples by i % 5, so i = 3 uses the
        // table sample; the other texts are Markdown. Each text gets its index appended.
        if (i % 3 == 0)
            texts.append({html.at(i % html.size()) + QString::number(i), Markup::Html});
        else
            texts.append({markdown.at(i % markdown.size()) + "\n\nNote " + QString::number(i), Markup::Markdown});
    }
    return texts;
}

} // namespace

class TestBodyConversionQueue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bodiesComeBackInOrderAsConvertedInline();
    void takingFromAnEmptyQueueGivesNothing();
};

void TestBodyConversionQueue::bodiesComeBackInOrderAsConvertedInline()
{
    const QList<QPair<QString, Markup>> texts = variedTexts(1200);
    QStringList expected;
    // The expected bodies come from converting each text directly, so the queue is judged only on
    // matching that result and keeping the order.
    for (const auto& text : texts)
        expected.append(BodyConversionQueue::convert(text.first, text.second).body);

    // Several rounds with the queue kept full, as the importers keep it.
    for (int round = 0; round < 3; ++round) {
        BodyConversionQueue queue;
        QStringList bodies;
        int submitted = 0;
        while (bodies.size() < texts.size()) {
            // Submits until lookAhead() + 1 texts are outstanding and then takes one. For example,
            // with a look-ahead of 4, texts 0 to 4 go in before the first take, and after that one
            // more goes in after each take.
            while (submitted < texts.size() && submitted - bodies.size() <= queue.lookAhead()) {
                queue.submit(texts.at(submitted).first, texts.at(submitted).second);
                ++submitted;
            }
            bodies.append(queue.takeNext().body);
        }
        QCOMPARE(bodies, expected);
    }
}

void TestBodyConversionQueue::takingFromAnEmptyQueueGivesNothing()
{
    BodyConversionQueue queue;
    QCOMPARE(queue.takeNext().body, QString());
    queue.submit("# A", Markup::Markdown);
    // The converted body carries the heading text in double quotes.
    QVERIFY(queue.takeNext().body.contains("\"A\""));
    QCOMPARE(queue.takeNext().body, QString());
}

QTEST_MAIN(TestBodyConversionQueue)
#include "tst_bodyconversionqueue.moc"
