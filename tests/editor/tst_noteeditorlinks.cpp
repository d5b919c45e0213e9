/*
 * Qt Test suite that drives NoteEditor through its link actions (insert, edit, remove, open) and
 * its paste and copy paths, then checks the result by comparing the saveToDelta body with expected
 * JSON. Helpers set a selection, queue answers for the modal that opens next, put MIME data on the
 * clipboard, and list paragraphs or visible formats so a pasted note can be stored, reloaded and
 * compared. UrlRecorder is registered as the desktop handler for six schemes in initTestCase, so
 * openLink calls are recorded instead of opening anything. PipeWatch uses a named pipe to detect
 * whether pasted markup makes the editor read a local resource. Large pastes are converted in the
 * background, so those tests wait for the PasteConversion children to disappear before checking.
 */
#include "EditorFixture.h"

#include "document/DeltaFormat.h"
#include "editor/PasteConversion.h"

#include <QAbstractButton>
#include <QAtomicInt>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// JSON inside JSON: single quotes stand for escaped double quotes.
QString sq(const char* json)
{
    // Turns each single quote into a backslash and double quote, so a table embed's nested JSON
    // string can be written readably: {'cells':[['p']]} becomes {\"cells\":[[\"p\"]]}. Every
    // single quote is changed, so text passed here cannot contain an apostrophe.
    return QString::fromUtf8(json).replace(QLatin1Char('\''), QStringLiteral("\\\""));
}

// QCOMPARE inside a helper only returns from the helper, so a failure here does not stop the
// calling test.
void expectBody(const NoteEditor& editor, const char* json)
{
    QCOMPARE(editor.saveToDelta(), body(json));
}

// The anchor is set first and the position is then moved with KeepAnchor. Equal values give a bare
// caret, and select(editor, 0, 2) covers "ab" in "abc".
void select(NoteEditor& editor, int anchor, int position)
{
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    editor.setTextCursor(cursor);
}

// Fills the link dialog that opens next and confirms or cancels it.
void answerLinkDialog(const QString& text, const QString& address, bool confirm = true, QStringList* seen = nullptr)
{
    // The callback waits for the next modal, so callers must call this before the method that
    // opens the dialog. Otherwise the dialog would wait for a user.
    onNextModal([=](QWidget* modal) {
        // The tests expect two line edits, the link text at index 0 and the address at index 1.
        // With fewer fields, at() would go out of range.
        const QList<QLineEdit*> fields = modal->findChildren<QLineEdit*>();
        if (seen) {
            seen->append(modal->windowTitle());
            for (QLineEdit* field : fields)
                seen->append(field->text());
            seen->append(fields.at(1)->hasFocus() && fields.at(1)->hasSelectedText() ? QStringLiteral("address focused")
                                                                                     : QStringLiteral("text focused"));
        }
        // The prefilled values are recorded before they are overwritten, so seen shows what the
        // dialog offered rather than what the test typed.
        fields.at(0)->setText(text);
        fields.at(1)->setText(address);
        // The modal is assumed to be a QDialog. A null cast would make accept or reject fail.
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (confirm)
            dialog->accept();
        else
            dialog->reject();
    });
}

// The returned object has no owner until it is handed to QClipboard::setMimeData, which takes
// ownership of it.
QMimeData* mime(const QString& format, const QString& data)
{
    auto* source = new QMimeData;
    source->setData(format, data.toUtf8());
    return source;
}

// The paragraphs of a stored body: their text and their block attributes.
QList<std::pair<QString, QJsonObject>> paragraphsOf(const QString& stored)
{
    // Each op whose insert is exactly a newline closes a paragraph and carries that paragraph's
    // block attributes. Text ops before it are joined and their inline attributes are dropped. For
    // example, [{"insert":"a"},{"insert":"b"},{"attributes":{"header":2},"insert":"\n"}] gives one
    // pair ("ab", {"header":2}).
    QList<std::pair<QString, QJsonObject>> paragraphs;
    QString text;
    for (const QJsonValue& value : QJsonDocument::fromJson(stored.toUtf8()).array()) {
        const QJsonObject op = value.toObject();
        const QString insert = op.value(QStringLiteral("insert")).toString();
        // Embeds such as tables or dividers have an object as insert, so toString gives an empty
        // string and they add no text. Text after the last newline is never returned.
        if (insert == QStringLiteral("\n")) {
            paragraphs.append({text, op.value(QStringLiteral("attributes")).toObject()});
            text.clear();
        } else {
            text += insert;
        }
    }
    return paragraphs;
}

// What the editor shows of each paragraph: its kind, its list marker and
// number, and the look of each run of its text.
QStringList shownLooks(const QTextDocument* document)
{
    // One string per block packs the block's kind and every format run. Two documents that look
    // the same produce equal lists, and any difference shows up in the QCOMPARE output.
    QStringList looks;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        const QTextList* list = block.textList();
        // A block outside a list reports style 0 and item number -1. The code-block field records
        // only whether the property exists, not its value.
        QString look = QStringLiteral("[%1] heading %2, list %3 %4 #%5, code %6, quote %7, indent %8, margins %9/%10")
                           .arg(block.text())
                           .arg(format.property(HeaderLevelProperty).toInt())
                           .arg(format.stringProperty(ListTypeProperty))
                           .arg(list ? int(list->format().style()) : 0)
                           .arg(list ? list->itemNumber(block) : -1)
                           .arg(format.hasProperty(CodeBlockProperty))
                           .arg(format.boolProperty(BlockquoteProperty))
                           .arg(format.indent())
                           .arg(format.topMargin())
                           .arg(format.bottomMargin());
        // Each fragment is a run with a single character format, so where the runs split is part
        // of the comparison as well as how they look.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat run = it.fragment().charFormat();
            look += QStringLiteral(" | %1: %2px w%3 i%4 u%5 s%6 %7 fg %8 bg %9")
                        .arg(it.fragment().text())
                        .arg(run.font().pixelSize())
                        .arg(run.fontWeight())
                        .arg(run.fontItalic())
                        .arg(run.fontUnderline())
                        .arg(run.fontStrikeOut())
                        .arg(run.font().families().join(QLatin1Char(',')))
                        .arg(run.foreground().color().name())
                        .arg(run.background().color().name());
        }
        looks.append(look);
    }
    return looks;
}

// Pastes what the clipboard holds, as one step to undo, stores the body and
// opens the note again: the note shows what it showed before.
void pasteAndReopen(NoteEditor& editor, QMimeData* clipboard, QString* stored)
{
    // The body before the paste is kept so the single undo below can be checked against it.
    const QString before = editor.saveToDelta();
    QGuiApplication::clipboard()->setMimeData(clipboard);
    // The paste must be one undo step. One undo has to restore the body exactly, and one redo has
    // to bring back the stored body.
    editor.paste();
    // The look is captured before saving and reloading. Comparing after the reload proves that the
    // stored body alone reproduces what the paste showed.
    const QStringList shown = shownLooks(editor.document());
    *stored = editor.saveToDelta();
    editor.undo();
    // A failed QCOMPARE here returns from this helper only. Callers check QTest::currentTestFailed
    // before using *stored.
    QCOMPARE(editor.saveToDelta(), before);
    editor.redo();
    QCOMPARE(editor.saveToDelta(), *stored);
    // The same note id is loaded again from the saved body, so the second shownLooks reads a
    // freshly built document.
    editor.loadNote(editor.noteId(), *stored, true);
    QCOMPARE(shownLooks(editor.document()), shown);
}

} // namespace

// Records what the editor hands to the desktop instead of opening it.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    // Collects URLs across tests until a test clears it. openLinkAddsSchemeAndAsksForOthers clears
    // it first, and another test takes its last entry.
    QList<QUrl> urls;

public Q_SLOTS:
    // QDesktopServices::setUrlHandler calls this slot by its name "open" for every URL whose
    // scheme is registered.
    void open(const QUrl& url) { urls.append(url); }
};

// Watches a named pipe: a program that opens it for reading would block, so
// a helper opens the other end and records that someone tried.
class PipeWatch : public QThread
{
public:
    // The path is encoded with the file system encoding because it goes to the POSIX open call.
    explicit PipeWatch(const QString& path)
        : m_path(QFile::encodeName(path))
    { }

