#include "document/TaskExtractor.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTest>

namespace {

// One task as "source|completed|text|line|offset".
QStringList describe(const QList<Task>& tasks)
{
    QStringList result;
    for (const Task& task : tasks) {
        // isCompleted is written as 1 or 0 so that expected rows compare as plain strings.
        result.append(QStringLiteral("%1|%2|%3|%4|%5")
                          .arg(task.source)
                          .arg(task.isCompleted ? 1 : 0)
                          .arg(task.text)
                          .arg(task.lineIndex)
                          .arg(task.charOffset));
    }
    return result;
}

// A leading number written with an exponent is read the same by every JSON
// reader but keeps plain bodies off the direct scan, so the result must
// not change.
QString withExponentNumber(const QString& body)
{
    // Non-array bodies and the empty array come back unchanged, since prefixing "[1E0," to "[]"
    // would give "[1E0,]", which is not valid JSON. For "[{...}]" the result is "[1E0,{...}]", and
    // the rows show that a non-object element such as that number is passed over.
    if (!body.startsWith(QLatin1Char('[')) || body.trimmed() == QStringLiteral("[]"))
        return body;
    return QStringLiteral("[1E0,") + body.mid(1);
}

} // namespace

class TestTaskExtractor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void extractsItems_data();
    void extractsItems();
    void everyReadingAgrees();
    void fillsRecordFields();
    void taskIds();
    void badInputGivesNothing_data();
    void badInputGivesNothing();
    void randomBytes();
};

void TestTaskExtractor::extractsItems_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("expected");

    // A list attribute sits on the newline op that ends the line and applies to the text before
    // it, so the item text "buy milk" comes from the previous op.
    QTest::newRow("unchecked list item")
        << R"([{"insert":"buy milk"},{"attributes":{"list":"unchecked"},"insert":"\n"}])"
        << QStringList {"0|0|buy milk|0|0"};
    // The trailing space in "done " is trimmed from the item text.
    QTest::newRow("checked list item") << R"([{"insert":"done "},{"attributes":{"list":"checked"},"insert":"\n"}])"
                                       << QStringList {"0|1|done|0|0"};
    QTest::newRow("blank list item") << R"([{"insert":"   "},{"attributes":{"list":"unchecked"},"insert":"\n"}])"
                                     << QStringList {};
    // A bullet list line with no other marker gives nothing.
    QTest::newRow("bullet is no item") << R"([{"insert":"x"},{"attributes":{"list":"bullet"},"insert":"\n"}])"
                                       << QStringList {};
    QTest::newRow("markdown upper X") << R"([{"insert":"- [X] word\n"}])" << QStringList {"1|1|word|0|0"};
    QTest::newRow("markdown open, spaces")
        << R"([{"insert":"- [ ]   two words \n"}])" << QStringList {"1|0|two words|0|0"};
    // The markdown form needs no spaces around the brackets, and an empty pair counts as open.
    QTest::newRow("markdown tight") << R"([{"insert":"-[]a\n"}])" << QStringList {"1|0|a|0|0"};
    QTest::newRow("markdown empty") << R"([{"insert":"- [ ]\n"}])" << QStringList {};
    QTest::newRow("markdown other mark") << R"([{"insert":"- [y] no\n"}])" << QStringList {};
    QTest::newRow("todo lower case") << R"([{"insert":"todo:   call Bob\n"}])" << QStringList {"2|0|call Bob|0|0"};
    QTest::newRow("todo alone") << R"([{"insert":"TODO:\n"}])" << QStringList {};
    QTest::newRow("todo indented") << R"([{"insert":"   TODO: x\n"}])" << QStringList {"2|0|x|0|0"};
    QTest::newRow("todo inside line") << R"([{"insert":"a TODO: x\n"}])" << QStringList {};
    // With a list attribute the text is kept whole, markdown marker included, and the state comes
    // from the attribute, not from the x.
    QTest::newRow("list beats markdown")
        << R"([{"insert":"- [x] shipped"},{"attributes":{"list":"unchecked"},"insert":"\n"}])"
        << QStringList {"0|0|- [x] shipped|0|0"};
    // Runs with different inline attributes are joined before matching, so a prefix split across
    // "TO" and "DO: a" still matches and the text spans three runs.
    QTest::newRow("runs joined")
        << R"([{"insert":"TO"},{"attributes":{"bold":true},"insert":"DO: a"},{"insert":" b\n"}])"
        << QStringList {"2|0|a b|0|0"};
    QTest::newRow("lines and offsets")
        << R"([{"insert":"one\n"},{"insert":{"zorvelidane-notes-attachment":"x"}},{"insert":"- [ ] two\nthree\n"},{"insert":"four"},{"attributes":{"list":"checked"},"insert":"\n"}])"
        << QStringList {"1|0|two|1|4", "0|1|four|3|21"};
    QTest::newRow("embed at line start counts")
        << R"([{"insert":{"divider":"hr"}},{"insert":"TODO: a\n"},{"insert":"TODO: b\n"}])"
        << QStringList {"2|0|a|0|0", "2|0|b|1|9"};
    QTest::newRow("third paragraph is line 2")
        << R"([{"insert":{"image":"i"}},{"insert":"\n"},{"insert":{"image":"i"}},{"insert":{"image":"i"}},{"insert":"\n"},{"insert":"TODO: c\n"}])"
        << QStringList {"2|0|c|2|5"};
    QTest::newRow("unterminated last line") << R"([{"insert":"TODO: a\nTODO: b"}])" << QStringList {"2|0|a|0|0"};
    // Retain and delete ops add no text and no offset.
    QTest::newRow("retain and delete ignored")
        << R"([{"retain":5},{"insert":"TODO: a"},{"delete":2},{"insert":"\n"}])" << QStringList {"2|0|a|0|0"};
    // A run whose insert holds several newlines gives its attributes to each one, so y is a second
    // checked item starting at 2.
    QTest::newRow("run attributes end the paragraph")
        << R"([{"attributes":{"list":"checked"},"insert":"x\ny\n"}])" << QStringList {"0|1|x|0|0", "0|1|y|1|2"};
    QTest::newRow("escapes") << R"([{"insert":"TODO: \u0041\t\"b\"\\\n"},{"insert":"todo: \ud83d\ude00 x\n"}])"
                             << QStringList {"2|0|A\t\"b\"\\|0|0", "2|0|\U0001F600 x|1|13"};
    // Escapes inside keys are decoded too, so these keys read as insert, attributes and list.
    QTest::newRow("escaped keys")
        << R"([{"\u0069nsert":"x"},{"attr\u0069butes":{"l\u0069st":"checked"},"insert":"\n"}])"
        << QStringList {"0|1|x|0|0"};
    QTest::newRow("duplicate insert, last wins")
        << R"([{"insert":"TODO: a","insert":"TODO: b\n"}])" << QStringList {"2|0|b|0|0"};
    // Whitespace between tokens is allowed, and the bare element 5 is passed over.
    QTest::newRow("spaces around tokens") << " [ { \"insert\" : \"TODO: a\\n\" } , 5 ] \n" << QStringList {"2|0|a|0|0"};
    // Anything after the closing bracket, or a trailing comma, makes the whole body invalid, so no
    // tasks come back.
    QTest::newRow("garbage after array") << R"([{"insert":"TODO: a\n"}] x)" << QStringList {};
    QTest::newRow("trailing comma") << R"([{"insert":"TODO: a\n"},])" << QStringList {};
    // A list value that is not a string makes no list item.
    QTest::newRow("non-string list") << R"([{"insert":"x"},{"attributes":{"list":true},"insert":"\n"}])"
                                     << QStringList {};
}

