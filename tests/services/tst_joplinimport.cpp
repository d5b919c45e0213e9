/*
 * Tests JoplinImportService::import, which reads a tar archive of item files and writes notes,
 * notebooks and attachments through a ServiceStore's repositories. Each item is text followed by
 * key: value metadata and a type number, as built by ArchiveBuilder::joplinItem; in these tests
 * type 1 makes notes, 2 folders and 4 resources. Each case gets a fresh store and folder from
 * init, writes its archive through run(), then checks the ImportResult counts and error text and
 * compares note bodies with HtmlToDelta's output. Some cases call the real tar, cmark-gfm or a
 * child import process, or cap file writes with FileSizeLimit. Cases that need sample archives
 * skip when those are absent.
 */
#include "ArchiveBuilder.h"
#include "CommonMark.h"
#include "FileSizeLimit.h"
#include "ServiceStore.h"

#include "document/HtmlToDelta.h"
#include "services/ArchiveReader.h"
#include "services/ExportService.h"
#include "services/JoplinImportService.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using ArchiveBuilder::joplinItem;

namespace {

// Folder of sample archives, named at build time by ZORV_IMPORT_SAMPLES_DIR; the cases using it
// skip when a file is absent.
const QString kSamples = QStringLiteral(ZORV_IMPORT_SAMPLES_DIR "/jex");
// Ids are 32 characters long. resourceBytesAreFoundWhereverTheyAre shows that a 31-character
// prefix matches nothing.
const QString kFolderId = QStringLiteral("f0000000000000000000000000000001");
const QString kResourceA = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
const QString kResourceB = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
const QString kResourceC = QStringLiteral("cccccccccccccccccccccccccccccccc");

QString markdownBody(const QString& markdown)
{
    // Expected body of a Markdown note: HtmlToDelta's Delta array as compact JSON text, the form
    // in which bodies are compared as strings.
    return QString::fromUtf8(QJsonDocument(HtmlToDelta::fromMarkdown(markdown)).toJson(QJsonDocument::Compact));
}

QString htmlBody(const QString& html)
{
    // The same for an HTML note, through HtmlToDelta::convert.
    return QString::fromUtf8(QJsonDocument(HtmlToDelta::convert(html)).toJson(QJsonDocument::Compact));
}

QString noteId(int n)
{
    // Pads n with zeros to 32 decimal digits, so noteId(7) is 31 zeros followed by 7: a distinct
    // id of full length for each n.
    return QStringLiteral("%1").arg(n, 32, 10, QLatin1Char('0'));
}

QByteArray resourceItem(const QString& id, const QString& title, const QString& extension, const QString& mime)
{
    // A type 4 item, the kind the import treats as a resource. Its created_time is the value
    // resourcesBecomeAttachments expects on the attachment.
    return joplinItem(title, id, 4,
        QStringLiteral("mime: %1\nfile_extension: %2\ncreated_time: 2021-04-05T06:07:08.009Z").arg(mime, extension));
}

// One call of the import's progress callback, kept in call order.
struct Progress
{
    int current;
    int total;
    QString label;
};

} // namespace

// Each slot is one case; init and cleanup give every case its own store and temporary folder.
class TestJoplinImport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void titleLineBecomesOneHeading_data();
    void titleLineBecomesOneHeading();
    void emptyValueDoesNotSwallowTheNextKey();
    void untitledNoteHasNoHeading();
    void htmlNotesGetAnEscapedHeading();
    void htmlHeadingOfTheTitleIsDropped_data();
    void htmlHeadingOfTheTitleIsDropped();
    void titleIsReadAsText_data();
    void titleIsReadAsText();
    void timesAreReadInEveryForm_data();
    void timesAreReadInEveryForm();
    void timesPastTheLastYearAreRefused();
    void eachTimePastTheLastYearIsNamed_data();
    void eachTimePastTheLastYearIsNamed();
    void resourcesBecomeAttachments();
    void resourceBytesAreFoundWhereverTheyAre();
    void missingResourceStaysAReference();
    void resourceLinksBecomeAttachments_data();
    void resourceLinksBecomeAttachments();
    void textInCodeIsNeverRewritten_data();
    void textInCodeIsNeverRewritten();
    void referencesOutsideCodeAreRewritten_data();
    void referencesOutsideCodeAreRewritten();
    void referencesAreRewrittenWhereCommonMarkShowsThem_data();
    void referencesAreRewrittenWhereCommonMarkShowsThem();
    void picturesThatAreNoResourcesStay_data();
    void picturesThatAreNoResourcesStay();
    void foldersBecomeTopLevelNotebooks();
    void earlierFolderOfAnIdIsASkipWithItsReason();
    void encryptedItemsAreSkippedAndCounted();
    void noteStartingWithMetadataHasNoText();
    void importingTwiceDoublesEverything();
    void progressIsReportedPerNote();
    void signalsOnceAfterTheImport();
    void unreadableArchivesFail_data();
    void unreadableArchivesFail();
    void damagedArchiveKeepsCompleteItems_data();
    void damagedArchiveKeepsCompleteItems();
    void hostileMemberNamesStayInMemory();
    void longNamesInEveryTarForm_data();
    void longNamesInEveryTarForm();
    void fiftyThousandTinyItems();
    void failedWritesCountAsErrors();
    void nullStoreIsRefused();
    void membersNotTakenAreSkipsWithTheirReason();
    void oversizedItemIsAnErrorWithItsReason();
    void resourceThatCannotBeUnpackedIsAnError();
    void sparseMembersAreNeverUnpacked_data();
    void sparseMembersAreNeverUnpacked();
    void membersBeyondFreeSpaceAreNotWritten();
    void peakMemoryFollowsOneNote();
    void peakMemoryFollowsOneNoteNotTheStoredText();

    void realArchives_data();
    void realArchives();
    void realItemFilesFromASyncTarget();

private:
    // Every path lies in the per-case temporary folder; export.jex is the file run() writes and
    // imports.
    QString archive(const QString& name = QStringLiteral("export.jex")) const { return m_files->filePath(name); }
    ImportResult run(const ArchiveBuilder::Tar& tar, QList<Progress>* progress = nullptr);
    // The archive `head`, a hole of `hole` bytes, then `tail`: large members without writing their bytes.
    bool writeWithHole(const QByteArray& head, qint64 hole, const QByteArray& tail) const;
    // The most heap memory, in kB, an import of the archive in a process of
    // its own had in use at once; -1 when it did not import all `notes`
    // without an error.
    qint64 importPeakKilobytes(const ArchiveBuilder::Tar& tar, const QString& name, int notes) const;
    QList<Note> allNotes();
    Note onlyNote();

    // Made fresh by init for each case; cases that need a clean store partway through replace it.
    std::unique_ptr<ServiceStore> m_store;
    std::unique_ptr<QTemporaryDir> m_files;
};

qint64 TestJoplinImport::importPeakKilobytes(const ArchiveBuilder::Tar& tar, const QString& name, int notes) const
{
    const QString path = archive(name + QStringLiteral(".jex"));
    const QString data = m_files->filePath(QStringLiteral("data-") + name);
    // The archive and the child's data folder are named per measurement, so two measurements in
    // one case share no files.
    if (!tar.write(path) || !QDir().mkpath(data))
        return -1;
    QProcess child;
    // A separate process, so the peak it reports covers this import alone. Its arguments are the
    // kind, the data folder and the archive.
    child.start(QStringLiteral(IMPORT_CHILD_PATH), {"jex", data, path});
    // Ten minutes at most; a child still running then counts as a failed measurement.
    if (!child.waitForFinished(600000))
        return -1;
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    // The output must hold a held line directly followed by a done line whose first number is the
    // note count and whose second is 0.
    static const QRegularExpression heldLine("\\nheld (\\d+)\\ndone (\\d+) 0 \\n");
    const QRegularExpressionMatch match = heldLine.match(output);
    if (!match.hasMatch() || match.captured(2).toInt() != notes) {
        // The warning also fails the case, since init turns every warning into a failure. The last
        // 300 characters show how the child ended.
        qWarning().noquote() << "the import did not end as it should:" << output.right(300);
        return -1;
    }
    return match.captured(1).toLongLong();
}

void TestJoplinImport::init()
{
    // Any warning fails the case; cases that expect one declare it with QTest::ignoreMessage
    // before it is issued.
    QTest::failOnWarning(QRegularExpression(".*"));
    m_store = std::make_unique<ServiceStore>();
    QVERIFY(m_store->isReady());
    m_files = std::make_unique<QTemporaryDir>();
    QVERIFY(m_files->isValid());
}

void TestJoplinImport::cleanup()
{
    // The store is released before the folder; init rebuilds both.
    m_store.reset();
    m_files.reset();
}

ImportResult TestJoplinImport::run(const ArchiveBuilder::Tar& tar, QList<Progress>* progress)
{
    // qFatal ends the whole test program, because no case can go on without its archive.
    if (!tar.write(archive()))
        qFatal("cannot write the test archive");
    return JoplinImportService::import(
        archive(), m_store->repositories(), [progress](int current, int total, const QString& label) {
            // The callback passed here is never empty, so the import always reports progress; a
            // null list simply drops the reports.
            if (progress)
                progress->append({current, total, label});
        });
}

bool TestJoplinImport::writeWithHole(const QByteArray& head, qint64 hole, const QByteArray& tail) const
{
    QFile file(archive());
    // Seeking past the end and writing again leaves a gap that is read back as member bytes. Where
    // the file system keeps holes, the gap takes no disk space. Returns false if any step fails.
    return file.open(QIODevice::WriteOnly) && file.write(head) == head.size() && file.seek(head.size() + hole)
        && file.write(tail) == tail.size();
}

QList<Note> TestJoplinImport::allNotes()
{
    // Both live and deleted notes are included, so no imported note escapes the checks.
    return m_store->notes().getAll() + m_store->notes().getDeleted();
}

Note TestJoplinImport::onlyNote()
{
    const QList<Note> notes = allNotes();
    // Because of init's failOnWarning, this warning fails the case; an empty list still yields a
    // default Note through value(0).
    if (notes.size() != 1)
        qWarning() << "expected one note, found" << notes.size();
    return notes.value(0);
}

