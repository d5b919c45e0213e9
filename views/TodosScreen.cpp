#include "views/TodosScreen.h"

#include "app/AppState.h"
#include "document/EditorTheme.h"
#include "document/TaskExtractor.h"
#include "store/BackgroundReader.h"
#include "store/Database.h"
#include "store/NoteReader.h"
#include "store/NoteRepository.h"
#include "theme/ThemeManager.h"
#include "views/EmptyPaneHint.h"
#include "views/TodoListDelegate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <utility>
#include <vector>

namespace {

constexpr int FilterDelayMs = 300;
const QLatin1String AlphabeticalSort("alpha");

// The body with the check-list state of one paragraph set, or a null text
// when that paragraph cannot be found or does not end in an operation of its own.
// Lines are counted as the task extraction counts them: every "\n" of the
// text inserts, in order.
QString flipCheckboxInDelta(const QString& body, int lineIndex, bool checked)
{
    if (lineIndex < 0)
        return QString();
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8());
    if (!document.isArray())
        return QString();
    QJsonArray operations = document.array();
    int line = 0;
    for (qsizetype index = 0; index < operations.size(); ++index) {
        QJsonObject operation = operations.at(index).toObject();
        const QJsonValue insert = operation.value(QLatin1String("insert"));
        if (!insert.isString())
            continue;
        const QString text = insert.toString();
        const qsizetype newlines = text.count(QLatin1Char('\n'));
        if (line + newlines <= lineIndex) {
            line += int(newlines);
            continue;
        }
        if (text != QLatin1String("\n"))
            return QString();
        QJsonObject attributes = operation.value(QLatin1String("attributes")).toObject();
        attributes.insert(QLatin1String("list"), checked ? QLatin1String("checked") : QLatin1String("unchecked"));
        operation.insert(QLatin1String("attributes"), attributes);
        operations.replace(index, operation);
        return QString::fromUtf8(QJsonDocument(operations).toJson(QJsonDocument::Compact));
    }
    return QString();
}

// The line of the check-list item that the row shows, in the body as it is
// stored now: the item of the row's text (as the list shows it) with as many
// items of that text before it as when the row was read, still in the state
// the row showed.
// -1 when there is no such item: the note changed under the row.
int currentLineOf(const QString& body, const TodoRow& row, bool rowWasCompleted)
{
    int sameText = 0;
    for (const TaskExtractor::Found& item : TaskExtractor::find(body)) {
        if (item.source != Task::CheckboxList || TodoTaskIndex::shownText(item.text) != row.taskText)
            continue;
        if (sameText++ == row.sameTextBefore)
            return item.isCompleted == rowWasCompleted ? item.lineIndex : -1;
    }
    return -1;
}

} // namespace

