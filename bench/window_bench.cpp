// The main window at scale, in the places where it used to freeze: typing a
// search, opening the to-do window, and the end of a first sync. Each run is
// a process of its own on a store made by StoreGenerator (the real
// AppState, MainWindow and to-do window), next to a floor run in a process of
// its own too, the two alternated in pairs:
//
// - search: a word typed key by key at 8 keys a second, then the pause; for
//   a rare word, a one-letter prefix (most notes match) and clearing the box.
//   Per key the GUI thread's time, the longest stall from the first key
//   until the list shows the answer, and the time from the end of the pause
//   (the debounce timer) until the rows are in the list and painted. Floor:
//   the plain ranked-ids query (the live notes the full-text index matches,
//   best first) through the plain SQLite API on the GUI thread, its ids put
//   into a QStringListModel shown in a plain QListView.
// - to-dos: the To-Dos menu entry until the window is shown, then until its
//   rows are in and painted; the longest stall, the GUI thread's and the
//   process's processor time. Floor: every live body read through the plain
//   SQLite API, the open tasks found by scanning its bytes (no JSON parsed),
//   their texts put into a plain QListView, on the GUI thread.
// - sync: a fresh store, the main window shown (the to-do window closed or
//   open), then the note pull of a first sync writing every note of the
//   generated store from a reply file, the notebooks, and the run's closing
//   change signal, as SyncEngine sends them; until the GUI thread is quiet.
//   The longest stall, the GUI thread's processor time and the peak resident
//   memory. Floor: the same pull in a process without any window.
//   Left out: the network (the reply is a file), the push, the attachment
//   list and downloads.
//
// - switch: a click on the largest notebook in the sidebar, then on All
//   Notes; per click the click's own event, the longest stall until the
//   list shows the notebook's rows, and the time from the click until the
//   rows are in and painted. Floor: the plain query for the ids of the
//   notebook's live notes (or of all live notes), newest first, through the
//   plain SQLite API on the GUI thread, its ids put into a QStringListModel
//   shown in a plain QListView.
//
// - backup: File > Backup Database..., from its save dialog answered until
//   the status bar says the backup is saved; the process's processor time
//   meanwhile (every thread), the longest stall and the GUI thread's
//   processor time, and the peak resident memory. Beside it, alternated:
//   the window shown and idle for as long (the stalls the machine itself
//   makes), the backup as one call on the GUI thread (as build 99ec6c7's
//   command made it), and the floor, `zip -r` of the same records unpacked
//   in a folder, wall and processor time; program / floor pair by pair.
//
// - import: File > Import..., the wizard driven as a user does (Next, Browse...
//   answered with a .jex of N notes, Next), until it shows its result; the
//   longest stall and the GUI thread's processor time meanwhile, and the
//   peak resident memory; each run on a fresh copy of the store of N notes.
//   Beside it, alternated: the window shown and idle for as long, and the
//   import as the wizard of build a537382 ran it, on the GUI thread with the
//   events other than input handled after each note's report (the longest
//   stretch between two of those returns is its freeze). The .jex of N notes
//   is the one `files_bench --prepare N DIR/jex-N` writes.
//
// - delete: the Delete key pressed on the note list's current row of All
//   Notes, 100 times one after another (each next row current in turn):
//   per key the key's own event (the row taken out, the next note in the
//   editor), the time until the GUI thread is quiet (the sidebar's counts
//   in), the longest stall, and the processor time of every thread. Floor:
//   the plain UPDATE that puts a note in the trash, through the plain SQLite
//   API on the GUI thread, and its row taken out of a QStringListModel of
//   the live notes' ids shown in a plain QListView, the next row current.
//   With --old-bench PATH, the same run of a window_bench built from
//   another commit takes turns with the two. Each run gives the notes it
//   trashed back afterwards, so every run starts from the same store.
//
//   window_bench [--notes 10000,100000] [--only search,todos,sync,switch,backup,import,delete] [--pairs 3]
//                [--deletes 100] [--old-bench PATH]
//                [--keep-stores DIR]   (stores kept in DIR and used again)
//                [--jex-dir DIR]       (the import's archives: DIR/jex-N/export.jex)
//
// Runs on any Qt platform; offscreen when no display is set.

#include "GuiThreadWatch.h"
#include "OpenTasksFloor.h"
#include "StoreGenerator.h"
#include "WindowReads.h"

#include "app/AppState.h"
#include "services/BackupService.h"
#include "services/JoplinImportService.h"
#include "services/NotePullWriter.h"
#include "services/SyncEngine.h"
#include "store/Database.h"
#include "store/NoteRepository.h"
#include "store/NotebookRepository.h"
#include "views/ImportDialog.h"
#include "views/NoteListWidget.h"
#include "views/NotebookListWidget.h"
#include "windows/MainWindow.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLoggingCategory>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTreeView>

#include <sqlite3.h>

#include <algorithm>
#include <numeric>
#include <sys/resource.h>
#include <tuple>
#include <vector>

namespace {

constexpr int KeyIntervalMs = 125;

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

WatchedApplication& app()
{
    return *WatchedApplication::instance();
}

double peakResidentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Processor time of the whole process, every thread, in milliseconds.
double processCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void settle()
{
    app().measure([] {}, 100);
}

QAction* menuAction(QMainWindow& window, const QString& text)
{
    for (QAction* menu : window.menuBar()->actions()) {
        for (QAction* item : menu->menu()->actions()) {
            if (item->text() == text)
                return item;
        }
    }
    return nullptr;
}

// A line of figures a child hands to the parent: "name value value ...".
void report(const QString& name, const QList<double>& values)
{
    out() << "@" << name;
    for (const double value : values)
        out() << ' ' << value;
    out() << '\n';
    out().flush();
}

QString databasePath(const QString& dataDir)
{
    for (const QString& name : QDir(dataDir).entryList({QStringLiteral("zorvelidane_notes_*.db")}))
        return dataDir + QLatin1Char('/') + name;
    return {};
}

// The plain SQLite floor of the search: the ids of the live notes the index
// matches, best first.
QStringList plainSearch(sqlite3* connection, const QString& query)
{
    QStringList ids;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(connection,
        "SELECT notes.id FROM notes_fts JOIN notes ON notes.rowid = notes_fts.rowid "
        "WHERE notes_fts MATCH ? AND notes.deleted_at IS NULL ORDER BY notes_fts.rank",
        -1, &statement, nullptr);
    const QByteArray match = (query + QLatin1Char('*')).toUtf8();
    sqlite3_bind_text(statement, 1, match.constData(), int(match.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(statement) == SQLITE_ROW)
        ids.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))));
    sqlite3_finalize(statement);
    return ids;
}

// What steps the user takes (keys, clicks) until the list holds the rows
// they asked for cost: the worst step's own GUI work, the longest stall from
// the first step until the answer is in, and the time the answer took.
struct ListAnswer
{
    double worstStepMs = 0;
    double worstStepCpuMs = 0;
    double longestStallMs = 0;
    double longestStallCpuMs = 0;
    double answerMs = -1;
    int rows = 0;

    void takeStep(const StepCost& step)
    {
        worstStepMs = std::max(worstStepMs, step.stepMs);
        worstStepCpuMs = std::max(worstStepCpuMs, step.stepCpuMs);
        takeStall(step);
        longestStallMs = std::max(longestStallMs, step.stepMs);
        longestStallCpuMs = std::max(longestStallCpuMs, step.stepCpuMs);
    }

    void takeStall(const StepCost& cost)
    {
        longestStallMs = std::max(longestStallMs, cost.longestStallMs);
        longestStallCpuMs = std::max(longestStallCpuMs, cost.longestStallCpuMs);
    }
};

