/*
 * Checks NoteListWidget and readNoteListText. The list's own reading of a note body must give the
 * same title and preview as Note::title and Note::preview. This is tried over well-formed,
 * malformed and randomly damaged JSON bodies. Further tests cover rows built from entries, which
 * read bodies through setBodyReader only when shown and keep what was read across refills; refills
 * that keep selection and scroll without signals; moveNote; mouse, key and menu signals; and drag
 * data. Painting is checked by rendering single rows: height by font scale, text limits, glyphs
 * and their tool tips, the repaint timer, empty text and the dark palette. init builds a fresh 360
 * by 400 list for each test, and cleanup destroys it before stopping the look.
 */
#include "ListFixture.h"

#include "theme/Style.h"
#include "theme/ThemeManager.h"
#include "views/NoteListText.h"
#include "views/NoteListWidget.h"

#include <QApplication>
#include <QMimeData>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QToolTip>

using namespace ListFixture;

class TestNoteListWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void listTextMatchesTheNoteRecord_data();
    void listTextMatchesTheNoteRecord();
    void listTextMatchesTheNoteRecordOnDamagedBodies();
    void entryRowsReadTheirBodiesOnlyWhenShown();
    void textsReadStayForTheNextListOfTheSameNotes();
    void rowsCarryTitlePreviewAndState_data();
    void rowsCarryTitlePreviewAndState();
    void notebookNamesComeFromTheResolver();
    void changedBodyIsReadAgainOnRefill();
    void refillKeepsSelectionByIdSilently();
    void refillWithoutSelectedNoteSelectsNothing();
    void refillKeepsScrollPosition();
    void movedNoteTakesItsPlaceByTime_data();
    void movedNoteTakesItsPlaceByTime();
    void selectNoteEmitsOnlyOnChange();
    void clicksKeysAndMenuCarryTheNoteId();
    void keysWithoutCurrentRowEmitNothing();
    void keysMoveTheCurrentNote_data();
    void keysMoveTheCurrentNote();
    void listHoldsExactlyTheLastRowsHandedIn();
    void dragCarriesExactlyOneNoteId();

    void rowHeightFollowsBodySize_data();
    void rowHeightFollowsBodySize();
    void longTextsStayInsideTheirColumn();
    void titleOfOneLongLinePaintsAsItsStart_data();
    void titleOfOneLongLinePaintsAsItsStart();
    void glyphsShowSharedPendingAndConflict();
    void glyphsSayWhatTheyMean_data();
    void glyphsSayWhatTheyMean();
    void pendingGlyphCanBeLeftOut();
    void relativeDatesArePaintedAgainWhileShown();
    void emptyListSaysSo();
    void markupInTitleIsShownAsText();
    void darkThemePaintsOtherColours();

private:
    ListLook m_look;
    // A top-level list owned by the test, so each test starts from an empty widget.
    std::unique_ptr<NoteListWidget> m_list;
};

void TestNoteListWidget::initTestCase()
{
    // The row heights and pixel positions below assume these fonts, so the whole case is skipped
    // without them.
    if (!registerFonts())
        QSKIP("resources/fonts is missing; run scripts/setup.sh");
}

void TestNoteListWidget::init()
{
    QVERIFY(m_look.start());
    m_list = std::make_unique<NoteListWidget>();
    // Many numbers below assume this size: a width of 360 puts the glyphs' right edge at x 335,
    // and a height of 400 decides how far page keys move.
    m_list->resize(360, 400);
}

void TestNoteListWidget::cleanup()
{
    m_list.reset();
    m_look.stop();
}

