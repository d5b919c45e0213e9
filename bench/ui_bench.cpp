// Main window timings on generated stores, each step measured with the event
// loop run until the GUI thread has nothing left to do (status bar, word
// count, toolbar, header, note list and the to-do window included), next to
// a floor measured in the same run, the two alternated in pairs:
//
// - selecting a note of 5 KB and of 1 MB (the longest stall in the 5 s
//   after it, too); floor: a plain QTextEdit given the same text;
// - typing in a note of 200 KB; floor: a plain QTextEdit showing a copy of
//   the same document;
// - the save after a typing pause; floor: NoteRepository::update alone;
// - a paste of 2 MB of text without a line break, the idle processor time
//   after it, a key typed into it and closing the window; floor: the same in
//   a plain QTextEdit.
//
// Every measure runs with the to-do window closed and then open.
//
//   ui_bench [--notes 10000,100000] [--rounds 9] [--keys 150]
//            [--only select,typing,save,paste] [--todos closed,open]
//
// Runs on any Qt platform; offscreen when no display is set.

#include "CaretPlacement.h"
#include "GuiThreadWatch.h"
#include "StoreGenerator.h"
#include "WindowReads.h"

#include "app/AppState.h"
#include "editor/NoteEditor.h"
#include "store/NoteRepository.h"
#include "store/UuidGenerator.h"
#include "views/NoteListWidget.h"
#include "windows/MainWindow.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextStream>

#include <malloc.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Runs the main window benchmark per note count: runFor fills a temporary store, starts this same
// executable with --memory-probe so probeMemory measures memory in a fresh process, then inserts
// notes of set sizes and hands their ids to Run. Run::measureWith builds a new MainWindow for each
// to-do state, opens the to-do window when asked, makes a plain QTextEdit floor of the editor's
// size and takes the chosen measures. Each measure pairs a program step with the floor step in the
// same round and prints Markdown rows through one static stdout stream. The globals carry the
// command-line choices and the current to-do state into row output and measure selection.
QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

WatchedApplication& app()
{
    return *WatchedApplication::instance();
}

// A figure of this process's memory, in MiB, from the kernel's own count:
// VmRSS resident now, VmHWM the most it was.
double memoryMiB(const char* field = "VmRSS:")
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

double residentMiB()
{
    return memoryMiB();
}

// The heap the allocator has handed out and not been given back.
double heapInUseMiB()
{
    // glibc's uordblks, the bytes in chunks in use, turned into MiB.
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

void settle()
{
    // An empty step, called before each timed step so the work the previous one left pending runs
    // outside the next.
    app().measure([] {}, 100);
}

double at(std::vector<double> values, double fraction)
{
    // Empty input gives 0 rather than reading past the end.
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // The value at index fraction * count, clamped to the last. With 9 values, 0.5 gives index 4,
    // the median, and both 0.99 (8.91) and 1.0 (9, clamped) give index 8, the worst.
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

// The program's and the floor's costs of the same step, taken in turn.
struct Pairs
{
    std::vector<StepCost> program;
    std::vector<StepCost> floor;

    // Index i of both lists is the same round, which ratio relies on.
    void add(const StepCost& programCost, const StepCost& floorCost)
    {
        program.push_back(programCost);
        floor.push_back(floorCost);
    }
};

// The member pointer picks which field to gather, so one helper serves CPU, wall and stall
// figures.
std::vector<double> valuesOf(const std::vector<StepCost>& costs, double StepCost::*field)
{
    std::vector<double> values;
    for (const StepCost& cost : costs)
        values.push_back(cost.*field);
    return values;
}

QString ms(double value)
{
    // Two decimals under 10 ms, one above: 3.456 gives "3.46", 12.34 gives "12.3".
    return QString::number(value, 'f', value < 10 ? 2 : 1);
}

// "median (99th percentile / worst)" of one field.
QString spread(const std::vector<StepCost>& costs, double StepCost::*field, bool percentile)
{
    const std::vector<double> values = valuesOf(costs, field);
    QString text = ms(at(values, 0.5));
    if (percentile)
        text += QStringLiteral(" (p99 %1, worst %2)").arg(ms(at(values, 0.99)), ms(at(values, 1.0)));
    else
        text += QStringLiteral(" (worst %1)").arg(ms(at(values, 1.0)));
    return text;
}

// Median and range of the pair-by-pair ratios of one field.
QString ratio(const Pairs& pairs, double StepCost::*field)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < pairs.program.size(); ++i) {
        // Rounds whose floor is zero are left out of the ratios; if every round is, the cell is
        // "-".
        const double floor = pairs.floor[i].*field;
        if (floor > 0)
            ratios.push_back(pairs.program[i].*field / floor);
    }
    if (ratios.empty())
        return QStringLiteral("-");
    return QStringLiteral("%1 (%2 - %3)")
        .arg(at(ratios, 0.5), 0, 'f', 2)
        .arg(at(ratios, 0.0), 0, 'f', 2)
        .arg(at(ratios, 1.0), 0, 'f', 2);
}

