/*
 * Tests NoteStationImportService::import on .nsx archives that ArchiveBuilder builds in memory and
 * writes to a temporary folder, importing into a fresh ServiceStore per test. config.json lists
 * notebook and note member names. Each note is a JSON object whose attachment entries name a
 * member "file_" plus their md5. The tests check the ImportResult counts (imported, attachments,
 * skipped, errors), its error text naming each left-out member with its reason, and what the store
 * holds afterwards. init turns every warning into a failure, so a test that expects warnings must
 * declare them first. realArchives reruns the importer on sample exports when they are present.
 */
#include "ArchiveBuilder.h"
#include "ServiceStore.h"

#include "document/HtmlToDelta.h"
#include "services/NoteStationImportService.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// ZORV_IMPORT_SAMPLES_DIR is a macro expanding to a string literal. The compiler joins it with
// "/nsx" into one literal.
const QString kSamples = QStringLiteral(ZORV_IMPORT_SAMPLES_DIR "/nsx");

// Compact JSON bytes, the form in which every member's content is stored in the test archives.
QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Builds config.json: "notebook" and "note" arrays of member names. The note order is the order
// the importer reports progress in, and the order left-out members appear in the error text.
QByteArray config(const QStringList& notebooks, const QStringList& notes)
{
    return json({{"notebook", QJsonArray::fromStringList(notebooks)}, {"note", QJsonArray::fromStringList(notes)}});
}

// The expected body is the same HTML conversion, serialised compactly, so tests can compare whole
// bodies as text.
QString htmlBody(const QString& html)
{
    return QString::fromUtf8(QJsonDocument(HtmlToDelta::convert(html)).toJson(QJsonDocument::Compact));
}

// ext and ref are omitted when empty rather than stored as empty strings. This lets the rows test
// attachments that lack them.
QJsonObject attachment(
    const QString& md5, const QString& name, const QString& type, const QString& ext = {}, const QString& ref = {})
{
    QJsonObject object {{"md5", md5}, {"name", name}, {"type", type}};
    if (!ext.isEmpty())
        object.insert("ext", ext);
    if (!ref.isEmpty())
        object.insert("ref", ref);
    return object;
}

// One call of the import's progress callback.
struct Progress
{
    int current;
    int total;
    QString label;
};

} // namespace

class TestNoteStationImport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void titleIsAnEscapedHeading();
    void untitledNoteHasNoHeading();
    void attachmentTypesGiveMimeTypes_data();
    void attachmentTypesGiveMimeTypes();
    void refsPointImagesAtAttachments();
    void unreferencedAttachmentIsStillStored();
    void everyPictureStaysReachable_data();
    void everyPictureStaysReachable();
    void encryptedNotesAreSkippedAndCounted();
    void secondsAreReadInEveryForm_data();
    void secondsAreReadInEveryForm();
    void notebooksAndTheirFallbacks();
    void trashedNotesGoToTheTrash();
    void missingNoteMembersAreErrors();
    void everyMemberLeftOutIsNamedWithItsReason();
    void importingTwiceDoublesEverything();
    void progressIsReportedPerNote();
    void signalsOnceAfterTheImport();
    void unusableArchivesFail_data();
    void unusableArchivesFail();
    void hostileNamesAreRefused();
    void archivesBeyondFreeSpaceAreRefused_data();
    void archivesBeyondFreeSpaceAreRefused();
    void encryptedMembersAreErrors();
    void hostileArchivesLoseOnlyTheirDamagedMembers_data();
    void hostileArchivesLoseOnlyTheirDamagedMembers();
    void archiveNameIsNotAPattern();
    void failedWritesCountAsErrors();

    void realArchives_data();
    void realArchives();

private:
    // Every archive is written into m_files, which is deleted with its contents when cleanup
    // resets it.
    QString archive(const QString& name = QStringLiteral("export.nsx")) const { return m_files->filePath(name); }
    // run writes the archive and then imports it. progress is optional; without it, reports are
    // dropped.
    ImportResult run(const ArchiveBuilder::Zip& zip, QList<Progress>* progress = nullptr);
    ImportResult runNote(const QJsonObject& note, const QList<QPair<QByteArray, QByteArray>>& files = {});
    QList<Note> allNotes();
    Note onlyNote();

    std::unique_ptr<ServiceStore> m_store;
    std::unique_ptr<QTemporaryDir> m_files;
};

void TestNoteStationImport::init()
{
    // Any warning fails the test. Expected warnings must be registered with ignoreMessage, as
    // failedWritesCountAsErrors does.
    QTest::failOnWarning(QRegularExpression(".*"));
    m_store = std::make_unique<ServiceStore>();
    QVERIFY(m_store->isReady());
    m_files = std::make_unique<QTemporaryDir>();
    QVERIFY(m_files->isValid());
}

void TestNoteStationImport::cleanup()
{
    m_store.reset();
    m_files.reset();
}

ImportResult TestNoteStationImport::run(const ArchiveBuilder::Zip& zip, QList<Progress>* progress)
{
    // qFatal stops the whole run, since no test can go on without its archive on disk.
    if (!zip.write(archive()))
        qFatal("cannot write the test archive");
    return NoteStationImportService::import(
        archive(), m_store->repositories(), [progress](int current, int total, const QString& label) {
            if (progress)
                progress->append({current, total, label});
        });
}

// Wraps one note as member "1026_NOTE" in a config with no notebooks. The extra files are added as
// further members, usually named "file_" plus an md5.
ImportResult TestNoteStationImport::runNote(const QJsonObject& note, const QList<QPair<QByteArray, QByteArray>>& files)
{
    ArchiveBuilder::Zip zip;
    zip.file("config.json", config({}, {"1026_NOTE"})).file("1026_NOTE", json(note));
    for (const auto& file : files)
        zip.file(file.first, file.second);
    return run(zip);
}

// Live notes plus trashed ones, so a note sent to the trash is still found.
QList<Note> TestNoteStationImport::allNotes()
{
    return m_store->notes().getAll() + m_store->notes().getDeleted();
}

// A wrong count only warns, but because init made warnings fatal the test still fails. value(0)
// gives a default Note when none exists.
Note TestNoteStationImport::onlyNote()
{
    const QList<Note> notes = allNotes();
    if (notes.size() != 1)
        qWarning() << "expected one note, found" << notes.size();
    return notes.value(0);
}

void TestNoteStationImport::titleIsAnEscapedHeading()
{
    // The title holds &, <, > and double quotes to show how each is carried into the heading.
    const ImportResult result = runNote({{"title", "Fish & <Chips> \"now\""}, {"content", "<p>Body</p>"}});
    QCOMPARE(result.imported, 1);
    const Note note = onlyNote();
    QCOMPARE(note.title(), QStringLiteral("Fish & <Chips> \"now\""));
    // The title becomes an h1 followed by a newline and the content. &, < and > are escaped, but
    // double quotes are not.
    QCOMPARE(note.body, htmlBody("<h1>Fish &amp; &lt;Chips&gt; \"now\"</h1>\n<p>Body</p>"));
}

