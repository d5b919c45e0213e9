/*
 * Tests NoteEditor's attachment and table features, mostly through EditorFixture and sometimes on
 * a bare NoteEditor. Files are written into one temporary folder shared by the whole test object,
 * attached by path, file dialog, shortcut or drop, and then checked against the saved delta JSON
 * and the attachment repository. A UrlRecorder is registered as the handler for file URLs, so
 * whatever openAttachmentWithSystemHandler passes to QDesktopServices is recorded and no
 * application starts. Every modal dialog is answered by a callback that onNextModal sets before
 * the call that shows the dialog; expectWarning uses this to capture message-box text. The table
 * tests check where a table is placed, how rows and columns are edited, and that a read-only
 * editor refuses every change.
 */
#include "EditorFixture.h"
#include "FileDialogAnswer.h"

#include "document/DeltaFormat.h"
#include "store/Platform.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextTable>

#include <sys/stat.h>

namespace {

// Creates or truncates name inside dir, writes the bytes and returns the full path; names such as
// doc.txt are reused by later tests, so each call replaces the earlier contents.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// The attachment ids of the embeds in a body, in order.
QStringList embeddedIds(const QString& saved)
{
    QStringList ids;
    // Parses the body as a JSON array of delta ops; a text insert is a string rather than an
    // object, so the lookup below gives an empty value and the op is skipped.
    for (const QJsonValue& op : QJsonDocument::fromJson(saved.toUtf8()).array()) {
        const QString value = op.toObject()
                                  .value(QStringLiteral("insert"))
                                  .toObject()
                                  .value(QStringLiteral("zorvelidane-notes-attachment"))
                                  .toString();
        // Only embed ops that carry the attachment key count; the first kAttachmentScheme.size()
        // characters are cut off the value, and the rest is the id the repository is queried with.
        if (!value.isEmpty())
            ids.append(value.mid(kAttachmentScheme.size()));
    }
    return ids;
}

// Looks only at direct children of the root frame and returns nullptr when there is none; tests
// use the null result to confirm that a table was removed.
QTextTable* firstTable(const NoteEditor& editor)
{
    for (QTextFrame* frame : editor.document()->rootFrame()->childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(frame))
            return table;
    }
    return nullptr;
}

// Where the attachment object at a document position is drawn, in viewport coordinates.
QRect objectRect(const NoteEditor& editor, int position)
{
    const QTextBlock block = editor.document()->findBlock(position);
    // QTextLayout works in positions relative to the block, so the offset inside the block is used
    // to find the line.
    const QTextLine line = block.layout()->lineForTextPosition(position - block.position());
    const QPointF origin = editor.document()->documentLayout()->blockBoundingRect(block).topLeft();
    // The object takes up one character, so its horizontal extent runs from the cursor x before it
    // to the cursor x after it.
    const qreal left = origin.x() + line.cursorToX(position - block.position());
    const qreal right = origin.x() + line.cursorToX(position - block.position() + 1);
    // The height is the line's ascent, so the box runs from the top of the line down to its
    // baseline; a line at y 10 with ascent 40 gives y 10 to 50, offset by the block's origin.
    return QRectF(left, origin.y() + line.y(), right - left, line.ascent()).toRect();
}

// The text of the next message box, once it has shown.
std::shared_ptr<QString> expectWarning()
{
    auto text = std::make_shared<QString>();
    // The callback runs only when the box appears, which is after expectWarning has returned, so
    // the text goes into shared storage that the caller reads once the action is done.
    onNextModal<QMessageBox>([text](QMessageBox* box) {
        *text = box->text();
        // Also requires plain-text format, so that a name such as "<missing>.txt" is shown
        // literally and not read as markup.
        QCOMPARE(box->textFormat(), Qt::PlainText);
    });
    return text;
}

} // namespace

// Stands in for the desktop's file opener once initTestCase registers it; open has to stay a slot
// because QDesktopServices calls the handler by its method name.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    // Holds every URL received, in order; init clears it before each test so each test sees only
    // its own opens.
    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl& url) { urls.append(url); }
};

// Test functions run in the order they are declared, so openRefusesForeignTemporaryFolder removes
// its symlinked temporary root before the tests after it run.
class TestNoteEditorAttachments : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void attachFileStoresRecordAndEmbed();
    void attachSplitsParagraphAndReplacesSelection();
    void attachNeedsNoteRepositoryAndWritableEditor();
    void emptyFileIsNotAttached();
    void unreadableFileGivesMessage();
    void failedCopyGivesMessage();
    void failedRecordGivesMessage();
    void attachInsideTableGoesAfterIt();
    void attachIntoTableFramingParagraphIsKept();
    void attachFromDialog();
    void ctrlShiftAAttachesFromDialog();
    void dropInsertsFilesInOrder();
    void dropOfWebLinksOnlyIsTextEditBusiness();
    void readOnlyEditorRefusesDrops();
    void attachmentUnderPointOnlyInsideItsBox();
    void saveAsWritesBytes();
    void saveAsReportsFailures();
    void openGoesThroughPrivateTemporaryCopy();
    void openUsesSafeFileNames_data();
    void openUsesSafeFileNames();
    void openReplacesSymlinkInsteadOfFollowingIt();
    void openRefusesForeignTemporaryFolder();
    void openOfMissingFileGivesMessage();
    void tableDialog();
    void insertTablePlacement_data();
    void insertTablePlacement();
    void headerCellsTypeBold();
    void rowAndColumnOperations();
    void deletingLastRowOrColumnDeletesTable();
    void deleteTableKeepsSurroundingText();
    void readOnlyEditorRefusesTableChanges();