    // Written by the watcher thread and read by the test thread only after wait(), so relaxed
    // atomics are enough.
    QAtomicInt opened = 0;
    // The test thread sets this to end the polling loop. Without it, run never returns and wait()
    // would block.
    QAtomicInt stop = 0;

protected:
    void run() override
    {
        while (!stop.loadRelaxed()) {
            // A non-blocking write-only open of a FIFO fails while no reader has it open and
            // succeeds once one does. Success therefore means something opened the pipe for
            // reading, and the open also releases that reader's blocking open.
            const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                opened.storeRelaxed(1);
                ::close(fd);
            }
            // Polls every 5 ms, so a read attempt lasting a few milliseconds is still seen during
            // the test's 50 ms wait.
            QThread::msleep(5);
        }
    }

private:
    QByteArray m_path;
};

// QTest runs the private slots in the order they are declared. Each slot with the _data suffix
// supplies the rows for the slot of the same name without it.
class TestNoteEditorLinks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void insertLinkLinksSelectionOrInsertsAddress();
    void insertLinkDialogKeepsSelectionFormatting();
    void insertLinkDialogWithChangedTextReplacesSelection();
    void insertLinkDialogWithoutTextUsesAddress();
    void cancelledOrEmptyAddressChangesNothing();
    void linkSpanAt_data();
    void linkSpanAt();
    void openLinkAddsSchemeAndAsksForOthers_data();
    void openLinkAddsSchemeAndAsksForOthers();
    void editLink();
    void removeLinkClearsLinkLook();
    void pasteChoosesConverter_data();
    void pasteChoosesConverter();
    void pasteKeepsMarkupOfOtherPrograms_data();
    void pasteKeepsMarkupOfOtherPrograms();
    void pasteIntoParagraphDoesNotSplitIt();
    void pastedParagraphKeepsItsKind_data();
    void pastedParagraphKeepsItsKind();
    void pasteIntoTextJoinsFirstParagraph_data();
    void pasteIntoTextJoinsFirstParagraph();
    void pastePlainProseUsesTypingFormat();
    void pasteOfImageOnlyChangesNothing();
    void largePasteIsReadInBackground();
    void largePasteForAnotherNoteIsDropped();
    void editorGoesWhileLargePasteIsRead();
    void pastedPicturesStayInTheNote_data();
    void pastedPicturesStayInTheNote();
    void pastedDataPictureWithoutStoreStaysAsText();
    void pastedHtmlLoadsNoResource_data();
    void pastedHtmlLoadsNoResource();
    void copyAndPasteKeepNoteFormatting();
    void pasteIntoTableCellStaysText();
    void pasteIntoHeaderRowIsSavedAsShown_data();
    void pasteIntoHeaderRowIsSavedAsShown();
    void readOnlyEditorRefusesPasteAndLinks();
    void dividerInsertion();
    void dividerAfterTable();

private:
    // A member, so the handler registered in initTestCase lives as long as the test object and
    // outlasts every test.
    UrlRecorder m_recorder;
};