void TestNoteStationImport::untitledNoteHasNoHeading()
{
    ArchiveBuilder::Zip zip;
    zip.file("config.json", config({}, {"n"})).file("n", json({{"content", "<p>Only text</p>"}}));
    QList<Progress> progress;
    QCOMPARE(run(zip, &progress).imported, 1);
    // Four reports: extracting, the note count, this note, and the final write. The note's label
    // falls back to "(untitled)".
    QCOMPARE(progress.size(), 4);
    QCOMPARE(progress.at(2).label, QStringLiteral("Importing: (untitled)"));
    QCOMPARE(onlyNote().body, htmlBody("<p>Only text</p>"));
}

// Traces of the rows: type "image" gives "image/" plus ext, or image/png with no ext. "binary"
// gives application/octet-stream whatever the ext. A type that already holds a slash is kept as
// given. An empty name becomes "attachment." plus the ext.
void TestNoteStationImport::attachmentTypesGiveMimeTypes_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("mime");
    QTest::addColumn<QString>("filename");
    QTest::newRow("image without ext") << "image"
                                       << ""
                                       << "image/png"
                                       << "photo";
    QTest::newRow("image with ext") << "image"
                                    << "jpg"
                                    << "image/jpg"
                                    << "photo";
    QTest::newRow("binary") << "binary"
                            << "pdf"
                            << "application/octet-stream"
                            << "photo";
    QTest::newRow("full mime type") << "video/webm"
                                    << ""
                                    << "video/webm"
                                    << "photo";
    QTest::newRow("no name, ext") << "binary"
                                  << "ogg"
                                  << "application/octet-stream"
                                  << "";
}

void TestNoteStationImport::attachmentTypesGiveMimeTypes()
{
    QFETCH(QString, type);
    QFETCH(QString, ext);
    QFETCH(QString, mime);
    QFETCH(QString, filename);
    const QJsonObject note {{"title", "T"}, {"content", "<p>x</p>"},
        {"attachment", QJsonObject {{"_a", attachment("0123abcd", filename, type, ext)}}}};
    // The attachment's md5 "0123abcd" names the member "file_0123abcd".
    const ImportResult result = runNote(note, {{"file_0123abcd", "file bytes"}});
    QCOMPARE(result.attachments, 1);
    const Attachment stored = m_store->attachments().getAll().constFirst();
    QCOMPARE(stored.mimeType, mime);
    QCOMPARE(stored.filename, filename.isEmpty() ? "attachment." + ext : filename);
    // "file bytes" is 10 bytes long.
    QCOMPARE(stored.sizeBytes, 10);
    // An imported attachment is stored as pending, so a later sync uploads it.
    QCOMPARE(stored.syncStatus, SyncStatus::Pending);
    QCOMPARE(stored.noteId, onlyNote().id);
    QCOMPARE(m_store->attachments().loadFile(stored.id), QByteArray("file bytes"));
}

void TestNoteStationImport::refsPointImagesAtAttachments()
{
    // NoteStation keeps a placeholder in "src", before or after "ref".
    const QString content = "<p>a<img src=\"webman/transparent.gif\" alt=\"\" ref=\"R1\" />"
                            "b<img ref=\"R2\" src='webman/transparent.gif' width=\"5\">c</p>"
                            "<p>ref=\"R1\" in text stays a text</p>";
    // R1 comes from an attachment with an ext. R2 comes from one with a full mime type and no ext.
    // The third paragraph's ref="R1" is plain text and must stay text.
    const QJsonObject note {{"title", "Pictures"}, {"content", content},
        {"attachment",
            QJsonObject {{"_1", attachment("m1", "one.png", "image", "png", "R1")},
                {"_2", attachment("m2", "two.png", "image/png", "", "R2")}}}};
    const ImportResult result = runNote(note, {{"file_m1", "one"}, {"file_m2", "two"}});
    QCOMPARE(result.attachments, 2);
    const Note stored = onlyNote();
    // The body is a JSON array of delta operations. An attachment shows up as an insert object
    // under the key zorvelidane-notes-attachment.
    const QJsonArray ops = QJsonDocument::fromJson(stored.body.toUtf8()).array();
    QStringList embedded;
    for (const QJsonValue& op : ops) {
        const QJsonObject insert = op.toObject().value("insert").toObject();
        if (insert.contains("zorvelidane-notes-attachment"))
            embedded.append(insert.value("zorvelidane-notes-attachment").toString());
        // No plain image insert may remain in place of a resolved ref.
        QVERIFY(!insert.contains("image"));
    }
    // The expected list follows document order, one.png before two.png, each as an attachment URL
    // built from the stored id.
    QStringList expected;
    for (const QString& name : {QString("one.png"), QString("two.png")}) {
        for (const Attachment& a : m_store->attachments().getAll()) {
            if (a.filename == name)
                expected.append("zorvelidane-notes://attachment/" + a.id);
        }
    }
    QCOMPARE(embedded, expected);
}

void TestNoteStationImport::unreferencedAttachmentIsStillStored()
{
    const QString content = "<p>No pictures here</p>";
    // Four cases: _1 has a ref the content lacks, _2 has no ref, _3 has no md5, and _4 names a
    // member the archive leaves out.
    const QJsonObject note {{"title", "T"}, {"content", content},
        {"attachment",
            QJsonObject {{"_1", attachment("m1", "doc.pdf", "binary", "pdf", "NOT-THERE")},
                {"_2", attachment("m2", "no-ref.pdf", "binary", "pdf")},
                {"_3", attachment("", "no-md5.pdf", "binary", "pdf")},
                {"_4", attachment("m4", "no-member.pdf", "binary", "pdf")}}}};
    // Only file_m1 and file_m2 are supplied, so _3 and _4 have no bytes to store.
    const ImportResult result = runNote(note, {{"file_m1", "one"}, {"file_m2", "two"}});
    QCOMPARE(result.attachments, 2);
    // The two that name no file the archive holds are left out, each with its reason.
    QCOMPARE(result.errors, 2);
    QCOMPARE(result.error,
        QStringLiteral("2 members of the archive were not imported:\n"
                       "1026_NOTE, attachment _3: it names no file of the archive\n"
                       "file_m4: the archive does not hold it"));
    // Shown after the text, in the order the note lists them, so the user can reach them.
    QString embeds;
    // Expected embeds: one paragraph with an img per stored attachment, in the order the note
    // lists them.
    for (const QString& name : {QString("doc.pdf"), QString("no-ref.pdf")}) {
        for (const Attachment& a : m_store->attachments().getAll()) {
            if (a.filename == name)
                embeds += "<p><img src=\"zorvelidane-notes://attachment/" + a.id + "\"></p>";
        }
    }
    // The content stays as written; the unplaced attachments are appended after it, following the
    // heading.
    QCOMPARE(onlyNote().body, htmlBody("<h1>T</h1>\n" + content + embeds));
    // Exactly two embeds, so no attachment is placed both in the text and after it.
    QCOMPARE(onlyNote().body.count("zorvelidane-notes-attachment"), 2);
}