void TestJoplinImport::titleLineBecomesOneHeading_data()
{
    // Columns: the item's text, extra metadata, and the Markdown whose conversion the body must
    // equal. Without a title key the first line is the title, and the body always opens with one
    // level-one heading of the title.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("metadata");
    QTest::addColumn<QString>("markdown");
    QTest::newRow("title line") << "Groceries\n\nMilk"
                                << ""
                                << "# Groceries\n\nMilk";
    QTest::newRow("title line and heading") << "Groceries\n\n# Groceries\n\nMilk"
                                            << ""
                                            << "# Groceries\n\nMilk";
    // A heading that only starts with the title is other text, so it stays below the added title
    // heading.
    QTest::newRow("heading with more words") << "# Trip planning\n\nBook hotel"
                                             << "title: Trip"
                                             << "# Trip\n\n# Trip planning\n\nBook hotel";
    QTest::newRow("heading that goes on after the title") << "# Plan for the spring garden\n\nDig"
                                                          << "title: Plan"
                                                          << "# Plan\n\n# Plan for the spring garden\n\nDig";
    // Extra blanks around the heading's text still make it the title, so it is dropped.
    QTest::newRow("heading of the title with blanks") << "#   Plan  \n\nDig"
                                                      << "title: Plan"
                                                      << "# Plan\n\nDig";
    // Matching is by whole words: Tripod is not the title Trip.
    QTest::newRow("heading of another word") << "# Tripod\n\nThree legs"
                                             << "title: Trip"
                                             << "# Trip\n\n# Tripod\n\nThree legs";
    // Closing hashes are not part of the heading's text.
    QTest::newRow("heading with closing hashes") << "# Plan ##\n\nDig"
                                                 << "title: Plan"
                                                 << "# Plan\n\nDig";
    // A heading underlined with = or - also counts as a heading of the title.
    QTest::newRow("underlined heading") << "Groceries\n\nGroceries\n=========\n\nMilk"
                                        << ""
                                        << "# Groceries\n\nMilk";
    QTest::newRow("title line underlined") << "Groceries\n---\n\nMilk"
                                           << ""
                                           << "# Groceries\n\nMilk";
    // An underlined heading of another word stays exactly as written.
    QTest::newRow("underlined heading of another word") << "Tripod\n======\n\nThree legs"
                                                        << "title: Trip"
                                                        << "# Trip\n\nTripod\n======\n\nThree legs";
    // Only a level-one heading is merged; ## Plan stays below the title.
    QTest::newRow("second-level heading of the title") << "## Plan\n\nDig"
                                                       << "title: Plan"
                                                       << "# Plan\n\n## Plan\n\nDig";
}

void TestJoplinImport::htmlHeadingOfTheTitleIsDropped_data()
{
    // Columns: the note's HTML, and what must remain of it once a repeated title heading is gone.
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("rest");
    QTest::newRow("first heading") << "<h1>Fish &amp; Chips</h1><p>Body</p>"
                                   << "<p>Body</p>";
    // The heading may sit inside body and div and hold entities, a class, a line break and inner
    // tags. Only the h1 goes; the head, with its own title and h1 rule, stays.
    QTest::newRow("first heading inside a document")
        << "<!DOCTYPE html><html><head><title>Page</title><style>h1 {}</style></head>"
           "<body><div><h1 class=\"title\">Fish &amp;\n <b>Chips</b></h1><p>Body</p></div></body></html>"
        << "<!DOCTYPE html><html><head><title>Page</title><style>h1 {}</style></head>"
           "<body><div><p>Body</p></div></body></html>";
    // Only a heading that comes first is dropped; after other text it stays.
    QTest::newRow("heading after text") << "<p>Intro</p><h1>Fish &amp; Chips</h1>"
                                        << "<p>Intro</p><h1>Fish &amp; Chips</h1>";
    QTest::newRow("heading that says more") << "<h1>Fish &amp; Chips tonight</h1><p>Body</p>"
                                            << "<h1>Fish &amp; Chips tonight</h1><p>Body</p>";
}

// An HTML note gets its title as a heading; a first heading of its own that
// repeats the title goes, or the title would show twice.
void TestJoplinImport::htmlHeadingOfTheTitleIsDropped()
{
    QFETCH(QString, html);
    QFETCH(QString, rest);
    ArchiveBuilder::Tar tar;
    // markup_language 2 makes this an HTML note. Its opening title line does not reach the body,
    // which starts with the escaped title heading and then the rest.
    tar.file("a.md", joplinItem("Fish & Chips\n\n" + html, noteId(1), 1, "title: Fish & Chips\nmarkup_language: 2"));
    QCOMPARE(run(tar).imported, 1);
    QCOMPARE(onlyNote().body, htmlBody("<h1>Fish &amp; Chips</h1>\n" + rest));
}

void TestJoplinImport::titleLineBecomesOneHeading()
{
    QFETCH(QString, text);
    QFETCH(QString, metadata);
    QFETCH(QString, markdown);
    ArchiveBuilder::Tar tar;
    // The member is named after the item's id.
    tar.file(noteId(1).toUtf8() + ".md", joplinItem(text, noteId(1), 1, metadata));
    const ImportResult result = run(tar);
    QCOMPARE(result.imported, 1);
    // Converting these texts produces no error.
    QCOMPARE(result.errors, 0);
    QCOMPARE(onlyNote().body, markdownBody(markdown));
}

void TestJoplinImport::emptyValueDoesNotSwallowTheNextKey()
{
    // Real exports leave many keys empty ("author: "); the line after one is a key of its own.
    ArchiveBuilder::Tar tar;
    tar.file("a.md", joplinItem("Typed", noteId(1), 1, "author: "))
        .file("b.md", joplinItem("Timed", noteId(2), 1, "source_url: \ncreated_time: 2020-01-02T03:04:05.000Z"));
    const ImportResult result = run(tar);
    QCOMPARE(result.imported, 2);
    for (const Note& note : allNotes()) {
        // Only the note with the empty source_url has a time, so this shows that the created_time
        // line after it was read as its own key.
        if (note.title() == "Timed")
            QCOMPARE(note.createdAt, QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC));
    }
}

void TestJoplinImport::untitledNoteHasNoHeading()
{
    ArchiveBuilder::Tar tar;
    tar.file("a.md", joplinItem("", noteId(1), 1));
    QList<Progress> progress;
    QCOMPARE(run(tar, &progress).imported, 1);
    // One note gives four reports: reading, the note count, the note itself and the final write.
    QCOMPARE(progress.size(), 4);
    QCOMPARE(progress.at(2).label, QStringLiteral("Importing: (untitled)"));
    // Empty text and no title give the body of empty Markdown, with no heading.
    QCOMPARE(onlyNote().body, markdownBody(QString()));
}

void TestJoplinImport::htmlNotesGetAnEscapedHeading()
{
    ArchiveBuilder::Tar tar;
    tar.file(
        "a.md", joplinItem("<p>Body &amp; <b>bold</b></p>", noteId(1), 1, "title: Fish & <Chips>\nmarkup_language: 2"));
    QCOMPARE(run(tar).imported, 1);
    const Note note = onlyNote();
    // The title becomes the heading with &, < and > escaped, while note.title() keeps the raw
    // characters.
    QCOMPARE(note.body, htmlBody("<h1>Fish &amp; &lt;Chips&gt;</h1>\n<p>Body &amp; <b>bold</b></p>"));
    QCOMPARE(note.title(), QStringLiteral("Fish & <Chips>"));
}

void TestJoplinImport::titleIsReadAsText_data()
{
    QTest::addColumn<QString>("title");
    QTest::newRow("tag") << "<draft> plan";
    QTest::newRow("emphasis and closing hashes") << "My *note* #1";
    // Entities, escapes, code marks, a link, emphasis, strike, a comment, a list number and a
    // hash; none of them may be interpreted.
    QTest::newRow("every kind of markup") << "a & b &amp; \\ ` [x](y) _u_ ~~s~~ <!-- c --> 1. #";
}

// The title is the note's first line as the user wrote it, not Markdown.
void TestJoplinImport::titleIsReadAsText()
{
    QFETCH(QString, title);
    ArchiveBuilder::Tar tar;
    tar.file("a.md", joplinItem(title + "\n\nBody *text*", noteId(1), 1, "title: " + title));
    const ImportResult result = run(tar);
    QCOMPARE(result.imported, 1);
    QCOMPARE(result.errors, 0);
    const Note note = onlyNote();
    const QJsonArray ops = QJsonDocument::fromJson(note.body.toUtf8()).array();
    // The first op inserts the title exactly; the second, its line end, carries header 1.
    QCOMPARE(ops.at(0).toObject().value("insert").toString(), title);
    QCOMPARE(ops.at(1).toObject().value("attributes").toObject().value("header").toInt(), 1);
    QCOMPARE(note.title(), title);
    // mid(1) drops the opening [ of the expected array, so the rest of the body must equal the
    // conversion of the text after the title.
    QVERIFY(note.body.endsWith(markdownBody("Body *text*").mid(1)));
}

void TestJoplinImport::timesAreReadInEveryForm_data()
{
    QTest::addColumn<QString>("created");
    QTest::addColumn<QDateTime>("expected");
    // A time given as milliseconds since the epoch.
    QTest::newRow("milliseconds") << "1652385600980" << QDateTime(QDate(2022, 5, 12), QTime(20, 0, 0, 980), Qt::UTC);
    QTest::newRow("iso with Z") << "2022-05-12T17:59:33.992Z"
                                << QDateTime(QDate(2022, 5, 12), QTime(17, 59, 33, 992), Qt::UTC);
    // An offset is folded into UTC: 17:59:33+02:00 becomes 15:59:33.
    QTest::newRow("iso with offset") << "2022-05-12T17:59:33+02:00"
                                     << QDateTime(QDate(2022, 5, 12), QTime(15, 59, 33), Qt::UTC);
    // A time without a zone is taken as UTC, not in the TZ the case sets.
    QTest::newRow("iso without zone") << "2022-05-12T17:59:33.5"
                                      << QDateTime(QDate(2022, 5, 12), QTime(17, 59, 33, 500), Qt::UTC);
    // Unreadable text and zero both fall back to the time of the import.
    QTest::newRow("garbage") << "yesterday" << QDateTime();
    QTest::newRow("zero") << "0" << QDateTime();
}

void TestJoplinImport::timesAreReadInEveryForm()
{
    QFETCH(QString, created);
    QFETCH(QDateTime, expected);
    // With New York time, a zoneless time read as local would land hours off, so the zoneless row
    // would fail.
    qputenv("TZ", "America/New_York");
    ArchiveBuilder::Tar tar;
    tar.file("a.md", joplinItem("T", noteId(1), 1, "created_time: " + created));
    // One second of slack on each side of the import, for the rows that fall back to the current
    // time.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    QCOMPARE(run(tar).imported, 1);
    qunsetenv("TZ");
    const Note note = onlyNote();
    if (expected.isValid())
        QCOMPARE(note.createdAt, expected);
    else
        QVERIFY(note.createdAt >= before && note.createdAt <= QDateTime::currentDateTimeUtc().addSecs(1));
    // With only created_time given, the other two times take its value.
    QCOMPARE(note.updatedAt, note.createdAt);
    QCOMPARE(note.modifiedAt, note.updatedAt);
}

// The store keeps times as text of four-digit years; a later time used to
// fail the note's insert without a word.
void TestJoplinImport::timesPastTheLastYearAreRefused()
{
    const QString pastLastYear
        = QString::number(QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch());
    ArchiveBuilder::Tar tar;
    tar.file("a.md", joplinItem("Far", noteId(1), 1, "created_time: " + pastLastYear))
        .file("b.md", joplinItem("Near", noteId(2), 1, "created_time: 2020-01-02T03:04:05.000Z"))
        .file("f.md", joplinItem("Folder", kFolderId, 2, "updated_time: " + pastLastYear));
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const ImportResult result = run(tar);
    QCOMPARE(result.imported, 2);
    QCOMPARE(result.errors, 0);
    QVERIFY2(result.error.startsWith("2 items have a time past the year 9999"), qPrintable(result.error));
    // The folder still becomes a notebook; only its time is replaced.
    QCOMPARE(m_store->count("notebooks"), 1);
    for (const Note& note : allNotes()) {
        // Far gets the time of the import in place of its own.
        if (note.title() == "Far")
            QVERIFY(note.createdAt >= before && note.createdAt <= QDateTime::currentDateTimeUtc().addSecs(1));
        else
            QCOMPARE(note.createdAt, QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC));
    }
}