// Only these schemes are recorded. A URL with any other scheme that reached QDesktopServices would
// go to the real desktop.
void TestNoteEditorLinks::initTestCase()
{
    for (const char* scheme : {"http", "https", "mailto", "file", "ftp", "myapp"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_recorder, "open");
}

void TestNoteEditorLinks::cleanupTestCase()
{
    // The handlers are removed before the recorder is destroyed with the test object.
    for (const char* scheme : {"http", "https", "mailto", "file", "ftp", "myapp"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

// A selection is linked in place and keeps its bold. A caret inserts the address itself as new
// linked text.
void TestNoteEditorLinks::insertLinkLinksSelectionOrInsertsAddress()
{
    NoteEditor editor;
    editor.loadNote(
        QStringLiteral("n"), body(R"([{"attributes":{"bold":true},"insert":"abc"},{"insert":"\n"}])"), false);
    // Positions 0 to 2 cover "ab", so the bold run splits: "ab" gets the link and "c" stays plain
    // bold.
    select(editor, 0, 2);
    editor.insertLink(QStringLiteral("https://a.example"));
    expectBody(editor,
        R"([{"attributes":{"bold":true,"link":"https://a.example"},"insert":"ab"},{"attributes":{"bold":true},"insert":"c"},{"insert":"\n"}])");
    // Position 3 is the end of "abc". With nothing selected, the inserted address is stored
    // without the neighbouring bold.
    select(editor, 3, 3);
    editor.insertLink(QStringLiteral("https://b.example"));
    expectBody(editor,
        R"([{"attributes":{"bold":true,"link":"https://a.example"},"insert":"ab"},{"attributes":{"bold":true},"insert":"c"},{"attributes":{"link":"https://b.example"},"insert":"https://b.example"},{"insert":"\n"}])");
    // The first fragment of the first block is the linked "ab". It must be shown in the link
    // colour and underlined.
    const QTextCharFormat format = editor.document()->findBlockByNumber(0).begin().fragment().charFormat();
    QCOMPARE(format.foreground().color(), QColor(QStringLiteral("#1565C0")));
    QVERIFY(format.fontUnderline());
}

// Leaving the offered text unchanged keeps the selection's own formatting. Blanks around the
// address are trimmed before storing.
void TestNoteEditorLinks::insertLinkDialogKeepsSelectionFormatting()
{
    NoteEditor editor;
    editor.loadNote(
        QStringLiteral("n"), body(R"([{"attributes":{"italic":true},"insert":"word"},{"insert":"\n"}])"), false);
    select(editor, 0, 4);
    QStringList seen;
    answerLinkDialog(QStringLiteral("word"), QStringLiteral("  https://w.example  "), true, &seen);
    editor.promptInsertLink();
    QCOMPARE(seen,
        (QStringList {QStringLiteral("Insert Link"), QStringLiteral("word"), QStringLiteral("https://"),
            QStringLiteral("address focused")}));
    expectBody(
        editor, R"([{"attributes":{"italic":true,"link":"https://w.example"},"insert":"word"},{"insert":"\n"}])");
}

// A changed link text replaces the selection with plain linked text, so the italic of "word" is
// not kept.
void TestNoteEditorLinks::insertLinkDialogWithChangedTextReplacesSelection()
{
    NoteEditor editor;
    editor.loadNote(
        QStringLiteral("n"), body(R"([{"attributes":{"italic":true},"insert":"word"},{"insert":"\n"}])"), false);
    select(editor, 0, 4);
    answerLinkDialog(QStringLiteral("other"), QStringLiteral("https://w.example"));
    editor.promptInsertLink();
    expectBody(editor, R"([{"attributes":{"link":"https://w.example"},"insert":"other"},{"insert":"\n"}])");
}

// With an empty text field the address is used as the link text. With no selection, the text field
// gets focus.
void TestNoteEditorLinks::insertLinkDialogWithoutTextUsesAddress()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"), body(R"([{"insert":"a"},{"insert":"\n"}])"), false);
    // Position 1 is the end of "a", a caret with no selection.
    select(editor, 1, 1);
    QStringList seen;
    answerLinkDialog(QString(), QStringLiteral("example.org/page"), true, &seen);
    editor.promptInsertLink();
    QCOMPARE(seen.last(), QStringLiteral("text focused"));
    // Stored as typed; opened with https in front.
    expectBody(editor,
        R"([{"insert":"a"},{"attributes":{"link":"example.org/page"},"insert":"example.org/page"},{"insert":"\n"}])");
    editor.openLink(QStringLiteral("example.org/page"));
    QCOMPARE(m_recorder.urls.takeLast(), QUrl(QStringLiteral("https://example.org/page")));
}

// A cancelled dialog and an address of only blanks must both leave the body unchanged and the note
// unmodified.
void TestNoteEditorLinks::cancelledOrEmptyAddressChangesNothing()
{
    NoteEditor editor;
    const QString stored = body(R"([{"insert":"abc"},{"insert":"\n"}])");
    editor.loadNote(QStringLiteral("n"), stored, false);
    select(editor, 0, 3);
    answerLinkDialog(QStringLiteral("abc"), QStringLiteral("https://x.example"), false);
    editor.promptInsertLink();
    QCOMPARE(editor.saveToDelta(), stored);
    // Confirmed, but the address is three spaces, which trimming leaves empty.
    answerLinkDialog(QStringLiteral("abc"), QStringLiteral("   "));
    editor.promptInsertLink();
    QCOMPARE(editor.saveToDelta(), stored);
    QVERIFY(!editor.isModified());
}

// The note is "ab" + "link" + "tail", so the link covers positions 2 to 6, with end just past the
// last character. A start of -1 means no span is expected.
void TestNoteEditorLinks::linkSpanAt_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    // At position 2 the character before the caret is "b", which is plain, so no span is found
    // even though "l" follows.
    QTest::newRow("before the link") << 1 << -1 << -1;
    QTest::newRow("at the border the earlier run decides") << 2 << -1 << -1;
    QTest::newRow("inside") << 3 << 2 << 6;
    // Position 6 sits after the "k" of "link", so the linked run before it still gives the span 2
    // to 6.
    QTest::newRow("just after the last character") << 6 << 2 << 6;
    QTest::newRow("plain text after") << 8 << -1 << -1;
    // A position far past the end gives no span instead of an error.
    QTest::newRow("outside the document") << 500 << -1 << -1;
}

void TestNoteEditorLinks::linkSpanAt()
{
    QFETCH(int, position);
    QFETCH(int, start);
    QFETCH(int, end);
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"),
        body(
            R"([{"insert":"ab"},{"attributes":{"link":"https://l.example"},"insert":"link"},{"insert":"tail"},{"insert":"\n"}])"),
        false);
    // The span carries start, end and href. The test checks all three whenever one is found.
    const std::optional<NoteEditor::LinkSpan> span = editor.linkSpanAt(position);
    QCOMPARE(span.has_value(), start >= 0);
    if (span) {
        QCOMPARE(span->start, start);
        QCOMPARE(span->end, end);
        QCOMPARE(span->href, QStringLiteral("https://l.example"));
    }
}

// In the dialog column, "" means no message box, "asks" means a box with two buttons, and "tells"
// means a box with only Ok. An empty opened value means nothing may reach the desktop handler.
void TestNoteEditorLinks::openLinkAddsSchemeAndAsksForOthers_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("opened");
    QTest::newRow("web") << "https://a.example/x"
                         << "" << false << "https://a.example/x";
    QTest::newRow("plain http") << "http://a.example"
                                << "" << false << "http://a.example";
    QTest::newRow("mail") << "mailto:me@a.example"
                          << "" << false << "mailto:me@a.example";
    // Addresses without a scheme are opened with https in front, including bare host names, ports,
    // bracketed hosts and numeric hosts.
    QTest::newRow("no scheme") << "a.example/p"
                               << "" << false << "https://a.example/p";
    QTest::newRow("host and port") << "localhost:8080/p?q=1"
                                   << "" << false << "https://localhost:8080/p?q=1";
    QTest::newRow("host address") << "192.0.2.7/p"
                                  << "" << false << "https://192.0.2.7/p";
    // The same file address is listed twice, once declined and once confirmed, to check both
    // answers to the question.
    QTest::newRow("local file, declined") << "file:///etc/passwd"
                                          << "asks" << false << "";
    QTest::newRow("local file, confirmed") << "file:///etc/passwd"
                                           << "asks" << true << "file:///etc/passwd";
    QTest::newRow("other program, declined") << "myapp://run?x=1"
                                             << "asks" << false << "";
    QTest::newRow("link between another program's notes") << ":/0123456789abcdef0123456789abcdef"
                                                          << "tells" << false << "";
    // The two spellings differ only in case, and both must be refused with a notice, so the scheme
    // is compared without regard to case.
    QTest::newRow("attachment of the notes") << "zorvelidane-notes://attachment/0123456789abcdef"
                                             << "tells" << false << "";
    QTest::newRow("attachment of the notes, other case") << "Zorvelidane-Notes://attachment/0123456789abcdef"
                                                         << "tells" << false << "";
    // Absolute, relative and home-relative paths and a web scheme with an empty host are refused
    // with a notice and never opened.
    QTest::newRow("path") << "/home/me/notes.txt"
                          << "tells" << false << "";
    QTest::newRow("host without dots") << "intranet/wiki/page"
                                       << "" << false << "https://intranet/wiki/page";
    QTest::newRow("host without dots and port") << "intranet:8080/x"
                                                << "" << false << "https://intranet:8080/x";
    QTest::newRow("address of six groups") << "[::1]:8080/x"
                                           << "" << false << "https://[::1]:8080/x";
    QTest::newRow("path from here") << "./notes.txt"
                                    << "tells" << false << "";
    QTest::newRow("path from above") << "../notes.txt"
                                     << "tells" << false << "";
    QTest::newRow("path from home") << "~/notes.txt"
                                    << "tells" << false << "";
    QTest::newRow("web address without host") << "https:///0123456789abcdef"
                                              << "tells" << false << "";
    // An empty address opens nothing and shows no box.
    QTest::newRow("empty") << ""
                           << "" << false << "";
}

void TestNoteEditorLinks::openLinkAddsSchemeAndAsksForOthers()
{
    QFETCH(QString, address);
    QFETCH(QString, dialog);
    QFETCH(bool, confirm);
    QFETCH(QString, opened);
    NoteEditor editor;
    // The recorder is shared across rows, so it is cleared to make isEmpty and first() describe
    // this row only.
    m_recorder.urls.clear();
    QString text;
    QList<QMessageBox::StandardButton> buttons;
    if (!dialog.isEmpty()) {
        // The handler is queued only for rows that expect a box. In the other rows no box is
        // answered, and the recorder check decides the result.
        onNextModal<QMessageBox>([&](QMessageBox* box) {
            text = box->text();
            // Plain text format makes the box show the address exactly as written, without
            // interpreting any markup in it.
            QCOMPARE(box->textFormat(), Qt::PlainText);
            for (QAbstractButton* button : box->buttons())
                buttons.append(box->standardButton(button));
            // A confirming row clicks Open. Otherwise a two-button box is cancelled and a
            // one-button box is acknowledged with Ok.
            box->button(confirm ? QMessageBox::Open : (buttons.size() > 1 ? QMessageBox::Cancel : QMessageBox::Ok))
                ->click();
        });
    }
    editor.openLink(address);
    // The box must quote the address as given, so the user sees what would be opened.
    if (!dialog.isEmpty())
        QVERIFY(text.contains(address));
    // Asking offers a choice; telling only informs.
    if (dialog == QLatin1StringView("asks"))
        QCOMPARE(buttons.size(), 2);
    if (dialog == QLatin1StringView("tells"))
        QCOMPARE(buttons, QList<QMessageBox::StandardButton> {QMessageBox::Ok});
    // Something was opened exactly when the row expects it. When it was, the first recorded URL
    // must equal the expected one, with any https prefix added.
    QCOMPARE(m_recorder.urls.isEmpty(), opened.isEmpty());
    if (!opened.isEmpty())
        QCOMPARE(m_recorder.urls.first(), QUrl(opened));
}

// Edits a link found at position 3, inside "site" (positions 2 to 6), through the Edit Link
// dialog.
void TestNoteEditorLinks::editLink()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"),
        body(
            R"([{"insert":"a "},{"attributes":{"bold":true,"link":"https://old.example"},"insert":"site"},{"insert":"\n"}])"),
        false);
    const NoteEditor::LinkSpan span = *editor.linkSpanAt(3);

    QStringList seen;
    // Confirming the same text and address must not count as a change, so isModified stays false.
    answerLinkDialog(QStringLiteral("site"), QStringLiteral("https://old.example"), true, &seen);
    editor.editLinkSpan(span);
    QCOMPARE(seen.first(), QStringLiteral("Edit Link"));
    QVERIFY(!editor.isModified());

    // Only the address changes here, so the link keeps its bold.
    answerLinkDialog(QStringLiteral("site"), QStringLiteral("https://new.example"));
    editor.editLinkSpan(span);
    expectBody(editor,
        R"([{"insert":"a "},{"attributes":{"bold":true,"link":"https://new.example"},"insert":"site"},{"insert":"\n"}])");

    answerLinkDialog(QStringLiteral("new text"), QStringLiteral("https://new.example"));
    // The span is looked up again so it carries the current address. The new text then replaces
    // the run without its bold.
    editor.editLinkSpan(*editor.linkSpanAt(3));
    expectBody(editor,
        R"([{"insert":"a "},{"attributes":{"link":"https://new.example"},"insert":"new text"},{"insert":"\n"}])");
}

// Removing a link keeps the italic but drops the anchor, the underline and the foreground brush
// altogether.
void TestNoteEditorLinks::removeLinkClearsLinkLook()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"),
        body(R"([{"attributes":{"italic":true,"link":"https://l.example"},"insert":"link"},{"insert":"\n"}])"), false);
    editor.removeLinkSpan(*editor.linkSpanAt(1));
    expectBody(editor, R"([{"attributes":{"italic":true},"insert":"link"},{"insert":"\n"}])");
    const QTextCharFormat format = editor.document()->begin().begin().fragment().charFormat();
    QVERIFY(!format.isAnchor());
    QVERIFY(!format.fontUnderline());
    // No fixed colour: the text follows the theme when it changes.
    QVERIFY(!format.hasProperty(QTextFormat::ForegroundBrush));
}

// The rows pair format names with data by index. Markdown wins over HTML, and HTML wins over plain
// text. Plain text that looks like HTML or Markdown blocks is converted, and other text stays
// literal.
void TestNoteEditorLinks::pasteChoosesConverter_data()
{
    QTest::addColumn<QStringList>("formats");
    QTest::addColumn<QStringList>("data");
    QTest::addColumn<QString>("expected");

    QTest::newRow("markdown wins over html and text")
        << QStringList {"text/markdown", "text/html", "text/plain"} << QStringList {"**md**", "<b>html</b>", "plain"}
        << R"([{"attributes":{"bold":true},"insert":"md"},{"insert":"\n"}])";
    QTest::newRow("html wins over text") << QStringList {"text/html", "text/plain"}
                                         << QStringList {"<i>html</i>", "plain"}
                                         << R"([{"attributes":{"italic":true},"insert":"html"},{"insert":"\n"}])";
    QTest::newRow("text that is html") << QStringList {"text/plain"} << QStringList {"<b>bold</b>"}
                                       << R"([{"attributes":{"bold":true},"insert":"bold"},{"insert":"\n"}])";
    // "<b" inside a comparison is not treated as markup.
    QTest::newRow("a comparison is text")
        << QStringList {"text/plain"} << QStringList {"a<b and c>d"} << R"([{"insert":"a<b and c>d"},{"insert":"\n"}])";
    // Leading blanks and a newline before a doctype still mark the text as HTML.
    QTest::newRow("doctype after blanks")
        << QStringList {"text/plain"} << QStringList {"  \n<!DOCTYPE html><html><body><p>x</p></body></html>"}
        << R"([{"insert":"x"},{"insert":"\n"}])";
    QTest::newRow("heading line")
        << QStringList {"text/plain"} << QStringList {"# Title"}
        << R"([{"attributes":{"bold":true},"insert":"Title"},{"attributes":{"header":1},"insert":"\n"}])";
    QTest::newRow("numbered line") << QStringList {"text/plain"} << QStringList {"1. first"}
                                   << R"([{"insert":"first"},{"attributes":{"list":"ordered"},"insert":"\n"}])";
    QTest::newRow("inline link anywhere")
        << QStringList {"text/plain"} << QStringList {"see [here](https://h.example) now"}
        << R"([{"insert":"see "},{"attributes":{"link":"https://h.example"},"insert":"here"},{"insert":" now"},{"insert":"\n"}])";
    // The expected body is left empty here. The test branch below checks the text instead.
    QTest::newRow("rule line") << QStringList {"text/plain"} << QStringList {"above\n---\nbelow"} << QString();
    // Asterisks around a word in prose are not treated as emphasis, unlike the "**md**" sent as
    // text/markdown.
    QTest::newRow("prose stays text") << QStringList {"text/plain"} << QStringList {"just *some* prose"}
                                      << R"([{"insert":"just *some* prose"},{"insert":"\n"}])";
}

void TestNoteEditorLinks::pasteChoosesConverter()
{
    QFETCH(QStringList, formats);
    QFETCH(QStringList, data);
    QFETCH(QString, expected);
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"), body(R"([{"insert":"\n"}])"), false);
    // Each format gets the data at the same index, so both lists in a row must have the same
    // length.
    auto* source = new QMimeData;
    for (int i = 0; i < formats.size(); ++i)
        source->setData(formats.at(i), data.at(i).toUtf8());
    QGuiApplication::clipboard()->setMimeData(source);
    // canPaste must accept every row's clipboard before paste runs, and the note must be modified
    // afterwards.
    QVERIFY(editor.canPaste());
    editor.paste();
    if (expected.isEmpty()) {
        // The rule line went through the Markdown reader: no "---" is left as text.
        QVERIFY(!editor.toPlainText().contains(QStringLiteral("---")));
        QVERIFY(editor.toPlainText().contains(QStringLiteral("below")));
    } else {
        QCOMPARE(editor.saveToDelta(), expected);
    }
    QVERIFY(editor.isModified());
}

// The clipboard also holds the plain text "plain", so each expected body shows that the HTML was
// used instead.
void TestNoteEditorLinks::pasteKeepsMarkupOfOtherPrograms_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("expected");

    // The fragment markers do not limit the paste: "before" and "after" around them are kept too.
    QTest::newRow("clipboard fragment markers")
        << "<html><body><p>before</p><!--StartFragment--><p>inside</p><!--EndFragment--><p>after</p></body></html>"
        << R"([{"insert":"before"},{"insert":"\n"},{"insert":"inside"},{"insert":"\n"},{"insert":"after"},{"insert":"\n"}])";
    QTest::newRow("web task list") << "<ul><li><input type=\"checkbox\" disabled checked> done</li><li><input "
                                      "type=\"checkbox\" disabled> open</li></ul>"
                                   << R"([{"insert":"done"},{"attributes":{"list":"checked"},"insert":"\n"},)"
                                      R"({"insert":"open"},{"attributes":{"list":"unchecked"},"insert":"\n"}])";
    // Three different strike-through tags merge into one struck run "dks".
    QTest::newRow("strike-through of every name")
        << "<p><del>d</del><strike>k</strike><s>s</s></p>"
        << R"([{"attributes":{"strike":true},"insert":"dks"},{"insert":"\n"}])";
    // Each line of preformatted text becomes its own code-block paragraph with the inline code
    // attribute, and the two leading spaces of the second line are kept.
    QTest::newRow("preformatted text")
        << "<p>x</p><pre>int a;\n  int b;</pre>"
        << R"([{"insert":"x"},{"insert":"\n"},{"attributes":{"code":true},"insert":"int a;"},)"
           R"({"attributes":{"code-block":true},"insert":"\n"},{"attributes":{"code":true},"insert":"  int b;"},)"
           R"({"attributes":{"code-block":true},"insert":"\n"}])";
    // The table becomes a table embed whose first row is bold and marked as a header. An empty
    // paragraph follows the embed before "y".
    QTest::newRow("table right after preformatted text")
        << "<pre>x</pre><table><tr><td>a</td><td>b</td></tr></table><p>y</p>"
        << sq(R"([{"attributes":{"code":true},"insert":"x"},{"attributes":{"code-block":true},"insert":"\n"},)"
              R"({"insert":{"table":"{'cells':[[[{'attributes':{'bold':true},'insert':'a'}],)"
              R"([{'attributes':{'bold':true},'insert':'b'}]]],'hasHeader':true}"}},)"
              R"({"insert":"\n"},{"insert":"\n"},{"insert":"y"},{"insert":"\n"}])");
}

void TestNoteEditorLinks::pasteKeepsMarkupOfOtherPrograms()
{
    QFETCH(QString, html);
    QFETCH(QString, expected);
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"), body(R"([{"insert":"\n"}])"), false);
    auto* source = new QMimeData;
    source->setHtml(html);
    source->setText(QStringLiteral("plain"));
    QGuiApplication::clipboard()->setMimeData(source);
    editor.paste();
    QCOMPARE(editor.saveToDelta(), expected);
}

// A single pasted HTML paragraph is merged into the line instead of splitting "xy" in two.
void TestNoteEditorLinks::pasteIntoParagraphDoesNotSplitIt()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"), body(R"([{"insert":"xy"},{"insert":"\n"}])"), false);
    // Position 1 lies between "x" and "y".
    select(editor, 1, 1);
    QGuiApplication::clipboard()->setMimeData(mime(QStringLiteral("text/html"), QStringLiteral("<p><b>B</b></p>")));
    editor.paste();
    expectBody(editor, R"([{"insert":"x"},{"attributes":{"bold":true},"insert":"B"},{"insert":"y"},{"insert":"\n"}])");
    // The caret ends right after the pasted "B", at 2. One undo restores "xy".
    QCOMPARE(editor.textCursor().position(), 2);
    editor.undo();
    expectBody(editor, R"([{"insert":"xy"},{"insert":"\n"}])");
}

// Builds 56 rows. For each of two targets and of the two places (first paragraph, or second after
// "Intro line"), there are six kinds in HTML and in Markdown, plus two whole-document rows for a
// heading and an ordered list.
void TestNoteEditorLinks::pastedParagraphKeepsItsKind_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("lead");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("attributes");

    struct Kind
    {
        // The kind's name in the row title. The text field is the first pasted paragraph's text,
        // and attributes is the JSON of the block attributes it must keep.
        const char* name;
        // As a web browser puts it on the clipboard, and as Markdown text.
        const char* html;
        const char* markdown;
        const char* text;
        const char* attributes;
    };
    const Kind kinds[] = {
        {"heading", R"(<h2 style="color: rgb(32, 33, 36); font-family: Arial, sans-serif;">Getting started</h2>)",
            "## Getting started", "Getting started", R"({"header":2})"},
        {"code block", R"(<pre style="background: rgb(246, 248, 250);"><code>int a = 1;</code></pre>)",
            "```\nint a = 1;\n```", "int a = 1;", R"({"code-block":true})"},
        {"quote", R"(<blockquote style="margin: 0 0 0 40px;"><p>Quoted words</p></blockquote>)", "> Quoted words",
            "Quoted words", R"({"blockquote":true})"},
        {"ordered list", "<ol><li>First step</li><li>Second step</li></ol>", "1. First step\n2. Second step",
            "First step", R"({"list":"ordered"})"},
        {"bullet list", "<ul><li>Milk</li><li>Bread</li></ul>", "- Milk\n- Bread", "Milk", R"({"list":"bullet"})"},
        {"check list",
            R"(<ul class="contains-task-list"><li class="task-list-item"><input type="checkbox" )"
            R"(class="task-list-item-checkbox" disabled=""> Water plants</li></ul>)",
            "- [ ] Water plants", "Water plants", R"({"list":"unchecked"})"},
    };
    // An office suite writes a whole document.
    const auto office = [](const char* bodyHtml) {
        // Wraps a body in a complete HTML document with doctype, meta tags and a page style, so
        // the converter must see past the surrounding document.
        return QStringLiteral(
            R"x(<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0 Transitional//EN"><html><head>)x"
            R"x(<meta http-equiv="content-type" content="text/html; charset=utf-8"/><title></title>)x"
            R"x(<meta name="generator" content="LibreOffice 7.4.7.2 (Linux)"/><style type="text/css">)x"
            R"x(@page { size: 21cm 29.7cm; margin: 2cm } p { margin-bottom: 0.25cm; line-height: )x"
            R"x(115%; background: transparent }</style></head><body lang="en-GB" dir="ltr">%1)x"
            R"x(</body></html>)x")
            .arg(QString::fromUtf8(bodyHtml));
    };
    for (const char* target : {"empty note", "empty paragraph after text"}) {
        for (const bool second : {false, true}) {
            const char* place = second ? "second" : "first";
            const QString lead = second ? QStringLiteral("Intro line") : QString();
            for (const Kind& kind : kinds) {
                const QString html
                    = (second ? QStringLiteral("<p>Intro line</p>") : QString()) + QString::fromUtf8(kind.html);
                // A UTF-8 meta tag is put in front, as browsers put on the clipboard.
                QTest::addRow("%s, %s, html, %s", target, kind.name, place)
                    << "text/html" << QStringLiteral("<meta charset='utf-8'>") + html << target << lead << kind.text
                    << kind.attributes;
                QTest::addRow("%s, %s, markdown, %s", target, kind.name, place)
                    << "text/plain"
                    << (second ? QStringLiteral("Intro line\n\n") : QString()) + QString::fromUtf8(kind.markdown)
                    << target << lead << kind.text << kind.attributes;
            }
            // Paragraphs in the whole-document rows carry a class attribute, so the intro line is
            // written the same way.
            const QString intro = second ? QStringLiteral(R"(<p class="western">Intro line</p>)") : QString();
            QTest::addRow("%s, heading, office, %s", target, place)
                << "text/html" << office(qPrintable(intro + R"(<h2 class="western">Getting started</h2>)")) << target
                << lead << "Getting started"
                << R"({"header":2})";
            QTest::addRow("%s, ordered list, office, %s", target, place)
                << "text/html"
                << office(qPrintable(intro
                       + R"(<ol><li><p style="margin-bottom: 0cm">First step</p></li><li><p>Second step</p></li></ol>)"))
                << target << lead << "First step"
                << R"({"list":"ordered"})";
        }
    }
}

// Checks that the pasted paragraph keeps its kind in the stored body and survives a reload with
// the same look.
void TestNoteEditorLinks::pastedParagraphKeepsItsKind()
{
    QFETCH(QString, format);
    QFETCH(QString, pasted);
    QFETCH(QString, target);
    QFETCH(QString, lead);
    QFETCH(QString, text);
    QFETCH(QString, attributes);
    NoteEditor editor;
    QList<std::pair<QString, QJsonObject>> expected;
    if (target == QStringLiteral("empty note")) {
        editor.loadNote(QStringLiteral("n"), body(R"([{"insert":"\n"}])"), false);
    } else {
        editor.loadNote(
            QStringLiteral("n"), body(R"([{"insert":"Some text"},{"insert":"\n"},{"insert":"\n"}])"), false);
        // "Some text" is 9 characters plus its newline, so position 10 is the start of the empty
        // second paragraph.
        select(editor, 10, 10);
        expected.append({QStringLiteral("Some text"), QJsonObject()});
    }
    if (!lead.isEmpty())
        expected.append({lead, QJsonObject()});
    expected.append({text, QJsonDocument::fromJson(attributes.toUtf8()).object()});

    QString stored;
    pasteAndReopen(editor, mime(format, pasted), &stored);
    // pasteAndReopen cannot end this test when its QCOMPARE fails, so the test stops here instead
    // of comparing a body that was not saved.
    if (QTest::currentTestFailed())
        return;
    // Only the leading paragraphs are compared, so later list items and the trailing empty
    // paragraph do not affect the result.
    QCOMPARE(paragraphsOf(stored).mid(0, expected.size()), expected);
}

// The caret splits the line "abcd". The first pasted paragraph joins the text before it and takes
// that paragraph's plain kind, and the rest of the line joins the last pasted paragraph, which
// keeps its kind.
void TestNoteEditorLinks::pasteIntoTextJoinsFirstParagraph_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("expected");

    const QString text = QStringLiteral(R"([{"insert":"abcd"},{"insert":"\n"}])");
    QTest::newRow("heading") << text << 2 << "text/html"
                             << "<h1>Title</h1><p>body</p>"
                             << R"([{"insert":"abTitle"},{"insert":"\n"},{"insert":"bodycd"},{"insert":"\n"}])";
    // A single pasted paragraph merges into the line completely and loses its heading kind.
    QTest::newRow("one heading alone") << text << 2 << "text/plain"
                                       << "# Title"
                                       << R"([{"insert":"abTitlecd"},{"insert":"\n"}])";
    QTest::newRow("code block") << text << 2 << "text/plain"
                                << "```\nint a;\n```\n\nafter"
                                << R"([{"insert":"abint a;"},{"insert":"\n"},{"insert":"aftercd"},{"insert":"\n"}])";
    // Position 4 is the end of "abcd", so the quote simply extends that paragraph.
    QTest::newRow("quote") << text << 4 << "text/html"
                           << "<blockquote><p>quoted</p></blockquote>"
                           << R"([{"insert":"abcdquoted"},{"insert":"\n"}])";
    QTest::newRow("ordered list")
        << text << 2 << "text/html"
        << "<ol><li>one</li><li>two</li></ol>"
        << R"([{"insert":"abone"},{"insert":"\n"},{"insert":"twocd"},{"attributes":{"list":"ordered"},"insert":"\n"}])";
    QTest::newRow("rest of the line joins the last paragraph")
        << text << 2 << "text/html"
        << "<p>x</p><h1>T</h1>"
        << R"([{"insert":"abx"},{"insert":"\n"},{"attributes":{"bold":true},"insert":"Tcd"},{"attributes":{"header":1},"insert":"\n"}])";
    QTest::newRow("inline formats stay")
        << text << 2 << "text/html"
        << "<h2>A <i>fine</i> title</h2>"
        << R"([{"insert":"abA "},{"attributes":{"italic":true},"insert":"fine"},{"insert":" titlecd"},{"insert":"\n"}])";
    // Position 6 is the start of the empty heading ("Intro" is 5 characters plus a newline). The
    // pasted plain text takes the heading's kind and bold and keeps its own italic.
    QTest::newRow("text into an empty heading")
        << QStringLiteral(R"([{"insert":"Intro"},{"insert":"\n"},{"attributes":{"header":2},"insert":"\n"}])") << 6
        << "text/html"
        << "<meta charset='utf-8'><span style=\"color: rgb(0, 0, 0);\">Plain <i>words</i></span>"
        << R"([{"insert":"Intro"},{"insert":"\n"},{"attributes":{"bold":true},"insert":"Plain "},{"attributes":{"bold":true,"italic":true},"insert":"words"},{"attributes":{"header":2},"insert":"\n"}])";
}