void TestNoteListWidget::listTextMatchesTheNoteRecord_data()
{
    QTest::addColumn<QString>("body");
    // Each row only asks that the two readers agree, whatever they read, so rows can be added
    // without working out the expected title.
    QTest::newRow("empty") << QString();
    QTest::newRow("heading and lines") << R"([{"insert":"Groceries"},{"insert":"\n","attributes":{"header":1}},)"
                                          R"({"insert":"milk\neggs\n"}])";
    QTest::newRow("escapes") << R"([{"insert":"Tab\there \"quoted\" \u00e9\u2603 \\ slash\/\nnext\r\nline\n"}])";
    QTest::newRow("surrogate pair") << R"([{"insert":"Smile \ud83d\ude00\nafter\n"}])";
    QTest::newRow("embed between texts") << R"([{"insert":"Title\n"},{"insert":{"divider":true}},)"
                                            R"({"insert":"after the rule\n"}])";
    QTest::newRow("blank first line") << R"([{"insert":"   \nthe real text\n"}])";
    QTest::newRow("long preview") << QStringLiteral(R"([{"insert":"T\n%1\n"}])").arg(QString(300, QLatin1Char('w')));
    QTest::newRow("preview of exactly 120")
        << QStringLiteral(R"([{"insert":"T\n  %1  \n"}])").arg(QString(120, QLatin1Char('w')));
    // Other keys, nested values, and array items that are not insert objects sit beside the one
    // text.
    QTest::newRow("other keys and values") << R"([{"attributes":{"list":["a",{"b":null}],"n":-1.5e3},)"
                                              R"("insert":"Kept\nx"},7,"s",[1,2],{"insert":true}])";
    // Bodies that are not JSON at all, or broken JSON, must fall back the same way in both
    // readers.
    QTest::newRow("plain text body") << QStringLiteral("Just words\nand more words");
    QTest::newRow("truncated json") << R"([{"insert":"Cut off here)";
    QTest::newRow("garbage after array") << R"([{"insert":"A\n"}] trailing)";
    QTest::newRow("object not array") << R"({"insert":"Object\n"})";
    QTest::newRow("bad escape") << R"([{"insert":"Bad \q escape\n"}])";
    QTest::newRow("short unicode escape") << R"([{"insert":"\u12"}])";
    QTest::newRow("whitespace around") << " \n [ {\"insert\" : \"Spaced\\nout\" } ] \n";
    QTest::newRow("forced line break") << R"([{"insert":"Alpha words\u2028Beta words\nnext\u2028line\n"}])";
    QTest::newRow("forced line break held as the character")
        << QStringLiteral("[{\"insert\":\"Alpha") + QChar(0x2028) + QStringLiteral("Beta\\n\"}]");
    // Where the JSON reader refuses a body, or reads it otherwise, the list must too.
    QTest::newRow("repeated insert key") << R"([{"insert":"A","insert":"B\nnext"}])";
    QTest::newRow("repeated key, last one an embed")
        << R"([{"insert":"A\n","insert":{"divider":"hr"}},{"insert":"C"}])";
    QTest::newRow("repeated key spelled with an escape") << R"([{"insert":"A","ins\u0065rt":"B\n"}])";
    QTest::newRow("exponent without digits") << R"([{"insert":"A\n","attributes":{"n":1e}}])";
    QTest::newRow("minus inside a number") << R"([{"insert":"A\n"},2-3])";
    QTest::newRow("leading zero") << R"([{"insert":"A\n"},01])";
    QTest::newRow("number out of range") << R"([{"insert":"A\n"},1e999])";
    QTest::newRow("number too small") << R"([{"insert":"A\n"},1e-999])";
    QTest::newRow("bare minus") << R"([{"insert":"A\n"},-])";
    QTest::newRow("plus sign") << R"([{"insert":"A\n"},+1])";
    // Number forms, given so that the list's scanner accepts or refuses exactly the same spellings
    // as the JSON reader.
    QTest::newRow("numbers the reader takes") << R"([{"insert":"A\n"},.5,1.,-.5,1.e5,0e1,99999999999999999999999])";
    QTest::newRow("escaped non-ascii") << QStringLiteral("[{\"insert\":\"caf\\\u00e9\\n\"}]");
    QTest::newRow("escaped character outside the plane")
        << QStringLiteral("[{\"insert\":\"x\\") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("\"}]");
    QTest::newRow("lone surrogate in text")
        << QStringLiteral("[{\"insert\":\"a") + QChar(0xDC00) + QStringLiteral("b\\nc\"}]");
    QTest::newRow("escaped lone surrogate")
        << QStringLiteral("[{\"insert\":\"a\\") + QChar(0xD800) + QStringLiteral("\"}]");
    QTest::newRow("byte order mark") << QString(QChar(0xFEFF)) + QStringLiteral("[{\"insert\":\"Marked\\n\"}]");
    QTest::newRow("byte order mark opening a text")
        << QStringLiteral("[{\"insert\":\"") + QChar(0xFEFF) + QStringLiteral("Title\"},{\"insert\":\"\\nnext\"}]");
    QTest::newRow("byte order mark opening a text with an escape")
        << QStringLiteral("[{\"insert\":\"") + QChar(0xFEFF) + QStringLiteral("Title\\u00e9\\nnext\"}]");
    QTest::newRow("byte order mark opening a key")
        << QStringLiteral("[{\"") + QChar(0xFEFF) + QStringLiteral("insert\":\"Keyed\\n\"}]");
    QTest::newRow("byte order mark after a blank")
        << QStringLiteral(" ") + QChar(0xFEFF) + QStringLiteral("[{\"insert\":\"Marked\\n\"}]");
    // The outer array plus 1022 brackets gives 1023 levels. The next row has 1024, one level more.
    QTest::newRow("nested as deep as the reader goes") << QStringLiteral("[{\"insert\":\"Deep\\n\"},")
            + QString(1022, u'[') + QString(1022, u']') + QStringLiteral("]");
    QTest::newRow("nested deeper than the reader goes") << QStringLiteral("[{\"insert\":\"Deep\\n\"},")
            + QString(1023, u'[') + QString(1023, u']') + QStringLiteral("]");
    // The array, the insert object and 1022 nested objects make 1024 levels of nesting.
    QTest::newRow("objects nested deeper than the reader goes") << QStringLiteral("[{\"insert\":\"Deep\\n\",\"a\":")
            + QStringLiteral("{\"a\":").repeated(1022) + QStringLiteral("1") + QString(1023, u'}')
            + QStringLiteral("]");
}

void TestNoteListWidget::listTextMatchesTheNoteRecord()
{
    QFETCH(QString, body);
    Note note;
    // A Note holding only the body gives the reference title and preview.
    note.body = body;
    const NoteListText text = readNoteListText(body);
    QCOMPARE(text.title, note.title());
    QCOMPARE(text.preview, note.preview());
}

// Bodies a character away from well-formed, in every place: the list and
// the note record must read each of them alike.
void TestNoteListWidget::listTextMatchesTheNoteRecordOnDamagedBodies()
{
    const QString base = QStringLiteral(R"([{"insert":"Title"},{"insert":"\n","attributes":{"header":1}},)"
                                        R"({"attributes":{"bold":true,"n":-1.5e3},"insert":"caf\u00e9 \"q\" \\"},)"
                                        R"({"insert":"\nsecond line\n"},{"insert":{"divider":"hr"}},[0,true,null],)"
                                        R"({"insert":"end\n"}])");
    // The pieces are the JSON punctuation, number, escape and literal characters, and a few
    // non-ASCII characters, so that edits land on every kind of token.
    const QList<QChar> pieces {u'[', u']', u'{', u'}', u'"', u'\\', u':', u',', u'-', u'+', u'.', u'e', u'0', u'7',
        u'u', u' ', u'\n', u't', u'n', QChar(0xE9), QChar(0xD800), QChar(0xFEFF), QChar(0x2028)};
    // A fixed seed makes every run build the same 4000 bodies, so any disagreement can be
    // reproduced.
    QRandomGenerator random(20240611);
    int disagreements = 0;
    for (int round = 0; round < 4000; ++round) {
        QString body = base;
        // One or two edits per body, each a replace, an insert or a removal of one character.
        for (int change = 1 + int(random.bounded(2)); change > 0; --change) {
            // The base is long and at most two characters are removed, so the body is never empty
            // and bounded gets a positive limit.
            const qsizetype at = random.bounded(int(body.size()));
            const QChar piece = pieces.at(random.bounded(int(pieces.size())));
            switch (random.bounded(3)) {
            case 0:
                body[at] = piece;
                break;
            case 1:
                body.insert(at, piece);
                break;
            default:
                body.remove(at, 1);
                break;
            }
        }
        Note note;
        note.body = body;
        const NoteListText text = readNoteListText(body);
        if (text.title != note.title() || text.preview != note.preview()) {
            // Only the first five differing bodies are printed, to keep the log short; every one
            // is still counted.
            if (++disagreements <= 5)
                qWarning().noquote() << "reads differ:" << body;
        }
    }
    QCOMPARE(disagreements, 0);
}

