/*
 * Checks SampleNotesLoader against a fresh ServiceStore for each test. It covers the three welcome
 * notes written once on first run, the seven sample notes that can be loaded at will, and
 * markdownToDeltaJson, which turns markdown lines into Delta operations. The helpers turn a stored
 * body, a JSON array of insert ops, back into paragraphs; each newline op closes a paragraph and
 * carries its block attributes. Inline formatting is checked separately by looking for exact ops
 * in the body. Any warning fails a test unless that test ignores it explicitly.
 */
#include "ServiceStore.h"

#include "document/DeltaConverter.h"
#include "services/SampleNotesLoader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// A body that is not a JSON array parses to an empty array, so later comparisons fail instead of
// crashing.
QJsonArray ops(const QString& body)
{
    return QJsonDocument::fromJson(body.toUtf8()).array();
}

// The attributes key is added only when attributes are given, because expected plain-text ops must
// have no such key to compare equal.
QJsonObject textOp(const QString& text, const QJsonObject& attributes = {})
{
    QJsonObject op {{"insert", text}};
    if (!attributes.isEmpty())
        op.insert("attributes", attributes);
    return op;
}

QJsonObject end(const QJsonObject& attributes = {})
{
    return textOp("\n", attributes);
}

// The paragraphs of a body as (text, block attributes) pairs, inline attributes left out.
QList<QPair<QString, QJsonObject>> paragraphs(const QString& body)
{
    QList<QPair<QString, QJsonObject>> result;
    QString text;
    for (const QJsonValue& value : ops(body)) {
        const QJsonObject op = value.toObject();
        const QJsonValue insert = op.value("insert");
        // Embeds show as their keys in brackets: {"divider":"hr"} becomes "[divider]", so a
        // paragraph holding only a divider reads "[divider]".
        if (insert.isObject()) {
            text += "[" + insert.toObject().keys().join(",") + "]";
        } else if (insert.toString() == "\n") {
            result.append({text, op.value("attributes").toObject()});
            text.clear();
        } else {
            text += insert.toString();
        }
    }
    return result;
}

} // namespace

class TestSampleNotes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void welcomeNotesOnFirstRunOnly();
    void packingListIsAChecklist();
    void gettingStartedEndsWithADivider();
    void welcomeNoteText();
    void welcomeNeedsNotesAndPreferences();
    void sampleNotesAreStaggered();
    void sampleNotesNeedNotes();
    void markdownLines_data();
    void markdownLines();
    void markdownLineEnds();

private:
    std::unique_ptr<ServiceStore> m_store;
};

void TestSampleNotes::init()
{
    // Installed per test, so the loader must run without warnings; sampleNotesNeedNotes ignores
    // its single expected warning explicitly.
    QTest::failOnWarning(QRegularExpression(".*"));
    m_store = std::make_unique<ServiceStore>();
    QVERIFY(m_store->isReady());
}

void TestSampleNotes::cleanup()
{
    m_store.reset();
}

void TestSampleNotes::welcomeNotesOnFirstRunOnly()
{
    QSignalSpy changed(&m_store->notes(), &NoteRepository::notesChanged);
    const QDateTime before = QDateTime::currentDateTimeUtc();
    SampleNotesLoader::insertWelcomeNotesIfFirstRun(m_store->repositories());
    // A single notesChanged signal covers all three notes, rather than one signal per insert.
    QCOMPARE(changed.count(), 1);
    QVERIFY(m_store->preferences().getBool("has_seen_welcome", false));

    const QList<Note> notes = m_store->notes().getAll();
    QStringList titles;
    for (const Note& note : notes) {
        titles.append(note.title());
        QCOMPARE(note.syncStatus, SyncStatus::Synced);
        QVERIFY(note.isSample);
        QCOMPARE(note.notebookId, QString());
        QCOMPARE(note.version, 1);
        QCOMPARE(note.updatedAt, note.createdAt);
        QCOMPARE(note.modifiedAt, note.createdAt);
    }
    QCOMPARE(titles, QStringList({"Welcome to Zorvelidane Notes", "Getting Started", "Trip Packing List"}));
    // In getAll's order the packing list is the oldest, so it must be no earlier than the time
    // taken before the call, with a millisecond of slack.
    QVERIFY(notes.at(2).createdAt >= before.addMSecs(-1));
    // Getting Started is stamped 100 ms after the packing list and the welcome note 200 ms after
    // it.
    QCOMPARE(notes.at(2).createdAt.msecsTo(notes.at(1).createdAt), 100);
    QCOMPARE(notes.at(2).createdAt.msecsTo(notes.at(0).createdAt), 200);

    // Deleting them does not bring them back.
    for (const Note& note : notes) {
        QVERIFY(m_store->notes().softDelete(note.id));
        QVERIFY(m_store->notes().hardDelete(note.id));
    }
    // The has_seen_welcome flag decides, not the presence of notes, so with the notes hard-deleted
    // the second call inserts nothing.
    SampleNotesLoader::insertWelcomeNotesIfFirstRun(m_store->repositories());
    QCOMPARE(m_store->count("notes"), 0);
}