// Unlike the paragraph-kind test, the whole stored body is compared, including inline runs.
void TestNoteEditorLinks::pasteIntoTextJoinsFirstParagraph()
{
    QFETCH(QString, stored);
    QFETCH(int, caret);
    QFETCH(QString, format);
    QFETCH(QString, pasted);
    QFETCH(QString, expected);
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"), stored, false);
    select(editor, caret, caret);
    QString saved;
    pasteAndReopen(editor, mime(format, pasted), &saved);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(saved, expected);
}

// Plain text pasted at the end of a bold run takes the typing format, so "cd" merges into the bold
// run.
void TestNoteEditorLinks::pastePlainProseUsesTypingFormat()
{
    NoteEditor editor;
    editor.loadNote(
        QStringLiteral("n"), body(R"([{"attributes":{"bold":true},"insert":"ab"},{"insert":"\n"}])"), false);
    select(editor, 2, 2);
    QGuiApplication::clipboard()->setText(QStringLiteral("cd"));
    editor.paste();
    expectBody(editor, R"([{"attributes":{"bold":true},"insert":"abcd"},{"insert":"\n"}])");
}

// Clipboard data that is only an image produces no edit.
void TestNoteEditorLinks::pasteOfImageOnlyChangesNothing()
{
    NoteEditor editor;
    const QString stored = body(R"([{"insert":"ab"},{"insert":"\n"}])");
    editor.loadNote(QStringLiteral("n"), stored, false);
    auto* source = new QMimeData;
    source->setImageData(QImage(40, 30, QImage::Format_RGB32));
    QGuiApplication::clipboard()->setMimeData(source);
    editor.paste();
    QCOMPARE(editor.saveToDelta(), stored);
}

