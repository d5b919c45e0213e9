// To-do screen benchmark over a generated store: the screen's first refresh
// next to its floor (every live body read through SQLite's own API, the open
// tasks found by scanning its bytes, their texts in a plain list view); its
// later refreshes; what a write of one note costs the open screen until the
// GUI thread is idle again, next to the write alone; and the reads and the
// extraction alone.
//
// todos_bench [--notes N]... [--runs K]
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.

#include "BenchTiming.h"
#include "GuiThreadWatch.h"
#include "OpenTasksFloor.h"
#include "StoreGenerator.h"

#include "app/AppState.h"
#include "document/TaskExtractor.h"
#include "store/Database.h"
#include "store/Note.h"
#include "store/NoteRepository.h"
#include "store/PreferencesRepository.h"
#include "views/TodoTaskIndex.h"
#include "views/TodosScreen.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QLoggingCategory>
#include <QSqlQuery>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTreeView>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kTasksPerNote = 2;
// The generator trashes every 50th note: these counts leave 10,000 and 100,000 live.
constexpr int kDefaultNoteCounts[] = {10204, 102041};
constexpr int kDefaultRuns = 5;

// One function-local stream, so every table line goes through the same buffer; rows flush it
// themselves so output appears while later steps run.
QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

WatchedApplication& app()
{
    return *WatchedApplication::instance();
}

// Reads the VmRSS line and divides its kB figure by 1024: "VmRSS:   204800 kB" gives "204800"
// after the six-character prefix is cut, trimmed and split, so 200 MiB. Gives 0 when the file
// cannot be opened or holds no such line.
double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

QString figure(const QList<double>& values)
{
    // The median, then percentile 0 and percentile 1 in brackets, each to two decimals.
    return QStringLiteral("%1 (%2 - %3)")
        .arg(median(values), 0, 'f', 2)
        .arg(percentile(values, 0), 0, 'f', 2)
        .arg(percentile(values, 1), 0, 'f', 2);
}

// CPU and wall time of K runs of a step, each until the GUI thread is idle.
struct Costs
{
    QList<double> cpu;
    QList<double> wall;

    // Both lists grow together, so index i of cpu and of wall is the same run; costLine pairs run
    // i here with run i of the floor.
    void add(const StepCost& cost)
    {
        cpu.append(cost.cpuMs);
        wall.append(cost.wallMs);
    }
};

// One Markdown row of six cells. With a floor, each ratio divides run i's CPU by the floor's run
// i, up to the shorter list, and a floor of zero gives 0 rather than a division.
void costLine(const QString& name, const Costs& costs, const Costs& floor = {})
{
    out() << "| " << name << " | " << figure(costs.cpu) << " | " << figure(costs.wall) << " | ";
    if (!floor.cpu.isEmpty()) {
        QList<double> ratios;
        for (qsizetype i = 0; i < costs.cpu.size() && i < floor.cpu.size(); ++i)
            ratios.append(floor.cpu[i] > 0 ? costs.cpu[i] / floor.cpu[i] : 0);
        out() << figure(floor.cpu) << " | " << figure(floor.wall) << " | " << figure(ratios);
    } else {
        // With the closing " |" below this leaves the three floor cells empty, so the row still
        // lines up with the six-column header.
        out() << " | | ";
    }
    out() << " |\n";
    // Flushed per row so a result shows before the next, possibly long, step starts.
    out().flush();
}

// One of the task kinds the extraction finds, by turns, a quarter of them done.
QString taskOperations(int noteIndex, int taskIndex, const QString& word)
{
    // The kind follows note plus task index and the done flag follows the task's overall index.
    // Note 3, task 1: kind 4 % 4 = 0, a check-list line, and 3 * 2 + 1 = 7 is not a multiple of 4,
    // so unchecked. Note 2, task 0: kind 2, and 4 % 4 = 0, so "- [x]".
    const int kind = (noteIndex + taskIndex) % 4;
    const bool done = (noteIndex * kTasksPerNote + taskIndex) % 4 == 0;
    const QString text = QStringLiteral("%1 item %2").arg(word).arg(taskIndex + 1);
    switch (kind) {
    case 0:
    case 1:
        // Each result starts with a comma because placeTasks splices it into an existing JSON
        // array after its last element.
        return QStringLiteral(",{\"insert\":\"%1\"},{\"insert\":\"\\n\",\"attributes\":{\"list\":\"%2\"}}")
            .arg(text, done ? QStringLiteral("checked") : QStringLiteral("unchecked"));
    case 2:
        return QStringLiteral(",{\"insert\":\"- [%1] %2\\n\"}")
            .arg(done ? QStringLiteral("x") : QStringLiteral(" "), text);
    default:
        return QStringLiteral(",{\"insert\":\"TODO: %1\\n\"}").arg(text);
    }
}