// A picture stays where the note can show it: one a table cell cannot hold
// follows the table, one whose place the conversion loses follows the text,
// a data picture becomes an attachment and a remote one a link.
void TestNoteStationImport::everyPictureStaysReachable_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QStringList>("fileNames");
    QTest::addColumn<QString>("link");
    // An eight-byte header plus 30 filler bytes, base64-encoded below as the data picture's
    // payload.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(30, 'p');
    // The picture sits in a table cell and is expected after the table instead.
    QTest::newRow("picture in a table cell")
        << "<table><tr><td>x <img src=\"webman/transparent.gif\" ref=\"R1\"></td></tr></table><p>after</p>"
        << QStringList {"sunset.png"} << "";
    // The comment hides the img from the conversion, so the attachment it refers to is appended
    // after the text.
    QTest::newRow("picture in a comment")
        << "<p>x</p><!-- <img src=\"webman/transparent.gif\" ref=\"R1\"> -->" << QStringList {"sunset.png"} << "";
    // The data picture is stored as its own attachment, image.png. sunset.png, referenced nowhere
    // visible, follows the text.
    QTest::newRow("data picture") << "<p>Chart <img src=\"data:image/png;base64," + QString::fromLatin1(png.toBase64())
            + "\"></p>" << QStringList {"image.png", "sunset.png"}
                                  << "";
    // The remote picture becomes a link whose text is its file name, and sunset.png still follows
    // the text.
    QTest::newRow("remote picture") << "<p><img src=\"https://e.example/p/sun.jpg\" alt=\"\"></p>"
                                    << QStringList {"sunset.png"}
                                    << R"({"attributes":{"link":"https://e.example/p/sun.jpg"},"insert":"sun.jpg"})";
}

void TestNoteStationImport::everyPictureStaysReachable()
{
    QFETCH(QString, content);
    QFETCH(QStringList, fileNames);
    QFETCH(QString, link);
    const QJsonObject note {{"title", "Trip"}, {"content", content},
        {"attachment", QJsonObject {{"_1", attachment("m1", "sunset.png", "image", "png", "R1")}}}};
    const ImportResult result = runNote(note, {{"file_m1", "sunset bytes"}});
    QCOMPARE(result.imported, 1);
    QCOMPARE(result.attachments, fileNames.size());
    const Note stored = onlyNote();
    QStringList names;
    for (const Attachment& a : m_store->attachments().getAll()) {
        names.append(a.filename);
        // The id is matched inside quotes, so one id that happens to prefix another is not
        // counted. Each attachment must appear exactly once.
        QCOMPARE(stored.body.count("\"zorvelidane-notes://attachment/" + a.id + "\""), 1);
        // section('.', 0, 0) keeps the part before the first dot, for example "sunset" from
        // "sunset.png". Searching notes for it must find exactly one note.
        QCOMPARE(m_store->notes().search(a.filename.section('.', 0, 0)).size(), 1);
    }
    names.sort();
    QCOMPARE(names, fileNames);
    // No raw image insert survives in any row.
    QVERIFY2(!stored.body.contains("{\"image\":"), qPrintable(stored.body));
    if (!link.isEmpty())
        QVERIFY2(stored.body.contains(link), qPrintable(stored.body));
}

void TestNoteStationImport::encryptedNotesAreSkippedAndCounted()
{
    ArchiveBuilder::Zip zip;
    // The encrypt field decides. The encrypted note counts as skipped, not as an error, and its
    // content is never converted.
    zip.file("config.json", config({}, {"plain", "secret"}))
        .file("plain", json({{"title", "Plain"}, {"content", "<p>text</p>"}, {"encrypt", false}}))
        .file("secret", json({{"title", "Secret"}, {"content", "U2FsdGVkX1+abc"}, {"encrypt", true}}));
    const ImportResult result = run(zip);
    QCOMPARE(result.imported, 1);
    QCOMPARE(result.skipped, 1);
    QCOMPARE(result.errors, 0);
    // Skipped members are listed too, with singular wording for one.
    QCOMPARE(result.error, QStringLiteral("1 member of the archive was not imported:\nsecret: it is encrypted"));
    QCOMPARE(onlyNote().title(), QStringLiteral("Plain"));
}

// ctime is accepted as a positive whole number or a string of digits. Zero, negative, non-digit
// text, a fraction, a value past year 9999 and a missing field all fall back to the time of
// import.
void TestNoteStationImport::secondsAreReadInEveryForm_data()
{
    QTest::addColumn<QJsonValue>("ctime");
    QTest::addColumn<bool>("given");
    QTest::newRow("number") << QJsonValue(655671600) << true;
    QTest::newRow("digits") << QJsonValue("655671600") << true;
    QTest::newRow("zero") << QJsonValue(0) << false;
    QTest::newRow("negative") << QJsonValue(-5) << false;
    QTest::newRow("text") << QJsonValue("soon") << false;
    QTest::newRow("fraction") << QJsonValue(655671600.5) << false;
    QTest::newRow("past year 9999") << QJsonValue(1e15) << false;
    QTest::newRow("missing") << QJsonValue() << false;
}

void TestNoteStationImport::secondsAreReadInEveryForm()
{
    QFETCH(QJsonValue, ctime);
    QFETCH(bool, given);
    QJsonObject note {{"title", "T"}, {"mtime", 700000000}};
    // The "missing" row holds a null QJsonValue, so ctime is left out of the note entirely.
    if (!ctime.isNull())
        note.insert("ctime", ctime);
    // One second of slack on either side brackets the fallback, which is the current time.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    QCOMPARE(runNote(note).imported, 1);
    const Note stored = onlyNote();
    if (given)
        QCOMPARE(stored.createdAt, QDateTime::fromSecsSinceEpoch(655671600, Qt::UTC));
    else
        QVERIFY(stored.createdAt >= before && stored.createdAt <= QDateTime::currentDateTimeUtc().addSecs(1));
    // mtime sets both updatedAt and modifiedAt, whatever happens to ctime.
    QCOMPARE(stored.updatedAt, QDateTime::fromSecsSinceEpoch(700000000, Qt::UTC));
    QCOMPARE(stored.modifiedAt, stored.updatedAt);
}