// Rows made from list entries read their notes' bodies when they come into
// view, once; a refill keeps what was read for bodies that did not change.
void TestNoteListWidget::entryRowsReadTheirBodiesOnlyWhenShown()
{
    // 300 notes are far more than the 400-pixel view shows, so most rows are never shown.
    QList<Note> notes = numberedNotes(300);
    QHash<QString, QString> bodies;
    QList<NoteListEntry> entries;
    for (const Note& note : std::as_const(notes)) {
        bodies.insert(note.id, note.body);
        entries.append(NoteListEntry::fromNote(note));
    }
    QStringList read;
    m_list->setBodyReader([&](const QString& noteId) {
        read.append(noteId);
        return bodies.value(noteId);
    });

    m_list->setNotes(entries);
    // Handing in entries reads nothing; bodies are read only once rows are painted.
    QVERIFY(read.isEmpty());
    m_list->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_list.get()));
    QTRY_VERIFY(read.contains(QStringLiteral("note-0")));
    // Rows that fit in the viewport, plus one for a partly shown row at the bottom.
    const int shownRows = m_list->viewport()->height() / m_list->visualRect(rowIndex(m_list.get(), 0)).height() + 1;
    QVERIFY(read.size() <= shownRows);
    for (const QString& id : std::as_const(read))
        QVERIFY(m_list->indexAt(m_list->visualRect(rowIndex(m_list.get(), id.mid(5).toInt())).center()).isValid());
    QCOMPARE(rowData(m_list.get(), 0, NoteListRole::Title).toString(), QStringLiteral("Note 0"));
    QCOMPARE(rowData(m_list.get(), 0, NoteListRole::Preview).toString(), QStringLiteral("line"));

    // Scrolled to the end, the rows there are read; the ones passed over are not.
    read.clear();
    m_list->scrollToBottom();
    QTRY_VERIFY(read.contains(QStringLiteral("note-299")));
    // Rows passed over by the jump to the bottom are not read; only those now shown are, with one
    // row of slack.
    QVERIFY(read.size() <= shownRows + 1);

    // A refill reads again only the row whose body changed, once it is shown.
    read.clear();
    notes[299].body = QStringLiteral(R"([{"insert":"Changed\nbelow\n"}])");
    bodies.insert(notes.at(299).id, notes.at(299).body);
    entries[299] = NoteListEntry::fromNote(notes.at(299));
    m_list->setNotes(entries);
    m_list->scrollToBottom();
    // Of the 300 entries only note-299 changed, so it is the only body read again.
    QTRY_COMPARE(read, QStringList {QStringLiteral("note-299")});
    QCOMPARE(rowData(m_list.get(), 299, NoteListRole::Title).toString(), QStringLiteral("Changed"));
    QCOMPARE(rowData(m_list.get(), 299, NoteListRole::Preview).toString(), QStringLiteral("below"));
    QCOMPARE(read.size(), 1);
}

// Going to another list and back (another notebook, a search) reads no body
// again whose note did not change.
void TestNoteListWidget::textsReadStayForTheNextListOfTheSameNotes()
{
    QHash<QString, QString> bodies;
    const auto entriesOf = [&bodies](const QList<Note>& notes) {
        QList<NoteListEntry> entries;
        for (const Note& note : notes) {
            bodies.insert(note.id, note.body);
            entries.append(NoteListEntry::fromNote(note));
        }
        return entries;
    };
    // entriesOf also records each body so the reader can return it.
    const QList<NoteListEntry> first = entriesOf(numberedNotes(5));
    QList<Note> others;
    for (int i = 0; i < 5; ++i)
        others.append(makeNote(QStringLiteral("other-%1").arg(i), QStringLiteral("Other %1").arg(i)));
    const QList<NoteListEntry> second = entriesOf(others);
    QStringList read;
    m_list->setBodyReader([&](const QString& noteId) {
        read.append(noteId);
        return bodies.value(noteId);
    });
    m_list->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_list.get()));

    m_list->setNotes(first);
    QTRY_COMPARE(read.size(), 5);
    m_list->setNotes(second);
    // Five more reads for the five other notes.
    QTRY_COMPARE(read.size(), 10);
    read.clear();
    m_list->setNotes(first);
    // Repainting now makes every shown row ask for its text before the check.
    m_list->viewport()->repaint();
    QCOMPARE(rowData(m_list.get(), 4, NoteListRole::Title).toString(), QStringLiteral("Note 4"));
    // The first list's texts were kept while the other list was shown, so none is read again.
    QCOMPARE(read, QStringList());
}

void TestNoteListWidget::rowsCarryTitlePreviewAndState_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("preview");
    QTest::addColumn<bool>("untitled");

    QTest::newRow("titled") << R"([{"insert":"Plan\nfirst step\nsecond\n"}])"
                            << "Plan"
                            << "first step second" << false;
    QTest::newRow("blank first line") << R"([{"insert":"\nonly below\n"}])"
                                      << "only below"
                                      << "" << true;
    // An empty body is untitled and shows the placeholder title.
    QTest::newRow("empty body") << QString() << "Untitled"
                                << "" << true;
    QTest::newRow("body that is not json")
        << QStringLiteral("[{\"insert\": broken\nsecond line") << "[{\"insert\": broken"
        << "second line" << false;
    // A forced line break (Shift+Enter) ends the title; the rest reads on one line.
    QTest::newRow("forced line break") << R"([{"insert":"Alpha words\u2028Beta words\nmore\u2028text\n"}])"
                                       << "Alpha words"
                                       << "Beta words more text" << false;
    QTest::newRow("forced line break held as the character")
        << QStringLiteral("[{\"insert\":\"Alpha words") + QChar(0x2028) + QStringLiteral("Beta words\\n\"}]")
        << "Alpha words"
        << "Beta words" << false;
    QTest::newRow("markup stays text") << R"([{"insert":"<b>x</b><img src=/etc/passwd>\n"}])"
                                       << "<b>x</b><img src=/etc/passwd>"
                                       << "" << false;
}

void TestNoteListWidget::rowsCarryTitlePreviewAndState()
{
    QFETCH(QString, body);
    QFETCH(QString, title);
    QFETCH(QString, preview);
    QFETCH(bool, untitled);

    Note note = makeNote(QStringLiteral("n1"), QString(), SyncStatus::Conflict);
    note.body = body;
    note.isShared = true;
    note.updatedAt = BaseTime.addSecs(42);
    m_list->setNotes({note});

    QCOMPARE(m_list->count(), 1);
    const QModelIndex row = rowIndex(m_list.get(), 0);
    // Row text lives in custom roles, so the display role stays empty.
    QVERIFY(!row.data(Qt::DisplayRole).isValid());
    QCOMPARE(row.data(NoteListRole::NoteId).toString(), QStringLiteral("n1"));
    QCOMPARE(row.data(NoteListRole::Title).toString(), title);
    QCOMPARE(row.data(NoteListRole::Preview).toString(), preview);
    QCOMPARE(row.data(NoteListRole::UpdatedAt).toDateTime(), BaseTime.addSecs(42));
    QCOMPARE(row.data(NoteListRole::NotebookName).toString(), QString());
    QCOMPARE(row.data(NoteListRole::Untitled).toBool(), untitled);
    QCOMPARE(row.data(NoteListRole::Shared).toBool(), true);
    // A Conflict note reports sync state 2.
    QCOMPARE(row.data(NoteListRole::SyncState).toInt(), 2);
    // Painting a row of any of these never fails.
    QVERIFY(!renderRow(m_list.get(), 0).isNull());
}