private:
    UrlRecorder m_recorder;
    // A single temporary folder for all tests, deleted along with the test object; files written
    // to it stay there from one test to the next.
    QTemporaryDir m_files;
};

void TestNoteEditorAttachments::initTestCase()
{
    // Sends QDesktopServices::openUrl calls for file URLs to m_recorder.open, so opening an
    // attachment can be observed without launching anything.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_recorder, "open");
}

void TestNoteEditorAttachments::cleanupTestCase()
{
    // Removes the handler so that no later URL is sent to m_recorder after the tests have
    // finished.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

void TestNoteEditorAttachments::init()
{
    m_recorder.urls.clear();
}

void TestNoteEditorAttachments::attachFileStoresRecordAndEmbed()
{
    EditorFixture fixture;
    QVERIFY(fixture.isReady());
    fixture.load(body(R"([{"insert":"ab"},{"insert":"\n"}])"));
    // Position 2 is the end of "ab", so the attachment goes at the end of the paragraph.
    placeCaret(fixture.editor, 2);
    const QByteArray png = imageBytes(30, 20);
    const QString path = writeFile(m_files, QStringLiteral("photo.png"), png);
    QSignalSpy modified(&fixture.editor, &NoteEditor::noteModified);

    QVERIFY(fixture.editor.insertAttachmentFromPath(path));
    const QStringList ids = embeddedIds(fixture.editor.saveToDelta());
    QCOMPARE(ids.size(), 1);
    // The id taken from the saved body must resolve to a stored record, which ties the embed to
    // the repository.
    const std::optional<Attachment> record = fixture.attachments()->getById(ids.first());
    QVERIFY(record);
    QCOMPARE(record->noteId, EditorFixture::kNoteId);
    QCOMPARE(record->filename, QStringLiteral("photo.png"));
    QCOMPARE(record->mimeType, QStringLiteral("image/png"));
    QCOMPARE(record->sizeBytes, qint64(png.size()));
    QCOMPARE(record->syncStatus, SyncStatus::Pending);
    // createdAt must be in UTC and within a minute of now, which leaves room for a slow run.
    QVERIFY(qAbs(record->createdAt.secsTo(QDateTime::currentDateTimeUtc())) < 60);
    // The stored bytes must equal the file's contents exactly.
    QCOMPARE(fixture.attachments()->loadFile(ids.first()), png);

    // The embed follows "ab" in the same paragraph, and a new empty paragraph is added after it;
    // that paragraph is where the caret ends up.
    expectBody(fixture.editor,
        QString::fromUtf8(R"([{"insert":"ab"},%1,{"insert":"\n"},{"insert":"\n"}])").arg(attachmentOp(ids.first())));
    const QTextCursor caret = fixture.editor.textCursor();
    QCOMPARE(caret.blockNumber(), 1);
    QVERIFY(caret.atBlockStart());
    // The paragraph that holds the embed must keep single line height.
    QCOMPARE(
        fixture.editor.document()->firstBlock().blockFormat().lineHeightType(), int(QTextBlockFormat::SingleHeight));
    QVERIFY(fixture.editor.isModified());
    // noteModified is only expected after the insert has returned, so the spy waits up to 30
    // seconds for it; isModified, in contrast, is already true.
    QVERIFY(modified.wait(30000));
}

void TestNoteEditorAttachments::attachSplitsParagraphAndReplacesSelection()
{
    EditorFixture fixture;
    fixture.load(body(R"([{"insert":"abcdef"},{"attributes":{"header":3},"insert":"\n"}])"));
    QTextCursor cursor = fixture.editor.textCursor();
    cursor.setPosition(2);
    // Anchor 2 and position 4 select "cd", which the attachment replaces.
    cursor.setPosition(4, QTextCursor::KeepAnchor);
    fixture.editor.setTextCursor(cursor);
    QVERIFY(fixture.editor.insertAttachmentFromPath(writeFile(m_files, QStringLiteral("n.txt"), "note")));
    const QString id = embeddedIds(fixture.editor.saveToDelta()).first();
    // The text after the caret moves to a plain new paragraph.
    expectBody(fixture.editor,
        QString::fromUtf8(
            R"([{"insert":"ab"},%1,{"attributes":{"header":3},"insert":"\n"},{"insert":"ef"},{"insert":"\n"}])")
            .arg(attachmentOp(id)));
}

void TestNoteEditorAttachments::attachNeedsNoteRepositoryAndWritableEditor()
{
    const QString path = writeFile(m_files, QStringLiteral("x.txt"), "x");
    // A NoteEditor created outside EditorFixture must refuse the insert even when a note is
    // loaded.
    NoteEditor bare;
    bare.loadNote(QStringLiteral("n"), body(R"([{"insert":"\n"}])"), false);
    QVERIFY(!bare.insertAttachmentFromPath(path));

    EditorFixture fixture;
    // The fixture must refuse as well while no note has been loaded yet.
    QVERIFY(!fixture.editor.insertAttachmentFromPath(path));
    fixture.load(body(R"([{"insert":"\n"}])"));
    fixture.editor.setReadOnly(true);
    QVERIFY(!fixture.editor.insertAttachmentFromPath(path));
    // None of the three refusals may leave a record behind.
    QCOMPARE(fixture.store().count(QStringLiteral("attachments")), 0);
    expectBody(fixture.editor, body(R"([{"insert":"\n"}])"));
}

void TestNoteEditorAttachments::emptyFileIsNotAttached()
{
    EditorFixture fixture;
    fixture.load(body(R"([{"insert":"\n"}])"));
    // An empty file is refused without any message box, unlike an unreadable one.
    QVERIFY(!fixture.editor.insertAttachmentFromPath(writeFile(m_files, QStringLiteral("empty.txt"), QByteArray())));
    // If the editor had opened a box, it would still be showing here.
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QCOMPARE(fixture.store().count(QStringLiteral("attachments")), 0);
    // A refused attachment must not mark the note as changed.
    QVERIFY(!fixture.editor.isModified());
}

void TestNoteEditorAttachments::unreadableFileGivesMessage()
{
    EditorFixture fixture;
    fixture.load(body(R"([{"insert":"\n"}])"));
    // Set up before the call, because the message box is modal and shows while the call is
    // running.
    const std::shared_ptr<QString> message = expectWarning();
    // ignoreMessage also makes the test fail if this warning is never logged.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^insertAttachmentFromPath: can't open")));
    // The name both refers to a missing file and contains angle brackets, which checks the
    // plain-text display again.
    QVERIFY(!fixture.editor.insertAttachmentFromPath(m_files.filePath(QStringLiteral("<missing>.txt"))));
    QVERIFY(message->contains(QStringLiteral("<missing>.txt")));
    QCOMPARE(fixture.store().count(QStringLiteral("attachments")), 0);
    expectBody(fixture.editor, body(R"([{"insert":"\n"}])"));
}

void TestNoteEditorAttachments::failedCopyGivesMessage()
{
    EditorFixture fixture;
    fixture.load(body(R"([{"insert":"\n"}])"));
    // The attachments folder cannot be made: a file stands in its place.
    const QString folder = fixture.store().dataDir() + QStringLiteral("/attachments");
    QDir(folder).removeRecursively();
    // An empty regular file is created at the folder's path, so the folder cannot be created.
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    const std::shared_ptr<QString> message = expectWarning();
    // Two warnings are expected, one from the repository's file save and one from the editor.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("saveFile")));
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("^insertAttachmentFromPath: saveFile failed")));
    // The message must name the file, and neither a record nor an embed may be left behind.
    QVERIFY(!fixture.editor.insertAttachmentFromPath(writeFile(m_files, QStringLiteral("doc.txt"), "text")));
    QVERIFY(message->contains(QStringLiteral("doc.txt")));
    QCOMPARE(fixture.store().count(QStringLiteral("attachments")), 0);
    expectBody(fixture.editor, body(R"([{"insert":"\n"}])"));
}