void TestNoteStationImport::notebooksAndTheirFallbacks()
{
    ArchiveBuilder::Zip zip;
    // Of the notebooks, nb_missing is listed but absent, nb_empty is present but zero bytes, and
    // nb_untitled has an empty title and a ctime given as digits.
    zip.file("config.json", config({"nb_a", "nb_untitled", "nb_missing", "nb_empty"}, {"n1", "n2", "n3"}))
        .file("nb_a", json({{"title", "Statistik/Mathematik"}, {"ctime", 1500000000}}))
        .file("nb_untitled", json({{"title", ""}, {"ctime", "1500000000"}, {"mtime", 1600000000}}))
        .file("nb_empty", "")
        .file("n1", json({{"title", "In A"}, {"parent_id", "nb_a"}}))
        .file("n2", json({{"title", "In missing"}, {"parent_id", "nb_missing"}}))
        .file("n3", json({{"title", "In untitled"}, {"parent_id", "nb_untitled"}}));
    const ImportResult result = run(zip);
    QCOMPARE(result.imported, 3);
    // A notebook that cannot be had is an error: its notes come in without it.
    QCOMPARE(result.errors, 2);
    QCOMPARE(result.error,
        QStringLiteral("2 members of the archive were not imported:\n"
                       "nb_missing: the archive does not hold it\n"
                       "nb_empty: it is empty"));
    const QList<Notebook> notebooks = m_store->notebooks().getAll();
    QCOMPARE(notebooks.size(), 2);
    // The empty title falls back to "Imported Notebook". The test expects getAll to return it
    // before "Statistik/Mathematik".
    QCOMPARE(notebooks.at(0).name, QStringLiteral("Imported Notebook"));
    // With mtime given, updatedAt follows mtime. Without it, updatedAt equals createdAt, as the
    // check below shows.
    QCOMPARE(notebooks.at(0).updatedAt, QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC));
    // The slash stays part of the notebook name; it does not split it.
    QCOMPARE(notebooks.at(1).name, QStringLiteral("Statistik/Mathematik"));
    QCOMPARE(notebooks.at(1).createdAt, QDateTime::fromSecsSinceEpoch(1500000000, Qt::UTC));
    QCOMPARE(notebooks.at(1).updatedAt, notebooks.at(1).createdAt);
    // Notes keep their notebook, except the one pointing at nb_missing, which comes in with no
    // notebook.
    for (const Note& note : allNotes()) {
        if (note.title() == "In A")
            QCOMPARE(note.notebookId, notebooks.at(1).id);
        else if (note.title() == "In untitled")
            QCOMPARE(note.notebookId, notebooks.at(0).id);
        else
            QCOMPARE(note.notebookId, QString());
    }
}

void TestNoteStationImport::trashedNotesGoToTheTrash()
{
    ArchiveBuilder::Zip zip;
    // n1's parent id is the form that sends a note to the trash. n2's parent names a notebook that
    // was never listed.
    zip.file("config.json", config({}, {"n1", "n2"}))
        .file("n1", json({{"title", "Deleted"}, {"parent_id", "1026_#00000000"}, {"ctime", 1000}, {"mtime", 2000}}))
        .file("n2", json({{"title", "Live"}, {"parent_id", "1026_ABC"}}));
    QCOMPARE(run(zip).imported, 2);
    const QList<Note> trash = m_store->notes().getDeleted();
    QCOMPARE(trash.size(), 1);
    QCOMPARE(trash.constFirst().title(), QStringLiteral("Deleted"));
    // deletedAt is taken from mtime, here 2000 seconds.
    QCOMPARE(trash.constFirst().deletedAt, QDateTime::fromSecsSinceEpoch(2000, Qt::UTC));
    // A trashed note carries no notebook.
    QCOMPARE(trash.constFirst().notebookId, QString());
    QCOMPARE(m_store->notes().getAll().size(), 1);
}

void TestNoteStationImport::missingNoteMembersAreErrors()
{
    ArchiveBuilder::Zip zip;
    // Six entries: an absent member, the number 42, an empty member, truncated JSON, a JSON array,
    // and one good note.
    zip.file("config.json", json({{"note", QJsonArray {"gone", 42, "empty", "broken", "array", "ok"}}}))
        .file("empty", "")
        .file("broken", "{\"title\": ")
        .file("array", "[\"not an object\"]")
        .file("ok", json({{"title", "Fine"}}));
    QList<Progress> progress;
    const ImportResult result = run(zip, &progress);
    QCOMPARE(result.imported, 1);
    QCOMPARE(result.errors, 5);
    // The non-string entry is named by its position counted from 1: 42 is the second entry, hence
    // "note 2".
    QCOMPARE(result.error,
        QStringLiteral("5 members of the archive were not imported:\n"
                       "gone: the archive does not hold it\n"
                       "config.json, note 2: it names no member of the archive\n"
                       "empty: it is empty\n"
                       "broken: it is not a JSON object\n"
                       "array: it is not a JSON object"));
    // The last note's report, before the final write's.
    QCOMPARE(progress.at(progress.size() - 2).current, 6);
    QCOMPARE(progress.at(progress.size() - 2).total, 6);
    QCOMPARE(onlyNote().title(), QStringLiteral("Fine"));
}

