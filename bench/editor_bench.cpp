// Editor benchmark: loading, typing, saving and pasting in a shown note
// editor, each next to a plain QTextEdit doing the same work on the same
// text. Run by hand, offscreen: QT_QPA_PLATFORM=offscreen build/bench/editor_bench
// [--long-line] (the paste of a 2 MB line alone).

#include "BenchTiming.h"
#include "CaretPlacement.h"
#include "GuiThreadWatch.h"

#include "document/DeltaConverter.h"
#include "editor/ImageLightbox.h"
#include "editor/NoteEditor.h"
#include "store/AttachmentRepository.h"
#include "store/Database.h"
#include "store/NoteRepository.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTextStream>

#include <algorithm>
#include <functional>

namespace {

// All result rows go to standard output and are flushed after each row, so they appear as soon as
// each measure ends.
QTextStream out(stdout);
// The only note main stores in the database. benchHugeImage loads under this id before attaching
// images.
const QString EditorNoteId = QStringLiteral("bench-note");

// Builds one delta op and omits the "attributes" key when there are none.
QJsonObject textOp(const QString& text, const QJsonObject& attributes = {})
{
    QJsonObject op {{QStringLiteral("insert"), text}};
    if (!attributes.isEmpty())
        op.insert(QStringLiteral("attributes"), attributes);
    return op;
}

QJsonObject paragraphEnd(const QJsonObject& attributes = {})
{
    return textOp(QStringLiteral("\n"), attributes);
}

// Unlike a plain-text table, each cell here is an array of ops. Row 0 is bold, matching hasHeader.
QString tableText(int rows, int columns, int seed)
{
    QJsonArray cells;
    for (int r = 0; r < rows; ++r) {
        QJsonArray row;
        for (int c = 0; c < columns; ++c)
            row.append(QJsonArray {textOp(QStringLiteral("cell %1.%2.%3").arg(seed).arg(r).arg(c),
                r == 0 ? QJsonObject {{QStringLiteral("bold"), true}} : QJsonObject())});
        cells.append(row);
    }
    const QJsonObject table {{QStringLiteral("cells"), cells}, {QStringLiteral("hasHeader"), true}};
    return QString::fromUtf8(QJsonDocument(table).toJson(QJsonDocument::Compact));
}

// A note of mixed content: headings, formatted paragraphs, lists and check
// boxes, quotes, code, centred lines, dividers and now and then a table.
QJsonArray noteBody(int targetBytes)
{
    const QString words = QStringLiteral("Lorem ipsum dolor sit amet, consectetur adipiscing elit ");
    const QJsonObject bold {{QStringLiteral("bold"), true}};
    const QJsonObject italicLink {{QStringLiteral("italic"), true},
        {QStringLiteral("link"), QStringLiteral("https://notes.zorvelidane.example/a")}};
    const QJsonObject code {{QStringLiteral("code"), true}};
    const char* lists[] = {"bullet", "ordered", "checked", "unchecked"};

    QJsonArray ops;
    qsizetype bytes = 0;
    // Each op is sized as its own compact one-element array, two bytes more than its share of the
    // joined body. The loop ends after the first group that crosses targetBytes.
    for (int i = 0; bytes < targetBytes; ++i) {
        const qsizetype before = ops.size();
        switch (i % 8) {
        case 0:
            // Headings with i % 3 of 0 or 1 are bold; the third level is not. For example, i=0 and
            // i=16 are bold and i=8 is plain.
            ops.append(textOp(QStringLiteral("Section %1").arg(i), i % 3 < 2 ? bold : QJsonObject()));
            ops.append(paragraphEnd({{QStringLiteral("header"), 1 + i % 3}}));
            break;
        case 1:
        case 2:
            ops.append(textOp(words + words));
            ops.append(textOp(QStringLiteral("bold part "), bold));
            ops.append(textOp(QStringLiteral("a link"), italicLink));
            ops.append(textOp(QStringLiteral(" then ")));
            ops.append(textOp(QStringLiteral("code()"), code));
            ops.append(textOp(words));
            ops.append(paragraphEnd());
            break;
        case 3:
            for (int item = 0; item < 4; ++item) {
                ops.append(textOp(QStringLiteral("item %1 ").arg(item) + words));
                ops.append(paragraphEnd({{QStringLiteral("list"), QString::fromLatin1(lists[(i + item) % 4])}}));
            }
            break;
        case 4:
            ops.append(textOp(words));
            ops.append(paragraphEnd({{QStringLiteral("blockquote"), true}}));
            break;
        case 5:
            ops.append(textOp(QStringLiteral("int value = compute(%1);").arg(i), code));
            ops.append(paragraphEnd({{QStringLiteral("code-block"), QStringLiteral("cpp")}}));
            ops.append(textOp(words));
            ops.append(paragraphEnd({{QStringLiteral("align"), QStringLiteral("center")}}));
            break;
        case 6:
            // With i % 8 == 6, only i = 6, 206, 406, … give a table, roughly one in every 25
            // case-6 groups. All others give a divider.
            if (i % 200 == 6)
                ops.append(QJsonObject {
                    {QStringLiteral("insert"), QJsonObject {{QStringLiteral("table"), tableText(8, 4, i)}}}});
            else
                ops.append(QJsonObject {
                    {QStringLiteral("insert"), QJsonObject {{QStringLiteral("divider"), QStringLiteral("hr")}}}});
            ops.append(paragraphEnd());
            break;
        default:
            ops.append(textOp(QStringLiteral("TODO: follow up on %1").arg(i)));
            ops.append(paragraphEnd());
            break;
        }
        for (qsizetype k = before; k < ops.size(); ++k)
            bytes += QJsonDocument(QJsonArray {ops.at(k)}).toJson(QJsonDocument::Compact).size();
    }
    return ops;
}

QString compact(const QJsonArray& ops)
{
    return QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
}

// Resident memory in kB from Linux /proc. A line such as "VmRSS:   123456 kB" yields 123456. If
// the file can't be read or has no such line, the result is 0, and memory deltas then read 0.
long rssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

// Several passes, so that events posted while handling earlier ones, such as layout and repaint,
// are also handled before the next timing.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// Lays the whole document out, as the lazy layout would do in the background.
void layoutAll(QTextEdit& edit)
{
    QTextDocument* document = edit.document();
    // Asking for the last block's rectangle makes the layout reach the end of the document now
    // instead of later during a measurement.
    document->documentLayout()->blockBoundingRect(document->lastBlock());
    settle();
}

// Prints one Markdown table row. The ratio is value over floor and is shown as 0 when the floor is
// 0, to avoid dividing by zero.
void row(const QString& measure, double value, double floor, const QString& target)
{
    out << "| " << measure << " | " << QString::number(value, 'f', 1) << " ms | " << QString::number(floor, 'f', 1)
        << " ms | " << QString::number(floor > 0 ? value / floor : 0, 'f', 2) << " | " << target << " |\n";
    out.flush();
}

// Wall and processor time of the GUI thread, as "wall (CPU)", next to the
// floor's and the ratios.
void rowWithCpu(
    const QString& measure, double value, double valueCpu, double floor, double floorCpu, const QString& target)
{
    const auto both = [](double wall, double cpu) {
        return QStringLiteral("%1 ms (%2 CPU)").arg(wall, 0, 'f', 1).arg(cpu, 0, 'f', 1);
    };
    const auto ratio
        = [](double value, double floor) { return QString::number(floor > 0 ? value / floor : 0, 'f', 2); };
    out << "| " << measure << " | " << both(value, valueCpu) << " | " << both(floor, floorCpu) << " | "
        << ratio(value, floor) << " (" << ratio(valueCpu, floorCpu) << " CPU) | " << target << " |\n";
    out.flush();
}

// Runs the work and adds its wall and processor time to the samples.
void sample(QList<double>& wall, QList<double>& cpu, const std::function<void()>& work)
{
    // CPU time is the difference in the thread's CPU time across the work. Wall time comes from
    // millis around the same call.
    const double startCpu = threadCpuMs();
    wall.append(millis(work));
    cpu.append(threadCpuMs() - startCpu);
}

void typeKey(QWidget* target)
{
    // The key events are delivered synchronously with sendEvent, so the insert happens inside the
    // timed call.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(target, &release);
}

// The caret in the middle of the note, shown and painted.
void caretToMiddleAndSettle(QTextEdit& edit)
{
    caretToMiddle(edit);
    settle();
}

// One key typed and painted; the same in the floor right after it.
void typeAndPaint(QTextEdit& edit)
{
    typeKey(&edit);
    edit.viewport()->repaint();
}

// Each run loads the note, paints it, settles, and then gives the floor the same text as plain
// text and paints it. Settling between the two keeps one widget's deferred work out of the other's
// timing.
void benchLoad(NoteEditor& editor, QTextEdit& floor, const QString& label, int bytes, int runs, const QString& target)
{
    const QJsonArray ops = noteBody(bytes);
    const QString body = compact(ops);
    QList<double> loads;
    QList<double> loadsCpu;
    QList<double> floors;
    QList<double> floorsCpu;
    QString plain;
    for (int run = 0; run < runs; ++run) {
        sample(loads, loadsCpu, [&] {
            // Each run uses a new note id, load-0, load-1, and so on.
            editor.loadNote(QStringLiteral("load-%1").arg(run), body, false);
            editor.viewport()->repaint();
        });
        if (run == 0)
            plain = editor.toPlainText();
        settle();
        sample(floors, floorsCpu, [&] {
            floor.setPlainText(plain);
            floor.viewport()->repaint();
        });
        settle();
    }
    // Checks the last loaded note: saving it must give back the exact body string.
    const bool exact = editor.saveToDelta() == body;
    rowWithCpu(QStringLiteral("load and paint, %1 (%2 bytes%3)")
                   .arg(label)
                   .arg(body.toUtf8().size())
                   .arg(exact ? QString() : QStringLiteral(", NOT EXACT")),
        median(loads), median(loadsCpu), median(floors), median(floorsCpu), target);
}

void benchTyping(NoteEditor& editor, QTextEdit& floor, const QString& label, int bytes, const QString& target)
{
    const QString body = compact(noteBody(bytes));
    editor.loadNote(QStringLiteral("typing-%1").arg(bytes), body, false);
    layoutAll(editor);
    caretToMiddleAndSettle(editor);
    // The floor types into a copy of the same rich document, key by key in turn with the editor.
    floor.setDocument(editor.document()->clone(&floor));
    layoutAll(floor);
    caretToMiddleAndSettle(floor);
    QList<double> samples;
    QList<double> samplesCpu;
    QList<double> floorSamples;
    QList<double> floorSamplesCpu;
    // 300 keys are typed alternately into the editor and the floor. Events are processed outside
    // each sample, so work a key posts lands between samples, not inside the next one.
    for (int key = 0; key < 300; ++key) {
        sample(samples, samplesCpu, [&editor] { typeAndPaint(editor); });
        QApplication::processEvents();
        sample(floorSamples, floorSamplesCpu, [&floor] { typeAndPaint(floor); });
        QApplication::processEvents();
    }
    rowWithCpu(QStringLiteral("typing, %1, median").arg(label), median(samples), median(samplesCpu),
        median(floorSamples), median(floorSamplesCpu), target);
    rowWithCpu(QStringLiteral("typing, %1, 99th percentile").arg(label), percentile(samples, 0.99),
        percentile(samplesCpu, 0.99), percentile(floorSamples, 0.99), percentile(floorSamplesCpu, 0.99),
        QStringLiteral("< 16 ms"));
    // Leaves the floor with an empty document for the next benchmark.
    floor.setDocument(new QTextDocument(&floor));
}

void benchSave(NoteEditor& editor)
{
    const QString body = compact(noteBody(1 << 20));
    editor.loadNote(QStringLiteral("save"), body, false);
    QList<double> saves;
    QList<double> floors;
    QString written;
    for (int run = 0; run < 5; ++run) {
        // Both sides read the same loaded document. The save and the floor's toHtml alternate
        // within each of the five runs.
        saves.append(millis([&] { written = editor.saveToDelta(); }));
        floors.append(millis([&] { editor.document()->toHtml(); }));
    }
    row(QStringLiteral("`saveToDelta`, 1 MB%1 (floor: `toHtml` of the same document)")
            .arg(written == body ? QString() : QStringLiteral(", NOT EXACT")),
        median(saves), median(floors), QStringLiteral("< 100 ms"));
}

// Pastes and waits until the content is in; the GUI thread's longest stall
// is what the user feels as a freeze.
struct PasteTiming
{
    // Milliseconds from the start of the paste until the content is in the document and painted.
    double total = 0;
    // The longest gap between event-loop passes, including the synchronous paste call itself.
    double longestStall = 0;
};

PasteTiming pasteAndWait(QTextEdit& edit, QMimeData* data)
{
    // The clipboard takes ownership of the QMimeData, so callers pass a new object each time and
    // never delete it.
    QGuiApplication::clipboard()->setMimeData(data);
    PasteTiming timing;
    QElapsedTimer total;
    total.start();
    QElapsedTimer sinceTick;
    sinceTick.start();
    timing.longestStall = millis([&edit] {
        edit.paste();
        edit.viewport()->repaint();
    });
    sinceTick.restart();
    // The wait ends once the document holds more than two characters, which means content has
    // arrived even if the paste finished later. It gives up after 60 s.
    while (edit.document()->characterCount() <= 2 && total.elapsed() < 60000) {
        // Events are processed in slices of at most 5 ms. Any gap longer than that between passes
        // is work the GUI thread could not interrupt.
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        timing.longestStall = std::max(timing.longestStall, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    }
    edit.viewport()->repaint();
    timing.longestStall = std::max(timing.longestStall, sinceTick.nsecsElapsed() / 1e6);
    timing.total = total.nsecsElapsed() / 1e6;
    return timing;
}

void benchPaste(NoteEditor& editor, QTextEdit& floor, const QString& label, const QString& format, const QString& text,
    const QString& target)
{
    // Starts from an empty note, so the character-count test in pasteAndWait only passes once the
    // pasted content is in.
    editor.loadNote(QStringLiteral("paste-%1").arg(label), QStringLiteral("[{\"insert\":\"\\n\"}]"), false);
    settle();
    const long before = rssKb();
    auto* data = new QMimeData;
    data->setData(format, text.toUtf8());
    const PasteTiming timing = pasteAndWait(editor, data);
    // Memory growth over the editor's paste only. It is reported in whole MB by integer division,
    // so 1500 kB shows as 1.
    const long grown = rssKb() - before;
    settle();
    floor.clear();
    auto* floorData = new QMimeData;
    // The floor gets the same bytes. Markdown is offered to it as plain text and other formats are
    // passed unchanged.
    floorData->setData(
        format == QStringLiteral("text/markdown") ? QStringLiteral("text/plain") : format, text.toUtf8());
    const PasteTiming floorTiming = pasteAndWait(floor, floorData);
    row(QStringLiteral("paste %1 (%2 bytes; memory +%3 MB), until shown")
            .arg(label)
            .arg(text.toUtf8().size())
            .arg(grown / 1024),
        timing.total, floorTiming.total, QString());
    row(QStringLiteral("paste %1, longest freeze").arg(label), timing.longestStall, floorTiming.longestStall, target);
    floor.clear();
    settle();
}

// Grows the generated note by 20% until its export reaches the requested size. For example, a
// 1048576-byte note whose HTML falls short is retried at 1258291 bytes, and so on.
QString textOfSize(int bytes, const std::function<QString(const QJsonArray&)>& write)
{
    // The export of a note body, as another program would put it on the clipboard.
    int bodyBytes = bytes;
    QString text = write(noteBody(bodyBytes));
    while (text.toUtf8().size() < bytes) {
        bodyBytes = int(bodyBytes * 1.2);
        text = write(noteBody(bodyBytes));
    }
    return text;
}

QString htmlOfSize(int bytes)
{
    return textOfSize(bytes, [](const QJsonArray& ops) { return DeltaConverter::toHtml(ops); });
}

QString markdownOfSize(int bytes)
{
    return textOfSize(bytes, [](const QJsonArray& ops) { return DeltaConverter::toMarkdown(ops); });
}

// Screen rectangle of the single character at position, such as an inline image. x runs from the
// caret before it to the caret after it, and the height is the line's ascent above the line's top.
QRect objectRect(const NoteEditor& editor, int position)
{
    const QTextBlock block = editor.document()->findBlock(position);
    const QTextLine line = block.layout()->lineForTextPosition(position - block.position());
    const QPointF origin = editor.document()->documentLayout()->blockBoundingRect(block).topLeft();
    const qreal left = origin.x() + line.cursorToX(position - block.position());
    const qreal right = origin.x() + line.cursorToX(position - block.position() + 1);
    return QRectF(left, origin.y() + line.y(), right - left, line.ascent()).toRect();
}

void benchHugeImage(NoteEditor& editor, const QTemporaryDir& dir, const char* format)
{
    // The file extension is the lower-cased format name, for example huge.jpeg.
    const QString path = dir.filePath(QStringLiteral("huge.%1").arg(QString::fromLatin1(format).toLower()));
    {
        // 10000 x 10000 8-bit grey is 100,000,000 bytes when decoded. Rows are shaded by y % 256,
        // and the image goes out of scope before the memory baseline is read.
        QImage image(10000, 10000, QImage::Format_Grayscale8);
        for (int y = 0; y < image.height(); ++y)
            std::fill_n(image.scanLine(y), image.width(), uchar(y % 256));
        image.save(path, format, 60);
    }
    editor.loadNote(EditorNoteId, QStringLiteral("[{\"insert\":\"\\n\"}]"), true);
    settle();
    const long before = rssKb();
    bool inserted = false;
    const double insert = millis([&] {
        inserted = editor.insertAttachmentFromPath(path);
        editor.viewport()->repaint();
    });
    const long afterInsert = rssKb();
    // The note is empty apart from the attachment, so the picture is the object at position 0.
    const QRect picture = objectRect(editor, 0);
    // A double-click on the picture's centre, followed by a repaint of any viewer it opened,
    // counts as opening.
    const double open = millis([&] {
        QMouseEvent press(QEvent::MouseButtonDblClick, picture.center(),
            editor.viewport()->mapToGlobal(picture.center()), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(editor.viewport(), &press);
        for (ImageLightbox* viewer : editor.findChildren<ImageLightbox*>())
            viewer->repaint();
    });
    const long afterOpen = rssKb();
    const qsizetype viewers = editor.findChildren<ImageLightbox*>().size();
    // Viewers are closed and events settled so the next image starts without them.
    for (ImageLightbox* viewer : editor.findChildren<ImageLightbox*>())
        viewer->close();
    settle();
    out << "| 10,000 x 10,000 " << format << " (" << QFile(path).size() / 1024 << " KB): attach, decode, paint | "
        << QString::number(insert, 'f', 1) << " ms (" << (inserted ? "shown" : "NOT ATTACHED") << ", memory +"
        << (afterInsert - before) / 1024 << " MB) | open in viewer: " << QString::number(open, 'f', 1) << " ms ("
        << viewers << " viewer, memory +" << (afterOpen - afterInsert) / 1024 << " MB) | < 2000 ms |\n";
    out.flush();
}

// A paste of 2 MB without a line break: the time until idle, the processor
// time while idle with the caret blinking, a key typed at its end.
void benchLongLine(NoteEditor& editor, QTextEdit& floor)
{
    QString line;
    // About 2 Mi characters of "wordN " with N cycling through 0–996, and no line break.
    for (int word = 0; line.size() < 2 * 1024 * 1024; ++word)
        line += QStringLiteral("word%1 ").arg(word % 997);
    auto* app = WatchedApplication::instance();
    const auto measure = [&](QTextEdit& edit, const QString& name) {
        auto* data = new QMimeData;
        data->setText(line);
        QGuiApplication::clipboard()->setMimeData(data);
        edit.activateWindow();
        edit.setFocus();
        const StepCost paste = app->measure([&edit] { edit.paste(); }, 100);
        // Over 5000 ms, cpuMs / 50 is the percentage of one core. For example, 250 ms of CPU gives
        // 5.0 %.
        const StepCost idle = app->idleFor(5000);
        QList<double> keys;
        for (int key = 0; key < 3; ++key)
            keys.append(app->measure([&edit] { typeKey(&edit); }).cpuMs);
        out << "| " << name << ": paste 2 MB in one line, until idle | " << QString::number(paste.cpuMs, 'f', 0)
            << " ms CPU, " << QString::number(paste.wallMs, 'f', 0)
            << " ms wall | idle with the caret blinking: " << QString::number(idle.cpuMs / 50, 'f', 1)
            << " % CPU | a key: " << QString::number(median(keys), 'f', 0) << " ms CPU (median of 3) |\n";
        out.flush();
    };
    editor.loadNote(QStringLiteral("long-line"), QStringLiteral("[{\"insert\":\"\\n\"}]"), true);
    floor.clear();
    settle();
    out << "\n| 2 MB line | until idle | idle | key |\n|---|---|---|---|\n";
    measure(editor, QStringLiteral("editor"));
    measure(floor, QStringLiteral("QTextEdit floor"));
}

} // namespace

int main(int argc, char** argv)
{
    WatchedApplication app(argc, argv);
    QTemporaryDir dir;
    // Points the data directory at the temporary one, so nothing outside it is touched.
    qputenv("NOTES_DATA_DIR", dir.path().toUtf8());
    Database database;
    // The benchmark stops with exit code 1 if the database cannot be opened or migrated.
    if (!database.open(dir.filePath(QStringLiteral("notes.db"))) || !database.runMigrations())
        return 1;
    NoteRepository notes(&database);
    Note note;
    note.id = EditorNoteId;
    // The note starts as a single empty paragraph, the same empty body the paste and image
    // benchmarks load.
    note.body = QStringLiteral("[{\"insert\":\"\\n\"}]");
    note.createdAt = note.updatedAt = note.modifiedAt = QDateTime::currentDateTimeUtc();
    notes.insert(note);
    AttachmentRepository attachments(&database);

    NoteEditor editor;
    editor.setAttachmentRepository(&attachments);
    // Editor and floor are shown at the same size, so layout and paint work on equal viewports.
    editor.resize(900, 700);
    editor.show();
    QTextEdit floor;
    floor.resize(900, 700);
    floor.show();
    settle();

    // With --long-line, only the 2 MB line benchmark runs and the program exits.
    if (app.arguments().contains(QStringLiteral("--long-line"))) {
        benchLongLine(editor, floor);
        return 0;
    }
    out << "| measure | editor | QTextEdit floor | ratio | target |\n|---|---|---|---|---|\n";
    benchLoad(editor, floor, QStringLiteral("5 KB"), 5 * 1024, 40, QStringLiteral("< 15 ms"));
    benchLoad(editor, floor, QStringLiteral("1 MB"), 1 << 20, 5, QStringLiteral("< 300 ms"));
    benchTyping(editor, floor, QStringLiteral("200 KB"), 200 * 1024, QStringLiteral("< 8 ms"));
    benchTyping(editor, floor, QStringLiteral("1 MB"), 1 << 20, QStringLiteral("(reported)"));
    benchSave(editor);
    benchPaste(editor, floor, QStringLiteral("HTML, 1 MB"), QStringLiteral("text/html"), htmlOfSize(1 << 20),
        QStringLiteral("< 1000 ms"));
    benchPaste(editor, floor, QStringLiteral("HTML, 5 MB"), QStringLiteral("text/html"), htmlOfSize(5 << 20),
        QStringLiteral("< 2000 ms"));
    benchPaste(editor, floor, QStringLiteral("Markdown, 5 MB"), QStringLiteral("text/markdown"),
        markdownOfSize(5 << 20), QStringLiteral("< 2000 ms"));

    benchLongLine(editor, floor);

    // Printed next to the image rows, since decoding the 10000 x 10000 images depends on the
    // reader's allocation limit.
    out << "\nAllocation limit of the image reader: " << QImageReader::allocationLimit() << " MB\n\n";
    out << "| image | editor | viewer | target |\n|---|---|---|---|\n";
    benchHugeImage(editor, dir, "JPEG");
    benchHugeImage(editor, dir, "PNG");
    return 0;
}