void TestNoteListWidget::notebookNamesComeFromTheResolver()
{
    Note work = makeNote(QStringLiteral("a"), QStringLiteral("A"));
    work.notebookId = QStringLiteral("nb-work");
    const Note loose = makeNote(QStringLiteral("b"), QStringLiteral("B"));
    m_list->setNotes({work, loose});
    QCOMPARE(rowData(m_list.get(), 0, NoteListRole::NotebookName).toString(), QString());

    m_list->setNotebookNameResolver(
        [](const QString& id) { return id == QLatin1String("nb-work") ? QStringLiteral("Work") : QString(); });
    // Setting a resolver does not relabel rows already built; the next setNotes does.
    QCOMPARE(rowData(m_list.get(), 0, NoteListRole::NotebookName).toString(), QString());
    m_list->setNotes({work, loose});
    QCOMPARE(rowData(m_list.get(), 0, NoteListRole::NotebookName).toString(), QStringLiteral("Work"));
    // The loose note has no notebook id, so its name stays empty.
    QCOMPARE(rowData(m_list.get(), 1, NoteListRole::NotebookName).toString(), QString());
}

void TestNoteListWidget::changedBodyIsReadAgainOnRefill()
{
    Note note = makeNote(QStringLiteral("n1"), QStringLiteral("First title\nbody"));
    m_list->setNotes({note});
    // A second fill with the same note keeps the title.
    m_list->setNotes({note});
    QCOMPARE(rowData(m_list.get(), 0, NoteListRole::Title).toString(), QStringLiteral("First title"));

    note.body = QStringLiteral(R"([{"insert":"\nNow untitled\n"}])");
    // A changed body under the same id is read again on the next fill.
    m_list->setNotes({note});
    QCOMPARE(rowData(m_list.get(), 0, NoteListRole::Title).toString(), QStringLiteral("Now untitled"));
    QCOMPARE(rowData(m_list.get(), 0, NoteListRole::Untitled).toBool(), true);

    // The same body under another id is a row of its own.
    Note twin = note;
    twin.id = QStringLiteral("n2");
    twin.body = QStringLiteral(R"([{"insert":"Twin\n"}])");
    m_list->setNotes({twin, note});
    QCOMPARE(rowData(m_list.get(), 0, NoteListRole::Title).toString(), QStringLiteral("Twin"));
    QCOMPARE(rowData(m_list.get(), 1, NoteListRole::Title).toString(), QStringLiteral("Now untitled"));
}

void TestNoteListWidget::refillKeepsSelectionByIdSilently()
{
    m_list->show();
    QList<Note> notes = numberedNotes(5);
    m_list->setNotes(notes);
    m_list->setCurrentRow(3);
    QCOMPARE(m_list->selectedNoteId(), QStringLiteral("note-3"));

    QSignalSpy selected(m_list.get(), &NoteListWidget::noteSelected);
    std::reverse(notes.begin(), notes.end());
    m_list->setNotes(notes);
    // Reversing five notes moves note-3 from row 3 to row 1, and it stays current there.
    QCOMPARE(m_list->currentRow(), 1);
    QCOMPARE(m_list->selectedNoteId(), QStringLiteral("note-3"));
    QCOMPARE(m_list->selectionModel()->selectedRows(), QModelIndexList {rowIndex(m_list.get(), 1)});
    // Keeping the selection across a refill emits nothing.
    QCOMPARE(selected.count(), 0);
}

void TestNoteListWidget::refillWithoutSelectedNoteSelectsNothing()
{
    m_list->show();
    QList<Note> notes = numberedNotes(4);
    m_list->setNotes(notes);
    m_list->setCurrentRow(2);
    QSignalSpy selected(m_list.get(), &NoteListWidget::noteSelected);
    notes.removeAt(2);
    // The selected note is gone, so nothing is current or selected, and no signal tells of it.
    m_list->setNotes(notes);
    QCOMPARE(m_list->selectedNoteId(), QString());
    QCOMPARE(m_list->currentRow(), -1);
    QVERIFY(!m_list->currentIndex().isValid());
    QVERIFY(m_list->selectionModel()->selectedIndexes().isEmpty());
    QCOMPARE(selected.count(), 0);
}

void TestNoteListWidget::refillKeepsScrollPosition()
{
    m_list->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_list.get()));
    const QList<Note> notes = numberedNotes(200);
    m_list->setNotes(notes);
    m_list->scrollTo(rowIndex(m_list.get(), 100), QAbstractItemView::PositionAtTop);
    const int position = m_list->verticalScrollBar()->value();
    QVERIFY(position > 0);
    // The user picks a row near the bottom of the view.
    const QModelIndex picked = m_list->indexAt(QPoint(10, m_list->viewport()->height() - 20));
    QVERIFY(picked.isValid());
    QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, m_list->visualRect(picked).center());
    const QString pickedId = m_list->selectedNoteId();
    QCOMPARE(pickedId, picked.data(NoteListRole::NoteId).toString());

    m_list->setNotes(notes);
    QCOMPARE(m_list->selectedNoteId(), pickedId);
    // The same notes refilled leave the view where it was.
    QCOMPARE(m_list->verticalScrollBar()->value(), position);
}

void TestNoteListWidget::movedNoteTakesItsPlaceByTime_data()
{
    QTest::addColumn<bool>("oldestFirst");
    QTest::addColumn<int>("minutesLater");
    QTest::addColumn<int>("expectedRow");

    // Rows are 60 notes a minute apart; the moved one starts at row 40 and
    // goes after rows of the same time.
    QTest::newRow("newest first, now the newest") << false << 1000 << 0;
    // With newest first, note i is at BaseTime minus i minutes in row i. note-40 plus 25 minutes
    // sits at minus 15 minutes, equal to note-15, so it goes after rows 0 to 15, into row 16.
    QTest::newRow("newest first, as new as another row") << false << 25 << 16;
    // Oldest first, a note now later than all the others becomes the last row, 59.
    QTest::newRow("oldest first, now the newest") << true << 1000 << 59;
}