void TestJoplinImport::eachTimePastTheLastYearIsNamed_data()
{
    QTest::addColumn<QString>("time");
    QTest::newRow("milliseconds") << QString::number(
        QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch());
    // Too large for any 64-bit integer, yet still reported as past the year 9999.
    QTest::newRow("milliseconds beyond 64 bits") << "99999999999999999999999";
    QTest::newRow("iso year 10000") << "10000-01-01T00:00:00.000Z";
    // A signed extended year, as ISO 8601 allows.
    QTest::newRow("iso year with a sign") << "+12345-06-07T08:09:10Z";
}

// Three notes, three lines: the report counts and names every such time.
void TestJoplinImport::eachTimePastTheLastYearIsNamed()
{
    QFETCH(QString, time);
    ArchiveBuilder::Tar tar;
    for (int n = 1; n <= 3; ++n) {
        const QString name = QStringLiteral("n%1.md").arg(n);
        tar.file(name.toUtf8(), joplinItem(QStringLiteral("Far %1").arg(n), noteId(n), 1, "updated_time: " + time));
    }
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const ImportResult result = run(tar);
    QCOMPARE(result.imported, 3);
    QCOMPARE(result.errors, 0);
    QVERIFY2(result.error.startsWith("3 items have a time past the year 9999"), qPrintable(result.error));
    for (int n = 1; n <= 3; ++n) {
        // Each line names the item kind, the title in quotes, and the key with its text exactly as
        // written.
        const QString line = QStringLiteral("\nnote \"Far %1\": updated_time: %2").arg(n).arg(time);
        QVERIFY2(result.error.contains(line), qPrintable(result.error));
    }
    // Every refused time is replaced by the time of the import.
    for (const Note& note : allNotes())
        QVERIFY(note.updatedAt >= before && note.updatedAt <= QDateTime::currentDateTimeUtc().addSecs(1));
}

void TestJoplinImport::resourcesBecomeAttachments()
{
    // Bytes that must come back unchanged from the attachment store.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(300, 'p');
    // The first note references resource A twice; the link to noteId(2) points at a note, not a
    // resource.
    const QString twice
        = QStringLiteral("See ![a](:/%1) and [again](:/%1)\n\nNote link [n](:/%2) stays.").arg(kResourceA, noteId(2));
    ArchiveBuilder::Tar tar;
    tar.file("n1.md", joplinItem("First\n\n" + twice, noteId(1), 1))
        .file("n2.md", joplinItem("Second\n\n![](:/" + kResourceA + ")", noteId(2), 1))
        .file("ra.md", resourceItem(kResourceA, "Screen\x01shot", "png", "image/png"))
        .file("resources/" + kResourceA.toUtf8() + ".png", png);
    const ImportResult result = run(tar);
    QCOMPARE(result.imported, 2);
    // Each note that uses the resource gets its own attachment: two notes give two, though the
    // archive holds one resource.
    QCOMPARE(result.attachments, 2);
    QCOMPARE(result.errors, 0);

    const QList<Attachment> records = m_store->attachments().getAll();
    QCOMPARE(records.size(), 2);
    for (const Attachment& attachment : records) {
        const Note note = *m_store->notes().getById(attachment.noteId);
        // Both references of the first note point at its one attachment.
        QCOMPARE(note.body.count("zorvelidane-notes://attachment/" + attachment.id), note.title() == "First" ? 2 : 1);
        QVERIFY(!note.body.contains(kResourceA));
        QCOMPARE(attachment.filename, QStringLiteral("Screenshot.png"));
        QCOMPARE(attachment.mimeType, QStringLiteral("image/png"));
        QCOMPARE(attachment.sizeBytes, png.size());
        // created_time comes from the resource item's metadata.
        QCOMPARE(attachment.createdAt, QDateTime(QDate(2021, 4, 5), QTime(6, 7, 8, 9), Qt::UTC));
        QCOMPARE(m_store->attachments().loadFile(attachment.id), png);
    }
    // A link to another note is not a resource and stays as written.
    for (const Note& note : allNotes()) {
        if (note.title() == "First")
            QVERIFY(note.body.contains(":/" + noteId(2)));
    }
}

void TestJoplinImport::resourceBytesAreFoundWhereverTheyAre()
{
    // By extension, without extension, by bare id, then the first member by
    // name that holds the id; a directory member or an empty file gives nothing.
    struct Case
    {
        QByteArray member;
        bool found;
    };
    // The first five rows are found, in that order of preference. The last row holds only 31
    // characters of the id, so nothing matches.
    const QList<Case> cases {
        {"resources/" + kResourceA.toUtf8() + ".jpg", true},
        {"resources/" + kResourceA.toUtf8(), true},
        {kResourceA.toUtf8(), true},
        {"top/resources/" + kResourceA.toUtf8() + ".jpg", true},
        {"x" + kResourceA.toUtf8() + "y", true},
        {"resources/" + kResourceA.left(31).toUtf8() + ".jpg", false},
    };
    for (const Case& test : cases) {
        m_store = std::make_unique<ServiceStore>();
        ArchiveBuilder::Tar tar;
        tar.file("n.md", joplinItem("N\n\n![](:/" + kResourceA + ")", noteId(1), 1))
            .file("r.md", resourceItem(kResourceA, "", "jpg", ""))
            .file("zzz/" + kResourceA.toUtf8() + "/", {}, '5')
            .file(test.member, "bytes of " + test.member);
        const ImportResult result = run(tar);
        QVERIFY2(result.attachments == (test.found ? 1 : 0), test.member.constData());
        if (test.found) {
            const Attachment attachment = m_store->attachments().getAll().constFirst();
            QCOMPARE(m_store->attachments().loadFile(attachment.id), "bytes of " + test.member);
            // An empty title gives the id plus the extension; an empty mime gives
            // application/octet-stream.
            QCOMPARE(attachment.filename, kResourceA + ".jpg");
            QCOMPARE(attachment.mimeType, QStringLiteral("application/octet-stream"));
        }
    }

    // The exact names come before any other member holding the id.
    m_store = std::make_unique<ServiceStore>();
    ArchiveBuilder::Tar tar;
    // a/<id> comes first in the archive, yet the exact names under resources/ win. The name with
    // the extension beats the one without.
    tar.file("n.md", joplinItem("N\n\n![](:/" + kResourceA + ")", noteId(1), 1))
        .file("r.md", resourceItem(kResourceA, "pic.jpg", "jpg", "image/jpeg"))
        .file("a/" + kResourceA.toUtf8(), "first by name")
        .file("resources/" + kResourceA.toUtf8(), "without extension")
        .file("resources/" + kResourceA.toUtf8() + ".jpg", "with extension");
    QCOMPARE(run(tar).attachments, 1);
    QCOMPARE(
        m_store->attachments().loadFile(m_store->attachments().getAll().constFirst().id), QByteArray("with extension"));
}

void TestJoplinImport::missingResourceStaysAReference()
{
    ArchiveBuilder::Tar tar;
    // A has no bytes member and B's member is empty, so neither becomes an attachment.
    tar.file("n.md", joplinItem("N\n\n![x](:/" + kResourceA + ") [y](:/" + kResourceB + ")", noteId(1), 1))
        .file("ra.md", resourceItem(kResourceA, "a.png", "png", "image/png"))
        .file("rb.md", resourceItem(kResourceB, "b.png", "png", "image/png"))
        .file("resources/" + kResourceB.toUtf8() + ".png", {});
    const ImportResult result = run(tar);
    QCOMPARE(result.imported, 1);
    QCOMPARE(result.attachments, 0);
    QCOMPARE(result.errors, 0);
    const Note note = onlyNote();
    QVERIFY(!note.body.contains("zorvelidane-notes://attachment/"));
    // The reference stays as written, with no attachment address in its place.
    QVERIFY(note.body.contains(":/" + kResourceB));
    // No file is left in the attachment store.
    QCOMPARE(m_store->attachmentFiles(), QStringList());
}

// A resource that is linked, not shown, is still the note's attachment: it
// is opened, saved and exported as one, never as an address only the
// program knows. A cell cannot hold it, so there it follows the table.
void TestJoplinImport::resourceLinksBecomeAttachments_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("metadata");
    QTest::addColumn<QString>("before");
    // The before column is the text that must stand directly before the embedded attachment; empty
    // means the attachment follows the table.
    const QString link = QStringLiteral("[Report Q1.pdf](:/%1)").arg(kResourceB);
    // Link text equal to the file name is dropped, since the attachment already shows that name.
    QTest::newRow("link named as the file") << "Files: " + link << ""
                                            << "Files: ";
    QTest::newRow("link with a title") << "Files: [Report Q1.pdf](:/" + kResourceB + " \"the report\")"
                                       << ""
                                       << "Files: ";
    // The link's own words stay before the attachment, followed by a space.
    QTest::newRow("link with its own words") << "Files: [the quarterly report](:/" + kResourceB + ")"
                                             << ""
                                             << "Files: the quarterly report ";
    QTest::newRow("html link") << "<p>Files: <a href=\":/" + kResourceB + "\">Report Q1.pdf</a></p>"
                               << "markup_language: 2"
                               << "Files: ";
    QTest::newRow("link in a table cell") << "| Files |\n|---|\n| " + link + " |\n\nEnd"
                                          << ""
                                          << "";
}

void TestJoplinImport::resourceLinksBecomeAttachments()
{
    QFETCH(QString, text);
    QFETCH(QString, metadata);
    QFETCH(QString, before);
    const QByteArray pdf("%PDF-1.4 quarterly figures");
    ArchiveBuilder::Tar tar;
    tar.file("n1.md", joplinItem(text, noteId(1), 1, "title: Files\n" + metadata))
        .file("rb.md", resourceItem(kResourceB, "Report Q1.pdf", "pdf", "application/pdf"))
        .file("resources/" + kResourceB.toUtf8() + ".pdf", pdf);
    const ImportResult result = run(tar);
    QCOMPARE(result.imported, 1);
    QCOMPARE(result.attachments, 1);
    const Attachment attachment = m_store->attachments().getAll().value(0);
    QCOMPARE(attachment.filename, QStringLiteral("Report Q1.pdf"));
    QCOMPARE(m_store->attachments().loadFile(attachment.id), pdf);

    const Note note = onlyNote();
    const QString embed
        = QString::fromUtf8(R"({"insert":{"zorvelidane-notes-attachment":"zorvelidane-notes://attachment/%1"}})")
              .arg(attachment.id);
    QVERIFY2(note.body.contains(embed), qPrintable(note.body));
    // The resource must not survive as a link to the internal address.
    QVERIFY2(!note.body.contains(QStringLiteral("\"link\":\"zorvelidane-notes:")), qPrintable(note.body));
    if (!before.isEmpty())
        QVERIFY2(note.body.contains(QStringLiteral("\"insert\":\"%1\"},%2").arg(before, embed)), qPrintable(note.body));
    else
        QVERIFY(note.body.indexOf(embed) > note.body.indexOf(QStringLiteral("{\"table\":")));
    // A search for Report finds exactly the one note.
    QCOMPARE(m_store->notes().search(QStringLiteral("Report")).size(), 1);
    // Exported to Markdown, the attachment names the file and leaves no internal address.
    const QString markdown
        = ExportService::convertBody(note.body, ExportService::Format::Markdown, &m_store->attachments());
    QVERIFY2(!markdown.contains(QStringLiteral("zorvelidane-notes:")), qPrintable(markdown));
    QVERIFY2(markdown.contains(QStringLiteral("Report Q1.pdf")), qPrintable(markdown));
}

void TestJoplinImport::textInCodeIsNeverRewritten_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("metadata");
    // What the code shows, exactly as written.
    QTest::addColumn<QStringList>("code");
    // Whether the resource is shown outside the code too, as the note's attachment.
    QTest::addColumn<bool>("attached");
    const QString link = QStringLiteral("[x](:/%1)").arg(kResourceA);
    const QString picture = QStringLiteral("![](:/%1)").arg(kResourceA);
    // The picture after the code gives the attachment, while the code keeps the link text.
    QTest::newRow("code span") << "Write `" + link + "` for a link:\n\n" + picture << "" << QStringList {link} << true;
    // A span opened by two backticks may hold a single one.
    QTest::newRow("code span of two backticks")
        << "Write ``a ` " + link + "`` here\n\n" + picture << "" << QStringList {"a ` " + link} << true;
    // The only reference is inside code, so nothing is attached.
    QTest::newRow("code span alone") << "Write `" + link + "` for a link"
                                     << "" << QStringList {link} << false;
    QTest::newRow("fenced block") << "```markdown\n" + picture + "\n" + link + "\n```\n\n" + picture << ""
                                  << QStringList {picture, link} << true;
    // A fence inside a quote still makes code; the link after the quote is attached.
    QTest::newRow("fenced block in a quote")
        << "> ~~~\n> " + link + "\n> ~~~\n\n" + link << "" << QStringList {link} << true;
    // Four spaces after a blank line make an indented code block.
    QTest::newRow("indented block") << "Text\n\n    " + link + "\n\n" + picture << "" << QStringList {link} << true;
    // In an HTML note, text inside code and pre stays as written, while an img outside them is
    // attached.
    QTest::newRow("html code") << "<p><code>" + link + "</code></p><pre>:/" + kResourceA + "</pre><p><img src=\":/"
            + kResourceA + "\"></p>"
                               << "markup_language: 2" << QStringList {link, ":/" + kResourceA} << true;
}

