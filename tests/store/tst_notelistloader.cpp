/*
 * Tests NoteListLoader, which is built from the database's file name and answers requestSearch and
 * requestNotebook with a listRead signal carrying NoteListEntry rows. init fills the store through
 * a NoteRepository on the test's own connection: four live notes, one of them in the notebook
 * "kitchen", and one trashed note. Answers arrive asynchronously, so each case waits on a
 * QSignalSpy. The first cases compare the loader's answers with what the repository returns for
 * the same request; the last ones check that only the newest request is answered and a cancelled
 * one never is.
 */
#include "StoreNotes.h"
#include "TempStore.h"

#include "store/NoteListLoader.h"
#include "store/NoteRepository.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace StoreNotes;

// Lists read on the loader's own thread and connection: the rows a window's
// list and search show, and only those of the latest request.
class TestNoteListLoader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void searchFindsWhatTheRepositoryFinds_data();
    void searchFindsWhatTheRepositoryFinds();
    void searchIsBestFirst_data();
    void searchIsBestFirst();
    void notebookListIsNewestFirst_data();
    void notebookListIsNewestFirst();
    void onlyTheLatestRequestIsAnswered();
    void cancelledRequestIsNeverAnswered();
    void writesCommittedBeforeARequestAreRead();

private:
    // The ids of the latest answer, waiting for it.
    QStringList answerOf(QSignalSpy& spy);

    std::unique_ptr<TempStore> m_store;
    std::unique_ptr<NoteRepository> m_notes;
    // Made last and reset first in cleanup, so it is gone before the store whose file it reads.
    std::unique_ptr<NoteListLoader> m_loader;
};

void TestNoteListLoader::init()
{
    m_store = std::make_unique<TempStore>();
    QVERIFY(m_store->isReady());
    m_notes = std::make_unique<NoteRepository>(m_store->database(), nullptr);
    // The loader is given only the file name; what it can read is what the repository has
    // committed on its own connection.
    m_loader = std::make_unique<NoteListLoader>(m_store->database()->db().databaseName());
    // The third makeNote argument orders recency: pie (5) is the newest live note and version (2)
    // the oldest, which fixes the newest-first lists below.
    Note inBook = makeNote(QStringLiteral("pie"), QStringLiteral("apple pie recipe"), 5);
    inBook.notebookId = QStringLiteral("kitchen");
    QVERIFY(m_notes->insert(inBook));
    QVERIFY(m_notes->insert(makeNote(QStringLiteral("bread"), QStringLiteral("banana bread and apple"), 4)));
    QVERIFY(m_notes->insert(makeNote(QStringLiteral("mail"), QStringLiteral("send the e-mail, I don't know"), 3)));
    QVERIFY(m_notes->insert(makeNote(QStringLiteral("version"), QStringLiteral("version 1.0.4 released"), 2)));
    QVERIFY(m_notes->insert(makeNote(QStringLiteral("binned"), QStringLiteral("apple in the trash"), 1)));
    // Trashed right away, so searches for "apple" or "trash" must still leave it out.
    QVERIFY(m_notes->softDelete(QStringLiteral("binned")));
}

void TestNoteListLoader::cleanup()
{
    m_loader.reset();
    m_notes.reset();
    m_store.reset();
}

QStringList TestNoteListLoader::answerOf(QSignalSpy& spy)
{
    // An answer already in the spy is used without waiting, otherwise the wait is up to 5 s; a
    // timeout returns a marker list that no expected list equals, so the QCOMPARE fails and shows
    // it.
    if (spy.isEmpty() && !spy.wait(5000))
        return {QStringLiteral("no answer")};
    // takeLast removes the answer, so a later size check of the spy sees only answers that came
    // after it.
    return idsOf(spy.takeLast().at(0).value<QList<NoteListEntry>>());
}

void TestNoteListLoader::searchFindsWhatTheRepositoryFinds_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("found");
    // Every row also runs through NoteRepository::search below, so these rows cover the
    // repository's retry-as-words and NUL handling as seen through the loader.
    QTest::newRow("word") << "banana" << QStringList {"bread"};
    QTest::newRow("prefix, any case") << "BAN" << QStringList {"bread"};
    QTest::newRow("two words") << "apple recipe" << QStringList {"pie"};
    QTest::newRow("phrase") << "\"banana bread\"" << QStringList {"bread"};
    QTest::newRow("operator") << "recipe OR banana" << QStringList {"bread", "pie"};
    QTest::newRow("apostrophe, retried as words") << "don't" << QStringList {"mail"};
    QTest::newRow("hyphen, retried as words") << "e-mail" << QStringList {"mail"};
    QTest::newRow("full stop, retried as words") << "1.0.4" << QStringList {"version"};
    QTest::newRow("unbalanced quote, retried as words") << "\"released" << QStringList {"version"};
    // QStringLiteral keeps the embedded NUL; a plain char literal would end the string there.
    QTest::newRow("nul dropped") << QStringLiteral("bana\u0000na") << QStringList {"bread"};
    QTest::newRow("no match") << "cherry" << QStringList {};
    QTest::newRow("trash never found") << "trash" << QStringList {};
    QTest::newRow("blank lists all, newest first") << "  " << QStringList {"pie", "bread", "mail", "version"};
}