void TestSampleNotes::packingListIsAChecklist()
{
    SampleNotesLoader::insertWelcomeNotesIfFirstRun(m_store->repositories());
    const Note note = m_store->notes().getAll().at(2);
    const QJsonObject header1 {{"header", 1}};
    const QJsonObject checked {{"list", "checked"}};
    const QJsonObject unchecked {{"list", "unchecked"}};
    // Section labels are plain paragraphs whose text is bold, items carry a checked or unchecked
    // list attribute, and empty strings are blank lines.
    const QList<QPair<QString, QJsonObject>> expected {
        {"Trip Packing List", header1},
        {"", {}},
        {"Essentials", {}},
        {"Passport and ID", checked},
        {"Phone charger", checked},
        {"Wallet and cards", checked},
        {"Travel insurance docs", unchecked},
        {"", {}},
        {"Clothing", {}},
        {"T-shirts (4)", checked},
        {"Pants (2)", unchecked},
        {"Jacket", unchecked},
        {"Comfortable walking shoes", unchecked},
        {"", {}},
        {"Toiletries", {}},
        {"Toothbrush", unchecked},
        {"Sunscreen", unchecked},
        {"Medications", unchecked},
        {"", {}},
        {"", {}},
        {"All tasks appear in the To-Dos view in the menu!", {}},
    };
    QCOMPARE(paragraphs(note.body), expected);
    const QJsonArray body = ops(note.body);
    QVERIFY(body.contains(textOp("Essentials", {{"bold", true}})));
    QVERIFY(body.contains(textOp("Clothing", {{"bold", true}})));
    QVERIFY(body.contains(textOp("Toiletries", {{"bold", true}})));
}

void TestSampleNotes::gettingStartedEndsWithADivider()
{
    SampleNotesLoader::insertWelcomeNotesIfFirstRun(m_store->repositories());
    const Note note = m_store->notes().getAll().at(1);
    const auto lines = paragraphs(note.body);
    // Title and blank line, eight sections of three lines each (label, description, blank), then
    // the divider and the closing line: 2 + 24 + 2 = 28.
    QCOMPARE(lines.size(), 2 + 8 * 3 + 2);
    QCOMPARE(lines.at(0).first, QStringLiteral("Getting Started"));
    const QStringList labels {"Just Type", "Instant Search", "Rich Text", "Notebooks", "Attachments", "Offline First",
        "Sync Across Devices", "Export"};
    for (int i = 0; i < labels.size(); ++i) {
        QCOMPARE(lines.at(2 + 3 * i).first, labels.at(i));
        QVERIFY(ops(note.body).contains(textOp(labels.at(i), {{"bold", true}})));
        QVERIFY(!lines.at(3 + 3 * i).first.isEmpty());
        QCOMPARE(lines.at(4 + 3 * i).first, QString());
    }
    QVERIFY(lines.at(6).first.endsWith("Try it: search for \"started\""));
    QCOMPARE(lines.at(9).first,
        QStringLiteral("Make text bold or italic. Add headings, lists, and more using the toolbar."));
    QVERIFY(ops(note.body).contains(textOp("bold", {{"bold", true}})));
    QVERIFY(ops(note.body).contains(textOp("italic", {{"italic", true}})));
    // One divider, written as the editor writes dividers.
    const QJsonArray body = ops(note.body);
    const QJsonObject divider {{"insert", QJsonObject {{"divider", "hr"}}}};
    // The divider op must appear exactly once, compared as a whole JSON value.
    QCOMPARE(std::count(body.begin(), body.end(), QJsonValue(divider)), 1);
    QCOMPARE(lines.at(lines.size() - 2).first, QStringLiteral("[divider]"));
    QCOMPARE(lines.constLast().first, QStringLiteral("Delete this note when you're ready. Happy writing!"));
    // DeltaConverter must render that embed as an hr element.
    QVERIFY(DeltaConverter::toHtml(body).contains("<hr>"));
}