// "closed" or "open", set by measureWith and printed in every row's to-dos column.
QString g_todos;
// The measures to take; all when empty.
QStringList g_only;
// Which states of the to-do window to measure in.
QStringList g_todoStates = {QStringLiteral("closed"), QStringLiteral("open")};

// True for every measure when --only was not given.
bool wanted(const char* measure)
{
    return g_only.isEmpty() || g_only.contains(QLatin1String(measure));
}

void header()
{
    // Nine columns; row and stallRow write the same nine cells.
    out() << "| measure | to-dos | program CPU ms | floor CPU ms | CPU ratio | program wall ms | floor wall ms | wall "
             "ratio | floor |\n|---|---|---|---|---|---|---|---|---|\n";
}

// The percentile flag adds the 99th percentile to every spread, used for the per-key typing
// figures.
void row(const QString& name, const Pairs& pairs, const QString& floorName, bool percentile = false)
{
    out() << "| " << name << " | " << g_todos << " | " << spread(pairs.program, &StepCost::cpuMs, percentile) << " | "
          << spread(pairs.floor, &StepCost::cpuMs, percentile) << " | " << ratio(pairs, &StepCost::cpuMs) << " | "
          << spread(pairs.program, &StepCost::wallMs, percentile) << " | "
          << spread(pairs.floor, &StepCost::wallMs, percentile) << " | " << ratio(pairs, &StepCost::wallMs) << " | "
          << floorName << " |\n";
    out().flush();
}

void stallRow(const QString& name, const Pairs& pairs)
{
    // Across all rounds: the largest stall and the largest counts, with the medians of the longest
    // stalls beside them.
    const auto worst = [](const std::vector<StepCost>& costs) {
        double longest = 0;
        double longestCpu = 0;
        int over16 = 0;
        int over50 = 0;
        for (const StepCost& cost : costs) {
            longest = std::max(longest, cost.longestStallMs);
            longestCpu = std::max(longestCpu, cost.longestStallCpuMs);
            over16 = std::max(over16, cost.stallsOver16);
            over50 = std::max(over50, cost.stallsOver50);
        }
        return QStringLiteral("longest %1 ms wall (median of rounds %2), %3 ms CPU (median %4); up to %5 over 16 ms, "
                              "%6 over 50 ms wall")
            .arg(ms(longest), ms(at(valuesOf(costs, &StepCost::longestStallMs), 0.5)), ms(longestCpu),
                ms(at(valuesOf(costs, &StepCost::longestStallCpuMs), 0.5)))
            .arg(over16)
            .arg(over50);
    };
    // Program and floor summaries fill the two CPU cells; the ratio and wall cells are left empty.
    out() << "| " << name << " | " << g_todos << " | " << worst(pairs.program) << " | " << worst(pairs.floor)
          << " | | | | | stalls: time the GUI thread did not return to the event loop |\n";
    out().flush();
}

QJsonObject textOp(const QString& text, const QJsonObject& attributes = {})
{
    // The attributes key is added only when there are attributes.
    QJsonObject op {{QStringLiteral("insert"), text}};
    if (!attributes.isEmpty())
        op.insert(QStringLiteral("attributes"), attributes);
    return op;
}