// A reference written inside code is text: it stays as written there, in
// the note and in its exports, while the same reference outside the code
// shows the attachment.
void TestJoplinImport::textInCodeIsNeverRewritten()
{
    QFETCH(QString, text);
    QFETCH(QString, metadata);
    QFETCH(QStringList, code);
    QFETCH(bool, attached);
    ArchiveBuilder::Tar tar;
    tar.file("n1.md", joplinItem(text, noteId(1), 1, "title: Code\n" + metadata))
        .file("ra.md", resourceItem(kResourceA, "shot.png", "png", "image/png"))
        .file("resources/" + kResourceA.toUtf8() + ".png", "png bytes");
    const ImportResult result = run(tar);
    QCOMPARE(result.imported, 1);
    QCOMPARE(result.attachments, attached ? 1 : 0);
    const Note note = onlyNote();
    QString shownText;
    // Collects the text of every op marked as code; that text must hold each reference as written.
    for (const QJsonValue& op : QJsonDocument::fromJson(note.body.toUtf8()).array()) {
        if (op.toObject().value("attributes").toObject().value("code").toBool())
            shownText += op.toObject().value("insert").toString();
    }
    for (const QString& written : std::as_const(code))
        QVERIFY2(shownText.contains(written), qPrintable(written + " is not in the code of " + note.body));
    // Nothing inside the code became an internal address.
    QVERIFY2(!shownText.contains("zorvelidane-notes:"), qPrintable(note.body));
    if (attached) {
        const QString embed = "{\"zorvelidane-notes-attachment\":\"zorvelidane-notes://attachment/"
            + m_store->attachments().getAll().value(0).id + "\"}";
        QVERIFY2(note.body.contains(embed), qPrintable(note.body));
    }
    // Both export formats keep the reference as written and show no internal address.
    for (const ExportService::Format format : {ExportService::Format::Markdown, ExportService::Format::Html}) {
        const QString exported = ExportService::convertBody(note.body, format, &m_store->attachments());
        QVERIFY2(!exported.contains("zorvelidane-notes:"), qPrintable(exported));
        QVERIFY2(exported.contains(":/" + kResourceA), qPrintable(exported));
    }
}

void TestJoplinImport::referencesOutsideCodeAreRewritten_data()
{
    QTest::addColumn<QString>("text");
    const QString link = QStringLiteral("[Report](:/%1)").arg(kResourceB);
    const QString picture = QStringLiteral("![](:/%1)").arg(kResourceA);
    // Text indented under a list item belongs to the item, however deep the lists nest.
    QTest::newRow("indented under list items")
        << "- Files\n\n    " + link + "\n\n  1. Step\n\n      " + picture + "\n\n         `code`\n\nEnd";
    // Escaped backticks are literal, so no span starts.
    QTest::newRow("escaped backticks") << "Write \\`" + link + "\\` and " + picture;
    // A backtick that is never closed is plain text.
    QTest::newRow("backtick left open") << "Write ` " + link + " and " + picture;
    // A run of two backticks is not closed by a run of one.
    QTest::newRow("backticks of another length") << "Write `` " + link + " ` and " + picture;
    // Backticks in the middle of a line open no fence.
    QTest::newRow("fence inside a line") << "Run ``` now\n" + link + "\n\n" + picture;
}

// Backticks, indents and fences that make no code leave the references
// around them references.
void TestJoplinImport::referencesOutsideCodeAreRewritten()
{
    QFETCH(QString, text);
    ArchiveBuilder::Tar tar;
    tar.file("n1.md", joplinItem(text, noteId(1), 1, "title: Text"))
        .file("ra.md", resourceItem(kResourceA, "shot.png", "png", "image/png"))
        .file("rb.md", resourceItem(kResourceB, "Report.pdf", "pdf", "application/pdf"))
        .file("resources/" + kResourceA.toUtf8() + ".png", "png bytes")
        .file("resources/" + kResourceB.toUtf8() + ".pdf", "pdf bytes");
    const ImportResult result = run(tar);
    // Both resources must become attachments, and neither reference may remain as written.
    QCOMPARE(result.attachments, 2);
    const Note note = onlyNote();
    QVERIFY2(!note.body.contains(":/" + kResourceA) && !note.body.contains(":/" + kResourceB), qPrintable(note.body));
    for (const Attachment& attachment : m_store->attachments().getAll()) {
        const QString embed = "{\"zorvelidane-notes-attachment\":\"zorvelidane-notes://attachment/" + attachment.id;
        QVERIFY2(note.body.contains(embed), qPrintable(note.body));
    }
}

void TestJoplinImport::referencesAreRewrittenWhereCommonMarkShowsThem_data()
{
    // {A}, {B} and {C} stand for references to three resources.
    QTest::addColumn<QString>("text");
    // In each row, code and text lie close together. Which references count as code is read from
    // the renderer's HTML, not from the row.
    QTest::newRow("code span ending in a backslash")
        << "The root is `C:\\` and the screenshot ![]({A}) shows `dir` output.";
    QTest::newRow("backslash before the closing backtick") << "Use `[x]({A})\\` as is. ![]({B})";
    QTest::newRow("list text far past its marker") << "-     [x]({A})\n\n  ![]({B})";
    QTest::newRow("list item that starts with a blank line") << "-\n\n    [x]({A})\n\n![]({B})";
    QTest::newRow("indented after an underline") << "Title\n---\n    [x]({A})\n\n![]({B})";
    QTest::newRow("underline ends the paragraph") << "Head `a\n===\n![]({A}) b`";
    QTest::newRow("indented line continues a paragraph") << "Para\n    [x]({A})\n\n    [y]({B})";
    QTest::newRow("nested lists") << "- a\n  - b\n\n        [x]({A})\n\n    ![]({B})\n\n      `[y]({C})`";
    QTest::newRow("fence in a list item") << "- a\n\n  ```\n  [x]({A})\n  ```\n- ![]({B})";
    QTest::newRow("fence in a quote") << "> ~~~\n> [x]({A})\n> ~~~\n\n[y]({B})";
    QTest::newRow("runs of other lengths") << "``a ` [x]({A}) `` and ` ![]({B}) `` c ```[y]({C})```";
    QTest::newRow("escaped backticks") << "\\`[x]({A})\\` and \\``![]({B})` and \\\\`[y]({C})`";
    QTest::newRow("span over a quote's lines") << "> `a\n> [x]({A})`\n\n![]({B})";
    QTest::newRow("tag holds a backtick") << "<a title=\"`\">![]({A})`</a> `b`";
    QTest::newRow("autolink holds a backtick") << "<https://e.example/`> ![]({A}) `b`";
    QTest::newRow("code span holds a link's bracket") << "[`a]({A})` ![]({B})";
    QTest::newRow("picture tag in preformatted HTML") << "<pre>\n<img src=\"{A}\">\n![]({B})\n</pre>\n\n![]({C})";
    QTest::newRow("html blocks") << "<div>\n`<img src=\"{A}\">`\n</div>\n\n<pre>\n![]({B})\n</pre>\n\n`[x]({C})`";
}

// A reference is rewritten where a CommonMark renderer shows a link or a
// picture, and stays as written where it shows code.
void TestJoplinImport::referencesAreRewrittenWhereCommonMarkShowsThem()
{
    QFETCH(QString, text);
    const QMap<QString, QString> resources {{"{A}", kResourceA}, {"{B}", kResourceB}, {"{C}", kResourceC}};
    QString markdown = text;
    // The placeholders become resource references before rendering, so the renderer and the import
    // see the same text.
    for (auto it = resources.cbegin(); it != resources.cend(); ++it)
        markdown.replace(it.key(), ":/" + it.value());
    // Without cmark-gfm there is no rendering to compare against.
    if (!CommonMark::available())
        QSKIP("cmark-gfm (installed by scripts/setup.sh) is needed to render the Markdown");
    const QString html = CommonMark::rendered(markdown);

    ArchiveBuilder::Tar tar;
    tar.file("n1.md", joplinItem(markdown, noteId(1), 1, "title: Code"));
    // Each resource item is named by the id's first letter, so a.md describes a.png, and its bytes
    // lie under resources/.
    for (const QString& id : resources) {
        tar.file(id.left(1).toUtf8() + ".md", resourceItem(id, id.left(1) + ".png", "png", "image/png"))
            .file("resources/" + id.toUtf8() + ".png", "png bytes of " + id.toUtf8());
    }
    const ImportResult result = run(tar);
    QCOMPARE(result.imported, 1);
    const Note note = onlyNote();
    int shown = 0;
    for (auto it = resources.cbegin(); it != resources.cend(); ++it) {
        // Placeholders that a row does not use are not checked.
        if (!text.contains(it.key()))
            continue;
        const CommonMark::Place place = CommonMark::placeOf(html, ":/" + it.value());
        // Every reference must show in the rendered HTML either as an address or as code.
        QVERIFY2(place == CommonMark::Place::Address || place == CommonMark::Place::Code, qPrintable(html));
        const bool code = place == CommonMark::Place::Code;
        // The body keeps the reference as written exactly where the renderer shows code.
        QVERIFY2(note.body.contains(":/" + it.value()) == code,
            qPrintable(it.key() + (code ? " is code in " : " is no code in ") + html + "\n" + note.body));
        shown += code ? 0 : 1;
    }
    // Each reference shown outside code becomes one attachment.
    QCOMPARE(result.attachments, shown);
}