// Types the text key by key at a normal pace, then waits for the answer:
// per key the GUI thread's work, then the stall and the time from the end
// of the pause until the list holds the answer and has painted it.

ListAnswer typeSearch(MainWindow& window, const QString& text, bool clearFirst)
{
    auto* box = window.findChild<QLineEdit*>(QStringLiteral("searchEdit"));
    auto* list = window.findChild<NoteListWidget*>();
    QTimer* debounce = nullptr;
    for (QTimer* timer : window.findChildren<QTimer*>()) {
        if (timer->isSingleShot() && timer->interval() == 300)
            debounce = timer;
    }
    QElapsedTimer clock;
    clock.start();
    qint64 pauseEnd = -1;
    qint64 answered = -1;
    const QMetaObject::Connection fired
        = QObject::connect(debounce, &QTimer::timeout, [&] { pauseEnd = clock.nsecsElapsed(); });
    // A refill empties the list first, then fills it in the same event.
    const QMetaObject::Connection reset = QObject::connect(list->model(), &QAbstractItemModel::modelReset, [&] {
        if (pauseEnd < 0)
            return;
        QTimer::singleShot(0, list, [&] {
            list->viewport()->repaint();
            answered = clock.nsecsElapsed();
        });
    });
    ListAnswer result;
    const auto keyStep = [&](const std::function<void()>& key) {
        const StepCost cost = app().measure(key, 0);
        result.worstStepMs = std::max(result.worstStepMs, cost.stepMs);
        result.worstStepCpuMs = std::max(result.worstStepCpuMs, cost.stepCpuMs);
        result.takeStall(app().runFor(KeyIntervalMs));
    };
    box->setFocus();
    if (clearFirst) {
        keyStep([box] { QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier); });
        keyStep([box] { QTest::keyClick(box, Qt::Key_Backspace); });
    }
    for (const QChar character : text)
        keyStep([box, character] { QTest::keyClick(box, character.toLatin1()); });
    // The pause and the answer.
    for (int waited = 0; answered < 0 && waited < 30000; waited += 100)
        result.takeStall(app().runFor(100));
    result.takeStall(app().runFor(300));
    QObject::disconnect(fired);
    QObject::disconnect(reset);
    result.answerMs = answered >= 0 ? double(answered - pauseEnd) / 1e6 : -1;
    result.rows = list->count();
    return result;
}

// A click on a notebook's sidebar row, until the list holds its rows.
ListAnswer clickNotebookRow(MainWindow& window, const QString& notebookId, int expectedRows)
{
    auto* sidebar = window.findChild<NotebookListWidget*>();
    auto* list = window.findChild<NoteListWidget*>();
    QListWidgetItem* target = nullptr;
    for (int row = 0; row < sidebar->count(); ++row) {
        QListWidgetItem* item = sidebar->item(row);
        const int kind = item->data(NotebookListRole::Kind).toInt();
        if ((notebookId.isEmpty() && kind == NotebookRowKind::AllNotes)
            || (kind == NotebookRowKind::Notebook && item->data(NotebookListRole::NotebookId).toString() == notebookId))
            target = item;
    }
    ListAnswer result;
    if (!target)
        return result;
    QElapsedTimer clock;
    qint64 answered = -1;
    const QMetaObject::Connection reset = QObject::connect(list->model(), &QAbstractItemModel::modelReset, [&] {
        QTimer::singleShot(0, list, [&] {
            if (list->count() != expectedRows)
                return;
            list->viewport()->repaint();
            answered = clock.nsecsElapsed();
        });
    });
    const QPoint at = sidebar->visualItemRect(target).center();
    const StepCost click = app().measure(
        [&] {
            clock.start();
            QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, at);
        },
        0);
    result.takeStep(click);
    for (int waited = 0; answered < 0 && waited < 30000; waited += 20)
        result.takeStall(app().runFor(20));
    result.takeStall(app().runFor(300));
    QObject::disconnect(reset);
    result.answerMs = answered >= 0 ? double(answered) / 1e6 : -1;
    result.rows = list->count();
    return result;
}

MainWindow* showMainWindow(AppState& state)
{
    auto* window = new MainWindow(&state, nullptr);
    MainWindowFirstReads firstReads(*window);
    window->resize(1280, 1024);
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        out() << "main window not exposed\n";
    if (!firstReads.wait())
        out() << "main window's first rows not read\n";
    settle();
    return window;
}

int childSearch(const QStringList& words)
{
    AppState state;
    if (!state.initialize())
        return 1;
    MainWindow* window = showMainWindow(state);
    bool clear = false;
    for (const QString& word : words) {
        const ListAnswer typed = typeSearch(*window, word, clear);
        report(QStringLiteral("search:") + (word.isEmpty() ? QStringLiteral("clear") : word),
            {typed.worstStepMs, typed.worstStepCpuMs, typed.longestStallMs, typed.longestStallCpuMs, typed.answerMs,
                double(typed.rows)});
        clear = true;
    }
    delete window;
    return 0;
}

int childSearchFloor(const QString& path, const QStringList& words)
{
    QListView view;
    QStringListModel model;
    view.setModel(&model);
    view.resize(260, 900);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return 1;
    sqlite3* connection = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &connection, SQLITE_OPEN_READWRITE, nullptr);
    for (const QString& word : words) {
        if (word.isEmpty())
            continue;
        StepCost cost = app().measure([&] {
            model.setStringList(plainSearch(connection, word));
            view.viewport()->repaint();
        });
        report(QStringLiteral("search-floor:") + word, {cost.stepMs, cost.stepCpuMs, double(model.rowCount())});
    }
    sqlite3_close(connection);
    return 0;
}

// The largest notebook, then All Notes, clicked in the sidebar.
int childSwitch(const QString& notebookId, int notebookRows, int allRows)
{
    AppState state;
    if (!state.initialize())
        return 1;
    MainWindow* window = showMainWindow(state);
    const ListAnswer toNotebook = clickNotebookRow(*window, notebookId, notebookRows);
    const ListAnswer toAll = clickNotebookRow(*window, QString(), allRows);
    for (const auto& [name, click] :
        {std::pair {QStringLiteral("switch:notebook"), toNotebook}, std::pair {QStringLiteral("switch:all"), toAll}}) {
        report(name,
            {click.worstStepMs, click.worstStepCpuMs, click.longestStallMs, click.longestStallCpuMs, click.answerMs,
                double(click.rows)});
    }
    delete window;
    return 0;
}

// The plain queries of the switch's floor: the ids of a notebook's live
// notes, and of all live notes, newest first.
const char* const kFloorNotebookStatement
    = "SELECT id FROM notes WHERE notebook_id = ?1 AND deleted_at IS NULL ORDER BY updated_at DESC";
const char* const kFloorAllNotesStatement = "SELECT id FROM notes WHERE deleted_at IS NULL ORDER BY updated_at DESC";

int childSwitchFloor(const QString& path, const QString& notebookId)
{
    QListView view;
    QStringListModel model;
    view.setModel(&model);
    view.resize(260, 900);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return 1;
    sqlite3* connection = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &connection, SQLITE_OPEN_READWRITE, nullptr);
    for (const QString& shown : {notebookId, QString()}) {
        const StepCost cost = app().measure([&] {
            QStringList ids;
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(connection, shown.isEmpty() ? kFloorAllNotesStatement : kFloorNotebookStatement, -1,
                &statement, nullptr);
            const QByteArray id = shown.toUtf8();
            if (!shown.isEmpty())
                sqlite3_bind_text(statement, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
            while (sqlite3_step(statement) == SQLITE_ROW)
                ids.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))));
            sqlite3_finalize(statement);
            model.setStringList(ids);
            view.viewport()->repaint();
        });
        report(shown.isEmpty() ? QStringLiteral("switch-floor:all") : QStringLiteral("switch-floor:notebook"),
            {cost.stepMs, cost.stepCpuMs, double(model.rowCount())});
    }
    sqlite3_close(connection);
    return 0;
}