void TestTaskExtractor::extractsItems()
{
    QFETCH(QString, body);
    const QList<Task> tasks = TaskExtractor::extract(QStringLiteral("n1"), body, QDateTime());
    QTEST(describe(tasks), "expected");
    // Each id must equal makeTaskId for the same note, line and trimmed text.
    for (const Task& task : tasks)
        QCOMPARE(task.id, TaskExtractor::makeTaskId(QStringLiteral("n1"), task.lineIndex, task.text));
    QTEST(describe(TaskExtractor::extract(QStringLiteral("n1"), withExponentNumber(body), QDateTime())), "expected");
}

void TestTaskExtractor::everyReadingAgrees()
{
    const QString seed = QString::fromUtf8(
        R"([{"insert":"TODO: caf\u00e9 \"q\" \\ \/ x\n"},{"attributes":{"bold":true,"list":"unchecked"},"insert":"- [ ] a"},)"
        R"({"insert":"\n"},{"insert":{"divider":"hr","n":[1,-2.5,true,null,{}]}},{"retain":3},7,"s",)"
        R"({"insert":"😀 TODO: emoji\n","attributes":{"list":"checked"}},{"insert":"tail"}])");
    // A fixed seed makes the 3000 mutated bodies the same on every run.
    QRandomGenerator random(99);
    const QString alphabet = QStringLiteral("[]{}\",:\\ntu0aTODO-x\n 1e.");
    for (int i = 0; i < 3000; ++i) {
        QString body = seed;
        // bounded(1, 4) excludes 4, giving one to three edits. The seed is far longer than three
        // characters, so removals never empty the body and bounded(body.size()) always gets a
        // positive bound.
        const int edits = int(random.bounded(1, 4));
        for (int e = 0; e < edits; ++e) {
            const qsizetype at = random.bounded(body.size());
            const QChar ch = alphabet.at(random.bounded(alphabet.size()));
            switch (random.bounded(3)) {
            case 0:
                body.remove(at, 1);
                break;
            case 1:
                body.insert(at, ch);
                break;
            default:
                body[at] = ch;
                break;
            }
        }
        // Both readings of each mutated body, valid or not, must give identical rows, including
        // both empty when an edit broke the JSON.
        const QStringList direct = describe(TaskExtractor::extract(QStringLiteral("n"), body, QDateTime()));
        const QStringList general
            = describe(TaskExtractor::extract(QStringLiteral("n"), withExponentNumber(body), QDateTime()));
        QCOMPARE(direct, general);
    }
}