// A body of about the given size in the note body format, made of generated
// paragraphs; with a trailing check-list item when asked, so typing at its end
// changes a task.
QString bodyOfSize(StoreGenerator& generator, qsizetype bytes, bool endWithTask = false)
{
    QJsonArray ops;
    qsizetype size = 0;
    // Whole generated bodies are added until their summed QString lengths reach the target, so the
    // result can pass it by up to one body.
    while (size < bytes) {
        const QString part = generator.writeBody();
        size += part.size();
        // Each generated body is parsed and its operations appended to one array.
        for (const QJsonValue& op : QJsonDocument::fromJson(part.toUtf8()).array())
            ops.append(op);
    }
    if (endWithTask) {
        ops.append(textOp(QStringLiteral("follow up")));
        // A newline carrying an unchecked list attribute, making the line above it a check-list
        // item.
        ops.append(textOp(QStringLiteral("\n"), {{QStringLiteral("list"), QStringLiteral("unchecked")}}));
    }
    return QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
}

QString insertNote(AppState& state, const QString& body)
{
    // Creation, update and modification times are all the same moment; the id is a new UUID.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Note note;
    note.id = UuidGenerator::create();
    note.body = body;
    note.createdAt = now;
    note.updatedAt = now;
    note.modifiedAt = now;
    state.notes()->insert(note);
    return note.id;
}

QAction* menuAction(QMainWindow& window, const QString& text)
{
    // Searches every menu bar menu for an item with exactly this text; nullptr when none matches.
    for (QAction* menu : window.menuBar()->actions()) {
        for (QAction* item : menu->menu()->actions()) {
            if (item->text() == text)
                return item;
        }
    }
    return nullptr;
}

QTimer* autosaveTimer(NoteEditor* editor)
{
    // The editor's autosave timer is found as its first single-shot child timer with a 1000 ms
    // interval; nullptr when there is none.
    for (QTimer* timer : editor->findChildren<QTimer*>()) {
        if (timer->isSingleShot() && timer->interval() == 1000)
            return timer;
    }
    return nullptr;
}

void typeKey(QWidget* target, char key)
{
    QTest::keyClick(target, key);
}

// The plain text edit of the floors, a window of the editor's size.
struct Floor
{
    explicit Floor(QSize size)
    {
        // Sized to match the editor; a window not exposed is only reported and the measures go on.
        edit.resize(size);
        edit.show();
        if (!QTest::qWaitForWindowExposed(&edit))
            out() << "floor window not exposed\n";
    }

    QTextEdit edit;
};

struct Notes
{
    // Ids of the notes runFor inserts; saved holds the two notes the save measure takes in turn.
    QString small;
    QString large;
    QString typing;
    QString other;
    QStringList saved;
};

class Run
{
public:
    // The state and the notes are held by reference and must outlive the Run.
    Run(AppState& state, const Notes& notes, int rounds, int keys)
        : m_state(state)
        , m_notes(notes)
        , m_rounds(rounds)
        , m_keys(keys)
    { }