void TestSampleNotes::welcomeNoteText()
{
    SampleNotesLoader::insertWelcomeNotesIfFirstRun(m_store->repositories());
    const Note note = m_store->notes().getAll().at(0);
    const auto lines = paragraphs(note.body);
    const QStringList expected {"Welcome to Zorvelidane Notes", "",
        "Capture at the speed of thought. Find anything instantly.", "",
        "This app is built for one thing: getting ideas out of your head and finding them later. No friction. No fuss.",
        "", QString::fromUtf8("Try it now \u2192 search for \"welcome\" above."), "",
        "When you're ready, delete this note and make it yours."};
    QStringList texts;
    for (const auto& line : lines)
        texts.append(line.first);
    QCOMPARE(texts, expected);
    // Only the title carries a block attribute here, a level-1 header.
    QCOMPARE(lines.at(0).second, QJsonObject({{"header", 1}}));
    QVERIFY(ops(note.body).contains(textOp("Try it now", {{"bold", true}})));
}

void TestSampleNotes::welcomeNeedsNotesAndPreferences()
{
    // Copies of the store's repositories, each with one handle cleared; a missing preferences or
    // notes handle, or an empty Repositories, must write neither notes nor the first-run flag.
    Repositories withoutPreferences = m_store->repositories();
    withoutPreferences.preferences = nullptr;
    SampleNotesLoader::insertWelcomeNotesIfFirstRun(withoutPreferences);
    Repositories withoutNotes = m_store->repositories();
    withoutNotes.notes = nullptr;
    SampleNotesLoader::insertWelcomeNotesIfFirstRun(withoutNotes);
    SampleNotesLoader::insertWelcomeNotesIfFirstRun(Repositories());
    QCOMPARE(m_store->count("notes"), 0);
    QVERIFY(!m_store->preferences().get("has_seen_welcome"));

    // Without the database handle the notes are still written, one by one.
    Repositories withoutDatabase = m_store->repositories();
    withoutDatabase.database = nullptr;
    SampleNotesLoader::insertWelcomeNotesIfFirstRun(withoutDatabase);
    QCOMPARE(m_store->count("notes"), 3);
}

void TestSampleNotes::sampleNotesAreStaggered()
{
    QSignalSpy changed(&m_store->notes(), &NoteRepository::notesChanged);
    const QDateTime before = QDateTime::currentDateTimeUtc();
    // The return value is the number of notes inserted, and one notesChanged covers the whole
    // batch.
    QCOMPARE(SampleNotesLoader::loadSampleNotes(m_store->repositories()), 7);
    const QDateTime after = QDateTime::currentDateTimeUtc();
    QCOMPARE(changed.count(), 1);

    const QList<Note> notes = m_store->notes().getAll();
    QCOMPARE(notes.size(), 7);
    const QStringList titles {"Things to Remember", "Weekly Team Sync - Project Atlas",
        "Weekly Journal - Friday Check-In", "Clipped Article - New Noise-Canceling Headphones Reviewed",
        "Gadget Notes - Portable E-Ink Tablet", "Dinner Recipe - Sheet Pan Lemon Chicken",
        "Book Draft - Chapter 4: The Cost of Convenience"};
    // Day offsets into the past, one per title, in the same order as titles.
    const int days[] = {0, 1, 2, 8, 14, 21, 28};
    for (int i = 0; i < 7; ++i) {
        const auto found = std::find_if(
            notes.cbegin(), notes.cend(), [&](const Note& note) { return note.title() == titles.at(i); });
        QVERIFY2(found != notes.cend(), qPrintable(titles.at(i)));
        const Note& note = *found;
        // Samples stay Pending, unlike the welcome notes, which are stored as Synced.
        QCOMPARE(note.syncStatus, SyncStatus::Pending);
        QVERIFY(note.isSample);
        QCOMPARE(note.notebookId, QString());
        QCOMPARE(note.updatedAt, note.createdAt);
        QCOMPARE(paragraphs(note.body).constFirst().second, QJsonObject({{"header", 2}}));
        // Each note lies days[i] days back, and up to 11 hours earlier than that; the Friday
        // journal, for example, must fall between 2 days 11 hours and exactly 2 days before the
        // call.
        const QDateTime earliest = before.addDays(-days[i]).addSecs(-11 * 3600);
        const QDateTime latest = after.addDays(-days[i]);
        QVERIFY2(note.createdAt >= earliest && note.createdAt <= latest, qPrintable(titles.at(i)));
    }
    // Loading is not guarded by a flag: a second call adds seven more notes, 14 in all.
    QCOMPARE(SampleNotesLoader::loadSampleNotes(m_store->repositories()), 7);
    QCOMPARE(m_store->count("notes"), 14);
}

void TestSampleNotes::sampleNotesNeedNotes()
{
    QCOMPARE(SampleNotesLoader::loadSampleNotes(Repositories()), 0);
    // An SQLite trigger aborts the insert of any note whose body mentions Journal. One sample
    // matches, so 6 of 7 are stored, and the failed insert's warning must be ignored or
    // failOnWarning fails the test.
    m_store->exec("CREATE TRIGGER refuse BEFORE INSERT ON notes WHEN new.body LIKE '%Journal%' "
                  "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^NoteRepository::insert failed:.*refused"));
    QCOMPARE(SampleNotesLoader::loadSampleNotes(m_store->repositories()), 6);
}