void TestNoteListLoader::searchFindsWhatTheRepositoryFinds()
{
    QFETCH(QString, query);
    QFETCH(QStringList, found);
    QSignalSpy answers(m_loader.get(), &NoteListLoader::listRead);
    m_loader->requestSearch(query);
    QStringList ids = answerOf(answers);
    // The match of several notes comes in rank order, which the test leaves to the index.
    if (found.size() > 1 && !query.trimmed().isEmpty())
        ids.sort();
    QCOMPARE(ids, found);
    // The same query through the repository on the test's connection must give the same result.
    QStringList repositoryIds = idsOf(m_notes->search(query));
    if (found.size() > 1 && !query.trimmed().isEmpty())
        repositoryIds.sort();
    QCOMPARE(ids, repositoryIds);
}

void TestNoteListLoader::searchIsBestFirst_data()
{
    QTest::addColumn<QString>("query");
    QTest::newRow("word") << "plum";
    QTest::newRow("prefix") << "pl";
    QTest::newRow("one letter") << "q";
}

// Stored weakest first, so an answer in the order of the table would show.
void TestNoteListLoader::searchIsBestFirst()
{
    QFETCH(QString, query);
    // The one-letter row needs a word starting with q; the other two rows search plum as a whole
    // word and as a prefix.
    const QString word = query == QLatin1String("q") ? QStringLiteral("quince") : QStringLiteral("plum");
    QVERIFY(m_notes->insert(makeNote(QStringLiteral("weak"),
        word + QStringLiteral(" among many other words of a long note about the orchard and the weather"), 9)));
    QVERIFY(m_notes->insert(makeNote(QStringLiteral("middle"), QStringLiteral("%1 and %1 again").arg(word), 8)));
    // Recency runs weak 9, middle 8, strong 7, so a newest-first answer would be exactly the
    // reverse of the expected best-first order.
    QVERIFY(m_notes->insert(makeNote(QStringLiteral("strong"), QStringLiteral("%1 %1 %1").arg(word), 7)));
    QSignalSpy answers(m_loader.get(), &NoteListLoader::listRead);
    m_loader->requestSearch(query);
    QCOMPARE(answerOf(answers), (QStringList {"strong", "middle", "weak"}));
}

void TestNoteListLoader::notebookListIsNewestFirst_data()
{
    QTest::addColumn<QString>("notebookId");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("all notes") << QString() << QStringList {"pie", "bread", "mail", "version"};
    QTest::newRow("one notebook") << "kitchen" << QStringList {"pie"};
    QTest::newRow("unknown notebook") << "nowhere" << QStringList {};
}

void TestNoteListLoader::notebookListIsNewestFirst()
{
    QFETCH(QString, notebookId);
    QFETCH(QStringList, listed);
    QSignalSpy answers(m_loader.get(), &NoteListLoader::listRead);
    m_loader->requestNotebook(notebookId);
    QCOMPARE(answerOf(answers), listed);
    // answerOf took the only answer; no second one may have come.
    QCOMPARE(answers.size(), 0);
    const QList<NoteListEntry> own = notebookId.isEmpty() ? m_notes->listAll() : m_notes->listByNotebook(notebookId);
    QCOMPARE(idsOf(own), listed);
}

void TestNoteListLoader::onlyTheLatestRequestIsAnswered()
{
    QSignalSpy answers(m_loader.get(), &NoteListLoader::listRead);
    // Three requests without waiting in between; only the last one, a search, may be answered.
    m_loader->requestSearch(QStringLiteral("banana"));
    m_loader->requestNotebook(QString());
    m_loader->requestSearch(QStringLiteral("recipe"));
    QVERIFY(answers.wait(5000));
    // Answers of the older requests may have been on their way: none comes out.
    QTest::qWait(200);
    QCOMPARE(answers.size(), 1);
    QCOMPARE(idsOf(answers.at(0).at(0).value<QList<NoteListEntry>>()), QStringList {"pie"});
    // The answer's second argument is expected to be true for this search request.
    QCOMPARE(answers.at(0).at(1).toBool(), true);
}

void TestNoteListLoader::cancelledRequestIsNeverAnswered()
{
    QSignalSpy answers(m_loader.get(), &NoteListLoader::listRead);
    m_loader->requestSearch(QStringLiteral("banana"));
    // Cancelled right after the request; the 300 ms wait gives a late answer time to show up.
    m_loader->cancel();
    QTest::qWait(300);
    QCOMPARE(answers.size(), 0);
}

void TestNoteListLoader::writesCommittedBeforeARequestAreRead()
{
    QSignalSpy answers(m_loader.get(), &NoteListLoader::listRead);
    m_loader->requestSearch(QStringLiteral("cherry"));
    // The first answer is empty: no note holds "cherry" yet.
    QCOMPARE(answerOf(answers), QStringList());
    // Committed on the repository's connection before the second request, which must then find it.
    QVERIFY(m_notes->insert(makeNote(QStringLiteral("cherry"), QStringLiteral("cherry cake"), 9)));
    m_loader->requestSearch(QStringLiteral("cherry"));
    QCOMPARE(answerOf(answers), QStringList {"cherry"});
}

QTEST_GUILESS_MAIN(TestNoteListLoader)
#include "tst_notelistloader.moc"