    void measureWith(bool todosOpen)
    {
        // Set first, so every row of this pass shows the to-do state.
        g_todos = todosOpen ? QStringLiteral("open") : QStringLiteral("closed");
        // Replaces any window from an earlier pass, destroying it.
        m_window = std::make_unique<MainWindow>(&m_state, nullptr);
        // Made before show, so the first reads it waits for include those the show starts.
        MainWindowFirstReads firstReads(*m_window);
        m_window->resize(1280, 1024);
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            out() << "main window not exposed\n";
        if (!firstReads.wait())
            out() << "main window's first rows not read\n";
        settle();
        m_list = m_window->findChild<NoteListWidget*>();
        m_editor = m_window->findChild<NoteEditor*>();
        out() << "\nTo-dos " << g_todos << ": resident memory with the main window shown "
              << QString::number(residentMiB(), 'f', 0) << " MiB";
        if (todosOpen) {
            QElapsedTimer clock;
            clock.start();
            // A 0 second argument to measure; the rows come on their own thread, so the wait's CPU
            // is added and the wall time is taken from the clock around both.
            StepCost open = app().measure([this] { menuAction(*m_window, QStringLiteral("To-Dos"))->trigger(); }, 0);
            // Until the rows, read on a thread of their own, are in.
            open.cpuMs += waitForTodoRows(m_window.get()).cpuMs;
            open.wallMs = double(clock.elapsed());
            m_window->activateWindow();
            settle();
            out() << ", after opening the to-do window " << QString::number(residentMiB(), 'f', 0)
                  << " MiB (opening: " << ms(open.cpuMs) << " ms CPU, " << ms(open.wallMs) << " ms wall)";
        }
        out() << "\n\n";
        header();
        // Made after the to-do window is open, so it is sized to the editor as it stands then.
        m_floor = std::make_unique<Floor>(m_editor->size());

        if (wanted("select")) {
            measureSelect(QStringLiteral("select 5 KB note"), m_notes.small, m_rounds, false);
            // The 1 MB note takes a third of the rounds, at least 3: 9 rounds give 3.
            measureSelect(QStringLiteral("select 1 MB note"), m_notes.large, std::max(3, m_rounds / 3), true);
        }
        if (wanted("typing"))
            measureTyping();
        if (wanted("save"))
            measureSave();
        if (wanted("paste"))
            measurePaste();
        out() << "\nresident memory at the end: " << QString::number(residentMiB(), 'f', 0) << " MiB\n";
    }

private:
    void select(const QString& noteId) { m_list->selectNote(noteId); }

    void measureSelect(const QString& name, const QString& noteId, int rounds, bool watchStalls)
    {
        // Selected once to capture the editor's plain text, which the floor then gets in every
        // round.
        select(noteId);
        settle();
        const QString text = m_editor->toPlainText();
        Pairs pairs;
        Pairs stalls;
        for (int round = 0; round < rounds; ++round) {
            // Another note is selected first, so every timed select changes the note shown.
            select(m_notes.other);
            settle();
            // Clears the longest event so far, so a later read covers only this round.
            app().takeLongestEvent();
            // Until the editor has painted it, then until idle.
            StepCost program = app().measure([this, &noteId] {
                select(noteId);
                m_editor->viewport()->repaint();
            });
            StepCost programStalls = program;
            if (watchStalls)
                programStalls = stallsOverFiveSeconds(program);
            if (watchStalls && qEnvironmentVariableIsSet("UI_BENCH_EVENTS"))
                out() << "program's longest event: " << app().takeLongestEvent() << "\n";

            // The floor is reset to other text first, so its timed setPlainText replaces a
            // document too.
            m_floor->edit.setPlainText(QStringLiteral("-"));
            settle();
            StepCost floor = app().measure([this, &text] {
                m_floor->edit.setPlainText(text);
                m_floor->edit.viewport()->repaint();
            });
            StepCost floorStalls = floor;
            if (watchStalls)
                floorStalls = stallsOverFiveSeconds(floor);
            pairs.add(program, floor);
            stalls.add(programStalls, floorStalls);
        }
        row(name + QStringLiteral(", until idle"), pairs, QStringLiteral("QTextEdit::setPlainText"));
        Pairs painted;
        // The same rounds, built from each cost's step fields instead of its until-idle ones.
        for (size_t i = 0; i < pairs.program.size(); ++i) {
            StepCost program;
            program.cpuMs = pairs.program[i].stepCpuMs;
            program.wallMs = pairs.program[i].stepMs;
            StepCost floor;
            floor.cpuMs = pairs.floor[i].stepCpuMs;
            floor.wallMs = pairs.floor[i].stepMs;
            painted.add(program, floor);
        }
        row(name + QStringLiteral(", until painted"), painted, QStringLiteral("QTextEdit::setPlainText"));
        if (watchStalls)
            stallRow(name + QStringLiteral(", the 5 s after the paint"), stalls);
        if (qEnvironmentVariableIsSet("UI_BENCH_EVENTS"))
            out() << "longest event: " << app().takeLongestEvent() << "\n";
    }