namespace {

// Markup of about a megabyte: one bold word per paragraph.
QString largeHtml()
{
    QString html = QStringLiteral("<html><body>");
    for (int i = 0; i < 40000; ++i)
        html += QStringLiteral("<p>line %1 <b>bold</b></p>").arg(i);
    return html + QStringLiteral("</body></html>");
}

} // namespace

// Typing goes on after paste returns. When the background result arrives, it is inserted at the
// caret position held when paste was called.
void TestNoteEditorLinks::largePasteIsReadInBackground()
{
    NoteEditor editor;
    editor.resize(600, 400);
    editor.loadNote(QStringLiteral("n"), body(R"([{"insert":"before after"},{"insert":"\n"}])"), false);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    // Position 7 lies after "before ", between the space and "after".
    select(editor, 7, 7);
    QGuiApplication::clipboard()->setMimeData(mime(QStringLiteral("text/html"), largeHtml()));
    editor.paste();
    // Typing goes on while the markup is read; the paste lands where it was made.
    editor.textCursor().insertText(QStringLiteral("!"));
    // Waits up to 60 s, because the 40000 paragraphs arrive only after the background conversion.
    QTRY_VERIFY_WITH_TIMEOUT(editor.document()->blockCount() >= 40000, 60000);
    QCOMPARE(editor.document()->firstBlock().text(), QStringLiteral("before line 0 bold"));
    // The last pasted paragraph is joined with the rest of the line, so "!" sits between it and
    // "after". This shows the paste went in at the original position 7, before the typed text.
    QCOMPARE(editor.document()->findBlockByNumber(39999).text(), QStringLiteral("line 39999 bold!after"));
    QVERIFY(editor.saveToDelta().contains(QStringLiteral(R"({"attributes":{"bold":true},"insert":"bold"})")));
    QVERIFY(editor.isModified());
    // Paints the filled document once, so drawing the large paste is exercised before undo.
    editor.grab();
    editor.undo();
    // One undo removes the whole paste but keeps the "!" typed while it was read.
    QCOMPARE(editor.toPlainText(), QStringLiteral("before !after"));
}