// Pictures not in the archive are never fetched and never vanish: a data
// picture is stored as an attachment, a remote one stays a link; a picture
// of a table cell follows the table and is found by its file name.
void TestJoplinImport::picturesThatAreNoResourcesStay_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("metadata");
    QTest::addColumn<QStringList>("fileNames");
    QTest::addColumn<QString>("link");
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(30, 'p');
    // A data address carrying the same small bytes in base64.
    const QString data = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    // A remote picture becomes a link whose text is the alt text.
    QTest::newRow("markdown remote") << "Look: ![A dog](https://e.example/dog.jpg)"
                                     << "" << QStringList()
                                     << R"({"attributes":{"link":"https://e.example/dog.jpg"},"insert":"A dog"})";
    // A data picture becomes an attachment named image.png.
    QTest::newRow("markdown data") << "Look: ![](" + data + ")"
                                   << "" << QStringList {"image.png"} << "";
    // The remote img has no alt text, so the link's text is its file name.
    QTest::newRow("html data and remote")
        << "<p>Look: <img src=\"" + data + "\"><img src=\"https://e.example/x/owl.gif\"></p>"
        << "markup_language: 2" << QStringList {"image.png"}
        << R"({"attributes":{"link":"https://e.example/x/owl.gif"},"insert":"owl.gif"})";
    // The title Screenshot plus the png extension gives Screenshot.png.
    QTest::newRow("resource in a table cell") << "| Pic |\n|---|\n| ![](:/" + kResourceA + ") |\n\nEnd"
                                              << "" << QStringList {"Screenshot.png"} << "";
}

void TestJoplinImport::picturesThatAreNoResourcesStay()
{
    QFETCH(QString, text);
    QFETCH(QString, metadata);
    QFETCH(QStringList, fileNames);
    QFETCH(QString, link);
    // The same bytes as the data picture, so one check fits every stored attachment.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(30, 'p');
    ArchiveBuilder::Tar tar;
    tar.file("n1.md", joplinItem(text, noteId(1), 1, "title: Pictures\n" + metadata))
        .file("ra.md", resourceItem(kResourceA, "Screenshot", "png", "image/png"))
        .file("resources/" + kResourceA.toUtf8() + ".png", png);
    const ImportResult result = run(tar);
    QCOMPARE(result.imported, 1);
    QCOMPARE(result.errors, 0);
    QCOMPARE(result.attachments, fileNames.size());
    const Note note = onlyNote();
    QStringList stored;
    for (const Attachment& attachment : m_store->attachments().getAll()) {
        stored.append(attachment.filename);
        QCOMPARE(attachment.noteId, note.id);
        QCOMPARE(attachment.mimeType, QStringLiteral("image/png"));
        QCOMPARE(m_store->attachments().loadFile(attachment.id), png);
        QVERIFY2(
            note.body.contains(
                QStringLiteral("{\"zorvelidane-notes-attachment\":\"zorvelidane-notes://attachment/") + attachment.id),
            qPrintable(note.body));
        // The stem of the file name is searchable and finds the note.
        QCOMPARE(m_store->notes().search(attachment.filename.section('.', 0, 0)).size(), 1);
    }
    QCOMPARE(stored, fileNames);
    // No picture is left as an image embed.
    QVERIFY2(!note.body.contains(QStringLiteral("{\"image\":")), qPrintable(note.body));
    if (!link.isEmpty())
        QVERIFY2(note.body.contains(link), qPrintable(note.body));
}

void TestJoplinImport::foldersBecomeTopLevelNotebooks()
{
    const QString child = QStringLiteral("f0000000000000000000000000000002");
    const QString empty = QStringLiteral("f0000000000000000000000000000003");
    ArchiveBuilder::Tar tar;
    // Only Parent has a created_time. Child names Parent as its parent_id, and f3 has no title.
    tar.file("f1.md", joplinItem("Parent", kFolderId, 2, "created_time: 2020-01-01T00:00:00.000Z"))
        .file("f2.md", joplinItem("Child", child, 2, "parent_id: " + kFolderId))
        .file("f3.md", joplinItem("", empty, 2))
        .file("n1.md", joplinItem("In child", noteId(1), 1, "parent_id: " + child))
        .file("n2.md", joplinItem("Elsewhere", noteId(2), 1, "parent_id: ffffffffffffffffffffffffffffffff"))
        .file("tag.md", joplinItem("a tag", noteId(3), 5))
        .file("link.md", joplinItem("", noteId(4), 6, "note_id: " + noteId(1)));
    const ImportResult result = run(tar);
    QCOMPARE(result.imported, 2);
    QCOMPARE(result.skipped, 0);
    const QList<Notebook> notebooks = m_store->notebooks().getAll();
    QStringList names;
    for (const Notebook& notebook : notebooks)
        names.append(notebook.name);
    // Notebooks come back in name order. The untitled folder is named Imported Folder, and Child
    // is top-level like Parent.
    QCOMPARE(names, QStringList({"Child", "Imported Folder", "Parent"}));
    const Notebook parent = notebooks.at(2);
    QCOMPARE(parent.createdAt, QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC));
    QCOMPARE(parent.updatedAt, parent.createdAt);
    // New notebooks wait to be synced.
    QCOMPARE(parent.syncStatus, SyncStatus::Pending);
    for (const Note& note : allNotes()) {
        // A note keeps its folder; a note whose folder is missing goes into no notebook.
        if (note.title() == "In child")
            QCOMPARE(note.notebookId, notebooks.at(0).id);
        else
            QCOMPARE(note.notebookId, QString());
    }
}

// Two folder items of one id make one notebook, the later one's; the earlier
// item is a skip, named with its reason.
void TestJoplinImport::earlierFolderOfAnIdIsASkipWithItsReason()
{
    ArchiveBuilder::Tar tar;
    tar.file("first.md", joplinItem("First name", kFolderId, 2))
        .file("n1.md", joplinItem("Inside", noteId(1), 1, "parent_id: " + kFolderId))
        .file("second.md", joplinItem("Second name", kFolderId, 2));
    const ImportResult result = run(tar);
    QCOMPARE(result.imported, 1);
    QCOMPARE(result.skipped, 1);
    QCOMPARE(result.errors, 0);
    QCOMPARE(result.error,
        QStringLiteral("1 member of the archive was not imported:\nfirst.md: a later folder item has the same id"));
    const QList<Notebook> notebooks = m_store->notebooks().getAll();
    QCOMPARE(notebooks.size(), 1);
    QCOMPARE(notebooks.constFirst().name, QStringLiteral("Second name"));
    // The note inside joins the notebook of the later item.
    QCOMPARE(onlyNote().notebookId, notebooks.constFirst().id);
}

void TestJoplinImport::encryptedItemsAreSkippedAndCounted()
{
    ArchiveBuilder::Tar tar;
    // encryption_applied 0 is plain text; 1 skips the note or folder.
    tar.file("n1.md", joplinItem("Plain", noteId(1), 1, "encryption_applied: 0"))
        .file("n2.md", joplinItem("", noteId(2), 1, "encryption_cipher_text: JED01abc\nencryption_applied: 1"))
        .file("f.md", joplinItem("", kFolderId, 2, "encryption_applied: 1"));
    const ImportResult result = run(tar);
    QCOMPARE(result.imported, 1);
    QCOMPARE(result.skipped, 2);
    // Skipped members are listed in archive order.
    QCOMPARE(result.error,
        QStringLiteral("2 members of the archive were not imported:\nn2.md: it is encrypted\nf.md: it is encrypted"));
    // The encrypted folder makes no notebook.
    QCOMPARE(m_store->count("notebooks"), 0);
    QCOMPARE(onlyNote().title(), QStringLiteral("Plain"));
}

void TestJoplinImport::noteStartingWithMetadataHasNoText()
{
    // Without a title line the metadata is not note text.
    ArchiveBuilder::Tar tar;
    // Empty text, with metadata that starts with an empty key.
    tar.file("n.md", joplinItem("", noteId(1), 1, "parent_id: \ncreated_time: 2020-01-02T03:04:05.000Z"));
    QCOMPARE(run(tar).imported, 1);
    const Note note = onlyNote();
    QCOMPARE(note.body, markdownBody(QString()));
    QVERIFY(!note.body.contains("created_time"));
}

void TestJoplinImport::importingTwiceDoublesEverything()
{
    ArchiveBuilder::Tar tar;
    tar.file("f.md", joplinItem("Folder", kFolderId, 2))
        .file("n.md", joplinItem("N\n\n![](:/" + kResourceA + ")", noteId(1), 1, "parent_id: " + kFolderId))
        .file("r.md", resourceItem(kResourceA, "r.png", "png", "image/png"))
        .file("resources/" + kResourceA.toUtf8() + ".png", "png bytes");
    // Nothing is matched by id: the second run adds another note, notebook, attachment and file.
    QCOMPARE(run(tar).imported, 1);
    QCOMPARE(run(tar).imported, 1);
    QCOMPARE(m_store->count("notes"), 2);
    QCOMPARE(m_store->count("notebooks"), 2);
    QCOMPARE(m_store->count("attachments"), 2);
    QCOMPARE(m_store->attachmentFiles().size(), 2);
    // Every note from either run sits in a notebook.
    QCOMPARE(m_store->count("notes", "notebook_id = ''"), 0);
}

void TestJoplinImport::progressIsReportedPerNote()
{
    ArchiveBuilder::Tar tar;
    tar.file("n1.md", joplinItem("One", noteId(1), 1))
        .file("f.md", joplinItem("Folder", kFolderId, 2))
        .file("n2.md", joplinItem("", noteId(2), 1));
    QList<Progress> progress;
    QCOMPARE(run(tar, &progress).imported, 2);
    // The folder gets no report of its own, so two notes give five reports.
    QCOMPARE(progress.size(), 5);
    QCOMPARE(progress.at(0).label, QStringLiteral("Reading archive..."));
    // The reading and writing reports have total 0, since no count applies to them.
    QCOMPARE(progress.at(0).total, 0);
    QCOMPARE(progress.at(1).label, QStringLiteral("Importing 2 notes..."));
    QCOMPARE(progress.at(1).current, 0);
    QCOMPARE(progress.at(1).total, 2);
    QCOMPARE(progress.at(2).label, QStringLiteral("Importing: One"));
    QCOMPARE(progress.at(2).current, 1);
    QCOMPARE(progress.at(3).label, QStringLiteral("Importing: (untitled)"));
    QCOMPARE(progress.at(3).current, 2);
    // The final write may wait for another program's hold on the store.
    QCOMPARE(progress.at(4).label, QStringLiteral("Writing the imported notes..."));
    QCOMPARE(progress.at(4).total, 0);

    // An empty callback is never called.
    QCOMPARE(JoplinImportService::import(archive(), m_store->repositories(), {}).imported, 2);
}

