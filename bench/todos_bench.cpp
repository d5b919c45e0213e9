// To-do screen benchmark: the screen's refresh over a generated store, next
// to its floor, the task extraction alone over the same bodies.
//
// todos_bench [--notes N]... [--runs K]
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.

#include "BenchTiming.h"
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
#include <QListWidget>
#include <QLoggingCategory>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kTasksPerNote = 2;
// The generator trashes every 50th note: these counts leave 10,000 and 100,000 live.
constexpr int kDefaultNoteCounts[] = {10204, 102041};
constexpr int kDefaultRuns = 5;

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

// One of the task kinds the extraction finds, by turns, a quarter of them done.
QString taskOperations(int noteIndex, int taskIndex, const QString& word)
{
    const int kind = (noteIndex + taskIndex) % 4;
    const bool done = (noteIndex * kTasksPerNote + taskIndex) % 4 == 0;
    const QString text = QStringLiteral("%1 item %2").arg(word).arg(taskIndex + 1);
    switch (kind) {
    case 0:
    case 1:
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
    Database database;
    if (!database.open(path))
        return false;
    PreferencesRepository(&database).setBool(QStringLiteral("has_seen_welcome"), true);
    QSqlQuery select(database.db());
    if (!select.exec(QStringLiteral("SELECT id, body FROM notes WHERE deleted_at IS NULL")))
        return false;
    std::vector<std::pair<QString, QString>> rows;
    while (select.next())
        rows.emplace_back(select.value(0).toString(), select.value(1).toString());
    select.finish();

    database.db().transaction();
    QSqlQuery update(database.db());
    update.prepare(QStringLiteral("UPDATE notes SET body = ? WHERE id = ?"));
    for (size_t index = 0; index < rows.size(); ++index) {
        QString body = rows[index].second;
        body.replace(QStringLiteral("\"list\":\"checked\""), QStringLiteral("\"list\":\"bullet\""));
        body.replace(QStringLiteral("\"list\":\"unchecked\""), QStringLiteral("\"list\":\"bullet\""));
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

struct Figures
{
    int notes = 0;
    int tasks = 0;
    int rowsShown = 0;
    double getAll = 0;
    double liveStamps = 0;
    double byIdsAll = 0;
    double allUnsorted = 0;
    double excludedIds = 0;
    double extractFloor = 0;
    double coldRefresh = 0;
    double coldFirstPaint = 0;
    double warmRefresh = 0;
    double oneChangedRefresh = 0;
    double olderChangedRefresh = 0;
    double trashedRefresh = 0;
    double showCompleted = 0;
    double indexCold = 0;
    double indexWarm = 0;
    double flagReads = 0;
};

bool measure(int noteCount, int runs, Figures& figures)
{
    QTemporaryDir dir;
    StoreGenerator generator;
    StoreGenerator::Summary summary;
    const QString path = generator.fillDataDirectory(dir.path(), noteCount, &summary);
    if (path.isEmpty() || !placeTasks(path, generator, &figures.notes))
        return false;

    AppState state;
    if (!state.initialize())
        return false;
    NoteRepository* notes = state.notes();

    const QList<Note> all = notes->getAll();
    figures.getAll = medianMs(runs, [&] { notes->getAll(); });
    figures.liveStamps = medianMs(runs, [&] { notes->getLiveStamps(); });
    figures.excludedIds = medianMs(runs, [&] { notes->idsExcludedFromTodos(); });
    QStringList liveIds;
    for (const Note& note : all)
        liveIds.append(note.id);
    figures.byIdsAll = medianMs(runs, [&] { notes->getByIds(liveIds); });
    figures.allUnsorted = medianMs(runs, [&] { notes->getAllUnsorted(); });
    figures.extractFloor = medianMs(runs, [&] {
        int tasks = 0;
        for (const Note& note : all)
            tasks += int(TaskExtractor::extract(note.id, note.body, note.updatedAt).size());
        figures.tasks = tasks;
    });

    // The index alone: stamps and bodies come from memory, not the store.
    const QList<NoteStamp> stamps = notes->getLiveStamps();
    QHash<QString, Note> byId;
    for (const Note& note : all)
        byId.insert(note.id, note);
    const auto readFromMemory = [&byId](const QStringList& ids) {
        QList<Note> read;
        for (const QString& id : ids)
            read.append(byId.value(id));
        return read;
    };
    const auto includeAll = [](const QString&) { return true; };
    figures.indexCold = medianMs(runs, [&] { TodoTaskIndex().update(stamps, readFromMemory, includeAll); });
    TodoTaskIndex warmIndex;
    warmIndex.update(stamps, readFromMemory, includeAll);
    figures.indexWarm = medianMs(runs, [&] { warmIndex.update(stamps, readFromMemory, includeAll); });

    figures.flagReads = medianMs(runs, [&] {
        for (const Note& note : all)
            notes->includeInTodos(note.id);
    });

    QList<double> cold;
    QList<double> firstPaint;
    for (int run = 0; run < runs; ++run) {
        TodosScreen screen(&state, nullptr);
        screen.resize(900, 700);
        screen.show();
        QCoreApplication::processEvents();
        auto* list = screen.findChild<QListWidget*>();
        cold.append(millis([&] { screen.refresh(); }));
        // The list lays its rows out on the next pass of the event loop, before it paints.
        firstPaint.append(millis([&] {
            QCoreApplication::processEvents();
            list->viewport()->repaint();
        }));
        figures.rowsShown = list->count();
    }
    figures.coldRefresh = median(cold);
    figures.coldFirstPaint = median(firstPaint);

    TodosScreen screen(&state, nullptr);
    screen.resize(900, 700);
    screen.show();
    QCoreApplication::processEvents();
    screen.refresh();
    figures.warmRefresh = medianMs(runs, [&] { screen.refresh(); });

    // One note edited between refreshes, as after a tick or a save.
    Note edited = all.first();
    int round = 0;
    QList<double> oneChanged;
    for (int run = 0; run < runs; ++run) {
        edited.body.insert(edited.body.size() - 1, QStringLiteral(",{\"insert\":\"edit %1\\n\"}").arg(++round));
        notes->blockSignals(true);
        notes->update(edited);
        notes->blockSignals(false);
        oneChanged.append(millis([&] { screen.refresh(); }));
    }
    figures.oneChangedRefresh = median(oneChanged);

    // An older note edited: its tasks move to the top of the list.
    QList<double> olderChanged;
    for (int run = 0; run < runs; ++run) {
        Note older = all.at(all.size() / 2 + run);
        older.body.insert(older.body.size() - 1, QStringLiteral(",{\"insert\":\"edit\\n\"}"));
        older.updatedAt = QDateTime::currentDateTimeUtc();
        notes->blockSignals(true);
        notes->update(older);
        notes->blockSignals(false);
        olderChanged.append(millis([&] { screen.refresh(); }));
    }
    figures.olderChangedRefresh = median(olderChanged);

    QList<double> trashed;
    for (int run = 0; run < runs; ++run) {
        notes->blockSignals(true);
        notes->softDelete(all.at(all.size() / 3 + run).id);
        notes->blockSignals(false);
        trashed.append(millis([&] { screen.refresh(); }));
    }
    figures.trashedRefresh = median(trashed);

    auto* showCompleted = screen.findChild<QCheckBox*>();
    figures.showCompleted = medianMs(runs, [&] { showCompleted->toggle(); });
    return true;
}

void report(const Figures& figures)
{
    out() << QStringLiteral("\n%1 live notes, %2 tasks, %3 rows shown (completed hidden)\n")
                 .arg(figures.notes)
                 .arg(figures.tasks)
                 .arg(figures.rowsShown);
    const auto line = [](const char* name, double ms, double floor) {
        out() << QStringLiteral("  %1 %2 ms").arg(QLatin1String(name), -44).arg(ms, 9, 'f', 1);
        if (floor > 0)
            out() << QStringLiteral("   %1 x floor").arg(ms / floor, 0, 'f', 2);
        out() << '\n';
    };
    line("floor: TaskExtractor::extract, all bodies", figures.extractFloor, 0);
    line("NoteRepository::getAll", figures.getAll, 0);
    line("NoteRepository::getLiveStamps", figures.liveStamps, 0);
    line("NoteRepository::idsExcludedFromTodos", figures.excludedIds, 0);
    line("NoteRepository::getByIds, every live note", figures.byIdsAll, 0);
    line("NoteRepository::getAllUnsorted", figures.allUnsorted, 0);
    line("floor + getAll", figures.extractFloor + figures.getAll, 0);
    line("refresh, first (every body extracted)", figures.coldRefresh, figures.extractFloor);
    out() << QStringLiteral("    %1 x (floor + getAll)\n")
                 .arg(figures.coldRefresh / (figures.extractFloor + figures.getAll), 0, 'f', 2);
    line("  then the first paint of the list", figures.coldFirstPaint, 0);
    line("refresh, nothing changed", figures.warmRefresh, figures.extractFloor);
    line("refresh, one note changed", figures.oneChangedRefresh, figures.extractFloor);
    line("refresh, an older note changed (moves up)", figures.olderChangedRefresh, figures.extractFloor);
    line("refresh, one note trashed", figures.trashedRefresh, figures.extractFloor);
    line("Show Completed toggled (no store read)", figures.showCompleted, 0);
    line("task index, all bodies new (no flag reads)", figures.indexCold, figures.extractFloor);
    line("task index, no body changed (no flag reads)", figures.indexWarm, figures.extractFloor);
    line("includeInTodos for every note with tasks", figures.flagReads, 0);
    out() << QStringLiteral("  %1 %2 ms\n")
                 .arg(QLatin1String("the same, one read of the excluded ids"), -44)
                 .arg(figures.excludedIds, 9, 'f', 1);
    out().flush();
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));

    std::vector<int> counts;
    int runs = kDefaultRuns;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments.at(i) == QLatin1String("--notes"))
            counts.push_back(arguments.at(i + 1).toInt());
        else if (arguments.at(i) == QLatin1String("--runs"))
            runs = std::max(1, arguments.at(i + 1).toInt());
    }
    if (counts.empty())
        counts.assign(std::begin(kDefaultNoteCounts), std::end(kDefaultNoteCounts));

    for (const int count : counts) {
        Figures figures;
        if (!measure(count, runs, figures)) {
            out() << "could not build the store of " << count << " notes\n";
            return 1;
        }
        report(figures);
    }
    return 0;
}