void TestNoteListWidget::movedNoteTakesItsPlaceByTime()
{
    QFETCH(bool, oldestFirst);
    QFETCH(int, minutesLater);
    QFETCH(int, expectedRow);
    m_list->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_list.get()));
    QList<Note> notes = numberedNotes(60);
    for (qsizetype i = 0; i < notes.size(); ++i)
        notes[i].updatedAt = BaseTime.addSecs(60 * (oldestFirst ? i : -i));
    m_list->setNotes(notes);
    m_list->scrollTo(rowIndex(m_list.get(), 20), QAbstractItemView::PositionAtTop);
    const int position = m_list->verticalScrollBar()->value();
    m_list->selectNote(QStringLiteral("note-40"));
    // The view is put back where it was before the selection, so the check after the move compares
    // against that position.
    m_list->verticalScrollBar()->setValue(position);

    Note saved = notes.at(40);
    saved.body = QStringLiteral(R"([{"insert":"Edited title\nnew text\n"}])");
    saved.updatedAt = saved.updatedAt.addSecs(60 * minutesLater);
    QSignalSpy selected(m_list.get(), &NoteListWidget::noteSelected);
    // moveNote gives true for a listed note and re-reads its body into the row.
    QVERIFY(m_list->moveNote(saved, oldestFirst));

    QCOMPARE(m_list->count(), 60);
    QCOMPARE(rowData(m_list.get(), expectedRow, NoteListRole::NoteId).toString(), saved.id);
    QCOMPARE(rowData(m_list.get(), expectedRow, NoteListRole::Title).toString(), QStringLiteral("Edited title"));
    QCOMPARE(rowData(m_list.get(), expectedRow, NoteListRole::Preview).toString(), QStringLiteral("new text"));
    QCOMPARE(m_list->selectedNoteId(), saved.id);
    QCOMPARE(m_list->verticalScrollBar()->value(), position);
    // Moving the selected note keeps it selected without emitting anything.
    QCOMPARE(selected.count(), 0);

    Note stranger = makeNote(QStringLiteral("elsewhere"), QStringLiteral("Not listed"));
    // A note not in the list is refused and no row is added.
    QVERIFY(!m_list->moveNote(stranger, oldestFirst));
    QCOMPARE(m_list->count(), 60);
}

void TestNoteListWidget::selectNoteEmitsOnlyOnChange()
{
    m_list->setNotes(numberedNotes(3));
    QSignalSpy selected(m_list.get(), &NoteListWidget::noteSelected);
    m_list->selectNote(QStringLiteral("note-2"));
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.at(0).at(0).toString(), QStringLiteral("note-2"));
    // Selecting the current note again, or an id not listed, emits nothing and keeps the
    // selection.
    m_list->selectNote(QStringLiteral("note-2"));
    m_list->selectNote(QStringLiteral("missing"));
    QCOMPARE(selected.count(), 1);
    QCOMPARE(m_list->selectedNoteId(), QStringLiteral("note-2"));
}

void TestNoteListWidget::clicksKeysAndMenuCarryTheNoteId()
{
    m_list->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_list.get()));
    m_list->setNotes(numberedNotes(3));
    QSignalSpy selected(m_list.get(), &NoteListWidget::noteSelected);
    QSignalSpy doubleClicked(m_list.get(), &NoteListWidget::noteDoubleClicked);
    QSignalSpy activated(m_list.get(), &NoteListWidget::noteActivated);
    QSignalSpy deleteRequested(m_list.get(), &NoteListWidget::noteDeleteRequested);
    QSignalSpy menu(m_list.get(), &NoteListWidget::noteContextMenuRequested);

    const QPoint second = m_list->visualRect(rowIndex(m_list.get(), 1)).center();
    QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, second);
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.last().at(0).toString(), QStringLiteral("note-1"));
    QTest::mouseDClick(m_list->viewport(), Qt::LeftButton, {}, second);
    QCOMPARE(doubleClicked.count(), 1);
    QCOMPARE(doubleClicked.last().at(0).toString(), QStringLiteral("note-1"));

    QTest::keyClick(m_list.get(), Qt::Key_Down);
    QCOMPARE(selected.last().at(0).toString(), QStringLiteral("note-2"));
    QTest::keyClick(m_list.get(), Qt::Key_Return);
    QTest::keyClick(m_list.get(), Qt::Key_Enter, Qt::KeypadModifier);
    // Return and keypad Enter both activate the current note.
    QCOMPARE(activated.count(), 2);
    QCOMPARE(activated.last().at(0).toString(), QStringLiteral("note-2"));
    QTest::keyClick(m_list.get(), Qt::Key_Delete);
    QCOMPARE(deleteRequested.count(), 1);
    QCOMPARE(deleteRequested.last().at(0).toString(), QStringLiteral("note-2"));
    // Delete only asks; the row stays until the caller refills the list.
    QCOMPARE(m_list->count(), 3);

    const QPoint first = m_list->visualRect(rowIndex(m_list.get(), 0)).center();
    rightClick(m_list.get(), first);
    QCOMPARE(menu.count(), 1);
    QCOMPARE(menu.last().at(0).toString(), QStringLiteral("note-0"));
    QCOMPARE(menu.last().at(1).toPoint(), m_list->mapToGlobal(first));
    // Below the last row there is no note to offer a menu for.
    rightClick(m_list.get(), QPoint(10, m_list->viewport()->height() - 5));
    QCOMPARE(menu.count(), 1);
}

void TestNoteListWidget::keysWithoutCurrentRowEmitNothing()
{
    m_list->show();
    // With no rows there is no current note, so the keys below have nothing to name.
    m_list->setNotes(QList<Note>());
    QSignalSpy activated(m_list.get(), &NoteListWidget::noteActivated);
    QSignalSpy deleteRequested(m_list.get(), &NoteListWidget::noteDeleteRequested);
    QTest::keyClick(m_list.get(), Qt::Key_Return);
    QTest::keyClick(m_list.get(), Qt::Key_Delete);
    QCOMPARE(activated.count(), 0);
    QCOMPARE(deleteRequested.count(), 0);
}