// The generator's bodies hold check lists of their own: they become bullet
// lists, and every live note gets exactly kTasksPerNote task lines at its end.
bool placeTasks(const QString& path, StoreGenerator& generator, int* liveNotes)
{
    // The generated file is opened directly, before any AppState exists, and all rows are
    // rewritten here.
    Database database;
    if (!database.open(path))
        return false;
    PreferencesRepository(&database).setBool(QStringLiteral("has_seen_welcome"), true);
    QSqlQuery select(database.db());
    // Only live rows are rewritten; trashed notes keep their generated bodies.
    if (!select.exec(QStringLiteral("SELECT id, body FROM notes WHERE deleted_at IS NULL")))
        return false;
    // Every row is read and the select finished before any update runs, so no read cursor stays
    // open on the table being written.
    std::vector<std::pair<QString, QString>> rows;
    while (select.next())
        rows.emplace_back(select.value(0).toString(), select.value(1).toString());
    select.finish();

    // All updates go in one transaction, committed only after every row succeeds.
    database.db().transaction();
    QSqlQuery update(database.db());
    update.prepare(QStringLiteral("UPDATE notes SET body = ? WHERE id = ?"));
    for (size_t index = 0; index < rows.size(); ++index) {
        QString body = rows[index].second;
        // The generator's own check lists are turned into bullets, so the only tasks in a body are
        // the ones appended below.
        body.replace(QStringLiteral("\"list\":\"checked\""), QStringLiteral("\"list\":\"bullet\""));
        body.replace(QStringLiteral("\"list\":\"unchecked\""), QStringLiteral("\"list\":\"bullet\""));
        // Drops the closing ']' so the task operations, each led by a comma, join the array before
        // the bracket is put back.
        body.chop(1);
        for (int task = 0; task < kTasksPerNote; ++task)
            body += taskOperations(int(index), task, generator.word(int(index * 7 + task) % 5000));
        body += QLatin1Char(']');
        update.addBindValue(body);
        update.addBindValue(rows[index].first);
        if (!update.exec())
            return false;
    }
    *liveNotes = int(rows.size());
    return database.db().commit();
}

struct Measured
{
    int notes = 0;
    int tasks = 0;
    int rowsShown = 0;
    int floorRows = 0;
};

// Every note is loaded once up front; each line is the median wall time of runs calls.
void readsAndIndex(AppState& state, int runs, Measured& measured)
{
    NoteRepository* notes = state.notes();
    const QList<Note> all = notes->getAll();
    const auto line
        = [](const char* name, double ms) { out() << "| " << name << " | " << QString::number(ms, 'f', 1) << " |\n"; };
    out() << "\n| read or step, wall ms (median of " << runs << ") | |\n|---|---|\n";
    line("TaskExtractor::extract, all bodies", medianMs(runs, [&] {
        int tasks = 0;
        for (const Note& note : all)
            tasks += int(TaskExtractor::extract(note.id, note.body, note.updatedAt).size());
        // The count from the last run, printed by main as the total tasks.
        measured.tasks = tasks;
    }));
    // Bodies are turned to UTF-8 before timing, so the scan's figure holds no conversion.
    std::vector<QByteArray> stored;
    for (const Note& note : all)
        stored.push_back(note.body.toUtf8());
    // A fresh scanner and list each run; the texts are thrown away.
    line("open tasks found by scanning the bytes, all bodies", medianMs(runs, [&] {
        OpenTasksFloor::BodyScanner scanner;
        QStringList texts;
        for (const QByteArray& body : stored)
            scanner.scan(body.constData(), size_t(body.size()), texts);
    }));
    line("NoteRepository::getAll", medianMs(runs, [&] { notes->getAll(); }));
    line("NoteRepository::getLiveStamps", medianMs(runs, [&] { notes->getLiveStamps(); }));
    line("NoteRepository::idsExcludedFromTodos", medianMs(runs, [&] { notes->idsExcludedFromTodos(); }));
    QStringList liveIds;
    for (const Note& note : all)
        liveIds.append(note.id);
    line("NoteRepository::getByIds, every live note", medianMs(runs, [&] { notes->getByIds(liveIds); }));
    line("NoteRepository::forEachLiveNote", medianMs(runs, [&] { notes->forEachLiveNote([](const Note&) {}); }));

    // The index alone: stamps and bodies come from memory, not the store.
    std::vector<std::pair<NoteStamp, QByteArray>> stamped;
    // Each stamp is paired with its UTF-8 body, so the index steps below read nothing from the
    // store.
    for (const Note& note : all)
        stamped.emplace_back(NoteStamp::of(note), note.body.toUtf8());
    const auto readFromMemory = [&stamped](const TodoTaskIndex::StampVisitor& visit) {
        for (const auto& [stamp, body] : stamped)
            visit(stamp, body);
    };
    const auto includeAll = [](const QString&) { return true; };
    // A new index each run, so every body counts as new.
    line("task index, all bodies new", medianMs(runs, [&] { TodoTaskIndex().update(readFromMemory, includeAll); }));
    // Warmed once with the same stamps, so the timed updates below find no body changed.
    TodoTaskIndex warmIndex;
    warmIndex.update(readFromMemory, includeAll);
    line("task index, no body changed", medianMs(runs, [&] { warmIndex.update(readFromMemory, includeAll); }));
    out().flush();
}

