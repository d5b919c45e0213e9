// Note list, sidebar and search screen benchmark: on stores made by the
// store generator, offscreen, one run. Each figure stands next to its floor
// measured in the same run (the repository call that feeds it, or the stock
// list painting the same rows).
//
// Usage: views_bench [N] (N defaults to 100,000; a 10,000-note store is made too)

#include "BenchTiming.h"
#include "StoreGenerator.h"

#include "app/AppState.h"
#include "store/Database.h"
#include "store/Note.h"
#include "store/NoteRepository.h"
#include "store/Notebook.h"
#include "store/NotebookRepository.h"
#include "theme/ThemeManager.h"
#include "views/NoteListWidget.h"
#include "views/NotebookListWidget.h"
#include "views/SearchScreen.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QLoggingCategory>
#include <QPainter>
#include <QProcess>
#include <QScrollBar>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <ctime>
#include <functional>

namespace {

constexpr int kSmallStore = 10000;
constexpr int kDefaultLargeStore = 100000;
// Each paint figure is the mean of this many timed paints, taken after one untimed warm-up paint
// in meanMs.
constexpr int kPaintRepeats = 50;
// Every list widget and every offscreen image uses this one size, so the program and its floor
// paint the same area.
const QSize kViewport(900, 700);

// One shared stdout stream for the whole run; callers flush after each figure so lines appear in
// order next to the child process's output, which is re-printed through the same stream.
QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

// CPU time used by the calling thread alone, in ms: tv_sec 2 and tv_nsec 500000000 give 2000 + 500
// = 2500 ms.
double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double msSince(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// The first call runs untimed to warm caches and lazy setup; the result is the plain mean of the
// timed calls that follow it.
double meanMs(int repeats, const std::function<void()>& work)
{
    work();
    double total = 0;
    for (int i = 0; i < repeats; ++i)
        total += millis(work);
    return total / repeats;
}

// Resident memory of the process in MB, from /proc.
double residentMb()
{
    // Returns -1 when the file cannot be opened or has no VmRSS line; a line "VmRSS:   123456 kB"
    // gives 123456 / 1024 = 120.6 MB.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// One figure per line: the ratio is ms over the floor with two decimals (30 ms against 12 ms gives
// 2.50), or "-" when the floor is zero or negative; negative field widths left-align the labels.
void line(const QString& what, double ms, double floorMs, const QString& floorName, const QString& target)
{
    const QString ratio = floorMs > 0 ? QString::number(ms / floorMs, 'f', 2) : QStringLiteral("-");
    out() << QStringLiteral("%1 %2 ms   floor %3 %4 ms   ratio %5   %6\n")
                 .arg(what, -44)
                 .arg(ms, 9, 'f', 2)
                 .arg(floorName, -22)
                 .arg(floorMs, 9, 'f', 2)
                 .arg(ratio, 6)
                 .arg(target);
    out().flush();
}

// The comparison is strict, so a value exactly at the limit counts as MISSED, e.g. a worst frame
// of 16.00 ms against 16.
QString verdict(double value, double limit)
{
    return QStringLiteral("(target < %1: %2)")
        .arg(limit)
        .arg(value < limit ? QStringLiteral("met") : QStringLiteral("MISSED"));
}

void paintViewport(QAbstractItemView* view, QImage& image)
{
    // The painter ends when it goes out of scope, before the caller reads or reuses the image.
    QPainter painter(&image);
    view->viewport()->render(&painter);
}

// A stock list holding the same titles as display text: what Qt's own
// delegate costs for the same rows.
void fillStockList(QListWidget& stock, const QList<Note>& notes)
{
    // Uniform sizes let the stock list skip measuring each row, the cheapest setup Qt offers for
    // the floor.
    stock.setUniformItemSizes(true);
    for (const Note& note : notes)
        stock.addItem(note.title() + QLatin1Char('\n') + note.preview());
}

// The notebook names as the main window hands them to its list: looked up
// in a table read once, so rows of one notebook share one name.
std::function<QString(const QString&)> notebookNames(Database& database)
{
    // Built once from the notebook table; the returned closure keeps its own copy of the hash, so
    // it does not use the database after this returns, and an unknown id resolves to an empty
    // string.
    QHash<QString, QString> names;
    for (const Notebook& notebook : NotebookRepository(&database).getAll())
        names.insert(notebook.id, notebook.name);
    return [names](const QString& id) { return names.value(id); };
}

bool registerFonts()
{
    // ZORV_FONTS_DIR comes from the build. The call sits before "|| any" so every file is still
    // added after the first success; the result is true if at least one font loaded.
    const QDir fonts(QStringLiteral(ZORV_FONTS_DIR));
    bool any = false;
    for (const QString& file : fonts.entryList(QDir::Files))
        any = QFontDatabase::addApplicationFont(fonts.filePath(file)) >= 0 || any;
    return any;
}

// The temporary directory owns the generated store and deletes it when the Store is destroyed; the
// two words are what the search screen is timed with.
struct Store
{
    QTemporaryDir dir;
    QString path;
    QString selectiveWord;
    QString otherWord;
};

bool makeStore(Store& store, int noteCount)
{
    StoreGenerator generator;
    StoreGenerator::Summary summary;
    QElapsedTimer timer;
    timer.start();
    // The words are taken even when filling failed; an empty path is the only failure signal
    // checked.
    store.path = generator.fillDataDirectory(store.dir.path(), noteCount, &summary);
    store.selectiveWord = generator.selectiveWord();
    // The next word in rank after the selective one, used to switch the search screen away and
    // back.
    store.otherWord = generator.word(StoreGenerator::kSelectiveWordRank + 1);
    if (store.path.isEmpty())
        return false;
    out() << QStringLiteral("Store of %1 notes (%2 in the trash), %3 notebooks, filled in %4 s\n")
                 .arg(summary.notes)
                 .arg(summary.trashed)
                 .arg(summary.notebookIds.size())
                 .arg(msSince(timer) / 1000, 0, 'f', 1);
    return true;
}

// setNotes on a fresh list and again (a refill that reads only changed bodies), next to getAll.
void measureSetNotes(const Store& store, double limitMs)
{
    Database database;
    if (!database.open(store.path))
        return;
    NoteRepository notes(&database);
    QList<Note> all;
    // getAll is the floor: reading the same notes from the repository that setNotes then lays out.
    const double readMs = millis([&] { all = notes.getAll(); });
    NoteListWidget list;
    list.resize(kViewport);
    list.setNotebookNameResolver(notebookNames(database));
    list.show();
    const double fillMs = millis([&] { list.setNotes(all); });
    // Same list handed in a second time, which times the refill path rather than a first build.
    const double refillMs = millis([&] { list.setNotes(all); });
    line(QStringLiteral("setNotes, %1 notes, first fill").arg(all.size()), fillMs, readMs, QStringLiteral("getAll"),
        verdict(fillMs, limitMs));
    line(QStringLiteral("setNotes, %1 notes, refill").arg(all.size()), refillMs, readMs, QStringLiteral("getAll"),
        QStringLiteral("(information)"));
}

// The rows as the main window gets them from its reading thread, as list
// entries: all notes handed in, again, one notebook's, and all again; each
// until laid out and painted. Floor: the same ids handed to a plain QListView
// through a QStringListModel.
void measureEntryFill(const Store& store, double limitMs)
{
    Database database;
    if (!database.open(store.path))
        return;
    NoteRepository notes(&database);
    const QList<NoteListEntry> all = notes.listAll();
    QString largestNotebook;
    qsizetype largestCount = 0;
    // Picks the notebook with the most notes, skipping the empty id; on a tie the first one seen
    // is kept.
    for (const auto& [notebookId, count] : notes.countByNotebook().asKeyValueRange()) {
        if (!notebookId.isEmpty() && count > largestCount) {
            largestNotebook = notebookId;
            largestCount = count;
        }
    }
    const QList<NoteListEntry> oneNotebook = notes.listByNotebook(largestNotebook);
    NoteListWidget list;
    list.resize(kViewport);
    list.setNotebookNameResolver(notebookNames(database));
    // Captures the repository by reference; the list is declared after it, so it is destroyed
    // first and never calls a dead reader.
    list.setBodyReader([&notes](const QString& noteId) {
        const std::optional<Note> note = notes.getById(noteId);
        return note ? note->body : QString();
    });
    list.show();
    QListView plain;
    QStringListModel plainModel;
    plain.setUniformItemSizes(true);
    plain.setModel(&plainModel);
    plain.resize(kViewport);
    plain.show();
    // Lets both views be shown and laid out before anything is timed.
    QCoreApplication::processEvents();
    QImage image(kViewport, QImage::Format_ARGB32_Premultiplied);
    // A step is timed from setNotes through the event processing that lays the rows out to a full
    // viewport paint.
    const auto shown = [&](const QList<NoteListEntry>& entries) {
        return millis([&] {
            list.setNotes(entries);
            QCoreApplication::processEvents();
            paintViewport(&list, image);
        });
    };
    // The floor pays for building the id list inside the timed part, as the program pays for its
    // entries.
    const auto floorShown = [&](const QList<NoteListEntry>& entries) {
        return millis([&] {
            QStringList ids;
            ids.reserve(entries.size());
            for (const NoteListEntry& entry : entries)
                ids.append(entry.id);
            plainModel.setStringList(ids);
            QCoreApplication::processEvents();
            paintViewport(&plain, image);
        });
    };
    const QList<NoteListEntry> none;
    // Each step first shows "from" untimed, then times the change to "to", so a step measures a
    // transition rather than a fresh view.
    const struct
    {
        QString what;
        const QList<NoteListEntry>* from;
        const QList<NoteListEntry>* to;
    } steps[] = {{QStringLiteral("all after an empty list"), &none, &all}, {QStringLiteral("all again"), &all, &all},
        {QStringLiteral("one notebook (%1 rows) after all").arg(oneNotebook.size()), &all, &oneNotebook},
        {QStringLiteral("all after one notebook"), &oneNotebook, &all}};
    for (const auto& step : steps) {
        // Program and floor in turns, so both see the same load.
        QList<double> program;
        QList<double> floor;
        // Five rounds per step; the medians keep one slow round from setting the figure.
        for (int round = 0; round < 5; ++round) {
            shown(*step.from);
            program.append(shown(*step.to));
            floorShown(*step.from);
            floor.append(floorShown(*step.to));
        }
        line(QStringLiteral("entries, %1: %2").arg(all.size()).arg(step.what), median(program), median(floor),
            QStringLiteral("plain QListView"), verdict(median(program), limitMs));
    }
}

// Run in a fresh process (views_bench --memory DATABASE), so memory freed by
// earlier figures is not counted as reused: VmRSS with the notes read, then
// with the list built from them as well.
int measureMemory(const QString& path)
{
    Database database;
    if (!database.open(path))
        return 1;
    NoteRepository notesRepository(&database);
    // Notes are read and the list constructed before the first reading, so the figure covers only
    // setNotes, showing and layout.
    const QList<Note> notes = notesRepository.getAll();
    NoteListWidget list;
    list.setNotebookNameResolver(notebookNames(database));
    list.resize(kViewport);
    const double before = residentMb();
    // mallinfo2 from glibc; uordblks is the heap bytes in use, giving a second figure less
    // affected by pages the allocator keeps.
    const size_t heapBefore = mallinfo2().uordblks;
    list.setNotes(notes);
    list.show();
    QCoreApplication::processEvents();
    const double after = residentMb();
    const double heapMb = double(mallinfo2().uordblks - heapBefore) / (1024.0 * 1024.0);
    out() << QStringLiteral("%1 %2 MB added (VmRSS %3 -> %4 MB; heap in use %5 MB more)   %6\n")
                 .arg(QStringLiteral("memory of the list, %1 rows").arg(list.count()), -44)
                 .arg(after - before, 0, 'f', 1)
                 .arg(before, 0, 'f', 1)
                 .arg(after, 0, 'f', 1)
                 .arg(heapMb, 0, 'f', 1)
                 .arg(verdict(after - before, 60));
    return 0;
}

void measureMemoryInFreshProcess(const Store& store)
{
    QProcess process;
    // The child's stderr goes straight to this process's stderr; its stdout is collected and
    // printed here only on success.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory"), store.path});
    // Waits up to 600000 ms (10 minutes); a timeout or a nonzero exit code prints the failure line
    // instead.
    if (process.waitForFinished(600000) && process.exitCode() == 0)
        out() << QString::fromUtf8(process.readAllStandardOutput());
    else
        out() << "memory measurement failed\n";
    out().flush();
}

void measurePainting(const Store& store)
{
    Database database;
    if (!database.open(store.path))
        return;
    NoteRepository notesRepository(&database);
    const QList<Note> notes = notesRepository.getAll();
    // Allocated on the heap and deleted explicitly at the end of the function.
    auto* list = new NoteListWidget;
    list->setNotebookNameResolver(notebookNames(database));
    list->resize(kViewport);
    list->setNotes(notes);
    list->show();
    QCoreApplication::processEvents();

    QListWidget stock;
    stock.resize(kViewport);
    // A hundred rows are enough to fill the viewport, so the stock list paints a full screen
    // without holding the whole store.
    fillStockList(stock, notes.mid(0, 100));
    stock.show();
    QImage image(kViewport, QImage::Format_ARGB32_Premultiplied);
    const double paintMs = meanMs(kPaintRepeats, [&] { paintViewport(list, image); });
    const double stockMs = meanMs(kPaintRepeats, [&] { paintViewport(&stock, image); });
    // Estimated rows visible: viewport height over one row's height, plus one for a partly shown
    // row; e.g. 698 / 56 = 12, giving 13.
    line(QStringLiteral("paint one 900x700 viewport (%1 rows)")
             .arg(list->viewport()->height() / list->sizeHintForRow(0) + 1),
        paintMs, stockMs, QStringLiteral("stock QListWidget"), verdict(paintMs, 5));

    // Top to bottom a page at a time; a frame is the scroll and the
    // viewport's repaint, as the window shows it.
    QScrollBar* bar = list->verticalScrollBar();
    QList<double> frames;
    QList<double> frameCpu;
    // Start from the top, with pending events handled, so the first frame is a real one-page
    // scroll.
    bar->setValue(0);
    QCoreApplication::processEvents();
    // setValue clamps to the maximum, so the last step lands on it and ends the loop.
    while (bar->value() < bar->maximum()) {
        const double cpuStart = threadCpuMs();
        frames.append(millis([&] {
            bar->setValue(bar->value() + bar->pageStep());
            // repaint paints synchronously, so the paint falls inside the timed frame instead of
            // being queued.
            list->viewport()->repaint();
        }));
        frameCpu.append(threadCpuMs() - cpuStart);
    }
    const double worst = *std::max_element(frames.begin(), frames.end());
    const double worstCpu = *std::max_element(frameCpu.begin(), frameCpu.end());
    // 16 ms is taken as the frame budget; both wall and CPU frames are counted against it.
    const auto over = std::count_if(frames.begin(), frames.end(), [](double ms) { return ms >= 16; });
    const auto overCpu = std::count_if(frameCpu.begin(), frameCpu.end(), [](double ms) { return ms >= 16; });
    out() << QStringLiteral("%1 median %2 ms, 99th %3 ms, worst %4 ms; %5 of %6 frames >= 16 ms   %7\n")
                 .arg(QStringLiteral("scroll top to bottom, a page per frame"), -44)
                 .arg(median(frames), 0, 'f', 2)
                 .arg(percentile(frames, 0.99), 0, 'f', 2)
                 .arg(worst, 0, 'f', 2)
                 .arg(over)
                 .arg(frames.size())
                 .arg(verdict(worst, 16));
    // The thread's own CPU time per frame tells the work from time the
    // thread spent waiting for a core on a busy machine.
    out() << QStringLiteral("%1 median %2 ms, worst %3 ms; %4 frames >= 16 ms\n")
                 .arg(QStringLiteral("  the same frames in CPU time of the thread"), -44)
                 .arg(median(frameCpu), 0, 'f', 2)
                 .arg(worstCpu, 0, 'f', 2)
                 .arg(overCpu);
    out().flush();
    delete list;
}

void measureSidebar(const Store& store)
{
    Database database;
    if (!database.open(store.path))
        return;
    NoteRepository notes(&database);
    NotebookRepository notebooks(&database);
    const QList<Notebook> all = notebooks.getAll();
    NotebookListWidget sidebar;
    sidebar.resize(260, 900);
    sidebar.show();
    QImage image(sidebar.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    // The trash count is read untimed; only the per-notebook counts form the floor.
    const int trash = int(notes.getDeleted().size());
    QHash<QString, int> counts;
    const double countMs = millis([&] { counts = notes.countByNotebook(); });
    // Timed up to the sidebar painted, not only the model update.
    const double refreshMs = millis([&] {
        sidebar.setNotebooks(all, counts, QString(), trash);
        paintViewport(&sidebar, image);
    });
    line(QStringLiteral("sidebar refresh, %1 notebooks, shown").arg(all.size()), refreshMs, countMs,
        QStringLiteral("countByNotebook"), verdict(refreshMs, 50));
}

void measureSearchScreen(const Store& store)
{
    // Points the app state at the generated store's directory; it must be set before initialize
    // reads it.
    qputenv("NOTES_DATA_DIR", QFile::encodeName(QFileInfo(store.path).absolutePath()));
    AppState state;
    if (!state.initialize())
        return;
    SearchScreen screen(&state);
    screen.resize(kViewport);
    screen.show();
    // The first child of each type is taken; the debounce timer is stopped by hand after each
    // setText so the timed refresh is the only search run.
    auto* box = screen.findChild<QLineEdit*>();
    auto* list = screen.findChild<NoteListWidget*>();
    auto* debounce = screen.findChild<QTimer*>();
    QImage image(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    // Typing starts the debounce; what is timed is its firing (the same
    // search refresh() runs) up to the rows painted.
    const QString word = store.selectiveWord;
    QList<double> shown;
    QList<double> floor;
    // The rows are read on the screen's reading thread: a search runs until they are in.
    const auto searchUntilShown = [&] {
        bool filled = false;
        const QMetaObject::Connection reset
            = QObject::connect(list->model(), &QAbstractItemModel::modelReset, [&filled] { filled = true; });
        screen.refresh();
        while (!filled)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QObject::disconnect(reset);
    };
    for (int i = 0; i < 5; ++i) {
        // Another selective word first, so the rows of this one are handed in afresh.
        box->setText(store.otherWord);
        debounce->stop();
        searchUntilShown();
        box->setText(word);
        debounce->stop();
        shown.append(millis([&] {
            searchUntilShown();
            paintViewport(list, image);
        }));
        // The floor is the same search run directly on the repository, on this thread, without the
        // screen.
        floor.append(millis([&] { state.notes()->search(word); }));
    }
    line(QStringLiteral("search screen \"%1\", %2 rows shown").arg(word).arg(list->count()), median(shown),
        median(floor), QStringLiteral("search"), verdict(median(shown), 100));
}

} // namespace

int main(int argc, char* argv[])
{
    // Runs offscreen unless a platform is already set, so no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Hides info and debug logging so only the figures are printed.
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false\ndefault.debug=false"));
    // The first argument is the note count unless it is "--memory"; text that is not a number
    // gives 0 and ends with the usage message and exit code 2.
    const int largeCount
        = argc > 1 && QByteArray(argv[1]) != "--memory" ? QString::fromLocal8Bit(argv[1]).toInt() : kDefaultLargeStore;
    if (largeCount <= 0) {
        QTextStream(stderr) << "usage: views_bench [number of notes > 0]\n";
        return 2;
    }
    // Fonts are registered before the memory branch, so the child process paints with the same
    // fonts as the parent.
    if (!registerFonts())
        out() << "The program's fonts are missing (scripts/setup.sh); painting with fallback fonts.\n";
    if (argc > 2 && QByteArray(argv[1]) == "--memory")
        return measureMemory(QString::fromLocal8Bit(argv[2]));

    Store small;
    Store large;
    // The small store is made first; if it fails the large one is never filled.
    if (!makeStore(small, kSmallStore) || !makeStore(large, largeCount)) {
        QTextStream(stderr) << "filling a store failed\n";
        return 1;
    }
    measureSetNotes(small, 100);
    measureSetNotes(large, 1000);
    measureEntryFill(small, 100);
    measureEntryFill(large, 100);
    // Memory is measured in a child process before the painting and later figures run.
    measureMemoryInFreshProcess(large);
    measurePainting(large);
    measureSidebar(large);
    measureSearchScreen(large);
    return 0;
}
