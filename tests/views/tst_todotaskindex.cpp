#include "store/Note.h"
#include "views/TodoTaskIndex.h"

#include <QTest>

namespace {

Note note(const QString& id, const QString& body, int minutesAgo = 0)
{
    Note result;
    result.id = id;
    result.body = body;
    result.updatedAt = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
    return result;
}

QString checkListBody(const QString& title, const QString& task)
{
    return QStringLiteral("[{\"insert\":\"%1\\n%2\"},{\"insert\":\"\\n\",\"attributes\":{\"list\":\"unchecked\"}}]")
        .arg(title, task);
}

QStringList listedIds(const TodoTaskIndex& index)
{
    QStringList ids;
    for (const TodoTaskIndex::ListedNote& listed : index.listedNotes())
        ids.append(listed.noteId);
    return ids;
}

} // namespace

class TestTodoTaskIndex : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void onlyChangedBodiesAreExtractedAgain();
    void includeFlagIsAskedOnlyForNotesWithTasks();
    void keptTasksFollowTheNotesCurrentState();
    void titlesAreTheNotesTitles_data();
    void titlesAreTheNotesTitles();
};

void TestTodoTaskIndex::onlyChangedBodiesAreExtractedAgain()
{
    TodoTaskIndex index;
    const auto includeAll = [](const QString&) { return true; };
    QList<Note> notes = {note("a", checkListBody("A", "one")), note("b", checkListBody("B", "two")),
        note("c", "[{\"insert\":\"no tasks\\n\"}]")};
    index.update(notes, includeAll);
    QCOMPARE(index.lastExtractionCount(), 3);
    QCOMPARE(listedIds(index), QStringList({"a", "b"}));

    index.update(notes, includeAll);
    QCOMPARE(index.lastExtractionCount(), 0);
    QCOMPARE(listedIds(index), QStringList({"a", "b"}));

    notes[1].body = checkListBody("B", "two, edited");
    notes.append(note("d", checkListBody("D", "four")));
    index.update(notes, includeAll);
    QCOMPARE(index.lastExtractionCount(), 2);
    QCOMPARE(index.listedNotes().at(1).tasks.at(0).text, QStringLiteral("two, edited"));
    QCOMPARE(index.listedNotes().at(1).title, QStringLiteral("B"));

    // A note that left the store and comes back is read afresh.
    index.update({notes.at(0)}, includeAll);
    QCOMPARE(listedIds(index), QStringList({"a"}));
    index.update(notes, includeAll);
    QCOMPARE(index.lastExtractionCount(), 3);
}

void TestTodoTaskIndex::includeFlagIsAskedOnlyForNotesWithTasks()
{
    TodoTaskIndex index;
    QStringList asked;
    const QList<Note> notes = {note("a", checkListBody("A", "one")), note("plain", "[{\"insert\":\"nothing\\n\"}]"),
        note("broken", "not a body"), note("b", checkListBody("B", "two"))};
    index.update(notes, [&asked](const QString& noteId) {
        asked.append(noteId);
        return noteId != QStringLiteral("b");
    });
    QCOMPARE(asked, QStringList({"a", "b"}));
    QCOMPARE(listedIds(index), QStringList({"a"}));
}

void TestTodoTaskIndex::keptTasksFollowTheNotesCurrentState()
{
    TodoTaskIndex index;
    const auto includeAll = [](const QString&) { return true; };
    Note shared = note("a", checkListBody("A", "one"), 10);
    index.update({shared}, includeAll);
    QVERIFY(index.listedNotes().at(0).editable);

    // Same body, but the note was re-shared read-only and touched since.
    shared.ownerId = QStringLiteral("owner-2");
    shared.permission = QStringLiteral("view");
    shared.updatedAt = QDateTime::currentDateTimeUtc();
    index.update({shared}, includeAll);
    QCOMPARE(index.lastExtractionCount(), 0);
    QVERIFY(!index.listedNotes().at(0).editable);
    QCOMPARE(index.listedNotes().at(0).updatedAt, shared.updatedAt);
}

void TestTodoTaskIndex::titlesAreTheNotesTitles_data()
{
    QTest::addColumn<QString>("body");

    const QString task = "{\"insert\":\"task\"},{\"insert\":\"\\n\",\"attributes\":{\"list\":\"unchecked\"}}]";
    QTest::newRow("plain first line") << "[{\"insert\":\"  Shopping \\nmore\\n\"}," + task;
    QTest::newRow("escapes") << "[{\"insert\":\"Say \\\"hi\\\" \\\\ \\u00e9\\t\\u000a\"}," + task;
    QTest::newRow("line break as escape code") << "[{\"insert\":\"Cut\\u000Arest\\n\"}," + task;
    QTest::newRow("title over several inserts") << "[{\"insert\":\"Bold \"},{\"insert\":\"part\\n\"}," + task;
    QTest::newRow("heading attributes") << "[{\"insert\":\"Head\"},{\"insert\":\"\\n\",\"attributes\":{\"header\":1}},"
            + task;
    QTest::newRow("embed first") << "[{\"insert\":{\"divider\":\"hr\"}},{\"insert\":\"\\nAfter\\n\"}," + task;
    QTest::newRow("task is the first line") << "[" + task;
    QTest::newRow("spaced json") << "[ {\"insert\": \"Loose\\n\"}," + task;
    QTest::newRow("non-objects and keys named insert")
        << "[\"insert\",7,{\"attributes\":{\"insert\":\"no\"},\"insert\":\"Yes\\n\"}," + task;
    QTest::newRow("embed holding an insert key")
        << "[{\"insert\":{\"insert\":\"x\\n\"}},{\"insert\":\"Real\\n\"}," + task;
    QTest::newRow("two inserts in one object") << "[{\"insert\":\"First\",\"insert\":\"Second\\n\"}," + task;
    QTest::newRow("surrogates") << "[{\"insert\":\"\\ud83d\\ude00 smile\\n\"}," + task;
}

void TestTodoTaskIndex::titlesAreTheNotesTitles()
{
    QFETCH(QString, body);
    const Note source = note("a", body);
    TodoTaskIndex index;
    index.update({source}, [](const QString&) { return true; });
    QCOMPARE(index.listedNotes().size(), size_t(1));
    QCOMPARE(index.listedNotes().at(0).title, source.title());
}

QTEST_MAIN(TestTodoTaskIndex)
#include "tst_todotaskindex.moc"