    // The stalls of a step and of the rest of the 5 s after its start.
    static StepCost stallsOverFiveSeconds(const StepCost& step)
    {
        // Runs the rest of the 5 s: a step of 1200 ms leaves 3800 ms. The longest stalls are the
        // larger of the two, the counts are summed.
        StepCost rest = app().runFor(std::max(0, 5000 - int(step.wallMs)));
        rest.longestStallMs = std::max(rest.longestStallMs, step.longestStallMs);
        rest.longestStallCpuMs = std::max(rest.longestStallCpuMs, step.longestStallCpuMs);
        rest.stallsOver16 += step.stallsOver16;
        rest.stallsOver50 += step.stallsOver50;
        return rest;
    }

    void measureTyping()
    {
        select(m_notes.typing);
        settle();
        m_editor->setFocus();
        caretToMiddle(*m_editor);
        // The floor gets a clone of the editor's document, parented to the floor's edit, and both
        // carets are set to the middle.
        m_floor->edit.setDocument(m_editor->document()->clone(&m_floor->edit));
        caretToMiddle(m_floor->edit);
        settle();
        Pairs pairs;
        for (int key = 0; key < m_keys; ++key) {
            // Each key is timed in the program, then in the floor, one pair per key.
            const StepCost program = app().measure([this] { typeKey(m_editor, 'x'); });
            const StepCost floor = app().measure([this] { typeKey(&m_floor->edit, 'x'); });
            pairs.add(program, floor);
        }
        row(QStringLiteral("typing in a 200 KB note, per key"), pairs, QStringLiteral("QTextEdit, same document"),
            true);
        // The autosave of what was typed, before the next measure.
        if (QTimer* timer = autosaveTimer(m_editor); timer && timer->isActive())
            app().measureTimer(timer);
        // A new empty document for the floor, so later measures do not carry the 200 KB text.
        m_floor->edit.setDocument(new QTextDocument(&m_floor->edit));
        settle();
    }

    void measureSave()
    {
        QTimer* timer = autosaveTimer(m_editor);
        if (!timer) {
            out() << "autosave timer not found\n";
            return;
        }
        Pairs pairs;
        for (int round = 0; round < m_rounds; ++round) {
            // Two notes by turns: each save moves its note to the top of the lists.
            const QString noteId = m_notes.saved.at(round % m_notes.saved.size());
            select(noteId);
            settle();
            m_editor->setFocus();
            // Typing at the end means the change lands on the trailing check-list item bodyOfSize
            // put there.
            m_editor->moveCursor(QTextCursor::End);
            typeKey(m_editor, 'a');
            // The timed program step is the autosave timer running, not the key.
            const StepCost program = app().measureTimer(timer);

            Note note = *m_state.notes()->getById(m_notes.other);
            note.body = note.body.left(note.body.size() - 2) + QStringLiteral(",{\"insert\":\"b\\n\"}]");
            // Version bumped and signals blocked: the floor is the store write with no window
            // reacting.
            note.version += 1;
            const StepCost floor = app().measure([this, &note] {
                const QSignalBlocker blocker(m_state.notes());
                m_state.notes()->update(note);
            });
            pairs.add(program, floor);
        }
        row(QStringLiteral("save after a typing pause, from the autosave until idle"), pairs,
            QStringLiteral("NoteRepository::update"));
    }

