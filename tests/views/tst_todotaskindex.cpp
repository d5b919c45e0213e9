#include "store/Note.h"
#include "views/TodoTaskIndex.h"

#include <QTest>

#include <algorithm>
#include <optional>

namespace {

// Sets updatedAt to minutesAgo minutes before now, in UTC; for example, 3 gives now minus 180
// seconds. ownerId and permission keep Note's defaults.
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
    // Builds a body whose first line is the title. The task line's newline is a separate insert
    // carrying list "unchecked", which marks the line before it as an open check-list item.
    return QStringLiteral("[{\"insert\":\"%1\\n%2\"},{\"insert\":\"\\n\",\"attributes\":{\"list\":\"unchecked\"}}]")
        .arg(title, task);
}

// Hashes and measures the UTF-8 body, so a body edited without a new updatedAt still gives a
// different stamp; the "same stamps" case relies on this.
NoteStamp stampOf(const Note& note)
{
    NoteStamp stamp;
    stamp.id = note.id;
    stamp.updatedAt = note.updatedAt;
    stamp.ownerId = note.ownerId;
    stamp.permission = note.permission;
    const QByteArray body = note.body.toUtf8();
    stamp.bodyHash = qHash(body);
    stamp.bodyBytes = body.size();
    return stamp;
}

// Updates the index as a store holding exactly these notes would, read in
// the order given.
void updateFrom(TodoTaskIndex& index, const QList<Note>& notes, const TodoTaskIndex::IncludeTest& includeInTodos)
{
    // Passes each note's stamp and UTF-8 body in list order; the order of the list stands for the
    // order of the store read.
    const auto liveNotes = [&notes](const TodoTaskIndex::StampVisitor& visit) {
        for (const Note& note : notes)
            visit(stampOf(note), note.body.toUtf8());
    };
    index.update(liveNotes, includeInTodos);
}

// Everything the index lists, to compare two indexes.
QStringList described(const TodoTaskIndex& index)
{
    // Writes one line per listed note and one per task, covering every field, so two indexes
    // compare equal only if they list the same things.
    QStringList lines;
    for (const TodoTaskIndex::ListedNote& listed : index.listedNotes()) {
        lines.append(QStringLiteral("%1 \"%2\" %3 %4")
                         .arg(listed.noteId, listed.title, listed.updatedAt.toString(Qt::ISODateWithMs))
                         .arg(listed.editable ? "editable" : "read-only"));
        for (const TodoTaskIndex::Item& task : listed.tasks)
            lines.append(QStringLiteral("  %1 line %2 source %3 %4, %5 of its text before it")
                             .arg(task.text)
                             .arg(task.lineIndex)
                             .arg(task.source)
                             .arg(task.completed ? "done" : "open")
                             .arg(task.sameTextBefore));
    }
    return lines;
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
    void noteTheReadLeavesOutIsListedOnceFound();
    void notesAreListedNewestFirst();
    void checkListItemsOfEqualTextAreCounted_data();
    void checkListItemsOfEqualTextAreCounted();
    void titlesAreTheNotesTitles_data();
    void titlesAreTheNotesTitles();
    void oneNoteUpdatedListsAsAFullRead_data();
    void oneNoteUpdatedListsAsAFullRead();
};