void TestJoplinImport::signalsOnceAfterTheImport()
{
    ArchiveBuilder::Tar tar;
    tar.file("f1.md", joplinItem("One", kFolderId, 2)).file("f2.md", joplinItem("Two", noteId(9), 2));
    for (int i = 1; i <= 450; ++i)
        tar.file(QByteArray::number(i) + ".md", joplinItem(QString("Note %1").arg(i), noteId(i), 1));
    QSignalSpy notes(&m_store->notes(), &NoteRepository::notesChanged);
    QSignalSpy notebooks(&m_store->notebooks(), &NotebookRepository::notebooksChanged);
    int notesSeenDuringImport = -1;
    tar.write(archive());
    const ImportResult result
        = JoplinImportService::import(archive(), m_store->repositories(), [&](int current, int, const QString&) {
              if (current == 450)
                  notesSeenDuringImport = int(notes.count());
          });
    QCOMPARE(result.imported, 450);
    QCOMPARE(notesSeenDuringImport, 0);
    // The import emits one notesChanged and one notebooksChanged when it ends, not one per item.
    QCOMPARE(notes.count(), 1);
    QCOMPARE(notebooks.count(), 1);
    // The repositories' signals are unblocked again when import returns.
    QVERIFY(!m_store->notes().signalsBlocked());
    QVERIFY(!m_store->notebooks().signalsBlocked());
}

void TestJoplinImport::unreadableArchivesFail_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty file") << QByteArray();
    // Two zero blocks of 512 bytes: the tar end marker with no member before it.
    QTest::newRow("only the end blocks") << QByteArray(1024, '\0');
    // Bytes of another format, with no tar header.
    QTest::newRow("not a tar archive") << QByteArray("PK\x03\x04 this is something else entirely").repeated(40);
    // 300 bytes, less than one 512-byte header.
    QTest::newRow("half a header")
        << ArchiveBuilder::Tar().file("a.md", joplinItem("A", noteId(1), 1)).bytes().left(300);
}

void TestJoplinImport::unreadableArchivesFail()
{
    QFETCH(QByteArray, bytes);
    QFile file(archive());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    const ImportResult result = JoplinImportService::import(archive(), m_store->repositories(), {});
    // Every case gives the same message and one error, and writes no note.
    QCOMPARE(result.error, QStringLiteral("Failed to read archive or archive is empty"));
    QCOMPARE(result.errors, 1);
    QCOMPARE(result.imported, 0);
    QCOMPARE(m_store->count("notes"), 0);

    // A file that does not exist gives the same message.
    const ImportResult missing = JoplinImportService::import(archive("none.jex"), m_store->repositories(), {});
    QCOMPARE(missing.error, QStringLiteral("Failed to read archive or archive is empty"));
}

void TestJoplinImport::damagedArchiveKeepsCompleteItems_data()
{
    QTest::addColumn<QByteArray>("bytes");
    ArchiveBuilder::Tar complete;
    complete.file("n1.md", joplinItem("First", noteId(1), 1)).file("n2.md", joplinItem("Second", noteId(2), 1));
    // The length of the two complete members, where each row's broken third member starts.
    const QByteArray good = complete.bytes(false);

    // The third header claims 64 MB, but the archive ends after the item's text.
    QTest::newRow("size past the end")
        << ArchiveBuilder::Tar(complete).file("n3.md", joplinItem("Third", noteId(3), 1), '0', 64LL << 20).bytes(false);
    // Cut 1500 bytes past the complete part, after the header and part of a 5000-byte member.
    QTest::newRow("cut inside a member")
        << ArchiveBuilder::Tar(complete).file("n3.md", QByteArray(5000, 'x')).bytes(false).left(good.size() + 1500);
    // Cut 200 bytes into the third header.
    QTest::newRow("cut inside a header") << ArchiveBuilder::Tar(complete)
                                                .file("n3.md", joplinItem("Third", noteId(3), 1))
                                                .bytes(false)
                                                .left(good.size() + 200);
    QByteArray garbled = ArchiveBuilder::Tar(complete).file("n3.md", joplinItem("Third", noteId(3), 1)).bytes();
    // One byte of the third header's name is changed, so its checksum no longer matches.
    garbled[good.size() + 10] = 'Z';
    QTest::newRow("corrupt header") << garbled;
}

void TestJoplinImport::damagedArchiveKeepsCompleteItems()
{
    QFETCH(QByteArray, bytes);
    QFile file(archive());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    const ImportResult result = JoplinImportService::import(archive(), m_store->repositories(), {});
    QCOMPARE(result.imported, 2);
    QCOMPARE(result.errors, 1);
    QCOMPARE(result.error, QStringLiteral("The archive is damaged; only its complete items were imported"));
    // Only the two complete notes are stored.
    QCOMPARE(m_store->count("notes"), 2);
}

void TestJoplinImport::hostileMemberNamesStayInMemory()
{
    // Nothing of a .jex is ever written under its member names, so names
    // leading out, links and control characters can only be looked up.
    const QString outside = m_files->filePath("outside");
    QVERIFY(QDir().mkpath(outside));
    const QString target = outside + "/target";
    QFile canary(target);
    // A file whose content must be unchanged after the import.
    QVERIFY(canary.open(QIODevice::WriteOnly));
    canary.write("untouched");
    canary.close();

    ArchiveBuilder::Tar tar;
    // Names that lead upward, an absolute name under outside, and a name with control characters
    // and a newline all still import as notes.
    tar.file("../../escape.md", joplinItem("Up and out", noteId(1), 1))
        .file(outside.toUtf8() + "/absolute.md", joplinItem("Absolute", noteId(2), 1))
        .file("bell\x07\x1b[2J\n.md", joplinItem("Control", noteId(3), 1))
        .file("n4.md", joplinItem("Linked\n\n![](:/" + kResourceA + ")", noteId(4), 1))
        .file("r.md", resourceItem(kResourceA, "../../evil\x01.png", "png", "image/png"))
        .file("resources/" + kResourceA.toUtf8() + ".png", {}, '2', 0, target.toUtf8())
        .file("link.md", {}, '2', 0, "/etc/passwd")
        .file("hard.md", {}, '1', 0, "n4.md");
    const ImportResult result = run(tar);
    // Four notes are imported; the linked resource gives no attachment.
    QCOMPARE(result.imported, 4);
    QCOMPARE(result.attachments, 0);
    QCOMPARE(result.errors, 0);
    // The links are not followed: each is a skip with its reason.
    QCOMPARE(result.skipped, 3);
    QVERIFY2(result.error.startsWith("3 members of the archive were not imported:\n"), qPrintable(result.error));
    // Nothing new appears beside the canary, and the canary is unchanged.
    QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"target"}));
    QVERIFY(canary.open(QIODevice::ReadOnly));
    QCOMPARE(canary.readAll(), QByteArray("untouched"));
    // No file appears under the member's own name either.
    QVERIFY(!QFile::exists(m_files->filePath("escape.md")));
    QCOMPARE(m_store->attachmentFiles(), QStringList());

    // A resource name that reaches out becomes a plain file name.
    m_store = std::make_unique<ServiceStore>();
    ArchiveBuilder::Tar named;
    named.file("n.md", joplinItem("N\n\n![](:/" + kResourceA + ")", noteId(1), 1))
        .file("r.md", resourceItem(kResourceA, "../../evil\x01name.png", "png", "image/png"))
        .file("resources/" + kResourceA.toUtf8() + ".png", "data");
    QCOMPARE(run(named).attachments, 1);
    // The path parts and the control character are removed, leaving evilname.png.
    QCOMPARE(m_store->attachments().getAll().constFirst().filename, QStringLiteral("evilname.png"));
}

void TestJoplinImport::longNamesInEveryTarForm_data()
{
    QTest::addColumn<QString>("format");
    // The three forms tar uses for names longer than the 100-byte name field.
    QTest::newRow("GNU long-name records") << "gnu";
    QTest::newRow("pax headers") << "posix";
    QTest::newRow("ustar prefix field") << "ustar";
}