// Damaged and missing notes, notebooks and files, each counted once with its
// reason; the rest comes in.
void TestNoteStationImport::everyMemberLeftOutIsNamedWithItsReason()
{
    // Three attachment files: one present, one absent and one with a bent checksum. Note b names
    // the same absent file again.
    const QJsonObject files {{"_1", attachment("here", "a.bin", "binary")},
        {"_2", attachment("gone", "b.bin", "binary")}, {"_3", attachment("bent", "c.bin", "binary")}};
    ArchiveBuilder::Zip zip;
    // Seven notes: a, absent gone, b, bent_note with a wrong checksum, c, locked, and link, a
    // symbolic link to a.
    zip.file("config.json", config({"nb", "nb_gone"}, {"a", "gone", "b", "bent_note", "c", "locked", "link"}))
        .file("nb", json({{"title", "Book"}}))
        .file("a", json({{"title", "A"}, {"parent_id", "nb"}, {"attachment", files}}))
        .file("b", json({{"title", "B"}, {"attachment", QJsonObject {{"_1", attachment("gone", "b.bin", "binary")}}}}))
        .file("bent_note", json({{"title", "Bent"}}))
        .file("c", json({{"title", "C"}}))
        .file("locked", json({{"title", "Locked"}, {"encrypt", true}}))
        .symlink("link", "a")
        .file("file_here", "bytes here")
        .file("file_bent", "bytes bent");
    QByteArray bytes = zip.bytes();
    // Both checksums of two members say other bytes than they hold.
    for (const QByteArray& name : {QByteArray("bent_note"), QByteArray("file_bent")}) {
        ArchiveBuilder::put32(bytes, ArchiveBuilder::localHeaderOf(bytes, name) + 14, 7);
        ArchiveBuilder::put32(bytes, ArchiveBuilder::centralHeaderOf(bytes, name) + 16, 7);
    }
    QFile file(archive());
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();

    // An empty progress callback is allowed.
    const ImportResult result = NoteStationImportService::import(archive(), m_store->repositories(), {});
    // a, b and c come in. gone, bent_note, locked and link do not.
    QCOMPARE(result.imported, 3);
    QCOMPARE(result.attachments, 1);
    // Trace: skipped 2 is locked and link. errors 5 is nb_gone, file_gone (counted once),
    // file_bent, gone and bent_note. Together that makes the 7 lines below.
    QCOMPARE(result.skipped, 2);
    // The missing file of two notes is one member.
    QCOMPARE(result.errors, 5);
    QCOMPARE(result.error,
        QStringLiteral("7 members of the archive were not imported:\n"
                       "nb_gone: the archive does not hold it\n"
                       "file_gone: the archive does not hold it\n"
                       "file_bent: its bytes are damaged\n"
                       "gone: the archive does not hold it\n"
                       "bent_note: its bytes are damaged\n"
                       "locked: it is encrypted\n"
                       "link: it is a link, which is not followed"));
    // Only nb is stored, and only file_here's bytes are kept.
    QCOMPARE(m_store->count("notebooks"), 1);
    QCOMPARE(m_store->attachmentFiles().size(), 1);
}

// Nothing is matched against earlier imports: each run adds new notebooks, notes, attachment rows
// and files.
void TestNoteStationImport::importingTwiceDoublesEverything()
{
    ArchiveBuilder::Zip zip;
    zip.file("config.json", config({"nb"}, {"n"}))
        .file("nb", json({{"title", "Book"}}))
        .file("n",
            json({{"title", "N"}, {"parent_id", "nb"},
                {"attachment", QJsonObject {{"_a", attachment("m", "f.bin", "binary")}}}}))
        .file("file_m", "bytes");
    QCOMPARE(run(zip).imported, 1);
    QCOMPARE(run(zip).imported, 1);
    // count gives the number of rows in the named table.
    QCOMPARE(m_store->count("notes"), 2);
    QCOMPARE(m_store->count("notebooks"), 2);
    QCOMPARE(m_store->count("attachments"), 2);
    QCOMPARE(m_store->attachmentFiles().size(), 2);
}

void TestNoteStationImport::progressIsReportedPerNote()
{
    ArchiveBuilder::Zip zip;
    // "missing" is listed but absent, so b's report carries current 3 even though it is the second
    // note imported.
    zip.file("config.json", config({}, {"a", "missing", "b"}))
        .file("a", json({{"title", "Alpha"}}))
        .file("b", json({{"content", "<p>x</p>"}}));
    QList<Progress> progress;
    QCOMPARE(run(zip, &progress).imported, 2);
    QCOMPARE(progress.size(), 5);
    QCOMPARE(progress.at(0).label, QStringLiteral("Extracting archive..."));
    // Phases with no count report a total of 0.
    QCOMPARE(progress.at(0).total, 0);
    QCOMPARE(progress.at(1).label, QStringLiteral("Importing 3 notes..."));
    QCOMPARE(progress.at(1).total, 3);
    QCOMPARE(progress.at(2).label, QStringLiteral("Importing: Alpha"));
    QCOMPARE(progress.at(2).current, 1);
    QCOMPARE(progress.at(3).label, QStringLiteral("Importing: (untitled)"));
    QCOMPARE(progress.at(3).current, 3);
    // The final write may wait for another program's hold on the store.
    QCOMPARE(progress.at(4).label, QStringLiteral("Writing the imported notes..."));
    QCOMPARE(progress.at(4).total, 0);
}

// With 420 notes, notesChanged is emitted once for the whole import rather than once per note.
void TestNoteStationImport::signalsOnceAfterTheImport()
{
    QStringList ids;
    ArchiveBuilder::Zip zip;
    for (int i = 0; i < 420; ++i) {
        ids.append(QString("n%1").arg(i));
        zip.file(ids.constLast().toUtf8(), json({{"title", QString("Note %1").arg(i)}, {"parent_id", "nb"}}));
    }
    zip.file("config.json", config({"nb"}, ids)).file("nb", json({{"title", "Book"}}));
    QSignalSpy notes(&m_store->notes(), &NoteRepository::notesChanged);
    QSignalSpy notebooks(&m_store->notebooks(), &NotebookRepository::notebooksChanged);
    // Blocking beforehand shows the importer leaves the caller's blocking as it found it. The
    // notes repository must likewise end up unblocked.
    m_store->notebooks().blockSignals(true);
    QCOMPARE(run(zip).imported, 420);
    QCOMPARE(notes.count(), 1);
    // The notebook is still added, but no signal is seen because the test blocked them.
    QCOMPARE(notebooks.count(), 0);
    QVERIFY(m_store->notebooks().signalsBlocked());
    QVERIFY(!m_store->notes().signalsBlocked());
}

void TestNoteStationImport::unusableArchivesFail_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    // For texts ending in ": ", the archiver's own message is expected after the prefix, which the
    // check at the end enforces.
    QTest::newRow("not a zip") << QByteArray("plain text, no archive") << "Failed to extract archive: ";
    ArchiveBuilder::Zip whole;
    whole.file("config.json", config({}, {"n"})).file("n", json({{"title", "N"}}));
    // Only the first 60 bytes of a valid archive are kept.
    QTest::newRow("truncated") << whole.bytes().left(60) << "Failed to extract archive: ";
    QTest::newRow("no config") << ArchiveBuilder::Zip().file("n", json({{"title", "N"}})).bytes()
                               << "No config.json found in archive";
    QTest::newRow("empty config") << ArchiveBuilder::Zip().file("config.json", "").bytes()
                                  << "No config.json found in archive";
    // config.json counts only at the archive's top level.
    QTest::newRow("config in a folder") << ArchiveBuilder::Zip().file("x/config.json", config({}, {})).bytes()
                                        << "No config.json found in archive";
    // A config that does not parse gets its own text, distinct from a missing or empty one.
    QTest::newRow("config not json") << ArchiveBuilder::Zip().file("config.json", "{\"note\": [").bytes()
                                     << "The archive's config.json is not readable";
}

