// Main window timings on generated stores: selecting a note until the editor
// has painted it, and the save after a pause in typing with every refresh it
// sets off. Each figure stands next to a floor measured in the same run.
//
//   ui_bench [--notes 10000,100000] [--rounds 15]
//
// Runs on any Qt platform; offscreen when no display is set.

#include "StoreGenerator.h"

#include "app/AppState.h"
#include "editor/NoteEditor.h"
#include "store/NoteRepository.h"
#include "store/UuidGenerator.h"
#include "views/NoteListWidget.h"
#include "windows/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

// Resident memory of this process, in MiB, from the kernel's own count.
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

struct Stats
{
    double median = 0;
    double worst = 0;
};

Stats statsOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.back()};
}

QString figure(const Stats& stats)
{
    return QString("%1 ms (worst %2)").arg(stats.median, 0, 'f', 2).arg(stats.worst, 0, 'f', 2);
}

double msSince(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e6;
}

// A body of about the given size in the note body format, made of generated paragraphs.
QString bodyOfSize(StoreGenerator& generator, qsizetype bytes)
{
    QJsonArray ops;
    qsizetype size = 0;
    while (size < bytes) {
        const QString part = generator.writeBody();
        size += part.size();
        for (const QJsonValue& op : QJsonDocument::fromJson(part.toUtf8()).array())
            ops.append(op);
    }
    return QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
}

QString insertNote(AppState& state, const QString& body)
{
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
    for (QAction* menu : window.menuBar()->actions()) {
        for (QAction* item : menu->menu()->actions()) {
            if (item->text() == text)
                return item;
        }
    }
    return nullptr;
}

// Times the autosave's timer event up to the end of the window's save and
// every handler of the change signals it sets off.
class SaveClock : public QObject
{
public:
    SaveClock(NoteEditor* editor)
    {
        for (QTimer* timer : editor->findChildren<QTimer*>()) {
            if (timer->isSingleShot() && timer->interval() == 1000)
                m_autosave = timer;
        }
        qApp->installEventFilter(this);
        // Connected after the window's own handler, so it runs once the save is done.
        QObject::connect(editor, &NoteEditor::noteModified, this, [this] {
            if (m_started)
                m_lastMs = msSince(m_clock);
            m_started = false;
        });
    }

    bool found() const { return m_autosave != nullptr; }
    double lastMs() const { return m_lastMs; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Timer && watched == m_autosave) {
            m_clock.start();
            m_started = true;
        }
        return false;
    }

private:
    QTimer* m_autosave = nullptr;
    QElapsedTimer m_clock;
    bool m_started = false;
    double m_lastMs = -1;
};

struct SelectFigures
{
    Stats window;
    Stats floor;
};

// Alternates between a small note and the measured one; times the selection
// of the measured one up to its first paint in the editor.
SelectFigures measureSelect(MainWindow& window, NoteListWidget* list, NoteEditor* editor, const QString& otherId,
    const QString& noteId, int rounds)
{
    std::vector<double> windowTimes;
    for (int round = 0; round < rounds; ++round) {
        list->selectNote(otherId);
        QApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        list->selectNote(noteId);
        editor->viewport()->repaint();
        windowTimes.push_back(msSince(clock));
        QApplication::processEvents();
    }

    // The floor: a plain text edit of the same size given the same text.
    const QString text = editor->toPlainText();
    QTextEdit plain;
    plain.resize(editor->size());
    plain.show();
    if (!QTest::qWaitForWindowExposed(&plain))
        out() << "floor window not exposed\n";
    std::vector<double> floorTimes;
    for (int round = 0; round < rounds; ++round) {
        plain.setPlainText(QStringLiteral("-"));
        QApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        plain.setPlainText(text);
        plain.viewport()->repaint();
        floorTimes.push_back(msSince(clock));
    }
    Q_UNUSED(window);
    return {statsOf(windowTimes), statsOf(floorTimes)};
}

Stats measureSave(MainWindow& window, NoteEditor* editor, SaveClock& clock, int rounds, std::vector<double>* withPaint)
{
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        QTest::keyClick(editor, Qt::Key_A);
        const double before = clock.lastMs();
        QElapsedTimer wait;
        wait.start();
        while (clock.lastMs() == before && wait.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        times.push_back(clock.lastMs());
        if (withPaint) {
            // What follows on the same thread: deferred work and the repaint of the lists.
            QElapsedTimer paint;
            paint.start();
            QApplication::processEvents();
            window.repaint();
            withPaint->push_back(clock.lastMs() + msSince(paint));
        }
    }
    return statsOf(times);
}