    void measurePaste()
    {
        // Words without a line break, as text copied from a log or a minified file.
        QString line;
        // Words cycling through 997 numbers until the line holds at least 2 * 1024 * 1024
        // characters.
        for (int word = 0; line.size() < 2 * 1024 * 1024; ++word)
            line += QStringLiteral("word%1 ").arg(word % 997);
        // A body holding one empty line.
        const QString pastedId = insertNote(m_state, QStringLiteral("[{\"insert\":\"\\n\"}]"));
        // The note list learns of the note from the store's change signal.
        settle();
        select(pastedId);
        settle();
        m_editor->setFocus();
        m_floor->edit.clear();
        settle();

        const auto paste = [&line](QTextEdit* edit) {
            // A new QMimeData each call; the clipboard takes ownership of it.
            auto* data = new QMimeData;
            data->setText(line);
            QGuiApplication::clipboard()->setMimeData(data);
            // The paste is timed with 100 as measure's second argument, as in settle.
            return app().measure([edit] { edit->paste(); }, 100);
        };
        Pairs pasted;
        const StepCost programPaste = paste(m_editor);
        // Its autosave, before the floor's turn.
        if (QTimer* timer = autosaveTimer(m_editor); timer && timer->isActive())
            app().measureTimer(timer);
        pasted.add(programPaste, paste(&m_floor->edit));
        row(QStringLiteral("paste 2 MB without a line break, until idle"), pasted, QStringLiteral("QTextEdit::paste"));

        // Idle with the caret blinking in the focused editor.
        const StepCost programIdle = idleFocused(m_window.get(), m_editor);
        const StepCost floorIdle = idleFocused(&m_floor->edit, &m_floor->edit);
        // Idle CPU as a share of the 5000 ms: cpuMs / 5000 * 100 = cpuMs / 50, so 250 ms of CPU
        // shows as 5.0 %.
        out() << "| the 5 s after it, idle, processor time | " << g_todos << " | "
              << QString::number(programIdle.cpuMs / 50, 'f', 1) << " % | "
              << QString::number(floorIdle.cpuMs / 50, 'f', 1) << " % | | | | | caret blinking in both |\n";

        Pairs keys;
        Pairs saves;
        // Three keys, each followed by its own autosave timed apart; the saves' floors are
        // default-constructed.
        for (int key = 0; key < 3; ++key) {
            const StepCost program = app().measure([this] { typeKey(m_editor, 'x'); });
            // The autosave of the key, apart from it.
            StepCost save;
            if (QTimer* timer = autosaveTimer(m_editor); timer && timer->isActive())
                save = app().measureTimer(timer);
            const StepCost floor = app().measure([this] { typeKey(&m_floor->edit, 'x'); });
            keys.add(program, floor);
            saves.add(save, {});
        }
        row(QStringLiteral("a key in the 2 MB line"), keys, QStringLiteral("QTextEdit"));
        row(QStringLiteral("the autosave after the key"), saves, QStringLiteral("none"));

        Pairs quit;
        // Closing the window destroys it, so the next measureWith must build a new one.
        const StepCost program = app().measure([this] {
            m_window->close();
            m_window.reset();
        });
        // Destroys the floor and its edit; measureWith makes a new one.
        const StepCost floor = app().measure([this] {
            m_floor->edit.close();
            m_floor.reset();
        });
        quit.add(program, floor);
        row(QStringLiteral("close the window holding it"), quit, QStringLiteral("QTextEdit"));
        // Trashed, then removed outright, so the next pass starts without the pasted note.
        m_state.notes()->softDelete(pastedId);
        m_state.notes()->hardDelete(pastedId);
        settle();
    }

    static StepCost idleFocused(QWidget* window, QWidget* widget)
    {
        // The window is activated and the widget focused before the 5 s, so the caret can blink
        // during them.
        window->activateWindow();
        widget->setFocus();
        if (!QTest::qWaitForWindowActive(window))
            out() << "window not active: the caret may not blink\n";
        settle();
        return app().idleFor(5000);
    }

    AppState& m_state;
    const Notes& m_notes;
    int m_rounds;
    int m_keys;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<Floor> m_floor;
    NoteListWidget* m_list = nullptr;
    NoteEditor* m_editor = nullptr;
};