void TestNoteStationImport::unusableArchivesFail()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QFile file(archive());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    const ImportResult result = NoteStationImportService::import(archive(), m_store->repositories(), {});
    // Compared by prefix, since the archiver's message varies.
    QVERIFY2(result.error.startsWith(error), qPrintable(result.error));
    if (error.endsWith(": "))
        QVERIFY2(result.error.size() > error.size(), "the archiver's message is passed on");
    // A failure of the whole archive counts as one error and stores nothing.
    QCOMPARE(result.errors, 1);
    QCOMPARE(result.imported, 0);
    QCOMPARE(m_store->count("notes"), 0);
    QCOMPARE(m_store->count("notebooks"), 0);
}

void TestNoteStationImport::hostileNamesAreRefused()
{
    // The file outside is a lure: its content must not be read in, and the folder must end up
    // unchanged.
    const QString outside = m_files->filePath("outside");
    QVERIFY(QDir().mkpath(outside));
    QFile secret(outside + "/secret");
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write(json({{"title", "Stolen"}}));
    secret.close();

    ArchiveBuilder::Zip zip;
    // Names cover parent traversal, path separators, dot names, symbolic links, a backslash and
    // control characters. The attachments' md5 values repeat these, and _6 carries a directory in
    // its file name.
    zip.file("config.json",
           json({{"notebook", QJsonArray {"../outside/secret", "nb_link"}},
               {"note",
                   QJsonArray {
                       "../../outside/secret", "a/b", "..", ".", "n_link", "ok", "back\\slash", "ctl\x01\nname"}}}))
        .symlink("nb_link", (outside + "/secret").toUtf8())
        .symlink("n_link", (outside + "/secret").toUtf8())
        .symlink("file_linked", (outside + "/secret").toUtf8())
        .file("ok",
            json({{"title", "Fine"}, {"parent_id", "nb_link"},
                {"attachment",
                    QJsonObject {{"_1", attachment("../x", "a", "binary")}, {"_2", attachment("..", "b", "binary")},
                        {"_3", attachment("/etc/passwd", "c", "binary")}, {"_4", attachment("linked", "d", "binary")},
                        {"_5", attachment("a\\b", "e", "binary")},
                        {"_6", attachment("good", "/photo/f.png", "image")}}}}))
        .file("file_good", "good bytes")
        .file("ctl\x01\nname", json({{"title", "Control"}}));
    const ImportResult result = run(zip);
    // The list stops at ten lines, followed by "and N more". The three unnamed entries are
    // file_linked, file_a\b and back\slash. Attachments are reported while their note "ok" is
    // processed, so they come before back\slash.
    QCOMPARE(result.error,
        QStringLiteral("13 members of the archive were not imported:\n"
                       "../outside/secret: its name is not a plain file name\n"
                       "nb_link: it is a link, which is not followed\n"
                       "../../outside/secret: its name is not a plain file name\n"
                       "a/b: its name is not a plain file name\n"
                       "..: its name is not a plain file name\n"
                       ".: its name is not a plain file name\n"
                       "n_link: it is a link, which is not followed\n"
                       "file_../x: its name is not a plain file name\n"
                       "file_..: its name is not a plain file name\n"
                       "file_/etc/passwd: its name is not a plain file name\n"
                       "and 3 more"));
    // A name is only looked up in the archive, never made a path, so control
    // characters in it do no harm.
    QCOMPARE(result.imported, 2);
    QCOMPARE(result.attachments, 1);
    // Refused names and links are skipped, never errors.
    QCOMPARE(result.errors, 0);
    // Each refused name or link is passed over and counted.
    QCOMPARE(result.skipped, 2 + 6 + 5);
    // Both notebooks are refused, so "ok" comes in without one.
    QCOMPARE(m_store->count("notebooks"), 0);
    QCOMPARE(m_store->count("notes", "body LIKE '%Fine%'"), 1);
    QCOMPARE(m_store->count("notes", "body LIKE '%Control%'"), 1);
    // Of "/photo/f.png", only the last part is kept as the file name.
    QCOMPARE(m_store->attachments().getAll().constFirst().filename, QStringLiteral("f.png"));
    // The outside folder still holds only secret, so nothing was written beside it.
    QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"secret"}));
}

void TestNoteStationImport::archivesBeyondFreeSpaceAreRefused_data()
{
    QTest::addColumn<QByteArray>("member");
    QTest::addColumn<QString>("folder");
    // Every member waits in the temporary folder before it goes in.
    QTest::newRow("a note") << QByteArray("huge") << QDir::toNativeSeparators(QDir::tempPath());
    QTest::newRow("a file") << QByteArray("file_m") << QDir::toNativeSeparators(QDir::tempPath());
}

void TestNoteStationImport::archivesBeyondFreeSpaceAreRefused()
{
    QFETCH(QByteArray, member);
    QFETCH(QString, folder);
    ArchiveBuilder::Zip zip;
    zip.file("config.json", config({}, {"n"}))
        .file("n", json({{"title", "N"}, {"attachment", QJsonObject {{"_a", attachment("m", "f.bin", "binary")}}}}))
        .file(member, "small", quint64(1) << 50);
    const ImportResult result = run(zip);
    QVERIFY2(result.error.startsWith("The archive unpacks to 1"), qPrintable(result.error));
    QVERIFY2(result.error.endsWith(" free in " + folder), qPrintable(result.error));
    QCOMPARE(result.errors, 1);
    QCOMPARE(m_store->count("notes"), 0);
    QCOMPARE(m_store->attachmentFiles(), QStringList());
}