Stats measureUpdateFloor(AppState& state, const QString& noteId, int rounds)
{
    std::vector<double> times;
    Note note = *state.notes()->getById(noteId);
    const QSignalBlocker blocker(state.notes());
    for (int round = 0; round < rounds; ++round) {
        note.body = note.body.left(note.body.size() - 2) + QStringLiteral(",{\"insert\":\"b\\n\"}]");
        note.version += 1;
        QElapsedTimer clock;
        clock.start();
        state.notes()->update(note);
        times.push_back(msSince(clock));
    }
    return statsOf(times);
}

// What a full refresh reads: the list, the counts per notebook and the trash.
Stats measureRefreshReads(AppState& state, int rounds)
{
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        const QList<NoteListEntry> all = state.notes()->listAll();
        const QHash<QString, int> counts = state.notes()->countByNotebook();
        const int trashed = state.notes()->countDeleted();
        times.push_back(msSince(clock));
        Q_UNUSED(all);
        Q_UNUSED(counts);
        Q_UNUSED(trashed);
    }
    return statsOf(times);
}

Stats measureSetNotes(AppState& state, NoteListWidget* list, int rounds)
{
    const QList<NoteListEntry> all = state.notes()->listAll();
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        list->setNotes(all);
        times.push_back(msSince(clock));
    }
    return statsOf(times);
}

void runFor(int noteCount, int rounds)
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
    QSettings().clear();

    AppState state;
    if (!state.initialize()) {
        out() << "store open failed\n";
        return;
    }
    const QString smallId = insertNote(state, bodyOfSize(generator, 5 * 1024));
    const QString largeId = insertNote(state, bodyOfSize(generator, 1024 * 1024));
    const QString otherId = insertNote(state, bodyOfSize(generator, 500));
    const QString typedId = insertNote(state, bodyOfSize(generator, 1200));

    MainWindow window(&state, nullptr);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        out() << "main window not exposed\n";
    auto* list = window.findChild<NoteListWidget*>();
    auto* editor = window.findChild<NoteEditor*>();

    out() << "\n## " << noteCount << " notes (" << summary.notes << " generated, filled in "
          << QString::number(fillClock.elapsed() / 1000.0, 'f', 1) << " s)\n\n";
    out() << "resident memory with the window open: " << QString::number(residentMiB(), 'f', 0) << " MiB\n\n";
    out() << "| measure | main window | floor | ratio |\n|---|---|---|---|\n";

    const auto row = [](const QString& name, const Stats& measured, const Stats& floor, const QString& floorName) {
        out() << "| " << name << " | " << figure(measured) << " | " << floorName << ": " << figure(floor) << " | "
              << QString::number(floor.median > 0 ? measured.median / floor.median : 0, 'f', 1) << " x |\n";
        out().flush();
    };

    const SelectFigures small = measureSelect(window, list, editor, otherId, smallId, rounds);
    row("select 5 KB note, until painted", small.window, small.floor, "QTextEdit::setPlainText + paint");
    const SelectFigures large = measureSelect(window, list, editor, otherId, largeId, std::max(3, rounds / 3));
    row("select 1 MB note, until painted", large.window, large.floor, "QTextEdit::setPlainText + paint");

    list->selectNote(typedId);
    QApplication::processEvents();
    SaveClock clock(editor);
    if (!clock.found()) {
        out() << "autosave timer not found\n";
        return;
    }
    const Stats floor = measureUpdateFloor(state, otherId, rounds);
    row("  information: the store reads of one refresh", measureRefreshReads(state, rounds), floor,
        "NoteRepository::update");
    row("  information: NoteListWidget::setNotes of the same list", measureSetNotes(state, list, rounds), floor,
        "NoteRepository::update");
    std::vector<double> painted;
    const Stats save = measureSave(window, editor, clock, rounds, &painted);
    row("save after typing pause, with list and sidebar refresh", save, floor, "NoteRepository::update");
    row("  the same, plus the repaint that follows", statsOf(painted), floor, "NoteRepository::update");

    menuAction(window, QStringLiteral("To-Dos"))->trigger();
    QApplication::processEvents();
    window.activateWindow();
    list->selectNote(typedId);
    painted.clear();
    const Stats withTodos = measureSave(window, editor, clock, rounds, &painted);
    row("save after typing pause, to-dos open", withTodos, floor, "NoteRepository::update");
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setOrganizationName("ZorvelidaneBench");
    app.setApplicationName("ui_bench");

    QList<int> counts = {10000, 100000};
    int rounds = 15;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "--notes") {
            counts.clear();
            for (const QString& part : arguments[i + 1].split(','))
                counts.append(part.toInt());
        } else if (arguments[i] == "--rounds") {
            rounds = std::max(3, arguments[i + 1].toInt());
        }
    }
    out() << "platform: " << QGuiApplication::platformName() << "\n";
    for (const int count : counts)
        runFor(count, rounds);
    return 0;
}