// The first read parses all three bodies, including c's taskless one, but lists only the notes
// with tasks.
void TestTodoTaskIndex::onlyChangedBodiesAreExtractedAgain()
{
    TodoTaskIndex index;
    const auto includeAll = [](const QString&) { return true; };
    QList<Note> notes = {note("a", checkListBody("A", "one"), 1), note("b", checkListBody("B", "two"), 2),
        note("c", "[{\"insert\":\"no tasks\\n\"}]", 3)};
    updateFrom(index, notes, includeAll);
    QCOMPARE(index.lastExtractionCount(), 3);
    QCOMPARE(listedIds(index), QStringList({"a", "b"}));

    updateFrom(index, notes, includeAll);
    // Unchanged stamps mean nothing is parsed again.
    QCOMPARE(index.lastExtractionCount(), 0);
    QCOMPARE(listedIds(index), QStringList({"a", "b"}));

    notes[1].body = checkListBody("B", "two, edited");
    notes.append(note("d", checkListBody("D", "four"), 4));
    // A body known to hold no task is known wherever it turns up.
    notes.append(note("e", notes.at(2).body, 5));
    updateFrom(index, notes, includeAll);
    QCOMPARE(listedIds(index), QStringList({"a", "b", "d"}));
    QCOMPARE(index.lastExtractionCount(), 2);
    QCOMPARE(index.listedNotes().at(1).tasks.at(0).text, QStringLiteral("two, edited"));
    QCOMPARE(index.listedNotes().at(1).title, QStringLiteral("B"));

    // A note that left the store and comes back is read afresh.
    updateFrom(index, {notes.at(0)}, includeAll);
    QCOMPARE(listedIds(index), QStringList({"a"}));
    updateFrom(index, notes, includeAll);
    // a is unchanged, while b, c, d and e are read afresh; c and e share a body, so 3 bodies are
    // parsed.
    QCOMPARE(index.lastExtractionCount(), 3);
    QCOMPARE(listedIds(index), QStringList({"a", "b", "d"}));
}

// Only a and b have tasks, so the plain note and the one whose body is not JSON must never reach
// the include test; b is asked but refused.
void TestTodoTaskIndex::includeFlagIsAskedOnlyForNotesWithTasks()
{
    TodoTaskIndex index;
    QStringList asked;
    const QList<Note> notes = {note("a", checkListBody("A", "one")), note("plain", "[{\"insert\":\"nothing\\n\"}]"),
        note("broken", "not a body"), note("b", checkListBody("B", "two"))};
    updateFrom(index, notes, [&asked](const QString& noteId) {
        asked.append(noteId);
        return noteId != QStringLiteral("b");
    });
    // Sorted because the test does not fix the order in which notes are asked.
    asked.sort();
    QCOMPARE(asked, QStringList({"a", "b"}));
    QCOMPARE(listedIds(index), QStringList({"a"}));
}

// Owner, permission and time change while the body stays the same: nothing is parsed, yet the
// listed editable flag and updatedAt follow the new stamp.
void TestTodoTaskIndex::keptTasksFollowTheNotesCurrentState()
{
    TodoTaskIndex index;
    const auto includeAll = [](const QString&) { return true; };
    Note shared = note("a", checkListBody("A", "one"), 10);
    updateFrom(index, {shared}, includeAll);
    QVERIFY(index.listedNotes().at(0).editable);

    // Same body, but the note was re-shared read-only and touched since.
    shared.ownerId = QStringLiteral("owner-2");
    shared.permission = QStringLiteral("view");
    shared.updatedAt = QDateTime::currentDateTimeUtc();
    updateFrom(index, {shared}, includeAll);
    QCOMPARE(index.lastExtractionCount(), 0);
    QVERIFY(!index.listedNotes().at(0).editable);
    QCOMPARE(index.listedNotes().at(0).updatedAt, shared.updatedAt);
}

// A read that stops early drops b; b is then edited, and the next full read parses only b.
void TestTodoTaskIndex::noteTheReadLeavesOutIsListedOnceFound()
{
    TodoTaskIndex index;
    const auto includeAll = [](const QString&) { return true; };
    const Note first = note("a", checkListBody("A", "one"), 1);
    Note second = note("b", checkListBody("B", "two"), 2);
    updateFrom(index, {first, second}, includeAll);

    // A read that ends before b (it failed) lists what it found.
    second.body = checkListBody("B", "two, edited");
    updateFrom(index, {first}, includeAll);
    QCOMPARE(listedIds(index), QStringList({"a"}));

    updateFrom(index, {first, second}, includeAll);
    QCOMPARE(index.lastExtractionCount(), 1);
    QCOMPARE(listedIds(index), QStringList({"a", "b"}));
    QCOMPARE(index.listedNotes().at(1).tasks.at(0).text, QStringLiteral("two, edited"));
}