// The notebook with the most live notes, and its count and that of all live notes.
std::tuple<QString, int, int> largestNotebook(const QString& path)
{
    sqlite3* connection = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &connection, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(connection,
        "SELECT notebook_id, count(*), (SELECT count(*) FROM notes WHERE deleted_at IS NULL) FROM notes "
        "WHERE deleted_at IS NULL AND notebook_id IS NOT NULL AND notebook_id <> '' GROUP BY 1 ORDER BY 2 DESC "
        "LIMIT 1",
        -1, &statement, nullptr);
    std::tuple<QString, int, int> largest;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        largest = {QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))),
            sqlite3_column_int(statement, 1), sqlite3_column_int(statement, 2)};
    }
    sqlite3_finalize(statement);
    sqlite3_close(connection);
    return largest;
}

int childTodos()
{
    AppState state;
    if (!state.initialize())
        return 1;
    MainWindow* window = showMainWindow(state);
    QTreeView* taskList = nullptr;
    QElapsedTimer clock;
    double filledMs = -1;
    double filledProcessCpuMs = -1;
    const double processCpuBefore = processCpuMs();
    clock.start();
    const StepCost shown = app().measure(
        [&] {
            menuAction(*window, QStringLiteral("To-Dos"))->trigger();
            taskList = todoTaskList(window);
            if (!taskList)
                return;
            // The rows in and painted, as the floor's step ends.
            const auto rowsIn = [&] {
                if (filledMs >= 0 || taskList->model()->rowCount() == 0)
                    return;
                taskList->viewport()->repaint();
                filledMs = double(clock.nsecsElapsed()) / 1e6;
                filledProcessCpuMs = processCpuMs() - processCpuBefore;
            };
            QObject::connect(taskList->model(), &QAbstractItemModel::modelReset, taskList, rowsIn);
            QObject::connect(taskList->model(), &QAbstractItemModel::rowsInserted, taskList, rowsIn);
        },
        0);
    StepCost filled;
    filled.cpuMs = shown.stepCpuMs;
    filled.longestStallMs = shown.longestStallMs;
    while (taskList && filledMs < 0 && clock.elapsed() < 300000)
        addWait(filled, app().runFor(20));
    addWait(filled, app().measure([] {}, 100));
    report(QStringLiteral("todos"),
        {shown.stepMs, shown.stepCpuMs, filledMs, filled.cpuMs, filled.longestStallMs, filled.longestStallCpuMs,
            double(taskList ? taskList->model()->rowCount() : -1), peakResidentMiB(), filledProcessCpuMs});
    delete window;
    return 0;
}

int childTodosFloor(const QString& path)
{
    QListView view;
    QStringListModel model;
    // One line a row: the view lays the rows out from the first one's height.
    view.setUniformItemSizes(true);
    view.setModel(&model);
    view.resize(600, 500);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return 1;
    const StepCost cost = app().measure([&] {
        sqlite3* connection = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &connection, SQLITE_OPEN_READWRITE, nullptr);
        // The rows the to-do window shows at first: open tasks.
        model.setStringList(OpenTasksFloor::read(connection));
        sqlite3_close(connection);
        view.viewport()->repaint();
    });
    report(QStringLiteral("todos-floor"), {cost.stepMs, cost.stepCpuMs, double(model.rowCount()), peakResidentMiB()});
    return 0;
}

// Answers the file dialog a command opens, as a user types the path;
// `answering` runs just before the dialog is accepted.
void answerFileDialog(
    const QString& path, const std::function<void()>& answering = [] {})
{
    QTimer::singleShot(10, [path, answering] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* fileName = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!fileName || !dialog->isActiveWindow()) {
            answerFileDialog(path, answering);
            return;
        }
        fileName->setText(path);
        answering();
        static_cast<QDialog*>(dialog)->accept();
    });
}

// File > Backup Database..., until the status bar says the backup is saved.
int childBackup(const QString& archive)
{
    AppState state;
    if (!state.initialize())
        return 1;
    MainWindow* window = showMainWindow(state);
    bool saved = false;
    bool failed = false;
    // Wall and process time run from the dialog answered until the status
    // bar says the backup is saved; the stalls are watched once the
    // command's own event, which held the dialog, has returned with the
    // backup under way.
    QElapsedTimer clock;
    double processCpuAtStart = 0;
    double untilSaved = -1;
    double processCpu = -1;
    QObject::connect(window->statusBar(), &QStatusBar::messageChanged, [&](const QString& message) {
        if (saved || !message.startsWith(QLatin1String("Backup saved")))
            return;
        saved = true;
        untilSaved = double(clock.nsecsElapsed()) / 1e6;
        processCpu = processCpuMs() - processCpuAtStart;
    });
    // A failure is told in a message box: it is answered, and the run ends.
    QTimer failure;
    QObject::connect(&failure, &QTimer::timeout, [&failed] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            out() << "# backup failed: " << box->text() << '\n';
            failed = true;
            box->accept();
        }
    });
    failure.start(100);
    answerFileDialog(archive, [&] {
        clock.start();
        processCpuAtStart = processCpuMs();
    });
    menuAction(*window, QStringLiteral("Backup Database..."))->trigger();
    app().takeLongestEvent();
    StepCost waited;
    while (!saved && !failed && clock.elapsed() < 1200000)
        addWait(waited, app().runFor(50));
    out() << "# backup: longest event " << app().takeLongestEvent() << '\n';
    report(QStringLiteral("backup"),
        {untilSaved, waited.cpuMs, waited.longestStallMs, waited.longestStallCpuMs, peakResidentMiB(),
            saved ? 1.0 : 0.0, processCpu});
    delete window;
    return 0;
}

// The window shown and left alone for as long as a backup or an import took.
int childIdle(int ms, const QString& name)
{
    AppState state;
    if (!state.initialize())
        return 1;
    MainWindow* window = showMainWindow(state);
    const StepCost idle = app().runFor(ms);
    report(name, {idle.wallMs, idle.cpuMs, idle.longestStallMs, idle.longestStallCpuMs});
    delete window;
    return 0;
}

// The backup as one call on the GUI thread.
int childBackupOnGuiThread(const QString& archive)
{
    AppState state;
    if (!state.initialize())
        return 1;
    MainWindow* window = showMainWindow(state);
    ImportResult result;
    const StepCost cost
        = app().measure([&] { result = BackupService::exportBackup(archive, state.repositories()); }, 100);
    report(QStringLiteral("backup-gui"),
        {cost.stepMs, cost.stepCpuMs, std::max(cost.stepMs, cost.longestStallMs), peakResidentMiB(),
            result.errors == 0 ? 1.0 : 0.0});
    delete window;
    return 0;
}