// 300000 characters of Markdown make the conversion run in the background, so a note switch can
// happen before it finishes.
void TestNoteEditorLinks::largePasteForAnotherNoteIsDropped()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("a"), body(R"([{"insert":"\n"}])"), false);
    QGuiApplication::clipboard()->setMimeData(
        mime(QStringLiteral("text/markdown"), QStringLiteral("# big\n\n") + QString(300000, QLatin1Char('x'))));
    editor.paste();
    const QString other = body(R"([{"insert":"other note"},{"insert":"\n"}])");
    editor.loadNote(QStringLiteral("b"), other, false);
    // The conversion ends whenever the worker is done; its result is dropped.
    QTRY_VERIFY_WITH_TIMEOUT(editor.findChildren<PasteConversion*>().isEmpty(), 60000);
    QCOMPARE(editor.saveToDelta(), other);
    QVERIFY(!editor.isModified());
}

// Creates the editor on the heap so it can be deleted while the conversion still runs. The test
// passes if nothing crashes during the next 50 ms of events.
void TestNoteEditorLinks::editorGoesWhileLargePasteIsRead()
{
    auto* editor = new NoteEditor;
    editor->loadNote(QStringLiteral("a"), body(R"([{"insert":"\n"}])"), false);
    QGuiApplication::clipboard()->setMimeData(mime(QStringLiteral("text/html"), largeHtml()));
    editor->paste();
    delete editor;
    QTest::qWait(50);
}

// Web pages and word processors carry pictures inline or by address: the
// one becomes an attachment of the note, the other a link, and the first
// save keeps both.
void TestNoteEditorLinks::pastedPicturesStayInTheNote_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("markup");
    QTest::addColumn<bool>("large");
    const QString html
        = body(R"(<p>Images: <img src="%1"> and <img src="https://e.example/cat.png" alt="A cat"> and</p>)");
    const QString markdown = QStringLiteral("Images: ![](%1) and ![A cat](https://e.example/cat.png) and\n");
    QTest::newRow("html") << "text/html" << html << false;
    QTest::newRow("markdown") << "text/markdown" << markdown << false;
    // 40000 extra paragraphs push this row onto the background path, so the test waits for the
    // conversion to finish.
    QTest::newRow("html read in the background")
        << "text/html" << html + QStringLiteral("<p>x</p>").repeated(40000) << true;
}