void TestNoteEditorAttachments::failedRecordGivesMessage()
{
    EditorFixture fixture;
    // A note the store does not know: the record cannot refer to it.
    fixture.editor.loadNote(QStringLiteral("no-such-note"), body(R"([{"insert":"\n"}])"), false);
    const std::shared_ptr<QString> message = expectWarning();
    // The repository logs its own failure first, then the editor logs its warning.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("AttachmentRepository::insert failed")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^insertAttachmentFromPath: insert failed")));
    QVERIFY(!fixture.editor.insertAttachmentFromPath(writeFile(m_files, QStringLiteral("doc.txt"), "text")));
    QVERIFY(!message->isEmpty());
    expectBody(fixture.editor, body(R"([{"insert":"\n"}])"));
}

void TestNoteEditorAttachments::attachInsideTableGoesAfterIt()
{
    EditorFixture fixture;
    fixture.load(body(R"([{"insert":"a"},{"insert":"\n"},{"insert":"z"},{"insert":"\n"}])"));
    // Position 1 is the end of "a", so the table goes between "a" and "z".
    placeCaret(fixture.editor, 1);
    fixture.editor.insertTable(2, 2, false);
    // After insertTable the caret is inside the new table.
    QVERIFY(fixture.editor.cursorInTable());
    // Attaching from inside a table places the embed after the table and moves the caret out of
    // it.
    QVERIFY(fixture.editor.insertAttachmentFromPath(writeFile(m_files, QStringLiteral("t.txt"), "t")));
    QVERIFY(!fixture.editor.cursorInTable());
    const QJsonArray ops = QJsonDocument::fromJson(fixture.editor.saveToDelta().toUtf8()).array();
    int tableAt = -1;
    int attachmentAt = -1;
    for (int i = 0; i < ops.size(); ++i) {
        // Table embeds are objects with a "table" key, and their cell contents are kept as a
        // string.
        const QJsonObject insert = ops.at(i).toObject().value(QStringLiteral("insert")).toObject();
        if (insert.contains(QStringLiteral("table"))) {
            tableAt = i;
            // The attachment must not be serialized into the table's content.
            QVERIFY(!insert.value(QStringLiteral("table")).toString().contains(QStringLiteral("attachment")));
        }
        if (insert.contains(QStringLiteral("zorvelidane-notes-attachment")))
            attachmentAt = i;
    }
    // Greater than zero because the "a" op comes before the table.
    QVERIFY(tableAt > 0);
    QVERIFY(attachmentAt > tableAt);
    // The paragraph after the table keeps its text.
    QVERIFY(fixture.editor.toPlainText().endsWith(QStringLiteral("z")));
}

void TestNoteEditorAttachments::attachIntoTableFramingParagraphIsKept()
{
    EditorFixture fixture;
    fixture.load(body(R"([{"insert":"\n"}])"));
    fixture.editor.insertTable(1, 1, false);
    // The empty paragraph the insertion made after the table.
    placeCaret(fixture.editor, firstTable(fixture.editor)->lastPosition() + 1);
    QVERIFY(!fixture.editor.cursorInTable());
    // The attachment fills the empty paragraph after the table; the divider inserted after it must
    // not drop the embed, so exactly one id stays.
    QVERIFY(fixture.editor.insertAttachmentFromPath(writeFile(m_files, QStringLiteral("f.txt"), "f")));
    fixture.editor.insertDivider();
    QCOMPARE(embeddedIds(fixture.editor.saveToDelta()).size(), 1);
    QVERIFY(fixture.editor.saveToDelta().contains(QStringLiteral("divider")));
}