void TestNoteListWidget::keysMoveTheCurrentNote_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("fromRow");
    QTest::addColumn<int>("toRow");
    QTest::newRow("down") << int(Qt::Key_Down) << 3 << 4;
    QTest::newRow("up") << int(Qt::Key_Up) << 3 << 2;
    QTest::newRow("up at the top stays") << int(Qt::Key_Up) << 0 << 0;
    QTest::newRow("down at the bottom stays") << int(Qt::Key_Down) << 49 << 49;
    QTest::newRow("home") << int(Qt::Key_Home) << 30 << 0;
    QTest::newRow("end") << int(Qt::Key_End) << 3 << 49;
    // A page of 400 pixels shows four whole rows of 91: a page key goes three rows on.
    QTest::newRow("page down") << int(Qt::Key_PageDown) << 0 << 3;
    QTest::newRow("page up") << int(Qt::Key_PageUp) << 20 << 17;
}

// The arrows and the page keys move the current note as in any list, and
// each move tells which note is current now.
void TestNoteListWidget::keysMoveTheCurrentNote()
{
    QFETCH(int, key);
    QFETCH(int, fromRow);
    QFETCH(int, toRow);
    m_list->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_list.get()));
    m_list->setNotes(numberedNotes(50));
    m_list->setFocus();
    m_list->setCurrentRow(fromRow);
    QSignalSpy selected(m_list.get(), &NoteListWidget::noteSelected);
    QTest::keyClick(m_list.get(), Qt::Key(key));
    QCOMPARE(m_list->currentRow(), toRow);
    QCOMPARE(m_list->selectedNoteId(), QStringLiteral("note-%1").arg(toRow));
    QCOMPARE(m_list->selectionModel()->selectedRows(), QModelIndexList {rowIndex(m_list.get(), toRow)});
    // A key that cannot move the current row emits nothing.
    QCOMPARE(selected.count(), fromRow == toRow ? 0 : 1);
    if (fromRow != toRow)
        QCOMPARE(selected.last().at(0).toString(), QStringLiteral("note-%1").arg(toRow));
    // Whatever row is now current is scrolled into view.
    QVERIFY(m_list->viewport()->rect().intersects(m_list->visualRect(rowIndex(m_list.get(), toRow))));
}

// A long list followed by a short one, or by none: only the last rows are there.
void TestNoteListWidget::listHoldsExactlyTheLastRowsHandedIn()
{
    m_list->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_list.get()));
    QList<NoteListEntry> many;
    for (const Note& note : numberedNotes(2000))
        many.append(NoteListEntry::fromNote(note));
    m_list->setNotes(many);
    m_list->scrollToBottom();
    // Entries 7 to 9 of the long list, handed in after the view was scrolled to its end.
    const QList<NoteListEntry> few(many.begin() + 7, many.begin() + 10);
    m_list->setNotes(few);
    QCOMPARE(m_list->count(), 3);
    QCOMPARE(m_list->model()->rowCount(), 3);
    for (int row = 0; row < 3; ++row)
        QCOMPARE(rowData(m_list.get(), row, NoteListRole::NoteId).toString(), QStringLiteral("note-%1").arg(row + 7));
    // The rows are in view: the list is not left scrolled past its end.
    QVERIFY(m_list->viewport()->rect().contains(m_list->visualRect(rowIndex(m_list.get(), 0)).center()));
    m_list->setNotes(QList<NoteListEntry>());
    QCOMPARE(m_list->count(), 0);
    QCOMPARE(m_list->model()->rowCount(), 0);
    // After an empty fill no point hits a row.
    QVERIFY(!m_list->indexAt(QPoint(10, 10)).isValid());
}

void TestNoteListWidget::dragCarriesExactlyOneNoteId()
{
    const QString id = QStringLiteral("ID-\u00e9-42");
    m_list->setNotes({makeNote(id, QStringLiteral("One")), makeNote(QStringLiteral("b"), QStringLiteral("Two"))});
    QCOMPARE(m_list->model()->mimeTypes(), QStringList {kNoteMimeType});
    QCOMPARE(kNoteMimeType, QLatin1String("application/x-zorvelidane-note-id"));
    std::unique_ptr<QMimeData> data(
        m_list->model()->mimeData({m_list->model()->index(0, 0), m_list->model()->index(1, 0)}));
    QVERIFY(data);
    QCOMPARE(data->formats(), QStringList {kNoteMimeType});
    // The id is carried as UTF-8 bytes, so the non-ASCII character survives.
    QCOMPARE(data->data(kNoteMimeType), id.toUtf8());
    // No rows gives no data.
    QVERIFY(!m_list->model()->mimeData({}));
    QCOMPARE(m_list->dragDropMode(), QAbstractItemView::DragOnly);
    QCOMPARE(m_list->defaultDropAction(), Qt::MoveAction);
}

void TestNoteListWidget::rowHeightFollowsBodySize_data()
{
    QTest::addColumn<int>("scalePercent");
    QTest::addColumn<int>("height");
    QTest::newRow("default body size") << 100 << 91;
    // Evaluated, the 150 % row is 30 + 26 + 20 + 41 = 117 pixels.
    QTest::newRow("150 %") << 150 << qRound(23 * 1.3) + qRound(20 * 1.3) + qRound(17 * 1.2) + 41;
    // Evaluated, the 70 % row is 13 + 12 + 10 + 41 = 76 pixels.
    QTest::newRow("smallest scale") << 70 << qRound(10 * 1.3) + qRound(9 * 1.3) + qRound(8 * 1.2) + 41;
}

void TestNoteListWidget::rowHeightFollowsBodySize()
{
    QFETCH(int, scalePercent);
    QFETCH(int, height);
    // The scale applies to every row painted afterwards, including the size hint checked below.
    Style::Font::setUserFontScalePercent(scalePercent);
    m_list->setNotes(numberedNotes(2));
    QCOMPARE(renderRow(m_list.get(), 0).height(), height);
    QCOMPARE(m_list->sizeHintForRow(1), height);
}

void TestNoteListWidget::longTextsStayInsideTheirColumn()
{
    const QString longText = QString(40, QLatin1Char('W'));
    Note note = makeNote(QStringLiteral("n"), longText + QLatin1Char('\n') + longText + longText);
    note.notebookId = QStringLiteral("nb");
    // The notebook name is just as long, so the notebook line is checked too.
    m_list->setNotebookNameResolver([&](const QString&) { return longText; });
    m_list->setNotes({note});
    const QColor base = m_list->palette().color(QPalette::Base);
    const int width = 360;
    const QImage image = renderRow(m_list.get(), 0, {}, width);
    // The area leaves out the rightmost column and the bottom two pixel rows.
    const QRect inside(0, 0, width - 1, image.height() - 2);
    // Text is drawn from x 28 and ends at most at the right inset of 24.
    QVERIFY(rightmostInk(image, inside, base) <= width - 1 - 24);
    // The text must reach within 30 pixels of the inset, so it is cut at the column's end, not
    // earlier.
    QVERIFY(rightmostInk(image, inside, base) > width - 1 - 24 - 30);
    // Nothing is painted in the 27 columns before the text starts.
    QCOMPARE(pixelsUnlike(image, QRect(0, 0, 27, image.height() - 2), base), 0);
}