TodosScreen::TodosScreen(AppState* state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_sortCombo(new QComboBox(this))
    , m_showCompletedCheck(new QCheckBox(tr("Show Completed"), this))
    , m_filterEdit(new QLineEdit(this))
    , m_taskList(new QTreeView(this))
    , m_model(new TodoListModel(this))
    // Says nothing until a read is asked for.
    , m_emptyHint(new EmptyPaneHint(m_taskList, QString()))
    , m_filterTimer(new QTimer(this))
    , m_index(std::make_shared<SharedIndex>())
    , m_reader(new BackgroundReader(
          state->notes()->database()->db().databaseName(), BackgroundReader::Superseding::LetsFinish, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);

    auto* topRow = new QHBoxLayout;
    topRow->addWidget(new QLabel(tr("Sort:"), this));
    m_sortCombo->addItem(tr("Note Updated"), QStringLiteral("updated"));
    m_sortCombo->addItem(tr("Alphabetical"), QString(AlphabeticalSort));
    topRow->addWidget(m_sortCombo);
    topRow->addWidget(m_showCompletedCheck);
    topRow->addStretch();
    m_filterEdit->setPlaceholderText(tr("Filter tasks..."));
    m_filterEdit->setClearButtonEnabled(true);
    m_filterEdit->setMaximumWidth(200);
    topRow->addWidget(m_filterEdit);
    layout->addLayout(topRow);

    // A flat tree measures only the rows in view, and again only those that
    // change; a list view measures every row whenever one of them changes.
    m_taskList->setModel(m_model);
    m_taskList->setItemDelegate(new TodoListDelegate(m_model, m_taskList));
    m_taskList->setHeaderHidden(true);
    m_taskList->setRootIsDecorated(false);
    m_taskList->setItemsExpandable(false);
    m_taskList->setIndentation(0);
    m_taskList->setWordWrap(true);
    m_taskList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    applyRowFont();
    if (ThemeManager* themes = m_state->themeManager())
        connect(themes, &ThemeManager::fontScaleChanged, this, &TodosScreen::applyRowFont);
    layout->addWidget(m_taskList);

    m_filterTimer->setSingleShot(true);
    m_filterTimer->setInterval(FilterDelayMs);

    // Sorting and filtering work on the tasks of the last store read.
    connect(m_sortCombo, &QComboBox::currentIndexChanged, this, &TodosScreen::rebuildList);
    connect(m_showCompletedCheck, &QCheckBox::toggled, this, &TodosScreen::rebuildList);
    connect(m_filterEdit, &QLineEdit::textChanged, m_filterTimer, qOverload<>(&QTimer::start));
    connect(m_filterTimer, &QTimer::timeout, this, &TodosScreen::rebuildList);
    connect(m_model, &TodoListModel::tickRequested, this, &TodosScreen::onTickRequested);
    connect(m_taskList, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        const QString noteId = index.data(NoteIdRole).toString();
        if (!noteId.isEmpty())
            m_state->openNoteInWindow(noteId);
    });

    // A write of one note is followed at once by the change signal, which the
    // application state passes on before this screen's last handler forgets it.
    NoteRepository* notes = m_state->notes();
    connect(notes, &NoteRepository::noteChanged, this, [this](const QString& noteId) { m_writtenNote = noteId; });
    connect(m_state, &AppState::notesChanged, this, &TodosScreen::onNotesChanged);
    connect(notes, &NoteRepository::notesChanged, this, [this] { m_writtenNote.clear(); });
}

void TodosScreen::refresh()
{
    loadTasks();
}

void TodosScreen::refreshInBackground()
{
    // An empty list says that there is nothing to do only once the read is done.
    m_emptyHint->setText(tr("Reading to-dos\u2026"));
    const RowChoice choice = rowChoice();
    m_reader->post([this, index = m_index, choice](sqlite3* connection) -> BackgroundReader::Answer {
        const QMutexLocker locker(&index->lock);
        loadInto(index->index, NoteReader(connection));
        auto rows = std::make_shared<std::vector<TodoRow>>(rowsToShow(index->index, choice));
        returnFreedMemory();
        return [this, rows] {
            m_loaded = true;
            m_model->showRows(std::move(*rows));
            m_emptyHint->setText(tr("No to-dos"));
        };
    });
}

// A write of one note is taken alone; any other change has the notes read
// again off the GUI thread.
void TodosScreen::onNotesChanged()
{
    const QString written = std::exchange(m_writtenNote, QString());
    if (!isVisible())
        return;
    if (written.isEmpty())
        refreshInBackground();
    else
        refreshNote(written);
}

// A note's rows as the note is stored now; while a read is on its way the
// read brings them.
void TodosScreen::refreshNote(const QString& noteId)
{
    if (m_loaded && !m_reader->isPending())
        updateNote(noteId);
    else
        refreshInBackground();
}

TodoTaskIndex::IncludeTest TodosScreen::includeTest() const
{
    const NoteRepository* notes = m_state->notes();
    return [notes](const QString& noteId) { return notes->includeInTodos(noteId); };
}