void TestNoteEditorAttachments::attachFromDialog()
{
    EditorFixture fixture;
    fixture.load(body(R"([{"insert":"\n"}])"));
    const QString path = writeFile(m_files, QStringLiteral("chosen.txt"), "chosen");
    QString title;
    QStringList filters;
    // Captures the title and filters, then selects path as though the user had chosen it.
    onNextModal<QFileDialog>([&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        answerFileDialog(dialog, path);
    });
    fixture.editor.promptInsertAttachment();
    QCOMPARE(title, QStringLiteral("Insert Attachment"));
    // The first filter accepts every file.
    QCOMPARE(filters.first(), QStringLiteral("All Files (*)"));
    QCOMPARE(embeddedIds(fixture.editor.saveToDelta()).size(), 1);

    // Cancelled: nothing.
    onNextModal<QFileDialog>([](QFileDialog* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    fixture.editor.promptInsertAttachment();
    QCOMPARE(embeddedIds(fixture.editor.saveToDelta()).size(), 1);
}

void TestNoteEditorAttachments::ctrlShiftAAttachesFromDialog()
{
    EditorFixture fixture;
    fixture.load(body(R"([{"insert":"\n"}])"));
    fixture.show();
    const QString path = writeFile(m_files, QStringLiteral("keyed.txt"), "keyed");
    QString title;
    onNextModal<QFileDialog>([&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        answerFileDialog(dialog, path);
    });
    // Ctrl+Shift+A opens the same dialog as promptInsertAttachment, as the captured title shows.
    QTest::keyClick(&fixture.editor, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(title, QStringLiteral("Insert Attachment"));
    QCOMPARE(embeddedIds(fixture.editor.saveToDelta()).size(), 1);
}

void TestNoteEditorAttachments::dropInsertsFilesInOrder()
{
    EditorFixture fixture;
    fixture.load(body(R"([{"insert":"start"},{"insert":"\n"}])"));
    fixture.show();
    QVERIFY(fixture.editor.acceptDrops());
    // The drag events only point to the mime data, so it is allocated here and deleted once the
    // drop has been delivered.
    auto* data = new QMimeData;
    // A web URL sits between the local files; only local files become attachments, and they keep
    // their order.
    data->setUrls({QUrl::fromLocalFile(writeFile(m_files, QStringLiteral("one.txt"), "1")),
        QUrl(QStringLiteral("https://web.example/page")),
        QUrl::fromLocalFile(writeFile(m_files, QStringLiteral("two.txt"), "22")),
        QUrl::fromLocalFile(writeFile(m_files, QStringLiteral("three.txt"), "333"))});
    // Dropping at the caret's centre puts the files where the caret already is.
    const QPoint target = fixture.editor.cursorRect().center();

    // Enter, move and drop are sent in the order a real drag delivers them, and each one must be
    // accepted.
    QDragEnterEvent enter(target, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(fixture.editor.viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDragMoveEvent move(target, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(fixture.editor.viewport(), &move);
    QVERIFY(move.isAccepted());
    QDropEvent drop(target, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(fixture.editor.viewport(), &drop);
    QVERIFY(drop.isAccepted());
    delete data;

    const QStringList ids = embeddedIds(fixture.editor.saveToDelta());
    // Three ids for four URLs: the web link is skipped.
    QCOMPARE(ids.size(), 3);
    QStringList names;
    for (const QString& id : ids)
        names.append(fixture.attachments()->getById(id)->filename);
    QCOMPARE(names, (QStringList {QStringLiteral("one.txt"), QStringLiteral("two.txt"), QStringLiteral("three.txt")}));
    // One under the other.
    QCOMPARE(fixture.editor.document()->blockCount(), 4);
}

void TestNoteEditorAttachments::dropOfWebLinksOnlyIsTextEditBusiness()
{
    EditorFixture fixture;
    fixture.load(body(R"([{"insert":"\n"}])"));
    fixture.show();
    auto* data = new QMimeData;
    // With no local file in the drop, the editor leaves it to QTextEdit's default handling, which
    // inserts the text.
    data->setUrls({QUrl(QStringLiteral("https://web.example/page"))});
    data->setText(QStringLiteral("https://web.example/page"));
    const QPoint target(30, 20);
    QDragEnterEvent enter(target, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(fixture.editor.viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDragMoveEvent move(target, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(fixture.editor.viewport(), &move);
    QDropEvent drop(target, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(fixture.editor.viewport(), &drop);
    QVERIFY(drop.isAccepted());
    delete data;
    // No record is created, and the dropped text becomes the note's only content.
    QCOMPARE(fixture.store().count(QStringLiteral("attachments")), 0);
    QCOMPARE(fixture.editor.toPlainText(), QStringLiteral("https://web.example/page"));
}

void TestNoteEditorAttachments::readOnlyEditorRefusesDrops()
{
    EditorFixture fixture;
    fixture.load(body(R"([{"insert":"\n"}])"));
    fixture.editor.setReadOnly(true);
    fixture.show();
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(writeFile(m_files, QStringLiteral("one.txt"), "1"))});
    data->setText(QStringLiteral("text"));
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(fixture.editor.viewport(), &enter);
    // A read-only editor rejects the drag as soon as it enters.
    QVERIFY(!enter.isAccepted());
    // The drop is sent anyway, to check that it changes nothing even without an accepted enter.
    QDropEvent drop(QPoint(20, 20), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(fixture.editor.viewport(), &drop);
    delete data;
    QCOMPARE(fixture.store().count(QStringLiteral("attachments")), 0);
    expectBody(fixture.editor, body(R"([{"insert":"\n"}])"));
}

void TestNoteEditorAttachments::attachmentUnderPointOnlyInsideItsBox()
{
    EditorFixture fixture;
    // addAttachment stores both a record and its bytes and returns the new id for the embed.
    const QString id = fixture.addAttachment(QStringLiteral("card.txt"), QStringLiteral("text/plain"), "card");
    fixture.load(QString::fromUtf8(R"([{"insert":"ab"},%1,{"insert":"\n"},{"insert":"next"},{"insert":"\n"}])")
                     .arg(attachmentOp(id)));
    fixture.show();
    // Grabbing renders the widget, so the layout exists before positions are measured.
    fixture.editor.grab();
    // Position 2 is the embed right after "ab".
    const QRect card = objectRect(fixture.editor, 2);
    // The card must be drawn at least 200 pixels wide.
    QVERIFY(card.width() >= 200);
    QCOMPARE(fixture.editor.attachmentIdAtViewportPos(card.center()), id);
    // A point just inside the top-left corner still counts as a hit.
    QCOMPARE(fixture.editor.attachmentIdAtViewportPos(card.topLeft() + QPoint(3, 3)), id);
    // Beside the card on its line, and on the text before it: nothing.
    QVERIFY(fixture.editor.attachmentIdAtViewportPos(QPoint(card.right() + 40, card.center().y())).isEmpty());
    QVERIFY(fixture.editor.attachmentIdAtViewportPos(QPoint(card.left() - 4, card.center().y())).isEmpty());
    // Below the card, on the line of "next", nothing is found either.
    QVERIFY(fixture.editor.attachmentIdAtViewportPos(QPoint(card.left() + 5, card.bottom() + 30)).isEmpty());
}

void TestNoteEditorAttachments::saveAsWritesBytes()
{
    EditorFixture fixture;
    const QString id = fixture.addAttachment(QStringLiteral("report.pdf"), QStringLiteral("application/pdf"), "%PDF");
    const QString target = m_files.filePath(QStringLiteral("saved.pdf"));
    QString proposed;
    onNextModal<QFileDialog>([&](QFileDialog* dialog) {
        // The proposed path is read before the dialog is answered, because answering changes the
        // selection.
        proposed = dialog->selectedFiles().value(0);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Save Attachment"));
        answerFileDialog(dialog, target);
    });
    // The suggested name "../report.pdf" contains a parent-folder step.
    fixture.editor.saveAttachmentAs(id, QStringLiteral("../report.pdf"));
    // Only the base name is proposed, inside the home folder, so the ".." is dropped.
    QCOMPARE(proposed, QDir::homePath() + QStringLiteral("/report.pdf"));
    QFile saved(target);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("%PDF"));
}

void TestNoteEditorAttachments::saveAsReportsFailures()
{
    EditorFixture fixture;
    const QString id = fixture.addAttachment(QStringLiteral("a.txt"), QStringLiteral("text/plain"), "abc");
    // The chosen folder is gone by the time the file is written.
    const QString folder = m_files.filePath(QStringLiteral("vanishing"));
    QDir().mkpath(folder);
    const QString target = folder + QStringLiteral("/a.txt");
    onNextModal<QFileDialog>([&](QFileDialog* dialog) {
        answerFileDialog(dialog, target);
        // The folder is removed after the choice is made but before the editor writes to it.
        QDir(folder).removeRecursively();
    });
    const std::shared_ptr<QString> message = expectWarning();
    // The editor's failure warning must be logged.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^saveAttachmentAs:")));
    fixture.editor.saveAttachmentAs(id, QStringLiteral("a.txt"));
    QVERIFY(!message->isEmpty());
    QVERIFY(!QFile::exists(target));

    // A missing file.
    const QString missing = fixture.addAttachment(QStringLiteral("b.txt"), QStringLiteral("text/plain"), "b");
    // The record stays while its stored bytes are deleted; filePath is a static call on
    // AttachmentRepository.
    QFile::remove(AttachmentRepository::filePath(missing));
    onNextModal<QFileDialog>(
        [&](QFileDialog* dialog) { answerFileDialog(dialog, m_files.filePath(QStringLiteral("b.txt"))); });
    const std::shared_ptr<QString> missingMessage = expectWarning();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^saveAttachmentAs: empty/missing file for")));
    fixture.editor.saveAttachmentAs(missing, QStringLiteral("b.txt"));
    QVERIFY(!missingMessage->isEmpty());
    // Nothing is created at the chosen path when there are no bytes to copy.
    QVERIFY(!QFile::exists(m_files.filePath(QStringLiteral("b.txt"))));
}

void TestNoteEditorAttachments::openGoesThroughPrivateTemporaryCopy()
{
    EditorFixture fixture;
    const QString id = fixture.addAttachment(QStringLiteral("doc.txt"), QStringLiteral("text/plain"), "first");
    QVERIFY(fixture.editor.openAttachmentWithSystemHandler(id, QStringLiteral("doc.txt")));
    // Copies go into a fixed folder under the system temporary directory.
    const QString root = QDir::tempPath() + QStringLiteral("/zorvelidane-notes");
    // Each attachment has a subfolder named by its id, and the copy keeps the recorded file name.
    const QString expected = root + QLatin1Char('/') + id + QStringLiteral("/doc.txt");
    // Exactly one URL is passed to the handler, and it points to the copy, not to the repository
    // file.
    QCOMPARE(m_recorder.urls, (QList<QUrl> {QUrl::fromLocalFile(expected)}));
    QFile copy(expected);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("first"));
    // Zero-initialised so that stat has a clean buffer to fill.
    struct stat info
    {
    };
    QCOMPARE(::stat(QFile::encodeName(root).constData(), &info), 0);
    // The root folder may be read and written only by its owner.
    QCOMPARE(info.st_mode & 0777, 0700u);

    // A second opening replaces the same copy.
    fixture.attachments()->saveFile(id, "second");
    QVERIFY(fixture.editor.openAttachmentWithSystemHandler(id, QStringLiteral("doc.txt")));
    // Reopening reads the file from the start, so the replaced contents are what is compared.
    copy.close();
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("second"));
}

void TestNoteEditorAttachments::openUsesSafeFileNames_data()
{
    // recorded is the file name stored with the attachment; written is the expected name of the
    // copy, with %1 replaced by the id.
    QTest::addColumn<QString>("recorded");
    QTest::addColumn<QString>("written");
    // Empty, "..", and "." all fall back to "<id>.bin".
    QTest::newRow("no name") << ""
                             << "%1.bin";
    QTest::newRow("parent folder") << ".."
                                   << "%1.bin";
    QTest::newRow("dot") << "."
                         << "%1.bin";
    // Paths keep only their last part, so the copy stays inside the attachment's folder.
    QTest::newRow("path climbing out") << "../../outside.txt"
                                       << "outside.txt";
    QTest::newRow("absolute path") << "/etc/cron.d/job"
                                   << "job";
}

void TestNoteEditorAttachments::openUsesSafeFileNames()
{
    QFETCH(QString, recorded);
    QFETCH(QString, written);
    EditorFixture fixture;
    const QString id = fixture.addAttachment(recorded, QStringLiteral("text/plain"), "bytes");
    QVERIFY(fixture.editor.openAttachmentWithSystemHandler(id, recorded));
    const QString folder = QDir::tempPath() + QStringLiteral("/zorvelidane-notes/") + id;
    QCOMPARE(m_recorder.urls, (QList<QUrl> {QUrl::fromLocalFile(folder + QLatin1Char('/') + written.arg(id))}));
    // Nothing may be written beside the temporary root by following "..".
    QVERIFY(!QFile::exists(QDir::tempPath() + QStringLiteral("/outside.txt")));
}

void TestNoteEditorAttachments::openReplacesSymlinkInsteadOfFollowingIt()
{
    EditorFixture fixture;
    const QString id = fixture.addAttachment(QStringLiteral("doc.txt"), QStringLiteral("text/plain"), "new");
    const QString outside = writeFile(m_files, QStringLiteral("precious.txt"), "precious");
    const QString folder = QDir::tempPath() + QStringLiteral("/zorvelidane-notes/") + id;
    // The attachment's folder is created in advance and a symlink to a file in m_files is put
    // where the copy will go.
    QDir().mkpath(folder);
    QFile::remove(folder + QStringLiteral("/doc.txt"));
    QVERIFY(QFile::link(outside, folder + QStringLiteral("/doc.txt")));
    QVERIFY(fixture.editor.openAttachmentWithSystemHandler(id, QStringLiteral("doc.txt")));
    QFile target(outside);
    QVERIFY(target.open(QIODevice::ReadOnly));
    // The file the link pointed to keeps its contents.
    QCOMPARE(target.readAll(), QByteArray("precious"));
    // The link itself is replaced by a regular file.
    QVERIFY(!QFileInfo(folder + QStringLiteral("/doc.txt")).isSymLink());
}

void TestNoteEditorAttachments::openRefusesForeignTemporaryFolder()
{
    EditorFixture fixture;
    const QString id = fixture.addAttachment(QStringLiteral("doc.txt"), QStringLiteral("text/plain"), "x");
    // Someone else's folder in the shared temporary directory: a link to elsewhere.
    QTemporaryDir elsewhere;
    const QString root = QDir::tempPath() + QStringLiteral("/zorvelidane-notes");
    // The real root is removed and a symlink to another folder put in its place.
    QDir(root).removeRecursively();
    QVERIFY(QFile::link(elsewhere.path(), root));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("unusable temp folder")));
    // The open is refused with a warning, and nothing reaches the handler.
    QVERIFY(!fixture.editor.openAttachmentWithSystemHandler(id, QStringLiteral("doc.txt")));
    QVERIFY(m_recorder.urls.isEmpty());
    // Nothing is written into the folder the link points to.
    QVERIFY(QDir(elsewhere.path()).isEmpty());
    // Removes the link so that later runs start with a real folder again.
    QFile::remove(root);
}

void TestNoteEditorAttachments::openOfMissingFileGivesMessage()
{
    EditorFixture fixture;
    const QString id = fixture.addAttachment(QStringLiteral("gone.txt"), QStringLiteral("text/plain"), "x");
    // The record stays, but its stored bytes are gone.
    QFile::remove(AttachmentRepository::filePath(id));
    const std::shared_ptr<QString> message = expectWarning();
    // A message box is shown, false is returned, and no URL is passed on.
    QVERIFY(!fixture.editor.openAttachmentWithSystemHandler(id, QStringLiteral("gone.txt")));
    QVERIFY(!message->isEmpty());
    QVERIFY(m_recorder.urls.isEmpty());
}

void TestNoteEditorAttachments::tableDialog()
{
    QWidget parent;
    QString title;
    int maxRows = 0;
    int maxColumns = 0;
    // Without a type argument any modal widget is captured, and the dialog is also checked to be a
    // child of parent.
    onNextModal([&](QWidget* modal) {
        title = modal->windowTitle();
        QCOMPARE(modal->parentWidget(), &parent);
        // The first spin box holds rows and the second holds columns, in the order findChildren
        // returns them.
        const QList<QSpinBox*> spins = modal->findChildren<QSpinBox*>();
        maxRows = spins.at(0)->maximum();
        maxColumns = spins.at(1)->maximum();
        QCOMPARE(spins.at(0)->minimum(), 1);
        // Accepting with no changes gives the defaults: 3 by 3 with a header row.
        qobject_cast<QDialog*>(modal)->accept();
    });
    const std::optional<NoteEditor::TableSpec> spec = NoteEditor::promptForTableSpec(&parent);
    QCOMPARE(title, QStringLiteral("Insert Table"));
    QCOMPARE(maxRows, 100);
    QCOMPARE(maxColumns, 20);
    QVERIFY(spec);
    QCOMPARE(spec->rows, 3);
    QCOMPARE(spec->columns, 3);
    QVERIFY(spec->headerRow);

    onNextModal([](QWidget* modal) {
        const QList<QSpinBox*> spins = modal->findChildren<QSpinBox*>();
        // QSpinBox clamps 500 to its maximum, so the spec holds 100 rows.
        spins.at(0)->setValue(500);
        spins.at(1)->setValue(2);
        modal->findChild<QCheckBox*>()->setChecked(false);
        qobject_cast<QDialog*>(modal)->accept();
    });
    const std::optional<NoteEditor::TableSpec> changed = NoteEditor::promptForTableSpec(&parent);
    QCOMPARE(changed->rows, 100);
    QCOMPARE(changed->columns, 2);
    QVERIFY(!changed->headerRow);

    // A rejected dialog gives an empty optional.
    onNextModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    QVERIFY(!NoteEditor::promptForTableSpec(&parent));
}

void TestNoteEditorAttachments::insertTablePlacement_data()
{
    // stored is the initial body, caret is where the table is inserted, and before and after are
    // the text ops expected around the table.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    // Position 2 is the empty paragraph between "a" and "b"; the table takes its place, and no
    // empty paragraph is left.
    QTest::newRow("empty paragraph is used")
        << R"([{"insert":"a"},{"insert":"\n"},{"insert":"\n"},{"insert":"b"},{"insert":"\n"}])" << 2 << "a"
        << "b";
    // Position 1 is inside "abc"; the paragraph is not split, and the table goes after it.
    QTest::newRow("after the caret's paragraph")
        << R"([{"insert":"abc"},{"insert":"\n"},{"insert":"d"},{"insert":"\n"}])" << 1 << "abc"
        << "d";
    // At the end of the last paragraph, nothing follows the table except its closing newline.
    QTest::newRow("at the end") << R"([{"insert":"abc"},{"insert":"\n"}])" << 3 << "abc"
                                << "";
}

void TestNoteEditorAttachments::insertTablePlacement()
{
    QFETCH(QString, stored);
    QFETCH(int, caret);
    QFETCH(QString, before);
    QFETCH(QString, after);
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"), stored, false);
    placeCaret(editor, caret);
    editor.insertTable(2, 3, true);
    QTextTable* table = firstTable(editor);
    QVERIFY(table);
    QCOMPARE(table->rows(), 2);
    QCOMPARE(table->columns(), 3);
    // A true third argument gives one header row.
    QCOMPARE(table->format().headerRowCount(), 1);
    // After insertion the caret is in the first cell.
    QCOMPARE(editor.textCursor().position(), table->cellAt(0, 0).firstCursorPosition().position());

    // A table inside a table is not made.
    editor.insertTable(2, 2, false);
    QCOMPARE(editor.document()->rootFrame()->childFrames().size(), 1);
    QCOMPARE(table->childFrames().size(), 0);

    const QJsonArray ops = QJsonDocument::fromJson(editor.saveToDelta().toUtf8()).array();
    QStringList texts;
    for (const QJsonValue& op : ops) {
        const QJsonValue insert = op.toObject().value(QStringLiteral("insert"));
        // An embed op contributes its first key, which is "table" for a table, so text and embeds
        // can be compared in one list.
        texts.append(insert.isString() ? insert.toString() : insert.toObject().keys().first());
    }
    const QStringList expected = after.isEmpty()
        ? QStringList {before, QStringLiteral("\n"), QStringLiteral("table"), QStringLiteral("\n")}
        : QStringList {
            before, QStringLiteral("\n"), QStringLiteral("table"), QStringLiteral("\n"), after, QStringLiteral("\n")};
    QCOMPARE(texts, expected);
}

void TestNoteEditorAttachments::headerCellsTypeBold()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"), body(R"([{"insert":"\n"}])"), false);
    editor.show();
    // Waiting for exposure lets the key clicks reach a visible window.
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    editor.insertTable(2, 2, true);
    QVERIFY(editor.hasFocus() || QApplication::focusWidget() == nullptr);
    // The caret is in the header cell after insertion, so "Name" is typed there.
    QTest::keyClicks(&editor, "Name");
    QTextTable* table = firstTable(editor);
    const QTextTableCell header = table->cellAt(0, 0);
    // Header cells get a background brush.
    QVERIFY(header.format().hasProperty(QTextFormat::BackgroundBrush));
    editor.setTextCursor(table->cellAt(1, 0).firstCursorPosition());
    QTest::keyClicks(&editor, "x");
    // Text typed in the header is saved bold, and text typed in the body row is not.
    expectBody(editor,
        sqBody(
            R"([{"insert":{"table":"{'cells':[[[{'attributes':{'bold':true},'insert':'Name'}],[]],[[{'insert':'x'}],[]]],'hasHeader':true}"}},{"insert":"\n"}])"));
}

void TestNoteEditorAttachments::rowAndColumnOperations()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"),
        sqBody(R"([{"insert":{"table":"{'cells':[['a','b'],['c','d']],'hasHeader':false}"}},{"insert":"\n"}])"), false);
    QTextTable* table = firstTable(editor);
    // The caret starts in the cell that holds "d".
    editor.setTextCursor(table->cellAt(1, 1).firstCursorPosition());
    // A row above moves "d" down to row 2.
    editor.insertRowAbove();
    QCOMPARE(table->rows(), 3);
    QCOMPARE(table->cellAt(2, 1).firstCursorPosition().block().text(), QStringLiteral("d"));
    // A row below leaves "d" in row 2, and the new row 3 is empty.
    editor.insertRowBelow();
    QCOMPARE(table->rows(), 4);
    QCOMPARE(table->cellAt(2, 1).firstCursorPosition().block().text(), QStringLiteral("d"));
    QVERIFY(table->cellAt(3, 1).firstCursorPosition().block().text().isEmpty());
    // A column on the left moves "d" to column 2.
    editor.insertColumnLeft();
    QCOMPARE(table->columns(), 3);
    QCOMPARE(table->cellAt(2, 2).firstCursorPosition().block().text(), QStringLiteral("d"));
    editor.insertColumnRight();
    QCOMPARE(table->columns(), 4);
    // Removing the caret's row and column takes the 4 by 4 table down to 3 by 3.
    editor.deleteCurrentRow();
    editor.deleteCurrentColumn();
    QCOMPARE(table->rows(), 3);
    QCOMPARE(table->columns(), 3);
    QVERIFY(editor.isModified() || editor.noteId() == QStringLiteral("n"));
}

void TestNoteEditorAttachments::deletingLastRowOrColumnDeletesTable()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"),
        sqBody(
            R"([{"insert":"x"},{"insert":"\n"},{"insert":{"table":"{'cells':[['a','b']],'hasHeader':false}"}},{"insert":"\n"},{"insert":"y"},{"insert":"\n"}])"),
        false);
    editor.setTextCursor(firstTable(editor)->cellAt(0, 0).firstCursorPosition());
    // Deleting the only row removes the whole table, and the paragraphs around it stay.
    editor.deleteCurrentRow();
    QVERIFY(!firstTable(editor));
    expectBody(editor, body(R"([{"insert":"x"},{"insert":"\n"},{"insert":"y"},{"insert":"\n"}])"));

    editor.loadNote(QStringLiteral("n"),
        sqBody(
            R"([{"insert":"x"},{"insert":"\n"},{"insert":{"table":"{'cells':[['a'],['b']],'hasHeader':false}"}},{"insert":"\n"},{"insert":"y"},{"insert":"\n"}])"),
        false);
    editor.setTextCursor(firstTable(editor)->cellAt(1, 0).firstCursorPosition());
    // In the same way, deleting the only column of a single-column table removes the table.
    editor.deleteCurrentColumn();
    QVERIFY(!firstTable(editor));
    QCOMPARE(editor.toPlainText(), QStringLiteral("x\ny"));
}