void TestNoteListWidget::titleOfOneLongLinePaintsAsItsStart_data()
{
    QTest::addColumn<QString>("unit");
    QTest::newRow("words") << QStringLiteral("word ");
    // Characters of two UTF-16 units: a cut must not split one.
    QTest::newRow("astral characters") << QStringLiteral("\U0001D49C\U0001D49D x");
}

// A note of one long line (a pasted log) has a title of megabytes; its row
// shows the same as a row whose title is only the start of that line.
void TestNoteListWidget::titleOfOneLongLinePaintsAsItsStart()
{
    QFETCH(QString, unit);
    // Whole units, 200000 UTF-16 units in all for words and 199998 for the six-unit astral piece.
    const QString line = unit.repeated(200000 / int(unit.size()));
    // The start is rounded down to whole units: 2000 for words, and 2000 - 2000 % 6 = 1998 for the
    // astral piece, so no pair is split.
    const QString start = line.left(2000 - 2000 % unit.size());
    m_list->setNotes({makeNote(QStringLiteral("long"), line + QStringLiteral("\nsecond line")),
        makeNote(QStringLiteral("start"), start + QStringLiteral("\nsecond line"))});
    // The row keeps the full title; only its painting is the same as for the short one.
    QCOMPARE(rowData(m_list.get(), 0, NoteListRole::Title).toString().size(), line.trimmed().size());
    QCOMPARE(renderRow(m_list.get(), 0), renderRow(m_list.get(), 1));
}

void TestNoteListWidget::glyphsShowSharedPendingAndConflict()
{
    const QString title = QStringLiteral("A title long enough to run into the glyphs at the end of the row");
    Note plain = makeNote(QStringLiteral("synced"), title, SyncStatus::Synced);
    Note sharedConflict = makeNote(QStringLiteral("conflict"), title, SyncStatus::Conflict);
    sharedConflict.isShared = true;
    Note pending = makeNote(QStringLiteral("pending"), title, SyncStatus::Pending);
    m_list->setNotes({plain, sharedConflict, pending});

    const int width = 360;
    const int right = width - 1 - 24;
    const QColor accent = m_list->palette().color(QPalette::Highlight);
    // The colour the conflict glyph is expected to be painted in.
    const QColor conflict(224, 122, 107);
    const QColor base = m_list->palette().color(QPalette::Base);
    // The glyph band of the title line: two 14-pixel squares and their 8-pixel gap.
    const QRect lastSquare(right - 14, 16, 15, 20);
    const QRect firstSquare(right - 36, 16, 15, 20);

    const QImage synced = renderRow(m_list.get(), 0, {}, width);
    QCOMPARE(pixelsNear(synced, lastSquare, conflict), 0);
    QCOMPARE(pixelsNear(synced, firstSquare, accent), 0);
    // Without glyphs the title runs on to the right inset.
    QVERIFY(rightmostInk(synced, QRect(0, 0, width, 36), base) > right - 14);

    const QImage both = renderRow(m_list.get(), 1, {}, width);
    QVERIFY(pixelsNear(both, lastSquare, conflict) > 5);
    QVERIFY(pixelsNear(both, firstSquare, accent) > 5);
    QCOMPARE(pixelsNear(both, firstSquare, conflict), 0);
    QVERIFY(rightmostInk(both, QRect(0, 0, width, 36), base) <= right);
    // The title stops before the glyph area (two glyphs, their gap and 12 pixels).
    QCOMPARE(pixelsUnlike(both, QRect(right - 36 - 11, 16, 10, 20), base), 0);

    const QImage cloudOff = renderRow(m_list.get(), 2, {}, width);
    QCOMPARE(pixelsNear(cloudOff, lastSquare, conflict), 0);
    // A pending note paints something in the last square, but not in the conflict colour.
    QVERIFY(pixelsUnlike(cloudOff, lastSquare, base) > 5);
    QCOMPARE(pixelsNear(cloudOff, firstSquare, accent), 0);
}

void TestNoteListWidget::glyphsSayWhatTheyMean_data()
{
    QTest::addColumn<bool>("shared");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("toolTips");
    QTest::newRow("pending") << false << int(SyncStatus::Pending) << QStringList {QStringLiteral("Not synced yet")};
    QTest::newRow("shared, conflict") << true << int(SyncStatus::Conflict)
                                      << QStringList {QStringLiteral("Shared"),
                                             QStringLiteral("Sync conflict: changed here and elsewhere")};
    // A synced note has no glyph; the empty tip is probed where the last square would be.
    QTest::newRow("synced") << false << int(SyncStatus::Synced) << QStringList {QString()};
}

// Hovering a glyph tells what it stands for; the text beside it tells nothing.
void TestNoteListWidget::glyphsSayWhatTheyMean()
{
    QFETCH(bool, shared);
    QFETCH(int, status);
    QFETCH(QStringList, toolTips);
    Note note = makeNote(QStringLiteral("n"), QStringLiteral("Title"), SyncStatus(status));
    note.isShared = shared;
    m_list->setNotes({note});
    m_list->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_list.get()));

    const QRect row = m_list->visualRect(rowIndex(m_list.get(), 0));
    const int right = row.right() - 24;
    for (qsizetype i = 0; i < toolTips.size(); ++i) {
        // Centres of the 14-pixel squares, the last one ending at the text column's right edge.
        const int x = right - 7 - 22 * int(toolTips.size() - 1 - i);
        const QPoint at(x, row.top() + 24);
        QHelpEvent event(QEvent::ToolTip, at, m_list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(m_list->viewport(), &event);
        if (toolTips[i].isEmpty())
            QVERIFY(!QToolTip::isVisible() || QToolTip::text().isEmpty());
        else
            QTRY_COMPARE(QToolTip::text(), toolTips[i]);
        QToolTip::hideText();
        // Each tip is hidden, and the test waits until it is gone, so the next probe cannot see
        // it.
        QTRY_VERIFY(!QToolTip::isVisible());
    }
    // Forty pixels into the row lies on the title, which has no tip.
    const QPoint onTitle(row.left() + 40, row.top() + 24);
    QHelpEvent event(QEvent::ToolTip, onTitle, m_list->viewport()->mapToGlobal(onTitle));
    QApplication::sendEvent(m_list->viewport(), &event);
    QVERIFY(!QToolTip::isVisible() || QToolTip::text().isEmpty());
}