// The notes an import result page or result says were imported.
int importedNotes(const QString& resultText)
{
    static const QRegularExpression imported(QStringLiteral("^Imported: (\\d+)"));
    const QRegularExpressionMatch match = imported.match(resultText);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// File > Import..., the wizard driven through its pages, until it shows its result.
int childImport(const QString& jex)
{
    AppState state;
    if (!state.initialize())
        return 1;
    MainWindow* window = showMainWindow(state);
    menuAction(*window, QStringLiteral("Import..."))->trigger();
    auto* wizard = window->findChild<ImportDialog*>();
    if (!wizard)
        return 1;
    settle();
    wizard->button(QWizard::NextButton)->click();
    for (QAbstractButton* button : wizard->currentPage()->findChildren<QAbstractButton*>()) {
        if (button->text() == QStringLiteral("Browse...")) {
            answerFileDialog(jex);
            button->click();
        }
    }
    // The import starts 100 ms after the progress page shows.
    wizard->button(QWizard::NextButton)->click();
    QElapsedTimer clock;
    clock.start();
    app().takeLongestEvent();
    StepCost waited;
    while (wizard->currentId() != ImportDialog::ResultPage && clock.elapsed() < 1200000)
        addWait(waited, app().runFor(50));
    const double untilDone = double(clock.elapsed());
    const QString result = wizard->page(ImportDialog::ResultPage)->findChild<QLabel*>()->text();
    out() << "# import: longest event " << app().takeLongestEvent() << "; " << result.left(80).replace('\n', ' ')
          << '\n';
    report(QStringLiteral("import"),
        {untilDone, waited.cpuMs, waited.longestStallMs, waited.longestStallCpuMs, peakResidentMiB(),
            double(importedNotes(result))});
    delete window;
    return 0;
}

// The import as the wizard of build a537382 ran it: on the GUI thread, the
// events other than input handled after each note's report.
int childImportOnGuiThread(const QString& jex)
{
    AppState state;
    if (!state.initialize())
        return 1;
    MainWindow* window = showMainWindow(state);
    QElapsedTimer sinceReturn;
    double longestAway = 0;
    double cpuAtReturn = threadCpuMs();
    double longestAwayCpu = 0;
    const auto returned = [&] {
        longestAway = std::max(longestAway, double(sinceReturn.nsecsElapsed()) / 1e6);
        longestAwayCpu = std::max(longestAwayCpu, threadCpuMs() - cpuAtReturn);
    };
    ImportResult result;
    const StepCost cost = app().measure(
        [&] {
            sinceReturn.start();
            result = JoplinImportService::import(jex, state.repositories(), [&](int, int, const QString&) {
                returned();
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                sinceReturn.start();
                cpuAtReturn = threadCpuMs();
            });
            returned();
        },
        100);
    report(QStringLiteral("import-gui"),
        {cost.stepMs, cost.stepCpuMs, longestAway, longestAwayCpu, peakResidentMiB(), double(result.imported)});
    delete window;
    return 0;
}

// The value at that fraction of the sorted values (0.5 the median).
double quantile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

// What a run of Deletes cost, key by key: reported as median, 90th
// percentile and worst of each figure, the longest stall and the totals.
struct DeleteRun
{
    std::vector<double> keyMs, keyCpuMs, quietMs, quietCpuMs, processCpuMs, countsShownMs;
    double longestStallMs = 0;
    double longestStallCpuMs = 0;

    void take(const StepCost& cost, double processCpu, double countsShown)
    {
        countsShownMs.push_back(countsShown);
        keyMs.push_back(cost.stepMs);
        keyCpuMs.push_back(cost.stepCpuMs);
        quietMs.push_back(cost.wallMs);
        quietCpuMs.push_back(cost.cpuMs);
        processCpuMs.push_back(processCpu);
        // The key's own event holds the thread too.
        longestStallMs = std::max({longestStallMs, cost.longestStallMs, cost.stepMs});
        longestStallCpuMs = std::max({longestStallCpuMs, cost.longestStallCpuMs, cost.stepCpuMs});
    }

    void report(const QString& name) const
    {
        QList<double> values;
        for (const std::vector<double>* figure :
            {&keyMs, &keyCpuMs, &quietMs, &quietCpuMs, &processCpuMs, &countsShownMs}) {
            values << quantile(*figure, 0.5) << quantile(*figure, 0.9)
                   << (figure->empty() ? -1 : *std::max_element(figure->cbegin(), figure->cend()));
        }
        const auto sum
            = [](const std::vector<double>& figure) { return std::accumulate(figure.cbegin(), figure.cend(), 0.0); };
        values << longestStallMs << longestStallCpuMs << sum(keyMs) << sum(keyCpuMs) << sum(processCpuMs)
               << double(keyMs.size());
        ::report(name, values);
    }
};

// Gives the notes a run trashed back, so the next run starts from the same store.
void untrash(const QString& path, const QStringList& ids)
{
    sqlite3* connection = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &connection, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(connection, 10000);
    sqlite3_exec(connection, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(connection, "UPDATE notes SET deleted_at = NULL WHERE id = ?", -1, &statement, nullptr);
    for (const QString& id : ids) {
        const QByteArray utf8 = id.toUtf8();
        sqlite3_bind_text(statement, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        sqlite3_step(statement);
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    sqlite3_exec(connection, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(connection);
}

// The Delete key on the current row of All Notes, again and again.
int childDelete(const QString& path, int deletes)
{
    AppState state;
    if (!state.initialize())
        return 1;
    MainWindow* window = showMainWindow(state);
    auto* list = window->findChild<NoteListWidget*>();
    // When the sidebar last showed its rows, with their counts.
    qint64 sidebarShownNs = -1;
    QObject::connect(window->findChild<NotebookListWidget*>()->model(), &QAbstractItemModel::rowsInserted,
        [&sidebarShownNs] { sidebarShownNs = app().nowNs(); });
    app().measure([] {}, 500);
    list->setFocus();
    list->setCurrentRow(0);
    settle();
    DeleteRun run;
    QStringList trashed;
    app().takeLongestEvent();
    for (int i = 0; i < deletes && list->count() > 0; ++i) {
        trashed.append(list->selectedNoteId());
        const double processBefore = processCpuMs();
        const qint64 keyNs = app().nowNs();
        sidebarShownNs = -1;
        const StepCost cost = app().measure([list] { QTest::keyClick(list, Qt::Key_Delete); }, 200);
        run.take(cost, processCpuMs() - processBefore, sidebarShownNs < 0 ? -1 : double(sidebarShownNs - keyNs) / 1e6);
    }
    out() << "# delete: " << list->count() << " rows left; longest event " << app().takeLongestEvent() << '\n';
    run.report(QStringLiteral("delete"));
    delete window;
    untrash(path, trashed);
    return 0;
}

// The floor: the plain UPDATE of the trash and one row taken out of a plain list view.
int childDeleteFloor(const QString& path, int deletes)
{
    sqlite3* connection = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &connection, SQLITE_OPEN_READWRITE, nullptr);
    QStringList ids;
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(connection, kFloorAllNotesStatement, -1, &select, nullptr);
    while (sqlite3_step(select) == SQLITE_ROW)
        ids.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(select, 0))));
    sqlite3_finalize(select);
    QListView view;
    QStringListModel model(ids);
    view.setModel(&model);
    view.setUniformItemSizes(true);
    view.resize(260, 950);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return 1;
    view.setCurrentIndex(model.index(0));
    settle();
    sqlite3_stmt* update = nullptr;
    sqlite3_prepare_v2(connection,
        "UPDATE notes SET deleted_at = ?, version = version + 1, sync_status = 'pending' WHERE id = ?", -1, &update,
        nullptr);
    DeleteRun run;
    QStringList trashed;
    for (int i = 0; i < deletes && model.rowCount() > 0; ++i) {
        const int row = view.currentIndex().row();
        const QString id = model.index(row).data().toString();
        trashed.append(id);
        const double processBefore = processCpuMs();
        const StepCost cost = app().measure(
            [&] {
                const QByteArray when = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8();
                const QByteArray utf8 = id.toUtf8();
                sqlite3_bind_text(update, 1, when.constData(), int(when.size()), SQLITE_TRANSIENT);
                sqlite3_bind_text(update, 2, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
                sqlite3_step(update);
                sqlite3_reset(update);
                model.removeRow(row);
                view.setCurrentIndex(model.index(std::min(row, model.rowCount() - 1)));
            },
            200);
        // No sidebar: its counts are not part of the floor.
        run.take(cost, processCpuMs() - processBefore, -1);
    }
    sqlite3_finalize(update);
    sqlite3_close(connection);
    run.report(QStringLiteral("delete-floor"));
    untrash(path, trashed);
    return 0;
}

// The notes of a store as the notes service answers a first pull.
bool writePullReply(const QString& dataDir, const QString& replyPath, QJsonArray* notebooks, qsizetype* live)
{
    Database database;
    if (!database.open(databasePath(dataDir)))
        return false;
    NoteRepository notes(&database);
    QList<Note> all = notes.getAll();
    *live = all.size();
    all.append(notes.getDeleted());
    QFile reply(replyPath);
    if (!reply.open(QIODevice::WriteOnly))
        return false;
    reply.write("{\"changes\":[");
    const auto millis = [](const QDateTime& time) { return QJsonValue(time.toMSecsSinceEpoch()); };
    for (qsizetype i = 0; i < all.size(); ++i) {
        const Note& note = all.at(i);
        QJsonObject object {{QStringLiteral("id"), note.id}, {QStringLiteral("notebook_id"), note.notebookId},
            {QStringLiteral("body"), note.body}, {QStringLiteral("version"), note.version},
            {QStringLiteral("created_at"), millis(note.createdAt)},
            {QStringLiteral("updated_at"), millis(note.updatedAt)},
            {QStringLiteral("modified_at"), millis(note.modifiedAt)}, {QStringLiteral("is_shared"), false}};
        if (note.deletedAt)
            object.insert(QStringLiteral("deleted_at"), millis(*note.deletedAt));
        if (i > 0)
            reply.write(",");
        reply.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    reply.write("],\"timestamp\":1765800000000}");
    NotebookRepository notebookRepository(&database);
    for (const Notebook& notebook : notebookRepository.getAll())
        notebooks->append(QJsonObject {{QStringLiteral("id"), notebook.id}, {QStringLiteral("name"), notebook.name}});
    return true;
}

int childSync(
    const QString& replyPath, const QString& notebooksPath, qsizetype expectedLive, bool withWindow, bool todosOpen)
{
    AppState state;
    if (!state.initialize())
        return 1;
    MainWindow* window = withWindow ? showMainWindow(state) : nullptr;
    if (window && todosOpen) {
        menuAction(*window, QStringLiteral("To-Dos"))->trigger();
        app().measure([] {}, 300);
        window->activateWindow();
        settle();
    }
    QFile notebooksFile(notebooksPath);
    notebooksFile.open(QIODevice::ReadOnly);
    const QJsonArray notebooks = QJsonDocument::fromJson(notebooksFile.readAll()).array();

    bool done = false;
    app().takeLongestEvent();
    NotePullWriter writer(state.notes(), state.snapshots());
    QElapsedTimer clock;
    const StepCost pull = app().measure(
        [&] {
            clock.start();
            auto reply = std::make_unique<QFile>(replyPath);
            reply->open(QIODevice::ReadOnly);
            writer.start(std::move(reply), [&](const SyncMerge::Outcome&, qint64) {
                // The notebook list, then the end of the run.
                {
                    const QSignalBlocker blocker(state.notebooks());
                    for (const QJsonValue& value : notebooks) {
                        Notebook notebook;
                        notebook.id = value[QStringLiteral("id")].toString();
                        notebook.name = value[QStringLiteral("name")].toString();
                        notebook.createdAt = QDateTime::currentDateTimeUtc();
                        notebook.updatedAt = notebook.createdAt;
                        notebook.syncStatus = SyncStatus::Synced;
                        state.notebooks()->insert(notebook);
                    }
                }
                state.notebooks()->emitNotebooksChanged();
                Q_EMIT state.syncEngine()->dataChanged();
                done = true;
            });
        },
        300, 600000);
    // The list and the to-do rows are read off the GUI thread, which stays
    // idle meanwhile: wait for them, still watching.
    StepCost waited;
    addWait(waited, pull);
    const auto listed = [window] { return window ? window->findChild<NoteListWidget*>()->count() : 0; };
    const qsizetype liveNotes = notebooks.isEmpty() ? 0 : expectedLive;
    while ((!done || (window && listed() < liveNotes)) && clock.elapsed() < 600000)
        addWait(waited, app().measure([] {}, 300, 600000));
    const double untilQuiet = double(clock.elapsed());
    // What held the thread longest, for a look at what to profile.
    out() << "# " << (withWindow ? "sync, to-dos " : "sync without a window, to-dos ")
          << (todosOpen ? "open" : "closed") << ": longest event " << app().takeLongestEvent() << '\n';
    report(withWindow ? QStringLiteral("sync") : QStringLiteral("sync-floor"),
        {untilQuiet, waited.cpuMs, waited.longestStallMs, waited.longestStallCpuMs, double(listed()), peakResidentMiB(),
            done ? 1.0 : 0.0});
    delete window;
    return 0;
}

// Runs a child of another build of this benchmark, or of this one, and collects the figures it reports.
QHash<QString, QList<double>> runChildOf(const QString& program, const QStringList& arguments, const QString& dataDir);

QHash<QString, QList<double>> runChild(const QStringList& arguments, const QString& dataDir)
{
    return runChildOf(QCoreApplication::applicationFilePath(), arguments, dataDir);
}

QHash<QString, QList<double>> runChildOf(const QString& program, const QStringList& arguments, const QString& dataDir)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NOTES_DATA_DIR"), dataDir);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(program, arguments);
    child.waitForFinished(1200000);
    QHash<QString, QList<double>> figures;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith('#'))
            out() << line << '\n';
        if (!line.startsWith('@'))
            continue;
        const QList<QByteArray> parts = line.mid(1).split(' ');
        QList<double> values;
        for (qsizetype i = 1; i < parts.size(); ++i)
            values.append(parts.at(i).toDouble());
        figures.insert(QString::fromUtf8(parts.first()), values);
    }
    if (child.exitCode() != 0)
        out() << "child " << arguments.join(' ') << " failed: " << child.readAllStandardError() << "\n";
    return figures;
}