void TestNoteStationImport::encryptedMembersAreErrors()
{
    // Writes the three members as plain files for the system zip tool, which can encrypt one of
    // them.
    for (const char* name : {"config.json", "locked", "open"}) {
        QFile file(m_files->filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(name == QByteArray("config.json") ? config({}, {"locked", "open"}) : json({{"title", name}}));
    }
    QProcess zip;
    zip.setWorkingDirectory(m_files->path());
    // The second zip run adds locked to the same archive with a password, leaving config.json and
    // open unencrypted.
    zip.start("sh", {"-c", "zip -q export.nsx config.json open && zip -q -P secret export.nsx locked"});
    QVERIFY(zip.waitForFinished() && zip.exitCode() == 0);
    const ImportResult result = NoteStationImportService::import(archive(), m_store->repositories(), {});
    // A member encrypted by the archive is an error. A note whose JSON has encrypt true is only
    // skipped.
    QCOMPARE(result.error,
        QStringLiteral(
            "1 member of the archive was not imported:\nlocked: it is encrypted, and no password is asked for"));
    QCOMPARE(result.imported, 1);
    QCOMPARE(result.errors, 1);
    QCOMPARE(onlyNote().title(), QStringLiteral("open"));
}

void TestNoteStationImport::hostileArchivesLoseOnlyTheirDamagedMembers_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("attachments");
    QTest::addColumn<int>("errors");
    QTest::addColumn<QString>("error");
    // What `unzip -t` makes of the archive, to show the fixture is what its row says.
    QTest::addColumn<bool>("unzipAccepts");
    // Ten attachments, m0 to m9, all named f.bin; only their member names differ.
    QJsonObject attachments;
    for (int i = 0; i < 10; ++i)
        attachments.insert(QStringLiteral("_%1").arg(i), attachment(QStringLiteral("m%1").arg(i), "f.bin", "binary"));
    // "attached bytes " is 15 characters, repeated 50 times, making 750 bytes plus the index
    // digit. That is compressible, and distinct for each file.
    auto fileBytes
        = [](int i) -> QByteArray { return QByteArray("attached bytes ").repeated(50) + QByteArray::number(i); };
    // The fourth file is deflated, followed by `padding` bytes within its packed size.
    auto archive = [&](int padding = 0) {
        // file_m3 is the one deflated member, and the row's padding goes after its stream. All
        // other files are stored as they are.
        ArchiveBuilder::Zip zip;
        zip.file("config.json", config({}, {"n"})).file("n", json({{"title", "N"}, {"attachment", attachments}}));
        for (int i = 0; i < 10; ++i) {
            const QByteArray name = "file_m" + QByteArray::number(i);
            if (i == 3) {
                // qCompress gives the size, a zlib header, the deflate stream and a checksum.
                const QByteArray zlib = qCompress(fileBytes(i));
                zip.deflated(name, fileBytes(i), zlib.mid(6, zlib.size() - 10), padding);
            } else {
                zip.file(name, fileBytes(i));
            }
        }
        return zip.bytes();
    };
    // The undamaged archive, which each damaged row starts from.
    const QByteArray sound = archive();
    QTest::newRow("sound") << sound << 10 << 0 << QString() << true;
    QByteArray damaged = sound;
    // file_m4 is stored uncompressed, so its text can be found in the archive bytes. Changing one
    // letter breaks its checksum.
    const qsizetype at = damaged.indexOf("attached bytes 4");
    damaged[at] = 'A';
    // Each member left out is named with its reason.
    auto leftOut = [](const QString& line) { return "1 member of the archive was not imported:\n" + line; };
    // Only file_m4 is lost; the other nine files and the note still come in.
    QTest::newRow("one attachment damaged") << damaged << 9 << 1 << leftOut("file_m4: its bytes are damaged") << false;
    // Bytes after the deflate stream but within the packed size are tolerated, and unzip accepts
    // them too.
    QTest::newRow("16 bytes after a stream") << archive(16) << 10 << 0 << QString() << true;
    for (const char* name : {"file_m3", "file_m4"}) {
        QByteArray signature = sound;
        // Offset 2 is inside the local header's four-byte signature. This is tried for both the
        // deflated file_m3 and the stored file_m4.
        signature[ArchiveBuilder::localHeaderOf(sound, name) + 2] = 'X';
        QTest::addRow("local header of %s damaged", name)
            << signature << 9 << 1
            << leftOut(QString::fromLatin1(name) + ": its header is damaged or differs from the archive's directory")
            << false;
    }
    QByteArray checksum = sound;
    // Same checksum offsets as before, here on the deflated member, so decompression must be
    // checked against it.
    ArchiveBuilder::put32(checksum, ArchiveBuilder::localHeaderOf(sound, "file_m3") + 14, 7);
    ArchiveBuilder::put32(checksum, ArchiveBuilder::centralHeaderOf(sound, "file_m3") + 16, 7);
    QTest::newRow("checksum wrong in both headers")
        << checksum << 9 << 1 << leftOut("file_m3: its bytes are damaged") << false;

    ArchiveBuilder::Zip overlapping;
    overlapping.file("config.json", config({}, {"n"}))
        .file("n", json({{"title", "N"}, {"attachment", attachments}}))
        .file("file_m0", QByteArray(64 * 1024, 'x'));
    for (int i = 1; i < 10; ++i)
        overlapping.alias("file_m" + QByteArray::number(i), 2);
    QTest::newRow("ten entries on one member")
        << overlapping.bytes() << 0 << 1
        << QStringLiteral("Failed to extract archive: the archive's members overlap (possible zip bomb)") << false;
    // Cuts at 40 bytes, halfway, and 30 bytes before the end. Even the last removes the
    // end-of-central-directory record, which is at least 22 bytes, so none is read as a ZIP
    // archive.
    for (const qsizetype cut : {qsizetype(40), sound.size() / 2, sound.size() - 30}) {
        QTest::addRow("cut at byte %lld", qint64(cut))
            << sound.left(cut) << 0 << 1 << QStringLiteral("Failed to extract archive: not a ZIP archive") << false;
    }
}

void TestNoteStationImport::hostileArchivesLoseOnlyTheirDamagedMembers()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, attachments);
    QFETCH(int, errors);
    QFETCH(QString, error);
    QFETCH(bool, unzipAccepts);
    QFile file(archive());
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();
    QProcess unzip;
    // -t tests the archive and -qq silences it. Only the exit code is used.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-tqq"), archive()});
    QVERIFY(unzip.waitForFinished(60000));
    // The row's unzipAccepts must match unzip's verdict, showing each fixture is damaged as
    // described.
    QCOMPARE(unzip.exitStatus() == QProcess::NormalExit && unzip.exitCode() == 0, unzipAccepts);
    const ImportResult result = NoteStationImportService::import(archive(), m_store->repositories(), {});
    QCOMPARE(result.error, error);
    QCOMPARE(result.errors, errors);
    // Failures of the whole archive import nothing; otherwise note n comes in.
    QCOMPARE(result.imported, error.startsWith("Failed to extract archive") ? 0 : 1);
    QCOMPARE(result.attachments, attachments);
    // Stored files must match attachment rows one for one, so a damaged member leaves no file
    // behind.
    QCOMPARE(m_store->attachmentFiles().size(), attachments);
}

void TestNoteStationImport::archiveNameIsNotAPattern()
{
    // unzip reads wildcards in its archive argument; the user's file name must not be one.
    ArchiveBuilder::Zip zip;
    zip.file("config.json", config({}, {"n"})).file("n", json({{"title", "Found"}}));
    // The name holds brackets, an asterisk and a question mark. "notes 2.nsx" also exists, so a
    // pattern match could reach a different file.
    const QString name = archive("notes [2024] *?.nsx");
    QVERIFY(zip.write(name));
    QVERIFY(zip.write(archive("notes 2.nsx")));
    const ImportResult result = NoteStationImportService::import(name, m_store->repositories(), {});
    QCOMPARE(result.error, QString());
    QCOMPARE(result.imported, 1);
}