// While nothing can sync (signed out), a waiting note looks like a synced one.
void TestNoteListWidget::pendingGlyphCanBeLeftOut()
{
    m_list->setNotes({makeNote(QStringLiteral("pending"), QStringLiteral("Title"), SyncStatus::Pending),
        makeNote(QStringLiteral("synced"), QStringLiteral("Title"), SyncStatus::Synced)});
    // The pending glyph makes the two rows differ while it is shown.
    QVERIFY(renderRow(m_list.get(), 0) != renderRow(m_list.get(), 1));
    m_list->setPendingSyncShown(false);
    QCOMPARE(renderRow(m_list.get(), 0), renderRow(m_list.get(), 1));
    m_list->setPendingSyncShown(true);
    QVERIFY(renderRow(m_list.get(), 0) != renderRow(m_list.get(), 1));
}

// "2 min ago" must not stay "2 min ago": one timer for the whole list,
// ticking each minute, paints the rows again.
void TestNoteListWidget::relativeDatesArePaintedAgainWhileShown()
{
    m_list->setNotes(numberedNotes(50));
    m_list->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_list.get()));
    // The timer is found by its object name, and there must be just one for the list, not one per
    // row.
    const QList<QTimer*> timers = m_list->findChildren<QTimer*>(QStringLiteral("relativeTimeTimer"));
    QCOMPARE(timers.size(), 1);
    QVERIFY(timers.first()->isActive());
    QCOMPARE(timers.first()->interval(), 60 * 1000);

    struct PaintCounter : QObject
    {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                ++paints;
            return false;
        }
    } counter;
    // Paints queued by showing the list are handled before counting starts, so only the timer's
    // repaints are counted.
    QApplication::processEvents();
    m_list->viewport()->installEventFilter(&counter);
    // Shortening the interval to 10 ms lets the test see repaints without waiting a minute.
    timers.first()->setInterval(10);
    QTRY_VERIFY(counter.paints >= 2);
}

void TestNoteListWidget::emptyListSaysSo()
{
    m_list->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_list.get()));
    const QColor base = m_list->palette().color(QPalette::Base);
    const QImage blank = m_list->viewport()->grab().toImage();
    // Without empty text, an empty list paints nothing but its base colour.
    QCOMPARE(pixelsUnlike(blank, blank.rect(), base), 0);

    m_list->setEmptyText(QStringLiteral("No notes in this notebook"));
    const QImage said = m_list->viewport()->grab().toImage();
    const QColor grey = m_list->palette().color(QPalette::PlaceholderText);
    // More than 20 pixels near the placeholder colour, within a tolerance of 10, show that the
    // line is painted.
    QVERIFY(pixelsNear(said, said.rect(), grey, 10) > 20);

    // Rows take the place of the line.
    m_list->setNotes(numberedNotes(1));
    const QImage listed = m_list->viewport()->grab().toImage();
    // One 91-pixel row fits above y 120. Below it the viewport is blank, so the empty text is
    // gone.
    const QRect belowRows(0, 120, listed.width(), listed.height() - 120);
    QCOMPARE(pixelsUnlike(listed, belowRows, base), 0);
}

void TestNoteListWidget::markupInTitleIsShownAsText()
{
    const QString markup = QStringLiteral("<b>x</b><img src=/etc/passwd>");
    m_list->setNotes({makeNote(QStringLiteral("m"), markup), makeNote(QStringLiteral("x"), QStringLiteral("x"))});
    QCOMPARE(rowData(m_list.get(), 0, NoteListRole::Title).toString(), markup);
    const QColor base = m_list->palette().color(QPalette::Base);
    // The band from y 10 to 35 covers the title line.
    const QRect titleBand(0, 10, 360, 26);
    const int markupInk = rightmostInk(renderRow(m_list.get(), 0), titleBand, base);
    const int plainInk = rightmostInk(renderRow(m_list.get(), 1), titleBand, base);
    // All the characters are painted, not a bold "x" and an image.
    QVERIFY2(markupInk > plainInk + 150, qPrintable(QStringLiteral("%1 vs %2").arg(markupInk).arg(plainInk)));
}

void TestNoteListWidget::darkThemePaintsOtherColours()
{
    m_list->setNotes({makeNote(QStringLiteral("n"), QStringLiteral("Title\npreview"), SyncStatus::Synced)});
    const QImage light = renderRow(m_list.get(), 0);
    const QImage lightSelected = renderRow(m_list.get(), 0, QStyle::State_Selected);
    const QColor accent = m_list->palette().color(QPalette::Active, QPalette::Highlight);
    m_look.theme()->applyDarkPalette();
    QCoreApplication::processEvents();
    const QImage dark = renderRow(m_list.get(), 0);

    // Pixel (5, 5) is row background, away from text and the selection bar.
    const QColor lightBackground = light.pixelColor(5, 5);
    const QColor darkBackground = dark.pixelColor(5, 5);
    QVERIFY(lightBackground.lightness() > 127);
    QVERIFY(darkBackground.lightness() <= 127);
    // Selection darkens the light row and shows the accent bar on the left.
    QVERIFY(lightSelected.pixelColor(5, 5).lightness() < lightBackground.lightness());
    // Columns 0 and 1 carry the accent, and column 2 does not: a bar two pixels wide.
    QCOMPARE(lightSelected.pixelColor(0, lightSelected.height() / 2), accent);
    QCOMPARE(lightSelected.pixelColor(1, lightSelected.height() / 2), accent);
    QVERIFY(lightSelected.pixelColor(2, lightSelected.height() / 2) != accent);
    // Unselected, the left edge is plain background.
    QCOMPARE(light.pixelColor(0, light.height() / 2), lightBackground);
    // Text is dark on light and light on dark.
    int darkestOnLight = 255;
    int lightestOnDark = 0;
    // The title area, x 28 to 199 and y 16 to 33, holds the text whose lightness is compared.
    for (int x = 28; x < 200; ++x) {
        for (int y = 16; y < 34; ++y) {
            darkestOnLight = std::min(darkestOnLight, light.pixelColor(x, y).lightness());
            lightestOnDark = std::max(lightestOnDark, dark.pixelColor(x, y).lightness());
        }
    }
    QVERIFY(darkestOnLight < 100);
    QVERIFY(lightestOnDark > 150);
}

QTEST_MAIN(TestNoteListWidget)
#include "tst_notelistwidget.moc"