void TestSampleNotes::markdownLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QJsonArray>("expected");
    QTest::newRow("bold label") << "**Date:** Monday, March 11"
                                << QJsonArray {textOp("Date:", {{"bold", true}}), textOp(" Monday, March 11"), end()};
    QTest::newRow("unchecked item") << "- [ ] Me: write beta announcement email"
                                    << QJsonArray {
                                           textOp("Me: write beta announcement email"), end({{"list", "unchecked"}})};
    QTest::newRow("checked small x") << "- [x] Done" << QJsonArray {textOp("Done"), end({{"list", "checked"}})};
    QTest::newRow("checked capital X") << "- [X] Done" << QJsonArray {textOp("Done"), end({{"list", "checked"}})};
    QTest::newRow("ordered") << "1. Preheat oven to 425 F"
                             << QJsonArray {textOp("Preheat oven to 425 F"), end({{"list", "ordered"}})};
    QTest::newRow("ordered, indented") << "  12. Twelve" << QJsonArray {textOp("Twelve"), end({{"list", "ordered"}})};
    // An ordered item needs a space after the dot and may be indented, while an indented bullet
    // stays literal text.
    QTest::newRow("ordered without space") << "1.Plain" << QJsonArray {textOp("1.Plain"), end()};
    QTest::newRow("bullet") << "- Item" << QJsonArray {textOp("Item"), end({{"list", "bullet"}})};
    QTest::newRow("star bullet") << "* Item" << QJsonArray {textOp("Item"), end({{"list", "bullet"}})};
    QTest::newRow("bullet indented") << "  - Item" << QJsonArray {textOp("  - Item"), end()};
    QTest::newRow("heading 1") << "# One" << QJsonArray {textOp("One"), end({{"header", 1}})};
    QTest::newRow("heading 2") << "## Things to Remember"
                               << QJsonArray {textOp("Things to Remember"), end({{"header", 2}})};
    QTest::newRow("heading 3") << "### Three" << QJsonArray {textOp("Three"), end({{"header", 3}})};
    // Headings need a space after the hashes and go to level 3 at most; #tag and four hashes stay
    // literal.
    QTest::newRow("hash without space") << "#tag" << QJsonArray {textOp("#tag"), end()};
    QTest::newRow("four hashes") << "#### Four" << QJsonArray {textOp("#### Four"), end()};
    QTest::newRow("quote") << "> \"Said.\"" << QJsonArray {textOp("\"Said.\""), end({{"blockquote", true}})};
    QTest::newRow("bold and italic") << "***both***"
                                     << QJsonArray {textOp("both", {{"bold", true}, {"italic", true}}), end()};
    // A lone asterisk opens italic up to the end of the line, and the space after it belongs to
    // the italic text.
    QTest::newRow("lone asterisk") << "a * b c" << QJsonArray {textOp("a "), textOp(" b c", {{"italic", true}}), end()};
    // A marker left open still applies to the rest of its line.
    QTest::newRow("marker left open") << "**open" << QJsonArray {textOp("open", {{"bold", true}}), end()};
    QTest::newRow("empty line") << "" << QJsonArray {end()};
}

void TestSampleNotes::markdownLines()
{
    QFETCH(QString, line);
    QFETCH(QJsonArray, expected);
    // Each row is fed as one line with its newline.
    QCOMPARE(ops(SampleNotesLoader::markdownToDeltaJson(line + "\n")), expected);
}

void TestSampleNotes::markdownLineEnds()
{
    // One text op plus the newline op; a blank second line adds only a newline op, and a missing
    // final newline still closes the paragraph.
    QCOMPARE(ops(SampleNotesLoader::markdownToDeltaJson("a\n")).size(), 2);
    QCOMPARE(ops(SampleNotesLoader::markdownToDeltaJson("a\n\n")).size(), 3);
    QCOMPARE(ops(SampleNotesLoader::markdownToDeltaJson("a")).size(), 2);
    // Each line starts with both markers off.
    QCOMPARE(ops(SampleNotesLoader::markdownToDeltaJson("**a\nb\n")),
        QJsonArray({textOp("a", {{"bold", true}}), end(), textOp("b"), end()}));
    // Exact text: compact JSON whose object keys QJsonDocument writes sorted, so attributes comes
    // before insert.
    QCOMPARE(SampleNotesLoader::markdownToDeltaJson("## T\n"),
        QStringLiteral(R"([{"insert":"T"},{"attributes":{"header":2},"insert":"\n"}])"));
}

QTEST_MAIN(TestSampleNotes)
#include "tst_samplenotes.moc"