// Notes are listed newest first, and notes with equal times keep the order of the read.
void TestTodoTaskIndex::notesAreListedNewestFirst()
{
    TodoTaskIndex index;
    QList<Note> notes = {note("old", checkListBody("Old", "one"), 30), note("new", checkListBody("New", "two"), 1),
        note("tie-1", checkListBody("Tie", "three"), 10), note("tie-2", checkListBody("Tie", "four"), 10)};
    // Copied because each note() call reads the clock separately, so the two tie notes could
    // otherwise differ.
    notes[3].updatedAt = notes[2].updatedAt;
    updateFrom(index, notes, [](const QString&) { return true; });
    QCOMPARE(listedIds(index), QStringList({"new", "tie-1", "tie-2", "old"}));
}

void TestTodoTaskIndex::checkListItemsOfEqualTextAreCounted_data()
{
    QTest::addColumn<int>("repeats");
    QTest::newRow("a few items") << 3;
    QTest::newRow("many items") << 40;
}

// Items of one text are told apart by how many check-list items of that
// text come before them; other kinds of item do not count.
void TestTodoTaskIndex::checkListItemsOfEqualTextAreCounted()
{
    QFETCH(int, repeats);
    QString body = QStringLiteral("[{\"insert\":\"List\\n\"}");
    // Each item is its text insert followed by a newline insert carrying the list attribute.
    const auto checkListItem = [&body](const QString& text) {
        body += QStringLiteral(",{\"insert\":\"%1\"},{\"insert\":\"\\n\",\"attributes\":{\"list\":\"unchecked\"}}")
                    .arg(text);
    };
    for (int repeat = 0; repeat < repeats; ++repeat) {
        checkListItem(QStringLiteral("milk"));
        body += QStringLiteral(",{\"insert\":\"- [ ] milk\\nTODO: milk\\n\"}");
        checkListItem(QStringLiteral("bread %1").arg(repeat));
    }
    // Closes the JSON array opened with the title insert.
    body += QLatin1Char(']');
    TodoTaskIndex index;
    updateFrom(index, {note("a", body)}, [](const QString&) { return true; });

    QList<int> milk;
    QList<int> others;
    for (const TodoTaskIndex::Item& item : index.listedNotes().at(0).tasks) {
        if (item.text == QLatin1String("milk") && item.source == Task::CheckboxList)
            milk.append(item.sameTextBefore);
        else
            others.append(item.sameTextBefore);
    }
    QList<int> expected;
    for (int repeat = 0; repeat < repeats; ++repeat)
        expected.append(repeat);
    // The k-th check-list "milk" has k earlier ones, so the counts run 0, 1, ..., repeats - 1.
    QCOMPARE(milk, expected);
    // The two lines of the plain insert and the bread item are expected as tasks from other
    // sources, three per repeat, each counted 0.
    QCOMPARE(others, QList<int>(3 * repeats, 0));
}

void TestTodoTaskIndex::titlesAreTheNotesTitles_data()
{
    QTest::addColumn<QString>("body");

    // Ends with a task item and closes the array, so each row supplies only the opening and the
    // title part.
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
    updateFrom(index, {source}, [](const QString&) { return true; });
    QCOMPARE(index.listedNotes().size(), size_t(1));
    // Note::title() is the reference, so the index's own reading of the body must agree with it on
    // every row.
    QCOMPARE(index.listedNotes().at(0).title, source.title());
}

void TestTodoTaskIndex::oneNoteUpdatedListsAsAFullRead_data()
{
    QTest::addColumn<QString>("change");
    // extracted is how many bodies updateNote must parse. It is 0 when the note is gone, excluded,
    // or written with a body the index already knows.
    QTest::addColumn<int>("extracted");

    QTest::newRow("older note edited, moves to the top") << "older edited" << 1;
    QTest::newRow("newest note edited") << "newest edited" << 1;
    QTest::newRow("tasks removed") << "tasks removed" << 1;
    QTest::newRow("tasks added to a note without") << "tasks added" << 1;
    QTest::newRow("body changed under the same stamps") << "same stamps" << 1;
    QTest::newRow("trashed or purged") << "gone" << 0;
    QTest::newRow("new note") << "new" << 1;
    QTest::newRow("left out of the to-dos") << "left out" << 0;
    QTest::newRow("shared read-only") << "read-only" << 0;
    QTest::newRow("written unchanged") << "unchanged" << 0;
}