// In a process of its own on the store of NOTES_DATA_DIR, as the program
// starts: the main window shown, then the to-do window opened.
int probeMemory()
{
    // A store of its own, opened as AppState finds it; returns 1 on any failure, which runFor
    // reports.
    AppState state;
    if (!state.initialize())
        return 1;
    MainWindow window(&state, nullptr);
    MainWindowFirstReads firstReads(window);
    window.resize(1280, 1024);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window) || !firstReads.wait())
        return 1;
    // An empty step with 200 as its second argument, before the figures are read.
    app().measure([] {}, 200);
    const auto figures = [] {
        // Resident memory now, its peak, and the heap in use, each in MiB.
        return QStringLiteral("%1 MiB (peak %2, heap in use %3)")
            .arg(memoryMiB(), 0, 'f', 0)
            .arg(memoryMiB("VmHWM:"), 0, 'f', 0)
            .arg(heapInUseMiB(), 0, 'f', 0);
    };
    const QString shown = figures();
    menuAction(window, QStringLiteral("To-Dos"))->trigger();
    waitForTodoRows(&window);
    app().measure([] {}, 200);
    out() << "resident memory in a process of its own: main window shown " << shown << ", to-do window opened "
          << figures() << "\n";
    return 0;
}

void runFor(int noteCount, int rounds, int keys)
{
    QTemporaryDir dir;
    StoreGenerator generator;
    StoreGenerator::Summary summary;
    QElapsedTimer fillClock;
    fillClock.start();
    if (generator.fillDataDirectory(dir.path(), noteCount, &summary).isEmpty()) {
        out() << "store fill failed\n";
        return;
    }
    // Clears what earlier counts left in the settings of the organization and application named in
    // main.
    QSettings().clear();
    out() << "\n## " << noteCount << " notes (" << summary.notes << " generated, filled in "
          << QString::number(fillClock.elapsed() / 1000.0, 'f', 1) << " s)\n\n";
    out().flush();
    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedChannels);
    // The child's output goes straight to this process's; it is given up to 600000 ms, ten
    // minutes.
    probe.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory-probe")});
    if (!probe.waitForFinished(600000) || probe.exitCode() != 0)
        out() << "memory probe failed\n";

    AppState state;
    if (!state.initialize()) {
        out() << "store open failed\n";
        return;
    }
    Notes notes;
    // Inserted after the probe, so it sees only the generated store.
    notes.small = insertNote(state, bodyOfSize(generator, 5 * 1024));
    notes.large = insertNote(state, bodyOfSize(generator, 1024 * 1024));
    notes.typing = insertNote(state, bodyOfSize(generator, 200 * 1024));
    notes.other = insertNote(state, bodyOfSize(generator, 500));
    // Two small notes, each ending in an open task.
    notes.saved
        = {insertNote(state, bodyOfSize(generator, 1200, true)), insertNote(state, bodyOfSize(generator, 1200, true))};

    Run run(state, notes, rounds, keys);
    for (const QString& todos : g_todoStates)
        run.measureWith(todos == QLatin1String("open"));
}

} // namespace

int main(int argc, char* argv[])
{
    // Offscreen only when no X or Wayland display and no platform is set.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    WatchedApplication application(argc, argv);
    application.setOrganizationName("ZorvelidaneBench");
    application.setApplicationName("ui_bench");
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    // In the child started by runFor, only the memory probe runs.
    if (application.arguments().contains(QStringLiteral("--memory-probe")))
        return probeMemory();

    QList<int> counts = {10000, 100000};
    int rounds = 9;
    int keys = 150;
    const QStringList arguments = application.arguments();
    // Steps by one, so each flag reads the argument after it; --notes replaces the default counts,
    // rounds are at least 3 and keys at least 10.
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "--notes") {
            counts.clear();
            for (const QString& part : arguments[i + 1].split(','))
                counts.append(part.toInt());
        } else if (arguments[i] == "--rounds") {
            rounds = std::max(3, arguments[i + 1].toInt());
        } else if (arguments[i] == "--only") {
            g_only = arguments[i + 1].split(',');
        } else if (arguments[i] == "--todos") {
            g_todoStates = arguments[i + 1].split(',');
        } else if (arguments[i] == "--keys") {
            keys = std::max(10, arguments[i + 1].toInt());
        }
    }
    out() << "platform: " << QGuiApplication::platformName() << "\n";
    for (const int count : counts)
        runFor(count, rounds, keys);
    return 0;
}