void TestNoteEditorLinks::pastedPicturesStayInTheNote()
{
    QFETCH(QString, format);
    QFETCH(QString, markup);
    QFETCH(bool, large);
    // A 40 by 30 picture. Its bytes must come back unchanged from the attachment store.
    const QByteArray png = imageBytes(40, 30);
    EditorFixture fixture;
    fixture.load(body(R"([{"insert":"\n"}])"));
    fixture.show();
    const QString data = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    QGuiApplication::clipboard()->setMimeData(mime(format, markup.arg(data)));
    fixture.editor.paste();
    if (large)
        QTRY_VERIFY_WITH_TIMEOUT(fixture.editor.findChildren<PasteConversion*>().isEmpty(), 60000);

    // The data picture becomes exactly one attachment named image.png, while the picture given by
    // address adds none.
    const QList<Attachment> stored = fixture.attachments()->getByNoteId(EditorFixture::kNoteId);
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first().mimeType, QStringLiteral("image/png"));
    QCOMPARE(stored.first().filename, QStringLiteral("image.png"));
    QCOMPARE(fixture.attachments()->loadFile(stored.first().id), png);
    const QString saved = fixture.editor.saveToDelta();
    // The attachment op takes the data picture's place. The picture given by address becomes a
    // link whose text is its alt text, "A cat".
    const QString start = body(R"([{"insert":"Images: "},)") + attachmentOp(stored.first().id)
        + body(R"(,{"insert":" and "},{"attributes":{"link":"https://e.example/cat.png"},"insert":"A cat"},)")
        + body(R"({"insert":" and"})");
    QVERIFY2(saved.startsWith(start), qPrintable(saved));
    // The picture is drawn, not a card for an unknown attachment; a large
    // paste is laid out as the event loop runs.
    QImage shown;
    // Counts pixels of exactly Qt::darkCyan in a grab of the editor. The test expects the picture
    // to be drawn in that colour, so at least 40*30 = 1200 of them shows it was drawn whole.
    const auto pictureDots = [&] {
        shown = fixture.editor.grab().toImage().convertToFormat(QImage::Format_RGB32);
        int dots = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x)
                dots += QColor(shown.pixel(x, y)) == QColor(Qt::darkCyan) ? 1 : 0;
        }
        return dots;
    };
    // Scrolls to the top, where the picture sits. QTRY_VERIFY then retries while a large paste is
    // still being laid out.
    fixture.editor.verticalScrollBar()->setValue(0);
    QTRY_VERIFY(pictureDots() >= 40 * 30);
    // When the variable is set, the last grab is saved so the drawn result can be inspected.
    if (qEnvironmentVariableIsSet("ZORV_GRAB_DIR"))
        shown.save(QDir(qEnvironmentVariable("ZORV_GRAB_DIR")).filePath(QStringLiteral("pasted-pictures.png")));
}

// With no note to attach to, a data picture reads as its alt text.
void TestNoteEditorLinks::pastedDataPictureWithoutStoreStaysAsText()
{
    // A bare NoteEditor has no attachment store, so the data picture cannot be stored and its alt
    // text "chart" is put in its place.
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"), body(R"([{"insert":"\n"}])"), false);
    QGuiApplication::clipboard()->setMimeData(mime(QStringLiteral("text/html"),
        QStringLiteral(R"(<p>a <img src="data:image/png;base64,iVBORw0KGgo=" alt="chart"> b</p>)")));
    editor.paste();
    expectBody(editor, R"([{"insert":"a chart b"},{"insert":"\n"}])");
}

// Every row points a resource at %1, which the test fills with a file URL of a named pipe. The
// formats cover an image, a style sheet, another rich-text format, Markdown, and plain text that
// is HTML.
void TestNoteEditorLinks::pastedHtmlLoadsNoResource_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("markup");
    QTest::newRow("html image") << "text/html"
                                << R"(<p>a<img src="%1"></p>)";
    QTest::newRow("html style sheet")
        << "text/html"
        << R"(<html><head><link rel="stylesheet" href="%1"></head><body><p>a</p></body></html>)";
    QTest::newRow("rich text of another editor") << "application/x-qrichtext"
                                                 << R"(<p>a<img src="%1"></p>)";
    QTest::newRow("markdown image") << "text/markdown"
                                    << R"(a ![pic](%1))";
    QTest::newRow("text that is html") << "text/plain"
                                       << R"(<p>a<img src="%1"></p>)";
}

void TestNoteEditorLinks::pastedHtmlLoadsNoResource()
{
    QFETCH(QString, format);
    QFETCH(QString, markup);
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("resource.png"));
    // Creates the named pipe with owner-only access. The resource URL points at it, so any read of
    // the resource would open the pipe.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // The watcher starts before the paste so a read attempt during conversion or painting is seen.
    // Its write-open also frees a reader that would otherwise block.
    PipeWatch watch(pipe);
    watch.start();

    EditorFixture fixture;
    fixture.load(body(R"([{"insert":"\n"}])"));
    fixture.show();
    const QString url = QUrl::fromLocalFile(pipe).toString();
    QGuiApplication::clipboard()->setMimeData(mime(format, markup.arg(url)));
    fixture.editor.paste();
    // Painting is included because drawing an image is where a resource could be fetched.
    fixture.editor.grab();
    // 50 ms is about ten polling cycles of the watcher.
    QTest::qWait(50);
    watch.stop.storeRelaxed(1);
    watch.wait();
    // The flag stays 0 only if nothing opened the pipe for reading.
    QCOMPARE(watch.opened.loadRelaxed(), 0);
}

// A copy of the whole note carries the note's own ops format as well as HTML. Pasting it into an
// empty note reproduces the body exactly, including the attachment op with the same id.
void TestNoteEditorLinks::copyAndPasteKeepNoteFormatting()
{
    EditorFixture fixture;
    const QString id = fixture.addAttachment(QStringLiteral("a.txt"), QStringLiteral("text/plain"), "abc");
    const QString stored = QString::fromUtf8(
        R"([{"attributes":{"bold":true},"insert":"Head"},{"attributes":{"header":2},"insert":"\n"},%1,{"insert":"\n"},{"insert":{"divider":"hr"}},{"insert":"\n"},{"attributes":{"code":true},"insert":"x"},{"attributes":{"code-block":true},"insert":"\n"},{"insert":"end"},{"insert":"\n"}])")
                               .arg(attachmentOp(id));
    fixture.load(stored);
    fixture.editor.selectAll();
    fixture.editor.copy();
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    QVERIFY(copied->hasFormat(QStringLiteral("application/x-zorvelidane-note-ops")));
    QVERIFY(copied->hasHtml());

    // A different note id, so the paste must not depend on the note it was copied from.
    fixture.editor.loadNote(QStringLiteral("other"), body(R"([{"insert":"\n"}])"), false);
    fixture.editor.paste();
    QCOMPARE(fixture.editor.saveToDelta(), stored);

    // Cut takes the selection along with its formatting.
    fixture.editor.selectAll();
    // Cut leaves only the final newline, and pasting puts back the identical body.
    fixture.editor.cut();
    QCOMPARE(fixture.editor.saveToDelta(), body(R"([{"insert":"\n"}])"));
    fixture.editor.paste();
    QCOMPARE(fixture.editor.saveToDelta(), stored);
}