void TestTodoTaskIndex::oneNoteUpdatedListsAsAFullRead()
{
    QFETCH(QString, change);
    QFETCH(int, extracted);

    QList<Note> notes = {note("a", checkListBody("A", "one"), 1), note("b", checkListBody("B", "two"), 2),
        note("c", "[{\"insert\":\"no tasks\\n\"}]", 3), note("d", checkListBody("D", "four"), 4)};
    QStringList excluded;
    // excluded is captured by reference, so the "left out" case can refuse b after the first read
    // has included it.
    const auto include = [&excluded](const QString& noteId) { return !excluded.contains(noteId); };
    TodoTaskIndex index;
    updateFrom(index, notes, include);

    const QDateTime now = QDateTime::currentDateTimeUtc();
    // b is the changed note unless the case names another.
    QString changedId = "b";
    if (change == "older edited") {
        notes[1].body = checkListBody("B", "two, edited");
        notes[1].updatedAt = now;
    } else if (change == "newest edited") {
        changedId = "a";
        notes[0].body = checkListBody("A", "one, edited");
        notes[0].updatedAt = now;
    } else if (change == "tasks removed") {
        notes[1].body = "[{\"insert\":\"B\\nno more tasks\\n\"}]";
        notes[1].updatedAt = now;
    } else if (change == "tasks added") {
        changedId = "c";
        notes[2].body = checkListBody("C", "three");
        notes[2].updatedAt = now;
    } else if (change == "same stamps") {
        // Only the body changes; updatedAt stays, so just the hash and size in the stamp show the
        // edit.
        notes[1].body = checkListBody("B", "two, pulled");
    } else if (change == "gone") {
        notes.removeAt(1);
    } else if (change == "new") {
        changedId = "e";
        notes.prepend(note("e", checkListBody("E", "five")));
    } else if (change == "left out") {
        excluded.append("b");
    } else if (change == "read-only") {
        notes[1].ownerId = "owner-2";
        notes[1].permission = "view";
    }
    // Sorted newest first, as a store read would return the notes; the fresh index below reads
    // them in this order.
    std::sort(notes.begin(), notes.end(), [](const Note& x, const Note& y) { return x.updatedAt > y.updatedAt; });
    // Stays empty when the note was removed, so updateNote receives nullopt for "gone".
    std::optional<Note> written;
    for (const Note& candidate : notes) {
        if (candidate.id == changedId)
            written = candidate;
    }

    const QStringList listedBefore = listedIds(index);
    // Holds the time at which the note was listed before the update, or nullopt when it was not
    // listed, as with c before "tasks added" or the new note e.
    const std::optional<QDateTime> timeBefore = listedBefore.contains(changedId)
        ? std::optional<QDateTime>(index.listedNotes().at(size_t(listedBefore.indexOf(changedId))).updatedAt)
        : std::nullopt;
    const TodoTaskIndex::Relisting relisting = index.updateNote(changedId, written, include);
    QCOMPARE(index.lastExtractionCount(), extracted);
    TodoTaskIndex fresh;
    updateFrom(fresh, notes, include);
    QCOMPARE(described(index), described(fresh));
    // indexOf gives -1 when the fresh read does not list the note, as after "tasks removed" or
    // "gone", so listedAt must be -1 then.
    QCOMPARE(relisting.listedAt, int(listedIds(fresh).indexOf(changedId)));
    QCOMPARE(relisting.listedBefore, timeBefore);

    // A later full read finds nothing to extract again.
    updateFrom(index, notes, include);
    QCOMPARE(index.lastExtractionCount(), 0);
    QCOMPARE(described(index), described(fresh));
}

// Runs every private slot as a test; the moc include is needed because the Q_OBJECT class is
// declared in this source file.
QTEST_MAIN(TestTodoTaskIndex)
#include "tst_todotaskindex.moc"