void TodosScreen::loadInto(TodoTaskIndex& index, const NoteReader& notes)
{
    const QSet<QString> excluded = notes.idsExcludedFromTodos();
    // One pass over the notes: a body is taken apart only when it changed.
    index.update([&notes](const TodoTaskIndex::StampVisitor& visit) { notes.forEachLiveStamp(visit); },
        [&excluded](const QString& noteId) { return !excluded.contains(noteId); });
}

void TodosScreen::loadTasks()
{
    // A read on its way is older than this one.
    m_reader->cancel();
    const RowChoice choice = rowChoice();
    const QMutexLocker locker(&m_index->lock);
    loadInto(m_index->index, m_state->notes()->reader());
    m_loaded = true;
    m_model->showRows(rowsToShow(m_index->index, choice));
    m_emptyHint->setText(tr("No to-dos"));
    returnFreedMemory();
}

// A full read takes and gives back tens of megabytes at 100,000 notes (the
// stamps, the bodies one by one); the C library keeps what was given back
// unless asked to return it to the system.
void TodosScreen::returnFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// A write of one note changes its rows only: the other notes' tasks stay as
// they were read.
void TodosScreen::updateNote(const QString& noteId)
{
    std::optional<Note> note = m_state->notes()->getById(noteId);
    if (note && note->isDeleted())
        note.reset();
    const QMutexLocker locker(&m_index->lock);
    const TodoTaskIndex& index = m_index->index;
    const TodoTaskIndex::Relisting relisting = m_index->index.updateNote(noteId, note, includeTest());
    // Most saves are of notes without tasks.
    if (!relisting.listedBefore && relisting.listedAt < 0)
        return;
    // The note's rows go through the filter the other rows went through.
    const RowChoice choice = appliedChoice();
    std::vector<TodoRow> rows;
    if (relisting.listedAt >= 0)
        appendRowsOf(index.listedNotes().at(size_t(relisting.listedAt)), choice, rows);
    std::optional<qint64> shownUpdatedMs;
    if (relisting.listedBefore)
        shownUpdatedMs = relisting.listedBefore->toMSecsSinceEpoch();
    m_model->replaceNoteRows(noteId, shownUpdatedMs, std::move(rows), rowOrder(choice.alphabetical));
}

// The rows read as the note list's do: the program's typeface at the user's scale.
void TodosScreen::applyRowFont()
{
    QFont font(QStringLiteral("IBM Plex Sans"));
    font.setPixelSize(qRound(EditorTheme::bodyPixelSize() * 14 / 16.0));
    m_taskList->setFont(font);
}

void TodosScreen::rebuildList()
{
    // The rows on their way are made for the old choice.
    if (m_reader->isPending()) {
        refreshInBackground();
        return;
    }
    const RowChoice choice = rowChoice();
    const QMutexLocker locker(&m_index->lock);
    m_model->resetRows(rowsToShow(m_index->index, choice));
    // Other rows from the top.
    m_taskList->scrollToTop();
}

// The filter typed so far applies from here on.
TodosScreen::RowChoice TodosScreen::rowChoice()
{
    m_filterTimer->stop();
    m_appliedFilter = m_filterEdit->text().trimmed();
    return appliedChoice();
}

TodosScreen::RowChoice TodosScreen::appliedChoice() const
{
    return {
        m_showCompletedCheck->isChecked(), m_sortCombo->currentData().toString() == AlphabeticalSort, m_appliedFilter};
}

void TodosScreen::appendRowsOf(
    const TodoTaskIndex::ListedNote& note, const RowChoice& choice, std::vector<TodoRow>& rows)
{
    const qint64 updatedMs = note.updatedAt.toMSecsSinceEpoch();
    for (const TodoTaskIndex::Item& task : note.tasks) {
        if ((!choice.showCompleted && task.completed)
            || (!choice.filter.isEmpty() && !task.text.contains(choice.filter, Qt::CaseInsensitive)))
            continue;
        TodoRow row;
        row.noteId = note.noteId;
        row.taskText = task.text;
        row.noteTitle = note.title;
        row.noteUpdatedMs = updatedMs;
        row.lineIndex = task.lineIndex;
        row.sameTextBefore = task.sameTextBefore;
        row.source = task.source;
        // Only check-list items of notes we may edit are written back.
        row.tickable = task.source == Task::CheckboxList && note.editable;
        row.completed = task.completed;
        rows.push_back(std::move(row));
    }
}