// Archives repacked under a long folder name keep paths longer than the
// header's name field; the real tar writes them in each of its forms.
void TestJoplinImport::longNamesInEveryTarForm()
{
    QFETCH(QString, format);
    // Two folders, so that the ustar form can split every path.
    const QString folder = QStringLiteral("exported-notes-").repeated(4) + "/" + QStringLiteral("archive-").repeated(8);
    QVERIFY(QDir(m_files->path()).mkpath(folder + "/resources"));
    const auto put = [&](const QString& name, const QByteArray& bytes) {
        QFile file(m_files->filePath(folder + "/" + name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    // A real 4-by-4 PNG, so the attachment is a readable image.
    QVERIFY(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
    QVERIFY(put(noteId(1) + ".md", joplinItem("First\n\n![shot](:/" + kResourceA + ")", noteId(1), 1)));
    QVERIFY(put(noteId(2) + ".md", joplinItem("Second", noteId(2), 1)));
    QVERIFY(put(kResourceA + ".md", resourceItem(kResourceA, "shot", "png", "image/png")));
    QVERIFY(put("resources/" + kResourceA + ".png", png));

    QProcess tar;
    tar.setWorkingDirectory(m_files->path());
    // tar packs the top folder, so every member name starts with the long path.
    tar.start("tar", {"--format=" + format, "-cf", archive(), folder.section('/', 0, 0)});
    QVERIFY(tar.waitForFinished());
    QCOMPARE(tar.exitCode(), 0);

    // Every member is read under the whole name tar itself lists.
    QProcess list;
    list.start("tar", {"-tf", archive()});
    QVERIFY(list.waitForFinished());
    QStringList listed = QString::fromUtf8(list.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QStringList read;
    ArchiveReader reader(ArchiveReader::Format::Tar);
    QVERIFY(reader.open(archive()));
    // next() yields each member until the archive ends.
    while (const std::optional<ArchiveReader::Member> member = reader.next())
        read.append(member->name);
    listed.sort();
    read.sort();
    // Sorted, the reader's names must equal tar's own listing.
    QCOMPARE(read, listed);
    QVERIFY(read.contains(folder + "/resources/" + kResourceA + ".png"));

    const ImportResult result = JoplinImportService::import(archive(), m_store->repositories(), {});
    // The long names import with no error: two notes and the picture.
    QCOMPARE(result.error, QString());
    QCOMPARE(result.errors, 0);
    QCOMPARE(result.imported, 2);
    QCOMPARE(result.attachments, 1);
    QStringList titles;
    for (const Note& note : allNotes())
        titles.append(note.title());
    titles.sort();
    QCOMPARE(titles, QStringList({"First", "Second"}));
}

void TestJoplinImport::fiftyThousandTinyItems()
{
    // Tags, links and resources of every kind, with a few notes that refer to
    // thousands of them: nothing may grow with the square of the count.
    ArchiveBuilder::Tar tar;
    constexpr int kItems = 50000;
    constexpr int kNotes = 500;
    // n in hexadecimal, padded to 32 characters.
    auto hexId = [](int n) { return QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('0')); };
    QString references;
    // The first 2000 ids, all of them resources, referenced as pictures.
    for (int i = 0; i < 2000; ++i)
        references += QStringLiteral("![](:/%1)\n").arg(hexId(i));
    for (int i = 0; i < kItems; ++i) {
        const QString id = hexId(i);
        QByteArray item;
        // The first 10000 items are resources and the next 500 are notes; every hundredth note, 5
        // in all, holds all 2000 references. The rest alternate between item types 5 and 6.
        if (i < 10000)
            item = resourceItem(id, QString(), "bin", QString());
        else if (i < 10000 + kNotes)
            item = joplinItem(i % 100 == 0 ? "Many\n\n" + references : QString("N%1").arg(i), id, 1);
        else
            item = joplinItem(QString("t%1").arg(i), id, i % 2 ? 5 : 6);
        tar.file(id.toUtf8() + ".md", item);
        // Every second resource has bytes, under a name found only by the slowest lookup.
        if (i < 10000 && i % 2 == 0)
            tar.file("data/x" + id.toUtf8(), QByteArray::number(i));
    }
    const ImportResult result = run(tar);
    QCOMPARE(result.imported, kNotes);
    QCOMPARE(result.errors, 0);
    // Among each referring note's 2000 references, the 1000 even resources have bytes, so 5 notes
    // give 5000 attachments.
    QCOMPARE(result.attachments, 5 * 1000);
    QCOMPARE(m_store->count("attachments"), 5 * 1000);
}

void TestJoplinImport::failedWritesCountAsErrors()
{
    // SQL triggers make the store refuse notes whose body contains Refused and notebooks named
    // Bad.
    m_store->exec("CREATE TRIGGER refuse BEFORE INSERT ON notes WHEN new.body LIKE '%Refused%' "
                  "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    m_store->exec("CREATE TRIGGER refuse_folder BEFORE INSERT ON notebooks WHEN new.name = 'Bad' "
                  "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    ArchiveBuilder::Tar tar;
    tar.file("f.md", joplinItem("Bad", kFolderId, 2))
        .file("n1.md", joplinItem("Refused\n\n![](:/" + kResourceA + ")", noteId(1), 1, "parent_id: " + kFolderId))
        .file("n2.md", joplinItem("Fine\n\n![](:/" + kResourceA + ")", noteId(2), 1, "parent_id: " + kFolderId))
        .file("r.md", resourceItem(kResourceA, "r.png", "png", "image/png"))
        .file("resources/" + kResourceA.toUtf8() + ".png", "png");
    // Each expected warning is declared first, so init's failOnWarning lets it through.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^NotebookRepository::insert failed:.*refused"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^NoteStage: the store refused the notes:.*refused"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^NoteStage: the store refused a note:.*refused"));
    const ImportResult result = run(tar);
    QCOMPARE(result.imported, 1);
    QCOMPARE(result.attachments, 1);
    // The refused folder and the refused note are the two errors. Fine is imported, with no
    // notebook.
    QCOMPARE(result.errors, 2);
    QCOMPARE(onlyNote().notebookId, QString());
    // The refused note's attachment file is not left behind.
    QCOMPARE(m_store->attachmentFiles().size(), 1);
}

void TestJoplinImport::nullStoreIsRefused()
{
    ArchiveBuilder::Tar tar;
    tar.file("n.md", joplinItem("N", noteId(1), 1));
    QVERIFY(tar.write(archive()));
    // A default Repositories, with no store behind it.
    const ImportResult result = JoplinImportService::import(archive(), Repositories(), {});
    QCOMPARE(result.errors, 1);
    // The import reports one error with a message.
    QVERIFY(!result.error.isEmpty());
}

// Links are not followed and devices not read: each member left out is a
// skip, named with its reason.
void TestJoplinImport::membersNotTakenAreSkipsWithTheirReason()
{
    ArchiveBuilder::Tar tar;
    tar.file("n1.md", joplinItem("Kept\n\n![](:/" + kResourceA + ")", noteId(1), 1))
        .file("r.md", resourceItem(kResourceA, "shot.png", "png", "image/png"))
        .file("resources/" + kResourceA.toUtf8() + ".png", {}, '2', 0, "/etc/passwd")
        .file("hard.md", {}, '1', 0, "n1.md")
        .file("tty.md", {}, '3')
        .file("pipe\n.md", {}, '6');
    QVERIFY(tar.write(archive()));
    QProcess list;
    list.start("tar", {"-tvf", archive()});
    QVERIFY(list.waitForFinished(60000));
    QString types;
    for (const QByteArray& line : list.readAllStandardOutput().split('\n')) {
        // The newline in the name splits its listing line; the part starting with .md is skipped,
        // so each member leaves one type letter.
        if (!line.isEmpty() && !line.startsWith(".md"))
            types += QLatin1Char(line.at(0));
    }
    // Two plain files, then a link, a hard link, a character device and a pipe, as tar sees them.
    QCOMPARE(types, QStringLiteral("--lhcp"));

    const ImportResult result = JoplinImportService::import(archive(), m_store->repositories(), {});
    QCOMPARE(result.imported, 1);
    QCOMPARE(result.errors, 0);
    QCOMPARE(result.skipped, 4);
    // These are skips, not errors. The newline in the name is reported as U+FFFD.
    QCOMPARE(result.error,
        "4 members of the archive were not imported:\n"
        "resources/"
            + kResourceA
            + ".png: it is a link, which is not followed\n"
              "hard.md: it is a link, which is not followed\n"
              "tty.md: it is not a plain file\n"
              "pipe\uFFFD.md: it is not a plain file");
}

// An item file larger than any item is left unread: an error, with its reason.
void TestJoplinImport::oversizedItemIsAnErrorWithItsReason()
{
    // 300 MB, past the 256 MB an item file may hold.
    constexpr qint64 kListed = 300LL << 20;
    const QByteArray head = ArchiveBuilder::Tar()
                                .file("n1.md", joplinItem("First", noteId(1), 1))
                                .file("huge.md", {}, '0', kListed)
                                .bytes(false);
    // The head and the tail join into one archive across the hole.
    const QByteArray tail = ArchiveBuilder::Tar().file("n3.md", joplinItem("Third", noteId(3), 1)).bytes();
    QVERIFY(writeWithHole(head, kListed, tail));
    QProcess list;
    list.start("tar", {"-tf", archive()});
    QVERIFY(list.waitForFinished(60000));
    QCOMPARE(list.exitCode(), 0);
    // tar itself reads the archive as three members.
    QCOMPARE(list.readAllStandardOutput(), QByteArray("n1.md\nhuge.md\nn3.md\n"));

    const ImportResult result = JoplinImportService::import(archive(), m_store->repositories(), {});
    // The members on either side of the large one are imported.
    QCOMPARE(result.imported, 2);
    QCOMPARE(result.errors, 1);
    QCOMPARE(result.error,
        QStringLiteral("1 member of the archive was not imported:\n"
                       "huge.md: it is larger than 256 MB, more than an item file holds"));
}

// A file the temporary folder has no room for is an error with its reason;
// the files after it are unpacked whole.
void TestJoplinImport::resourceThatCannotBeUnpackedIsAnError()
{
    // Three MB of varied bytes, more than the 2 MB limit.
    QByteArray large(3 << 20, '\0');
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char(i * 7 % 251);
    ArchiveBuilder::Tar tar;
    tar.file("n1.md", joplinItem("Both\n\n![](:/" + kResourceA + ")\n\n![](:/" + kResourceB + ")", noteId(1), 1))
        .file("ra.md", resourceItem(kResourceA, "a.png", "png", "image/png"))
        .file("rb.md", resourceItem(kResourceB, "b.png", "png", "image/png"))
        .file("resources/" + kResourceA.toUtf8() + ".png", large)
        .file("resources/" + kResourceB.toUtf8() + ".png", "the small file's bytes")
        .file("n2.md", joplinItem("After", noteId(2), 1));
    QVERIFY(tar.write(archive()));
    ImportResult result;
    {
        // A file past 2 MB cannot be written, as in a small temporary folder.
        const FileSizeLimit limit(2 << 20);
        // The limit holds only while it is in scope, here just for the import.
        QVERIFY(limit.isActive());
        result = JoplinImportService::import(archive(), m_store->repositories(), {});
    }
    // n1 and n2 are imported, n2 coming after the failed member.
    QCOMPARE(result.imported, 2);
    QCOMPARE(result.errors, 1);
    QCOMPARE(result.attachments, 1);
    const QString reason
        = "1 member of the archive was not imported:\nresources/" + kResourceA + ".png: it could not be unpacked: ";
    QVERIFY2(result.error.startsWith(reason), qPrintable(result.error));
    const QList<Attachment> attachments = m_store->attachments().getAll();
    QCOMPARE(attachments.size(), 1);
    // Only B, which fits under the limit, became an attachment.
    QCOMPARE(attachments.constFirst().filename, QStringLiteral("b.png"));
    QCOMPARE(m_store->attachments().loadFile(attachments.constFirst().id), QByteArray("the small file's bytes"));
}

void TestJoplinImport::sparseMembersAreNeverUnpacked_data()
{
    QTest::addColumn<QStringList>("format");
    QTest::newRow("GNU") << QStringList {"--format=gnu"};
    QTest::newRow("pax 1.0") << QStringList {"--format=posix"};
    QTest::newRow("pax 0.1") << QStringList {"--format=posix", "--sparse-version=0.1"};
    QTest::newRow("pax 0.0") << QStringList {"--format=posix", "--sparse-version=0.0"};
}

// A sparse member would be written out at its listed size, holes and all:
// a small archive could fill the disk. It is left out, with its reason.
void TestJoplinImport::sparseMembersAreNeverUnpacked()
{
    QFETCH(QStringList, format);
    // The member is listed at 1 GiB; the file holds four bytes at each end and a hole between
    // them.
    constexpr qint64 kListed = 1LL << 30;
    const QString source = m_files->filePath("source");
    QVERIFY(QDir().mkpath(source + "/resources"));
    const auto put = [&](const QString& name, const QByteArray& bytes) {
        QFile file(source + "/" + name);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    QVERIFY(put("n1.md", joplinItem("Pictured\n\n![](:/" + kResourceA + ")", noteId(1), 1)));
    QVERIFY(put("r.md", resourceItem(kResourceA, "shot.png", "png", "image/png")));
    const QString resource = "resources/" + kResourceA + ".png";
    QFile sparse(source + "/" + resource);
    QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.write("head") == 4 && sparse.seek(kListed - 4)
        && sparse.write("tail") == 4);
    sparse.close();

    QProcess tar;
    // --sparse stores only the data parts; the format arguments pick the sparse form.
    tar.start("tar", format + QStringList {"--sparse", "-cf", archive(), "-C", source, "n1.md", "r.md", resource});
    QVERIFY(tar.waitForFinished(120000));
    QCOMPARE(tar.exitCode(), 0);
    // Shows that the archive was stored sparse.
    QVERIFY2(QFileInfo(archive()).size() < 1 << 20, "tar wrote the holes");
    QProcess list;
    list.start("tar", {"-tvf", archive(), resource});
    QVERIFY(list.waitForFinished(60000));
    // 1073741824 is 1 << 30: tar lists the member at its full size.
    QVERIFY(list.readAllStandardOutput().contains(" 1073741824 "));

    ImportResult result;
    {
        // Were the holes written out, the first 16 MB would already fail.
        const FileSizeLimit limit(16 << 20);
        QVERIFY(limit.isActive());
        result = JoplinImportService::import(archive(), m_store->repositories(), {});
    }
    QCOMPARE(result.imported, 1);
    QCOMPARE(result.errors, 0);
    // The sparse member is a skip, not an error.
    QCOMPARE(result.skipped, 1);
    QCOMPARE(result.attachments, 0);
    QCOMPARE(result.error,
        "1 member of the archive was not imported:\n" + resource + ": it is a sparse file, which is not unpacked");
    // No attachment file was written.
    QCOMPARE(m_store->attachmentFiles(), QStringList());
}

// A member is written only where its file system has room for all of it.
void TestJoplinImport::membersBeyondFreeSpaceAreNotWritten()
{
    // Beyond any test machine's free space; its bytes are a hole in the archive file.
    constexpr qint64 kListed = 4LL << 40;
    const QStorageInfo temporary(QDir::tempPath());
    // A folder with that much room would let the member be written, so the case cannot be checked
    // there.
    if (temporary.bytesAvailable() >= kListed)
        QSKIP("the temporary folder has room for 4 TiB");
    const QString resource = "resources/" + kResourceA + ".png";
    const QByteArray head = ArchiveBuilder::Tar()
                                .file("n1.md", joplinItem("Pictured\n\n![](:/" + kResourceA + ")", noteId(1), 1))
                                .file("r.md", resourceItem(kResourceA, "shot.png", "png", "image/png"))
                                .file(resource.toUtf8(), {}, '0', kListed)
                                .bytes(false);
    const QByteArray tail = ArchiveBuilder::Tar().file("n2.md", joplinItem("After", noteId(2), 1)).bytes();
    if (!writeWithHole(head, kListed, tail))
        QSKIP("the file system holds no file of 4 TiB");
    ImportResult result;
    {
        // Were it written, the first 16 MB would already fail.
        const FileSizeLimit limit(16 << 20);
        QVERIFY(limit.isActive());
        result = JoplinImportService::import(archive(), m_store->repositories(), {});
    }
    QCOMPARE(result.imported, 2);
    QCOMPARE(result.errors, 1);
    QCOMPARE(result.attachments, 0);
    const QString reason
        = "1 member of the archive was not imported:\n" + resource + ": it unpacks to 4.00 TiB, more than the ";
    QVERIFY2(result.error.startsWith(reason), qPrintable(result.error));
    QVERIFY2(result.error.endsWith(" free in " + QDir::toNativeSeparators(QDir::tempPath())), qPrintable(result.error));
}

// The note items are read one at a time and a text too large to be
// converted beside others is converted alone: the most memory an import
// holds follows its largest note, not the archive. Each note's text is an
// HTML comment, read quickly and kept by no one, and a megabyte of empty
// elements, which take the converter many times their size.
void TestJoplinImport::peakMemoryFollowsOneNote()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("under AddressSanitizer the peak holds its shadow memory and quarantine, not the import's own");
#endif
    constexpr int kTextBytes = 17 << 20;
    // (1 << 20) / 7 gives 149796 empty b elements, 1048572 bytes in all.
    const QByteArray elements = QByteArray("<b></b>").repeated((1 << 20) / 7);
    // The comment fills the rest, so the comment and the elements together make exactly 17 MB.
    const QByteArray comment = "<!-- " + QByteArray(kTextBytes - elements.size(), 'x') + " -->";
    auto peakKilobytes = [&](int notes) -> qint64 {
        ArchiveBuilder::Tar tar;
        for (int n = 1; n <= notes; ++n) {
            const QString text = QStringLiteral("<p>Large %1</p>\n").arg(n) + QString::fromLatin1(comment + elements);
            const QString metadata = QStringLiteral("title: Large %1\nmarkup_language: 2").arg(n);
            tar.file(noteId(n).toUtf8() + ".md", joplinItem(text, noteId(n), 1, metadata));
        }
        return importPeakKilobytes(tar, QStringLiteral("large-%1").arg(notes), notes);
    };
    const qint64 one = peakKilobytes(1);
    const qint64 three = peakKilobytes(3);
    QVERIFY(one > 0 && three > 0);
    // One more note's text is 17 MB, or 17408 kB. Three notes must peak less than that above the
    // peak for one.
    QVERIFY2(three - one < kTextBytes / 1024,
        qPrintable(QStringLiteral("%1 kB in use at most for one note, %2 kB for three").arg(one).arg(three)));
}

// Notes of a megabyte of plain words each, stored as they are: the notes
// written to the store wait there, not in memory, so four times the text
// takes hardly more memory at its peak.
void TestJoplinImport::peakMemoryFollowsOneNoteNotTheStoredText()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("under AddressSanitizer the peak holds its shadow memory and quarantine, not the import's own");
#endif
    constexpr int kNoteBytes = 1 << 20;
    auto peakKilobytes = [&](int notes) -> qint64 {
        ArchiveBuilder::Tar tar;
        for (int n = 1; n <= notes; ++n) {
            QByteArray words;
            words.reserve(kNoteBytes + 16);
            // Words unique to each note and position, added until a megabyte is reached.
            for (int w = 0; words.size() < kNoteBytes; ++w)
                words += "w" + QByteArray::number(n) + "x" + QByteArray::number(w) + ' ';
            tar.file(noteId(n).toUtf8() + ".md",
                joplinItem(QStringLiteral("Words %1\n\n").arg(n) + QString::fromLatin1(words), noteId(n), 1));
        }
        return importPeakKilobytes(tar, QStringLiteral("words-%1").arg(notes), notes);
    };
    // Past 16 notes, the conversions under way hold as much text as they may.
    const qint64 some = peakKilobytes(16);
    const qint64 fourTimes = peakKilobytes(64);
    QVERIFY(some > 0 && fourTimes > 0);
    // The peak for 64 notes must stay below 1.5 times the peak for 16: a peak of 200000 kB for 16
    // allows under 300000 kB for 64.
    QVERIFY2(fourTimes * 2 < some * 3,
        qPrintable(QStringLiteral("%1 kB in use at most for 16 MB of text, %2 kB for 64 MB").arg(some).arg(fourTimes)));
}

void TestJoplinImport::realArchives_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("notes");
    QTest::addColumn<int>("notebooks");
    QTest::addColumn<int>("attachments");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QString>("someText");
    // The last three columns count check items, unchecked items and quote lines across all bodies.
    QTest::addColumn<int>("checked");
    QTest::addColumn<int>("unchecked");
    QTest::addColumn<int>("quoted");
    const QStringList welcome {"1. Welcome to Joplin!", "2. Importing and exporting notes",
        "3. Synchronising your notes", "4. Tips", "5. Joplin Privacy Policy", "Hello"};
    QTest::newRow("welcome") << "welcome-2022.jex" << 6 << 4 << 4 << welcome << "Evernote notebooks" << 2 << 3 << 0;
    // The repacked copy's edited note shows one more image.
    QTest::newRow("repacked in a folder")
        << "welcome-2022-repacked-topdir.jex" << 6 << 4 << 5 << welcome << "Evernote notebooks" << 2 << 3 << 0;
    QTest::newRow("notebooks, tags, to-dos")
        << "notebooks-tags-todos-2024.jex" << 5 << 3 << 2
        << QStringList({"Another note", "Sample note with completed reminder", "note in other notebook with same name",
               "note in second notebook with open reminder", "photo card (image only)"})
        << "reminder" << 0 << 2 << 3;
    QTest::newRow("one note with OCR") << "single-note-ocr-resource.jex" << 1 << 0 << 1
                                       << QStringList({"Was ist Flexicharger? - TUXEDO Computers"})
                                       << "Lithiumbatterien" << 0 << 0 << 0;
}

void TestJoplinImport::realArchives()
{
    QFETCH(QString, file);
    QFETCH(int, notes);
    QFETCH(int, notebooks);
    QFETCH(int, attachments);
    QFETCH(QStringList, titles);
    QFETCH(QString, someText);
    QFETCH(int, checked);
    QFETCH(int, unchecked);
    QFETCH(int, quoted);
    const QString path = kSamples + "/" + file;
    // Sample archives missing from the build are skipped.
    if (!QFile::exists(path))
        QSKIP(qPrintable("sample archive not available: " + path));

    const ImportResult result = JoplinImportService::import(path, m_store->repositories(), {});
    QCOMPARE(result.error, QString());
    QCOMPARE(result.errors, 0);
    QCOMPARE(result.imported, notes);
    QCOMPARE(result.attachments, attachments);
    QCOMPARE(m_store->count("notebooks"), notebooks);
    QCOMPARE(m_store->count("attachments"), attachments);

    QStringList found;
    QString allText;
    for (const Note& note : allNotes()) {
        found.append(note.title());
        const QJsonDocument body = QJsonDocument::fromJson(note.body.toUtf8());
        // Every body parses as a Delta array.
        QVERIFY2(body.isArray(), qPrintable(note.title()));
        allText += note.body;
        // No metadata line such as id: reached a body.
        QVERIFY2(!note.body.contains("\\nid: "), qPrintable(note.title()));
    }
    found.sort();
    QCOMPARE(found, titles);
    QVERIFY(allText.contains(someText));
    // Task lists reach the to-dos as check items; quotes stay quotes.
    QCOMPARE(allText.count(R"({"list":"checked"})"), checked);
    QCOMPARE(allText.count(R"({"list":"unchecked"})"), unchecked);
    QCOMPARE(allText.count(R"({"blockquote":true})"), quoted);

    for (const Attachment& attachment : m_store->attachments().getAll()) {
        const QByteArray bytes = m_store->attachments().loadFile(attachment.id);
        // Each attachment's stored bytes have the recorded size and belong to a stored note. Its
        // file name has an extension, and images and PDFs must be readable.
        QCOMPARE(bytes.size(), attachment.sizeBytes);
        QVERIFY(m_store->notes().getById(attachment.noteId));
        QVERIFY2(attachment.filename.contains('.'), qPrintable(attachment.filename));
        if (attachment.mimeType.startsWith("image/"))
            QVERIFY2(!QImage::fromData(bytes).isNull(), qPrintable(attachment.filename));
        else if (attachment.mimeType == "application/pdf")
            QVERIFY(bytes.startsWith("%PDF"));
        const Note owner = *m_store->notes().getById(attachment.noteId);
        // The owning note's body points at the attachment.
        QVERIFY2(owner.body.contains("zorvelidane-notes://attachment/" + attachment.id), qPrintable(owner.title()));
    }
}

void TestJoplinImport::realItemFilesFromASyncTarget()
{
    const QString root = kSamples + "/joplin-raw-items-v3";
    if (!QFileInfo::exists(root))
        QSKIP(qPrintable("sample items not available: " + root));

    // The item files as they lie, tarred here, with and without encryption.
    ArchiveBuilder::Tar tar;
    // Files anywhere below the root, hidden ones too. They are sorted so the archive order does
    // not depend on the directory listing.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    QStringList paths;
    while (it.hasNext())
        paths.append(it.next());
    paths.sort();
    for (const QString& path : std::as_const(paths)) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Each file is added under its path relative to the root.
        tar.file(QDir(root).relativeFilePath(path).toUtf8(), file.readAll());
    }
    const ImportResult result = run(tar);
    QCOMPARE(result.errors, 0);
    QCOMPARE(result.imported, 5);
    // The skips are not errors, and two resources become attachments.
    QCOMPARE(result.skipped, 19);
    QCOMPARE(result.attachments, 2);
    QCOMPARE(m_store->count("notebooks"), 5);
    QStringList titles;
    for (const Note& note : allNotes())
        titles.append(note.title());
    titles.sort();
    QCOMPARE(titles, QStringList({"note1", "note2", "note3", "note4", "note5"}));
    for (const Attachment& attachment : m_store->attachments().getAll()) {
        // Both attachments are photo.jpg, and each must be a readable image.
        QCOMPARE(attachment.filename, QStringLiteral("photo.jpg"));
        QVERIFY(!QImage::fromData(m_store->attachments().loadFile(attachment.id)).isNull());
    }
}

QTEST_MAIN(TestJoplinImport)
#include "tst_joplinimport.moc"