void TestTaskExtractor::fillsRecordFields()
{
    const QDateTime updated(QDate(2026, 5, 1), QTime(8, 0), Qt::UTC);
    // extractedAt must fall between this moment and the check after extraction, and must be in
    // UTC.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const QList<Task> tasks = TaskExtractor::extract(
        QStringLiteral("note-7"), QStringLiteral(R"([{"insert":"a\nTODO: write\n"}])"), updated);
    QCOMPARE(tasks.size(), 1);
    const Task& task = tasks.first();
    QCOMPARE(task.noteId, QStringLiteral("note-7"));
    QCOMPARE(task.id, TaskExtractor::makeTaskId(QStringLiteral("note-7"), 1, QStringLiteral("write")));
    QCOMPARE(task.noteUpdatedAt, updated);
    QVERIFY(task.extractedAt >= before && task.extractedAt <= QDateTime::currentDateTimeUtc());
    QCOMPARE(task.extractedAt.timeSpec(), Qt::UTC);
    QVERIFY(!task.dueDate.has_value());
    QVERIFY(task.dueDatePhrase.isEmpty());

    const Task blank;
    QVERIFY(blank.id.isEmpty() && !blank.isCompleted && blank.source == 0 && blank.lineIndex == 0);
    QVERIFY(!blank.extractedAt.isValid() && !blank.noteUpdatedAt.isValid());
}

void TestTaskExtractor::taskIds()
{
    // The id suffix is the first eight hex digits of the MD5 of the UTF-8 text, so the non-ASCII
    // "café" checks the encoding as well.
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(QStringLiteral("café").toUtf8(), QCryptographicHash::Md5).toHex().left(8));
    QCOMPARE(
        TaskExtractor::makeTaskId(QStringLiteral("n"), 12, QStringLiteral("café")), QStringLiteral("n_12_") + digest);
    // A literal expected id pins the whole format, separators included.
    QCOMPARE(
        TaskExtractor::makeTaskId(QStringLiteral("abc"), 0, QStringLiteral("x")), QStringLiteral("abc_0_9dd4e461"));

    // Two lines with the same text: ids repeat across runs but differ by line index, and changing
    // the text changes the id.
    const QString body = QStringLiteral(R"([{"insert":"TODO: a\nTODO: a\n"}])");
    const QList<Task> first = TaskExtractor::extract(QStringLiteral("n"), body, QDateTime());
    const QList<Task> second = TaskExtractor::extract(QStringLiteral("n"), body, QDateTime());
    QCOMPARE(first.at(0).id, second.at(0).id);
    QVERIFY(first.at(0).id != first.at(1).id);
    const QList<Task> edited
        = TaskExtractor::extract(QStringLiteral("n"), QStringLiteral(R"([{"insert":"TODO: b\n"}])"), QDateTime());
    QVERIFY(edited.at(0).id != first.at(0).id);
}

void TestTaskExtractor::badInputGivesNothing_data()
{
    QTest::addColumn<QString>("body");
    // Every row must give an empty list, including 200000 unclosed brackets, numbers beyond double
    // range and an array with no objects.
    QTest::newRow("empty") << QString();
    QTest::newRow("plain text") << QStringLiteral("TODO: not a body\n");
    QTest::newRow("object") << QStringLiteral(R"({"insert":"TODO: x\n"})");
    QTest::newRow("deep nesting") << QString(200000, QLatin1Char('['));
    QTest::newRow("huge numbers") << QStringLiteral(R"([{"retain":1e999},{"insert":1e308},{"delete":-1e400}])");
    QTest::newRow("non-objects") << QStringLiteral(R"(["TODO: x\n",1,null])");
}

void TestTaskExtractor::badInputGivesNothing()
{
    QFETCH(QString, body);
    QVERIFY(TaskExtractor::extract(QStringLiteral("n"), body, QDateTime()).isEmpty());
}

void TestTaskExtractor::randomBytes()
{
    QRandomGenerator random(7);
    // 300 buffers of 1 to 3999 random bytes are decoded as UTF-8. Any task that comes back must
    // have non-empty text.
    for (int i = 0; i < 300; ++i) {
        QByteArray bytes(int(random.bounded(1, 4000)), Qt::Uninitialized);
        for (char& byte : bytes)
            byte = char(random.bounded(256));
        for (const Task& task : TaskExtractor::extract(QStringLiteral("n"), QString::fromUtf8(bytes), QDateTime()))
            QVERIFY(!task.text.isEmpty());
    }
}

// QTEST_MAIN supplies main, and the moc include adds the meta-object code for the Q_OBJECT class
// defined in this .cpp.
QTEST_MAIN(TestTaskExtractor)
#include "tst_taskextractor.moc"