// The temporary directory, and the store in it, is removed when this returns; false when the fill
// or the rewrite fails or AppState cannot initialize.
bool measure(int noteCount, int runs, Measured& measured)
{
    QTemporaryDir dir;
    StoreGenerator generator;
    StoreGenerator::Summary summary;
    const QString path = generator.fillDataDirectory(dir.path(), noteCount, &summary);
    if (path.isEmpty() || !placeTasks(path, generator, &measured.notes))
        return false;

    AppState state;
    if (!state.initialize())
        return false;
    NoteRepository* notes = state.notes();
    const QList<Note> all = notes->getAll();
    out() << "\n## " << measured.notes << " live notes\n";

    // Taken after getAll above, so it is the figure printed as memory with every note read.
    const double residentBefore = residentMiB();
    Costs cold;
    Costs floor;
    double residentOpen = 0;
    // The floor: every live body read through SQLite's own API, the open
    // tasks found by scanning its bytes, their texts shown in a plain list.
    QListView floorView;
    QStringListModel floorRows;
    // One line a row: the view lays the rows out from the first one's height.
    floorView.setUniformItemSizes(true);
    floorView.setModel(&floorRows);
    floorView.resize(900, 700);
    floorView.show();
    const QByteArray storePath = QFile::encodeName(path);
    // The list is emptied and an empty step run first, so clearing it is not counted in the timed
    // step.
    const auto floorRun = [&] {
        floorRows.setStringList({});
        app().measure([] {});
        floor.add(app().measure([&] {
            sqlite3* connection = nullptr;
            // A read-only connection opened and closed inside the step, so the floor pays for the
            // open as well as the read.
            sqlite3_open_v2(storePath.constData(), &connection, SQLITE_OPEN_READONLY, nullptr);
            floorRows.setStringList(OpenTasksFloor::read(connection));
            sqlite3_close(connection);
            // Painting synchronously puts the paint inside the timed step.
            floorView.viewport()->repaint();
        }));
        measured.floorRows = floorRows.rowCount();
    };
    const auto programRun = [&](int run) {
        // A new screen each run, so each timed refresh is that screen's first.
        TodosScreen screen(&state, nullptr);
        screen.resize(900, 700);
        screen.show();
        // An empty step first, so showing the screen is not counted in the refresh.
        app().measure([] {});
        cold.add(app().measure([&] { screen.refresh(); }));
        // The first QTreeView under the screen; its model's rows are what the output calls rows
        // shown.
        measured.rowsShown = screen.findChild<QTreeView*>()->model()->rowCount();
        if (run == 0)
            residentOpen = residentMiB();
    };
    // Floor and program by turns, each first every other run.
    for (int run = 0; run < runs; ++run) {
        // Even runs take the floor first, odd runs the program first.
        if (run % 2 == 0)
            floorRun();
        programRun(run);
        if (run % 2 != 0)
            floorRun();
    }
    out() << "\n"
          << measured.rowsShown << " rows shown (completed hidden), " << measured.floorRows
          << " in the floor's list; resident memory " << QString::number(residentBefore, 'f', 0)
          << " MiB with every note read (for the writes below), " << QString::number(residentOpen, 'f', 0)
          << " MiB with the screen shown\n\n";
    out() << "| step, until idle | CPU ms, median (range) | wall ms | floor CPU ms | floor wall ms | ratio of CPU, per "
             "run |\n|---|---|---|---|---|---|\n";
    costLine(QStringLiteral("first refresh and paint; floor: bodies read, open tasks found by scanning their bytes, "
                            "plain list"),
        cold, floor);

    // A separate screen for the warm refreshes: shown, refreshed once and left idle before the
    // runs are timed.
    TodosScreen screen(&state, nullptr);
    screen.resize(900, 700);
    screen.show();
    app().measure([] {});
    screen.refresh();
    app().measure([] {});
    Costs warm;
    for (int run = 0; run < runs; ++run)
        warm.add(app().measure([&] { screen.refresh(); }));
    costLine(QStringLiteral("refresh, nothing changed"), warm);

    // Writes of one note, as a save or a tick makes them: the screen hears of
    // them through the store's signals. Floor: the same write unheard.
    const auto writes = [&](const QString& name, const std::function<void(int, bool)>& write) {
        Costs heard;
        Costs unheard;
        for (int run = 0; run < runs; ++run) {
            heard.add(app().measure([&] { write(run, true); }));
            unheard.add(app().measure([&] { write(run, false); }));
        }
        costLine(name, heard, unheard);
    };
    const auto update = [notes](const Note& note, bool heard) {
        // A blocker on nullptr blocks nothing; on the repository it stops its signals, so the
        // screen never learns of the write.
        const QSignalBlocker blocker(heard ? nullptr : notes);
        notes->update(note);
    };
    // The first note of getAll's list, read back by id; this one copy keeps every edit made below.
    Note newest = notes->getById(all.first().id).value_or(Note());
    writes(QStringLiteral("newest note edited, its rows stay; floor: the write alone"), [&](int run, bool heard) {
        // The new line goes before the body's last character, the array's closing bracket, so the
        // body grows by one line per write, heard or not.
        newest.body.insert(newest.body.size() - 1, QStringLiteral(",{\"insert\":\"edit %1\\n\"}").arg(run));
        newest.updatedAt = QDateTime::currentDateTimeUtc();
        update(newest, heard);
    });
    writes(QStringLiteral("older note edited, its rows move to the top"), [&](int run, bool heard) {
        // A different note for every write: with 10,000 notes, run 1 edits note 5002 heard and
        // 5003 unheard.
        Note older = notes->getById(all.at(all.size() / 2 + 2 * run + (heard ? 0 : 1)).id).value_or(Note());
        older.body.insert(older.body.size() - 1, QStringLiteral(",{\"insert\":\"edit\\n\"}"));
        older.updatedAt = QDateTime::currentDateTimeUtc();
        update(older, heard);
    });
    writes(QStringLiteral("a task of the newest note ticked"), [&](int, bool heard) {
        // Read again each time, since the write before changed the body.
        Note ticked = notes->getById(newest.id).value_or(Note());
        const QString open = QStringLiteral("\"list\":\"unchecked\"");
        const QString done = QStringLiteral("\"list\":\"checked\"");
        const qsizetype at = ticked.body.indexOf(open);
        // The first open task is ticked; with none, the first done one is reopened; with neither
        // the body is written unchanged.
        if (at >= 0)
            ticked.body.replace(at, open.size(), done);
        else if (const qsizetype doneAt = ticked.body.indexOf(done); doneAt >= 0)
            ticked.body.replace(doneAt, done.size(), open);
        update(ticked, heard);
    });
    writes(QStringLiteral("one note trashed"), [&](int run, bool heard) {
        const QSignalBlocker blocker(heard ? nullptr : notes);
        // Two notes per run, none trashed twice: with 10,000 notes, run 0 trashes notes 3333 and
        // 3334.
        notes->softDelete(all.at(all.size() / 3 + 2 * run + (heard ? 0 : 1)).id);
    });

    // The first check box under the screen; each toggle flips it, so the runs alternate between
    // showing and hiding completed tasks.
    auto* showCompleted = screen.findChild<QCheckBox*>();
    Costs toggled;
    for (int run = 0; run < runs; ++run)
        toggled.add(app().measure([&] { showCompleted->toggle(); }));
    costLine(QStringLiteral("Show Completed toggled (no store read)"), toggled);
    out() << "\nresident memory at the end " << QString::number(residentMiB(), 'f', 0) << " MiB\n";

    readsAndIndex(state, runs, measured);
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    // Offscreen only when no platform is set, and before the application object reads it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    WatchedApplication application(argc, argv);
    // Info messages off, so the output stays the tables.
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));

    std::vector<int> counts;
    int runs = kDefaultRuns;
    const QStringList arguments = application.arguments();
    // Arguments are read as flag and value pairs; an unknown flag skips its value and a last
    // argument without a value is ignored. --notes may repeat, and --runs is at least 1.
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments.at(i) == QLatin1String("--notes"))
            counts.push_back(arguments.at(i + 1).toInt());
        else if (arguments.at(i) == QLatin1String("--runs"))
            runs = std::max(1, arguments.at(i + 1).toInt());
    }
    if (counts.empty())
        counts.assign(std::begin(kDefaultNoteCounts), std::end(kDefaultNoteCounts));

    for (const int count : counts) {
        Measured measured;
        // The first store that cannot be built ends the program with status 1, skipping any later
        // counts.
        if (!measure(count, runs, measured)) {
            out() << "could not build the store of " << count << " notes\n";
            return 1;
        }
        out() << "\n" << measured.notes << " live notes, " << measured.tasks << " tasks\n";
    }
    return 0;
}