std::vector<TodoRow> TodosScreen::rowsToShow(const TodoTaskIndex& index, const RowChoice& choice)
{
    // One allocation for the rows, with the room the list keeps to grow.
    size_t tasks = 0;
    for (const TodoTaskIndex::ListedNote& note : index.listedNotes())
        tasks += size_t(note.tasks.size());
    std::vector<TodoRow> rows;
    rows.reserve(tasks + tasks / 16 + 16);
    for (const TodoTaskIndex::ListedNote& note : index.listedNotes())
        appendRowsOf(note, choice, rows);
    const TodoListModel::RowOrder order = rowOrder(choice.alphabetical);
    // The index lists the notes newest first already.
    if (!std::is_sorted(rows.begin(), rows.end(), order))
        std::stable_sort(rows.begin(), rows.end(), order);
    // Made here with the room the list keeps, so that it takes them over as they are.
    TodoListModel::leaveRoomToGrow(rows);
    return rows;
}

// Newest note first, or by text ignoring case and then newest note first;
// the tasks of one note in their order in the note.
TodoListModel::RowOrder TodosScreen::rowOrder(bool alphabetical)
{
    if (alphabetical) {
        return [](const TodoRow& first, const TodoRow& second) {
            const int byText = QString::compare(first.taskText, second.taskText, Qt::CaseInsensitive);
            return byText < 0 || (byText == 0 && first.noteUpdatedMs > second.noteUpdatedMs);
        };
    }
    return [](const TodoRow& first, const TodoRow& second) { return first.noteUpdatedMs > second.noteUpdatedMs; };
}

void TodosScreen::onTickRequested(int row, bool checked)
{
    // Copied: the save below changes the rows.
    const TodoRow ticked = m_model->rows().at(size_t(row));
    // What cannot be saved in place is switched back, so the list does not claim otherwise.
    const auto switchBack = [this, row, checked] { m_model->setCompleted(row, !checked); };
    bool refused = false;
    QString title;
    // The store may have changed since the row was read (the sync's pull
    // writes on a connection of its own): the task is looked up in the body
    // as it is now, under the same write lock as the save.
    const NoteRepository::Modified modified = m_state->notes()->modify(ticked.noteId, [&](Note& note) {
        title = note.title();
        const int line = note.canEdit() ? currentLineOf(note.body, ticked, !checked) : -1;
        const QString body = line < 0 ? QString() : flipCheckboxInDelta(note.body, line, checked);
        refused = body.isEmpty();
        if (refused)
            return false;
        note.takeEditedBody(body, QDateTime::currentDateTimeUtc());
        return true;
    });
    if (modified == NoteRepository::Modified::Missing || refused) {
        switchBack();
        // The row shows the note as it is stored now, or goes with it.
        refreshNote(ticked.noteId);
        return;
    }
    if (modified == NoteRepository::Modified::Failed) {
        switchBack();
        showSaveFailure(title);
        return;
    }
    // The save has updated the list while visible: `row` may hold another task now.
    m_state->emitNoteUpdatedFrom(ticked.noteId, this);
}

void TodosScreen::showSaveFailure(const QString& noteTitle)
{
    const QString text = noteTitle.isEmpty()
        ? tr("The task could not be saved in its note.")
        : tr("The task could not be saved in the note \u201C%1\u201D.").arg(noteTitle);
    auto* box = new QMessageBox(QMessageBox::Warning, tr("To-Dos"), text, QMessageBox::Ok, this);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