void TestNoteStationImport::failedWritesCountAsErrors()
{
    // This trigger aborts the insert of any note whose body contains "Refused", making the store
    // refuse one note.
    m_store->exec("CREATE TRIGGER refuse BEFORE INSERT ON notes WHEN new.body LIKE '%Refused%' "
                  "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    ArchiveBuilder::Zip zip;
    zip.file("config.json", config({}, {"a", "b"}))
        .file("a", json({{"title", "Refused"}, {"attachment", QJsonObject {{"_1", attachment("m", "f", "binary")}}}}))
        .file("b", json({{"title", "Fine"}, {"attachment", QJsonObject {{"_1", attachment("m", "f", "binary")}}}}))
        .file("file_m", "bytes");
    // The two expected warnings: one from writing the notes together, one from writing the refused
    // note by itself.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^NoteStage: the store refused the notes:.*refused"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^NoteStage: the store refused a note:.*refused"));
    const ImportResult result = run(zip);
    QCOMPARE(result.imported, 1);
    QCOMPARE(result.errors, 1);
    // Both notes name file_m, but only the note that was written keeps an attachment row and a
    // file.
    QCOMPARE(result.attachments, 1);
    QCOMPARE(m_store->attachmentFiles().size(), 1);
}

void TestNoteStationImport::realArchives_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("notes");
    QTest::addColumn<int>("trashed");
    QTest::addColumn<QStringList>("notebooks");
    QTest::addColumn<int>("attachments");
    QTest::addColumn<int>("embedded");
    QTest::addColumn<QString>("someText");
    QTest::addColumn<int>("checked");
    QTest::addColumn<int>("unchecked");
    QTest::addColumn<int>("dividers");
    // Every attachment is embedded: those the HTML does not show follow the text.
    QTest::newRow("demo user") << "demouser-untitled-notebook-thumbs.nsx" << 3 << 0
                               << QStringList({"Imported Notebook", "test 2"}) << 5 << 5 << "mehr inhalt" << 0 << 0
                               << 0;
    // Each row gives what a sample export must yield: notes, trashed notes, notebook names,
    // attachments, embeds, a text found in some body, checked and unchecked list items, and
    // dividers.
    QTest::newRow("hex ids") << "hex-ids-one-notebook.nsx" << 8 << 0 << QStringList({"Statistik/Mathematik"}) << 0 << 0
                             << "GIMPS" << 0 << 0 << 0;
    QTest::newRow("legacy names, trash, charts")
        << "legacy-note-prefix-trash-charts.nsx" << 8 << 1 << QStringList({"Test Book 2", "test"}) << 4 << 4
        << "List testting" << 3 << 4 << 1;
    QTest::newRow("fifty images") << "nb-prefix-many-images.nsx" << 1 << 0 << QStringList({"Test"}) << 50 << 50
                                  << "Printers and Faxes" << 0 << 0 << 0;
    QTest::newRow("small a") << "small-tags-shortcuts-a.nsx" << 1 << 0 << QStringList({"Test"}) << 0 << 0
                             << "striketrough" << 1 << 6 << 0;
    QTest::newRow("small b") << "small-tags-shortcuts-b.nsx" << 1 << 0 << QStringList({"Test"}) << 0 << 0 << "Testnotiz"
                             << 2 << 2 << 0;
    QTest::newRow("books, tags, pdf") << "test-books-tags-pdf.nsx" << 4 << 0
                                      << QStringList({"Test-Book 1", "Test-Book 2"}) << 3 << 3
                                      << "Note without any attachment" << 0 << 0 << 0;
}

void TestNoteStationImport::realArchives()
{
    QFETCH(QString, file);
    QFETCH(int, notes);
    QFETCH(int, trashed);
    QFETCH(QStringList, notebooks);
    QFETCH(int, attachments);
    QFETCH(int, embedded);
    QFETCH(QString, someText);
    QFETCH(int, checked);
    QFETCH(int, unchecked);
    QFETCH(int, dividers);
    const QString path = kSamples + "/" + file;
    // The samples are optional; without the file, the row is skipped, not failed.
    if (!QFile::exists(path))
        QSKIP(qPrintable("sample archive not available: " + path));

    const ImportResult result = NoteStationImportService::import(path, m_store->repositories(), {});
    // A real export must come in whole: no error text, errors or skipped members.
    QCOMPARE(result.error, QString());
    QCOMPARE(result.errors, 0);
    QCOMPARE(result.skipped, 0);
    QCOMPARE(result.imported, notes);
    QCOMPARE(m_store->notes().getDeleted().size(), trashed);
    QCOMPARE(result.attachments, attachments);
    QStringList names;
    for (const Notebook& notebook : m_store->notebooks().getAll())
        names.append(notebook.name);
    QCOMPARE(names, notebooks);

    QString allText;
    int embeds = 0;
    for (const Note& note : allNotes()) {
        QVERIFY(!note.title().isEmpty());
        // Every body must parse as a JSON array of delta operations.
        QVERIFY(QJsonDocument::fromJson(note.body.toUtf8()).isArray());
        allText += note.body;
        embeds += int(note.body.count("{\"zorvelidane-notes-attachment\":"));
    }
    QVERIFY2(allText.contains(someText), qPrintable(someText));
    QCOMPARE(embeds, embedded);
    // List items and dividers are counted as delta attribute and insert text across all notes.
    QCOMPARE(allText.count(R"({"list":"checked"})"), checked);
    QCOMPARE(allText.count(R"({"list":"unchecked"})"), unchecked);
    QCOMPARE(allText.count(R"({"insert":{"divider":"hr"}})"), dividers);
    for (const Attachment& attachment : m_store->attachments().getAll()) {
        const QByteArray bytes = m_store->attachments().loadFile(attachment.id);
        // The loaded bytes must match the recorded size and be non-empty.
        QCOMPARE(bytes.size(), attachment.sizeBytes);
        QVERIFY(bytes.size() > 0);
        QVERIFY(!attachment.filename.contains('/'));
        // Image attachments must decode with QImage, and PDFs must start with their header.
        if (attachment.mimeType.startsWith("image/"))
            QVERIFY2(!QImage::fromData(bytes).isNull(), qPrintable(attachment.filename));
        if (attachment.filename.endsWith(".pdf"))
            QVERIFY(bytes.startsWith("%PDF"));
        const Note owner = *m_store->notes().getById(attachment.noteId);
        // Every attachment must be embedded in its owner's body.
        QVERIFY2(owner.body.contains("zorvelidane-notes://attachment/" + attachment.id), qPrintable(owner.title()));
    }
}

// QTEST_MAIN creates the application object the tests run under.
QTEST_MAIN(TestNoteStationImport)
#include "tst_notestationimport.moc"