// Pastes note ops holding a heading, a divider and a table while the caret is in a table cell.
void TestNoteEditorLinks::pasteIntoTableCellStaysText()
{
    EditorFixture fixture;
    fixture.load(QString::fromUtf8(R"([{"insert":"a"},{"insert":"\n"}])"));
    // Inserts a 1 by 2 table with the header flag false. The paste below lands in that table.
    fixture.editor.insertTable(1, 2, false);
    const QJsonArray ops = QJsonDocument::fromJson(
        sq(R"([{"attributes":{"bold":true},"insert":"T"},{"attributes":{"header":1},"insert":"\n"},{"insert":{"divider":"hr"}},{"insert":"\n"},{"insert":{"table":"{'cells':[['p','q']],'hasHeader':false}"}},{"insert":"\n"}])")
            .toUtf8())
                               .array();
    auto* source = new QMimeData;
    source->setData(QStringLiteral("application/x-zorvelidane-note-ops"), QJsonDocument(ops).toJson());
    QGuiApplication::clipboard()->setMimeData(source);
    // The ops format is used directly, so the heading, divider and table reach the editor without
    // conversion.
    fixture.editor.paste();
    // Heading text and table text stay in the cell; the divider goes after the table.
    const QString saved = fixture.editor.saveToDelta();
    const QJsonArray written = QJsonDocument::fromJson(saved.toUtf8()).array();
    QString tableJson;
    int dividerIndex = -1;
    int tableIndex = -1;
    // Keeps the index of the last table embed and the last divider embed in the saved ops.
    for (int i = 0; i < written.size(); ++i) {
        const QJsonObject insert = written.at(i).toObject().value(QStringLiteral("insert")).toObject();
        if (insert.contains(QStringLiteral("table"))) {
            tableJson = insert.value(QStringLiteral("table")).toString();
            tableIndex = i;
        }
        if (insert.contains(QStringLiteral("divider")))
            dividerIndex = i;
    }
    QVERIFY(tableIndex >= 0);
    // The divider cannot live inside a cell, so it must come after the table.
    QVERIFY(dividerIndex > tableIndex);
    // The pasted table's cells p and q are joined with a tab inside the cell text, which appears
    // as \t in the table's JSON. The heading text T also stays in the cell.
    QVERIFY(tableJson.contains(QStringLiteral("p\\tq")));
    QVERIFY(tableJson.contains(QStringLiteral("\"insert\":\"T\"")));
}

// Two paragraphs with an italic word, as HTML and as Markdown, are pasted into a header cell.
void TestNoteEditorLinks::pasteIntoHeaderRowIsSavedAsShown_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("pasted");
    QTest::newRow("html") << "text/html"
                          << "<p>head <i>it</i></p><p>two</p>";
    QTest::newRow("markdown") << "text/markdown"
                              << "head *it*\n\ntwo";
}

void TestNoteEditorLinks::pasteIntoHeaderRowIsSavedAsShown()
{
    QFETCH(QString, format);
    QFETCH(QString, pasted);
    EditorFixture fixture;
    fixture.load(
        sq(R"([{"insert":{"table":"{'cells':[[[],[]],[[{'insert':'x'}],[]]],'hasHeader':true}"}},{"insert":"\n"}])"));
    // The loaded note has a 2 by 2 table with a header row. Its body row holds "x" in the first
    // cell.
    QTextTable* table = qobject_cast<QTextTable*>(fixture.editor.document()->rootFrame()->childFrames().value(0));
    QVERIFY(table);
    fixture.editor.setTextCursor(table->cellAt(0, 0).firstCursorPosition());
    QGuiApplication::clipboard()->setMimeData(mime(format, pasted));
    fixture.editor.paste();

    // Lists the font weight of every run in the first column, header row first. This is read again
    // after the reload.
    const auto weights = [&fixture] {
        QTextTable* shown = qobject_cast<QTextTable*>(fixture.editor.document()->rootFrame()->childFrames().value(0));
        QList<int> found;
        for (int row = 0; row < shown->rows(); ++row) {
            const QTextTableCell cell = shown->cellAt(row, 0);
            for (auto frame = cell.begin(); !frame.atEnd(); ++frame) {
                for (auto it = frame.currentBlock().begin(); !it.atEnd(); ++it)
                    found.append(it.fragment().charFormat().fontWeight());
            }
        }
        return found;
    };
    const QList<int> shown = weights();
    // The header cell's runs "head ", "it" and "two" show at weight 700 (bold) and the body row's
    // "x" at 400 (normal). The stored body must reproduce exactly these weights.
    QCOMPARE(shown, (QList<int> {700, 700, 700, 400}));
    const QString saved = fixture.editor.saveToDelta();
    fixture.editor.loadNote(EditorFixture::kNoteId, saved, true);
    QCOMPARE(weights(), shown);
    // A second save after the reload must equal the first, so nothing drifts.
    QCOMPARE(fixture.editor.saveToDelta(), saved);
}

// With the editor read-only, every editing entry point must leave the body as stored, and
// promptInsertLink must not open a dialog.
void TestNoteEditorLinks::readOnlyEditorRefusesPasteAndLinks()
{
    NoteEditor editor;
    const QString stored
        = body(R"([{"attributes":{"link":"https://l.example"},"insert":"link"},{"insert":" text"},{"insert":"\n"}])");
    editor.loadNote(QStringLiteral("n"), stored, false);
    editor.setReadOnly(true);
    QGuiApplication::clipboard()->setMimeData(mime(QStringLiteral("text/html"), QStringLiteral("<b>x</b>")));
    QVERIFY(!editor.canPaste());
    editor.paste();
    // Positions 5 to 9 cover "text" in "link text".
    select(editor, 5, 9);
    editor.insertLink(QStringLiteral("https://x.example"));
    editor.removeLinkSpan(*editor.linkSpanAt(1));
    editor.insertDivider();
    editor.insertDeltaFragment(QJsonDocument::fromJson(R"([{"insert":"z"}])").array());
    editor.cut();
    editor.promptInsertLink();
    QCOMPARE(editor.saveToDelta(), stored);
    // No answer was queued, so an open modal would still be present here.
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

// A divider goes after the block holding the selection. The selection itself is not replaced, and
// the heading keeps its kind.
void TestNoteEditorLinks::dividerInsertion()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"),
        body(
            R"([{"attributes":{"bold":true},"insert":"Title"},{"attributes":{"header":1},"insert":"\n"},{"insert":"next"},{"insert":"\n"}])"),
        false);
    // Positions 1 to 3 lie inside "Title".
    select(editor, 1, 3);
    editor.insertDivider();
    // The heading stays; the divider's own line is a plain paragraph.
    expectBody(editor,
        R"([{"attributes":{"bold":true},"insert":"Title"},{"attributes":{"header":1},"insert":"\n"},{"insert":{"divider":"hr"}},{"insert":"\n"},{"insert":"\n"},{"insert":"next"},{"insert":"\n"}])");
    const QTextCursor caret = editor.textCursor();
    // The divider's line is block 1, so the caret lands in the new empty block 2, which is not a
    // heading.
    QCOMPARE(caret.blockNumber(), 2);
    QVERIFY(caret.block().text().isEmpty());
    QVERIFY(!caret.blockFormat().hasProperty(HeaderLevelProperty));
    QCOMPARE(editor.document()->findBlockByNumber(1).blockFormat().property(HeaderLevelProperty), QVariant());
    // The divider's line has no heading level but has a line height set.
    QVERIFY(editor.document()->findBlockByNumber(1).blockFormat().hasProperty(QTextFormat::LineHeight));
}

// Inserting a divider with the caret in a table places it after the table and moves the caret out.
void TestNoteEditorLinks::dividerAfterTable()
{
    NoteEditor editor;
    editor.resize(600, 400);
    editor.loadNote(QStringLiteral("n"), body(R"([{"insert":"a"},{"insert":"\n"}])"), false);
    editor.insertTable(2, 2, true);
    QVERIFY(editor.cursorInTable());
    editor.insertDivider();
    QVERIFY(!editor.cursorInTable());
    const QString saved = editor.saveToDelta();
    const QString ending = body(R"({"insert":{"divider":"hr"}},{"insert":"\n"},{"insert":"\n"}])");
    // The body ends with the divider, its newline and one more empty paragraph.
    QVERIFY(saved.endsWith(ending));
    QVERIFY(saved.contains(QStringLiteral("table")));
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    // Draws the editor with the table and divider once.
    editor.grab();
}

// QTEST_MAIN builds the application and runs the slots. The moc include is needed because Q_OBJECT
// classes are declared in this source file.
QTEST_MAIN(TestNoteEditorLinks)
#include "tst_noteeditorlinks.moc"