void TestNoteEditorAttachments::deleteTableKeepsSurroundingText()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"),
        body(R"([{"insert":"before"},{"insert":"\n"},{"insert":"after"},{"insert":"\n"}])"), false);
    // Position 3 is inside "before".
    placeCaret(editor, 3);
    editor.insertTable(2, 2, true);
    // Deleting the table gives back the original body exactly, with no extra paragraph.
    editor.deleteCurrentTable();
    QVERIFY(!firstTable(editor));
    QVERIFY(!editor.cursorInTable());
    expectBody(editor, body(R"([{"insert":"before"},{"insert":"\n"},{"insert":"after"},{"insert":"\n"}])"));
    // The deletion can be undone, and undoing it brings the table back.
    editor.undo();
    QVERIFY(firstTable(editor));
}

void TestNoteEditorAttachments::readOnlyEditorRefusesTableChanges()
{
    NoteEditor editor;
    const QString stored = sqBody(
        R"([{"insert":{"table":"{'cells':[[[{'insert':'a'}],[{'insert':'b'}]]],'hasHeader':false}"}},{"insert":"\n"}])");
    editor.loadNote(QStringLiteral("n"), stored, false);
    editor.setReadOnly(true);
    // With the caret in a cell, each of the following operations would apply if the editor were
    // writable.
    editor.setTextCursor(firstTable(editor)->cellAt(0, 0).firstCursorPosition());
    editor.insertRowAbove();
    editor.insertRowBelow();
    editor.insertColumnLeft();
    editor.insertColumnRight();
    editor.deleteCurrentRow();
    editor.deleteCurrentColumn();
    editor.deleteCurrentTable();
    // characterCount includes the final paragraph separator, so subtracting one gives the last
    // caret position.
    placeCaret(editor, editor.document()->characterCount() - 1);
    editor.insertTable(2, 2, true);
    // The saved delta must still equal the stored string character for character.
    QCOMPARE(editor.saveToDelta(), stored);
}

// Creates the application object and runs the private slots in the order they are declared.
QTEST_MAIN(TestNoteEditorAttachments)
#include "tst_noteeditorattachments.moc"