QString range(std::vector<double> values, int decimals = 1)
{
    if (values.empty())
        return QStringLiteral("-");
    std::sort(values.begin(), values.end());
    const auto text = [decimals](double value) { return QString::number(value, 'f', decimals); };
    return QStringLiteral("%1 (%2 - %3)")
        .arg(text(values[values.size() / 2]), text(values.front()), text(values.back()));
}

QStringList g_only = {QStringLiteral("search"), QStringLiteral("todos"), QStringLiteral("sync")};

// A kept store of that many notes under keptDir, filled the first time; a
// fresh temporary one without it.
struct BenchStore
{
    BenchStore(const QString& keptDir, int noteCount)
    {
        if (keptDir.isEmpty()) {
            dir = temporary.path();
        } else {
            dir = keptDir + QStringLiteral("/notes-") + QString::number(noteCount);
            if (!databasePath(dir).isEmpty())
                return;
            QDir().mkpath(dir);
        }
        StoreGenerator::Summary summary;
        if (generator.fillDataDirectory(dir, noteCount, &summary).isEmpty())
            dir.clear();
    }

    QTemporaryDir temporary;
    StoreGenerator generator;
    QString dir;
    // Names the dir's path for the children.
    QString path() const { return dir; }
};

// CPU time of the children waited for so far.
double childrenCpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto ms = [](const timeval& time) { return double(time.tv_sec) * 1e3 + double(time.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Runs a command to its end in a folder: wall and CPU time, or -1 when it failed.
std::pair<double, double> timedCommand(const QString& folder, const QString& program, const QStringList& arguments)
{
    const double cpuBefore = childrenCpuMs();
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    const bool ran
        = process.waitForFinished(1200000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    const double wall = double(clock.nsecsElapsed()) / 1e6;
    return ran ? std::pair {wall, childrenCpuMs() - cpuBefore} : std::pair {-1.0, -1.0};
}

QString g_keptStores;
int g_deletes = 100;
QString g_oldBench;
QString g_jexDir;

void runFor(int noteCount, int pairs)
{
    BenchStore store(g_keptStores, noteCount);
    if (store.dir.isEmpty()) {
        out() << "store fill failed\n";
        return;
    }
    StoreGenerator& generator = store.generator;
    const QString path = databasePath(store.dir);
    out() << "\n## " << noteCount << " notes\n";

    if (g_only.contains(QStringLiteral("search"))) {
        // A rare word, a one-letter prefix most notes match, and the box cleared.
        const QString rare = generator.selectiveWord();
        const QString letter = generator.word(0).left(1);
        const QStringList words = {rare, letter, QString()};
        QHash<QString, std::vector<double>> columns;
        for (int pair = 0; pair < pairs; ++pair) {
            const auto program = runChild({QStringLiteral("--child-search"), words.join(',')}, store.path());
            const auto floor = runChild({QStringLiteral("--child-search-floor"), path, words.join(',')}, store.path());
            for (auto it = program.cbegin(); it != program.cend(); ++it) {
                for (qsizetype i = 0; i < it.value().size(); ++i)
                    columns[it.key() + QString::number(i)].push_back(it.value().at(i));
            }
            for (auto it = floor.cbegin(); it != floor.cend(); ++it) {
                for (qsizetype i = 0; i < it.value().size(); ++i)
                    columns[it.key() + QString::number(i)].push_back(it.value().at(i));
            }
        }
        out() << "\nsearch, typed at " << 1000 / KeyIntervalMs << " keys a second (median (min - max) of " << pairs
              << " runs; ms):\n\n"
              << "| typed | rows | worst key, wall (CPU) | longest stall, wall (CPU) | answer after the pause | floor: "
                 "plain ranked-ids query + plain QListView, wall (CPU) |\n|---|---|---|---|---|---|\n";
        for (const QString& word : words) {
            const QString key = QStringLiteral("search:") + (word.isEmpty() ? QStringLiteral("clear") : word);
            const QString floorKey = QStringLiteral("search-floor:") + word;
            out() << "| " << (word.isEmpty() ? QStringLiteral("(box cleared)") : word) << " | "
                  << range(columns[key + "5"]) << " | " << range(columns[key + "0"]) << " ("
                  << range(columns[key + "1"]) << ") | " << range(columns[key + "2"]) << " ("
                  << range(columns[key + "3"]) << ") | " << range(columns[key + "4"]) << " | "
                  << (word.isEmpty() ? QStringLiteral("-")
                                     : range(columns[floorKey + "0"]) + " (" + range(columns[floorKey + "1"]) + ")")
                  << " |\n";
        }
        out().flush();
    }

    if (g_only.contains(QStringLiteral("switch"))) {
        const auto [notebookId, notebookRows, allRows] = largestNotebook(path);
        QHash<QString, std::vector<double>> columns;
        for (int pair = 0; pair < pairs; ++pair) {
            const auto program = runChild(
                {QStringLiteral("--child-switch"), notebookId, QString::number(notebookRows), QString::number(allRows)},
                store.path());
            const auto floor = runChild({QStringLiteral("--child-switch-floor"), path, notebookId}, store.path());
            for (const auto* figures : {&program, &floor}) {
                for (auto it = figures->cbegin(); it != figures->cend(); ++it) {
                    for (qsizetype i = 0; i < it.value().size(); ++i)
                        columns[it.key() + QString::number(i)].push_back(it.value().at(i));
                }
            }
        }
        out()
            << "\nswitching notebooks in the sidebar (median (min - max) of " << pairs << " runs; ms):\n\n"
            << "| clicked | rows | the click's event, wall (CPU) | longest stall, wall (CPU) | rows in and painted "
               "after the click | floor: plain ids query + plain QListView, wall (CPU) |\n|---|---|---|---|---|---|\n";
        for (const QString& target : {QStringLiteral("notebook"), QStringLiteral("all")}) {
            const QString key = QStringLiteral("switch:") + target;
            const QString floorKey = QStringLiteral("switch-floor:") + target;
            out() << "| "
                  << (target == QLatin1String("all") ? QStringLiteral("All Notes") : QStringLiteral("largest notebook"))
                  << " | " << range(columns[key + "5"]) << " | " << range(columns[key + "0"]) << " ("
                  << range(columns[key + "1"]) << ") | " << range(columns[key + "2"]) << " ("
                  << range(columns[key + "3"]) << ") | " << range(columns[key + "4"]) << " | "
                  << range(columns[floorKey + "0"]) << " (" << range(columns[floorKey + "1"]) << ") |\n";
        }
        out().flush();
    }

    if (g_only.contains(QStringLiteral("todos"))) {
        QHash<QString, std::vector<double>> columns;
        for (int pair = 0; pair < pairs; ++pair) {
            const auto program = runChild({QStringLiteral("--child-todos")}, store.path());
            const auto floor = runChild({QStringLiteral("--child-todos-floor"), path}, store.path());
            if (program.contains(QStringLiteral("todos")) && floor.contains(QStringLiteral("todos-floor"))) {
                columns["ratio-wall"].push_back(program["todos"].at(2) / floor["todos-floor"].at(0));
                // The floor has one thread: its step's processor time is the process's.
                columns["ratio-cpu"].push_back(program["todos"].value(8) / floor["todos-floor"].at(1));
            }
            for (auto it = program.cbegin(); it != program.cend(); ++it) {
                for (qsizetype i = 0; i < it.value().size(); ++i)
                    columns[it.key() + QString::number(i)].push_back(it.value().at(i));
            }
            for (auto it = floor.cbegin(); it != floor.cend(); ++it) {
                for (qsizetype i = 0; i < it.value().size(); ++i)
                    columns[it.key() + QString::number(i)].push_back(it.value().at(i));
            }
        }
        out() << "\nopening To-Dos (median (min - max) of " << pairs << " runs; ms, MiB):\n\n"
              << "| measure | program | floor: bodies read, open tasks found by scanning their bytes, plain QListView "
                 "|\n|---|---|---|\n"
              << "| shown, wall (CPU) | " << range(columns["todos0"]) << " (" << range(columns["todos1"]) << ") | |\n"
              << "| rows in, wall | " << range(columns["todos2"]) << " | " << range(columns["todos-floor0"]) << " |\n"
              << "| GUI thread CPU | " << range(columns["todos3"]) << " | " << range(columns["todos-floor1"]) << " |\n"
              << "| process CPU, every thread, until the rows are in | " << range(columns["todos8"]) << " | "
              << range(columns["todos-floor1"]) << " |\n"
              << "| program / floor, pair by pair: rows in, wall; process CPU | " << range(columns["ratio-wall"], 2)
              << "; " << range(columns["ratio-cpu"], 2) << " | |\n"
              << "| longest stall, wall (CPU) | " << range(columns["todos4"]) << " (" << range(columns["todos5"])
              << ") | " << range(columns["todos-floor0"]) << " |\n"
              << "| rows | " << range(columns["todos6"]) << " | " << range(columns["todos-floor2"]) << " |\n"
              << "| peak resident memory | " << range(columns["todos7"]) << " | " << range(columns["todos-floor3"])
              << " |\n";
        out().flush();
    }

    if (g_only.contains(QStringLiteral("sync"))) {
        QTemporaryDir replyDir;
        const QString replyPath = replyDir.filePath(QStringLiteral("pull.json"));
        const QString notebooksPath = replyDir.filePath(QStringLiteral("notebooks.json"));
        QJsonArray notebooks;
        qsizetype live = 0;
        if (!writePullReply(store.path(), replyPath, &notebooks, &live)) {
            out() << "pull reply failed\n";
            return;
        }
        QFile notebooksFile(notebooksPath);
        notebooksFile.open(QIODevice::WriteOnly);
        notebooksFile.write(QJsonDocument(notebooks).toJson());
        notebooksFile.close();
        QHash<QString, std::vector<double>> columns;
        for (const QString& todos : {QStringLiteral("closed"), QStringLiteral("open")}) {
            for (int pair = 0; pair < pairs; ++pair) {
                for (const bool window : {pair % 2 == 0, pair % 2 != 0}) {
                    QTemporaryDir dataDir;
                    const auto figures = runChild({QStringLiteral("--child-sync"), replyPath, notebooksPath,
                                                      window ? "window" : "none", todos, QString::number(live)},
                        dataDir.path());
                    for (auto it = figures.cbegin(); it != figures.cend(); ++it) {
                        for (qsizetype i = 0; i < it.value().size(); ++i)
                            columns[todos + it.key() + QString::number(i)].push_back(it.value().at(i));
                    }
                }
            }
        }
        out() << "\nend of a first sync (median (min - max) of " << pairs << " runs; ms, MiB):\n\n"
              << "| to-dos | until quiet, wall | GUI thread CPU | longest stall, wall (CPU) | rows listed | peak "
                 "resident | floor (no window): wall, CPU, longest stall, peak resident "
                 "|\n|---|---|---|---|---|---|---|\n";
        for (const QString& todos : {QStringLiteral("closed"), QStringLiteral("open")}) {
            const QString key = todos + QStringLiteral("sync");
            const QString floorKey = todos + QStringLiteral("sync-floor");
            out() << "| " << todos << " | " << range(columns[key + "0"]) << " | " << range(columns[key + "1"]) << " | "
                  << range(columns[key + "2"]) << " (" << range(columns[key + "3"]) << ") | "
                  << range(columns[key + "4"]) << " | " << range(columns[key + "5"]) << " | "
                  << range(columns[floorKey + "0"]) << ", " << range(columns[floorKey + "1"]) << ", "
                  << range(columns[floorKey + "2"]) << ", " << range(columns[floorKey + "5"]) << " |\n";
        }
        out().flush();
    }

    if (g_only.contains(QStringLiteral("delete"))) {
        QHash<QString, std::vector<double>> columns;
        const QStringList deleteArguments = {path, QString::number(g_deletes)};
        const auto take = [&columns](const QString& build, const QHash<QString, QList<double>>& figures) {
            for (auto it = figures.cbegin(); it != figures.cend(); ++it) {
                for (qsizetype i = 0; i < it.value().size(); ++i)
                    columns[build + it.key() + QString::number(i)].push_back(it.value().at(i));
            }
        };
        for (int pair = 0; pair < pairs; ++pair) {
            // Each takes each place in turn.
            QList<std::function<void()>> runs = {
                [&] { take("new:", runChild(QStringList {"--child-delete"} + deleteArguments, store.path())); },
                [&] { take("new:", runChild(QStringList {"--child-delete-floor"} + deleteArguments, store.path())); },
            };
            if (!g_oldBench.isEmpty()) {
                runs.append([&] {
                    take(
                        "old:", runChildOf(g_oldBench, QStringList {"--child-delete"} + deleteArguments, store.path()));
                });
            }
            std::rotate(runs.begin(), runs.begin() + pair % runs.size(), runs.end());
            for (const auto& run : runs)
                run();
        }
        // Median (min - max) over the runs of a figure the children report.
        const auto figure
            = [&columns](const QString& key, int index) { return range(columns[key + QString::number(index)]); };
        const auto cell = [&figure](const QString& key, int wall, int cpu) -> QString {
            return wall == cpu ? figure(key, wall) : figure(key, wall) + " (" + figure(key, cpu) + ")";
        };
        const QStringList keys = {"new:delete", "old:delete", "new:delete-floor"};
        out() << "\n"
              << g_deletes << " Deletes one after another in All Notes (per run: median, 90th percentile and "
              << "worst of the Deletes; then median (min - max) of " << pairs << " runs; ms):\n\n"
              << "| measure | program | build " << (g_oldBench.isEmpty() ? "-" : "old") << " | floor: UPDATE + "
              << "row removed from a plain QListView |\n|---|---|---|---|\n";
        const QList<std::tuple<QString, int, int>> rows = {
            {"the key's event (the row out, the next note in the editor), median: wall (CPU)", 0, 3},
            {"the key's event, 90th percentile: wall (CPU)", 1, 4},
            {"the key's event, worst: wall (CPU)", 2, 5},
            {"the GUI thread's processor time until quiet, median (worst)", 9, 11},
            {"sidebar counts shown, after the key: median (worst)", 15, 17},
            {"longest stall: wall (CPU)", 18, 19},
            {"processor time of every thread per Delete: median (worst)", 12, 14},
            {"all Deletes, the keys' events summed: wall (CPU)", 20, 21},
            {"all Deletes, every thread's processor time summed", 22, 22},
        };
        for (const auto& [name, wall, cpu] : rows) {
            out() << "| " << name;
            for (const QString& key : keys)
                out() << " | " << cell(key, wall, cpu);
            out() << " |\n";
        }
        out() << "| Deletes per run";
        for (const QString& key : keys)
            out() << " | " << figure(key, 23);
        out() << " |\n";
        out().flush();
    }

    if (g_only.contains(QStringLiteral("backup"))) {
        QTemporaryDir work;
        const QString archive = work.filePath(QStringLiteral("backup.zip"));
        const QString tree = work.filePath(QStringLiteral("tree"));
        const QString floorArchive = work.filePath(QStringLiteral("floor.zip"));
        QHash<QString, std::vector<double>> columns;
        const auto take = [&columns](const QHash<QString, QList<double>>& figures) {
            for (auto it = figures.cbegin(); it != figures.cend(); ++it) {
                for (qsizetype i = 0; i < it.value().size(); ++i)
                    columns[it.key() + QString::number(i)].push_back(it.value().at(i));
            }
        };
        const auto zipFloor = [&] {
            QFile::remove(floorArchive);
            const auto [wall, cpu]
                = timedCommand(tree, QStringLiteral("zip"), {QStringLiteral("-qr"), floorArchive, "."});
            columns[QStringLiteral("zip0")].push_back(wall);
            columns[QStringLiteral("zip1")].push_back(cpu);
        };
        for (int pair = 0; pair < pairs; ++pair) {
            const bool floorsFirst = pair % 2 != 0 && QFileInfo::exists(tree);
            if (floorsFirst) {
                zipFloor();
                QFile::remove(archive);
                take(runChild({QStringLiteral("--child-backup-gui"), archive}, store.path()));
            }
            QFile::remove(archive);
            const auto program = runChild({QStringLiteral("--child-backup"), archive}, store.path());
            take(program);
            if (!QFileInfo::exists(tree)) {
                QDir().mkpath(tree);
                timedCommand(tree, QStringLiteral("unzip"), {QStringLiteral("-q"), archive});
            }
            const double took = program.value(QStringLiteral("backup")).value(0, 1000);
            take(runChild({QStringLiteral("--child-backup-idle"), QString::number(int(took))}, store.path()));
            if (!floorsFirst) {
                QFile::remove(archive);
                take(runChild({QStringLiteral("--child-backup-gui"), archive}, store.path()));
                zipFloor();
            }
            const QList<double> backup = program.value(QStringLiteral("backup"));
            if (backup.size() > 6 && backup.at(0) > 0 && columns["zip0"].back() > 0) {
                columns["ratio-wall"].push_back(backup.at(0) / columns["zip0"].back());
                columns["ratio-cpu"].push_back(backup.at(6) / columns["zip1"].back());
            }
        }
        out() << "\nbackup from the File menu (median (min - max) of " << pairs << " runs; ms, MiB):\n\n"
              << "| measure | program | beside it |\n|---|---|---|\n"
              << "| until saved, wall | " << range(columns["backup0"])
              << " | floor, `zip -r` of the records: " << range(columns["zip0"]) << " |\n"
              << "| processor time, every thread, until saved | " << range(columns["backup6"])
              << " | floor, `zip -r`: " << range(columns["zip1"]) << " |\n"
              << "| program / floor, pair by pair: wall; processor time | " << range(columns["ratio-wall"], 2) << "; "
              << range(columns["ratio-cpu"], 2) << " | |\n"
              << "| processor time | GUI thread " << range(columns["backup1"])
              << " | the window idle as long: " << range(columns["backup-idle1"])
              << "; floor, `zip -r`: " << range(columns["zip1"]) << " |\n"
              << "| longest stall, wall (CPU) | " << range(columns["backup2"]) << " (" << range(columns["backup3"])
              << ") | the window idle as long: " << range(columns["backup-idle2"]) << " ("
              << range(columns["backup-idle3"]) << ") |\n"
              << "| the backup as one call on the GUI thread: its freeze, wall (CPU) | | "
              << range(columns["backup-gui0"]) << " (" << range(columns["backup-gui1"]) << ") |\n"
              << "| peak resident | " << range(columns["backup4"])
              << " | one call on the GUI thread: " << range(columns["backup-gui3"]) << " |\n"
              << "| runs saved | " << range(columns["backup5"]) << " | |\n";
        out().flush();
    }
    if (g_only.contains(QStringLiteral("import"))) {
        const QString jex = g_jexDir + QStringLiteral("/jex-%1/export.jex").arg(noteCount);
        if (!QFileInfo::exists(jex)) {
            out() << "no archive " << jex << "; make it with files_bench --prepare " << noteCount << '\n';
            return;
        }
        QHash<QString, std::vector<double>> columns;
        const auto take = [&columns](const QHash<QString, QList<double>>& figures) {
            for (auto it = figures.cbegin(); it != figures.cend(); ++it) {
                for (qsizetype i = 0; i < it.value().size(); ++i)
                    columns[it.key() + QString::number(i)].push_back(it.value().at(i));
            }
        };
        // Each import into a fresh copy of the store: the archive's notes are new to it.
        const auto onCopy = [&store](const QStringList& arguments) {
            QTemporaryDir copy;
            timedCommand(store.path(), QStringLiteral("cp"), {QStringLiteral("-a"), QStringLiteral("."), copy.path()});
            return runChild(arguments, copy.path());
        };
        for (int pair = 0; pair < pairs; ++pair) {
            const bool oldFirst = pair % 2 != 0;
            if (oldFirst)
                take(onCopy({QStringLiteral("--child-import-gui"), jex}));
            const auto program = onCopy({QStringLiteral("--child-import"), jex});
            take(program);
            const double took = program.value(QStringLiteral("import")).value(0, 1000);
            take(runChild({QStringLiteral("--child-import-idle"), QString::number(int(took))}, store.path()));
            if (!oldFirst)
                take(onCopy({QStringLiteral("--child-import-gui"), jex}));
        }
        out() << "\nimport of a .jex of " << noteCount << " notes through the wizard (median (min - max) of " << pairs
              << " runs; ms, MiB):\n\n"
              << "| measure | program | beside it |\n|---|---|---|\n"
              << "| until the result shows, wall | " << range(columns["import0"])
              << " | on the GUI thread as build a537382: " << range(columns["import-gui0"]) << " |\n"
              << "| GUI thread CPU | " << range(columns["import1"])
              << " | the window idle as long: " << range(columns["import-idle1"]) << " |\n"
              << "| longest stall, wall (CPU) | " << range(columns["import2"]) << " (" << range(columns["import3"])
              << ") | the window idle as long: " << range(columns["import-idle2"]) << " ("
              << range(columns["import-idle3"])
              << "); on the GUI thread as build a537382: " << range(columns["import-gui2"]) << " ("
              << range(columns["import-gui3"]) << ") |\n"
              << "| peak resident | " << range(columns["import4"])
              << " | on the GUI thread: " << range(columns["import-gui4"]) << " |\n"
              << "| notes imported | " << range(columns["import5"])
              << " | on the GUI thread: " << range(columns["import-gui5"]) << " |\n";
        out().flush();
    }
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's own file dialogs, which the backup run answers.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    WatchedApplication application(argc, argv);
    application.setOrganizationName("ZorvelidaneBench");
    application.setApplicationName("window_bench");
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    const QStringList arguments = application.arguments();
    if (arguments.size() >= 3 && arguments[1] == "--child-search")
        return childSearch(arguments[2].split(','));
    if (arguments.size() >= 4 && arguments[1] == "--child-search-floor")
        return childSearchFloor(arguments[2], arguments[3].split(','));
    if (arguments.size() >= 5 && arguments[1] == "--child-switch")
        return childSwitch(arguments[2], arguments[3].toInt(), arguments[4].toInt());
    if (arguments.size() >= 4 && arguments[1] == "--child-switch-floor")
        return childSwitchFloor(arguments[2], arguments[3]);
    if (arguments.size() >= 2 && arguments[1] == "--child-todos")
        return childTodos();
    if (arguments.size() >= 3 && arguments[1] == "--child-todos-floor")
        return childTodosFloor(arguments[2]);
    if (arguments.size() >= 3 && arguments[1] == "--child-backup")
        return childBackup(arguments[2]);
    if (arguments.size() >= 3 && arguments[1] == "--child-backup-idle")
        return childIdle(arguments[2].toInt(), QStringLiteral("backup-idle"));
    if (arguments.size() >= 3 && arguments[1] == "--child-import-idle")
        return childIdle(arguments[2].toInt(), QStringLiteral("import-idle"));
    if (arguments.size() >= 3 && arguments[1] == "--child-import")
        return childImport(arguments[2]);
    if (arguments.size() >= 3 && arguments[1] == "--child-import-gui")
        return childImportOnGuiThread(arguments[2]);
    if (arguments.size() >= 3 && arguments[1] == "--child-backup-gui")
        return childBackupOnGuiThread(arguments[2]);
    if (arguments.size() >= 4 && arguments[1] == "--child-delete")
        return childDelete(arguments[2], arguments[3].toInt());
    if (arguments.size() >= 4 && arguments[1] == "--child-delete-floor")
        return childDeleteFloor(arguments[2], arguments[3].toInt());
    if (arguments.size() >= 7 && arguments[1] == "--child-sync")
        return childSync(
            arguments[2], arguments[3], arguments[6].toLongLong(), arguments[4] == "window", arguments[5] == "open");

    QList<int> counts = {10000, 100000};
    int pairs = 3;
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "--notes") {
            counts.clear();
            for (const QString& part : arguments[i + 1].split(','))
                counts.append(part.toInt());
        } else if (arguments[i] == "--only") {
            g_only = arguments[i + 1].split(',');
        } else if (arguments[i] == "--keep-stores") {
            g_keptStores = arguments[i + 1];
        } else if (arguments[i] == "--deletes") {
            g_deletes = std::max(1, arguments[i + 1].toInt());
        } else if (arguments[i] == "--old-bench") {
            g_oldBench = arguments[i + 1];
        } else if (arguments[i] == "--jex-dir") {
            g_jexDir = arguments[i + 1];
        } else if (arguments[i] == "--pairs") {
            pairs = std::max(1, arguments[i + 1].toInt());
        }
    }
    QSettings().clear();
    out() << "platform: " << QGuiApplication::platformName() << "\n";
    for (const int count : counts)
        runFor(count, pairs);
    return 0;
}
