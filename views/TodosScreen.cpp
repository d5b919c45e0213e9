#include "views/TodosScreen.h"

#include "app/AppState.h"
#include "store/NoteRepository.h"
#include "views/EmptyPaneHint.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {

constexpr int FilterDelayMs = 300;
const QLatin1String CompletedColor("#9E9E9E");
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

struct TaskRow
{
    const Task* task;
    const TodoTaskIndex::ListedNote* note;
};

} // namespace

TodosScreen::TodosScreen(AppState* state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_sortCombo(new QComboBox(this))
    , m_showCompletedCheck(new QCheckBox(tr("Show Completed"), this))
    , m_filterEdit(new QLineEdit(this))
    , m_taskList(new QListWidget(this))
    , m_filterTimer(new QTimer(this))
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

    m_taskList->setWordWrap(true);
    // Wrapped rows are measured one by one: thousands of them are laid out in
    // batches between events, so the window stays responsive meanwhile.
    m_taskList->setLayoutMode(QListView::Batched);
    layout->addWidget(m_taskList);
    new EmptyPaneHint(m_taskList, tr("No to-dos"));

    m_filterTimer->setSingleShot(true);
    m_filterTimer->setInterval(FilterDelayMs);

    // Sorting and filtering work on the tasks of the last store read.
    connect(m_sortCombo, &QComboBox::currentIndexChanged, this, &TodosScreen::rebuildList);
    connect(m_showCompletedCheck, &QCheckBox::toggled, this, &TodosScreen::rebuildList);
    connect(m_filterEdit, &QLineEdit::textChanged, m_filterTimer, qOverload<>(&QTimer::start));
    connect(m_filterTimer, &QTimer::timeout, this, &TodosScreen::rebuildList);
    connect(m_taskList, &QListWidget::itemChanged, this, &TodosScreen::onItemChanged);
    connect(m_taskList, &QListWidget::itemDoubleClicked, this, [this](const QListWidgetItem* item) {
        const QString noteId = item->data(NoteIdRole).toString();
        if (!noteId.isEmpty())
            m_state->openNoteInWindow(noteId);
    });
    QScrollBar* scrollBar = m_taskList->verticalScrollBar();
    connect(scrollBar, &QScrollBar::rangeChanged, this, [this, scrollBar](int, int maximum) {
        if (m_pendingScroll > 0 && maximum >= m_pendingScroll) {
            scrollBar->setValue(m_pendingScroll);
            m_pendingScroll = 0;
        }
    });
    connect(scrollBar, &QScrollBar::actionTriggered, this, [this] { m_pendingScroll = 0; });
    connect(m_state, &AppState::notesChanged, this, [this] {
        if (isVisible())
            loadTasks();
    });
}

void TodosScreen::refresh()
{
    loadTasks();
}

void TodosScreen::loadTasks()
{
    const NoteRepository* notes = m_state->notes();
    // A tick reloads the list: the user stays where they were in it.
    const int scrollPosition = m_taskList->verticalScrollBar()->value();
    const QSet<QString> excluded = notes->idsExcludedFromTodos();
    const QList<NoteStamp> stamps = notes->getLiveStamps();
    const auto readNotes = [notes, liveCount = stamps.size()](const QStringList& noteIds) {
        // Looking most of the notes up one by one costs more than a pass over the table.
        return noteIds.size() > liveCount / 4 ? notes->getAllUnsorted() : notes->getByIds(noteIds);
    };
    m_index.update(stamps, readNotes, [&excluded](const QString& noteId) { return !excluded.contains(noteId); });
    m_filterTimer->stop();
    showChangedRows(rowsToShow());
    restoreScrollWhenLaidOut(scrollPosition);
}

// Rows are laid out in batches after the rebuild, so the scroll range only
// grows back to the old position step by step.
void TodosScreen::restoreScrollWhenLaidOut(int position)
{
    QScrollBar* scrollBar = m_taskList->verticalScrollBar();
    if (position <= scrollBar->maximum()) {
        scrollBar->setValue(position);
        m_pendingScroll = 0;
    } else {
        m_pendingScroll = position;
    }
}

void TodosScreen::rebuildList()
{
    m_filterTimer->stop();
    m_pendingScroll = 0;
    m_populating = true;
    const QSignalBlocker blocker(m_taskList);
    m_taskList->clear();
    m_rows.clear();
    // Other rows from the top.
    m_taskList->verticalScrollBar()->setValue(0);
    std::vector<Row> rows = rowsToShow();
    insertRows(0, rows, 0, rows.size());
    m_rows = std::move(rows);
    m_populating = false;
}

std::vector<TodosScreen::Row> TodosScreen::rowsToShow() const
{
    const bool showCompleted = m_showCompletedCheck->isChecked();
    const QString filter = m_filterEdit->text().trimmed();
    std::vector<TaskRow> kept;
    for (const TodoTaskIndex::ListedNote& note : m_index.listedNotes()) {
        for (const Task& task : note.tasks) {
            if ((showCompleted || !task.isCompleted)
                && (filter.isEmpty() || task.text.contains(filter, Qt::CaseInsensitive)))
                kept.push_back({&task, &note});
        }
    }

    if (m_sortCombo->currentData().toString() == AlphabeticalSort) {
        std::stable_sort(kept.begin(), kept.end(), [](const TaskRow& a, const TaskRow& b) {
            return QString::compare(a.task->text, b.task->text, Qt::CaseInsensitive) < 0;
        });
    } else {
        const auto newerNote = [](const TaskRow& a, const TaskRow& b) { return a.note->updatedAt > b.note->updatedAt; };
        // The index lists the notes newest first already.
        if (!std::is_sorted(kept.begin(), kept.end(), newerNote))
            std::stable_sort(kept.begin(), kept.end(), newerNote);
    }

    std::vector<Row> rows;
    rows.reserve(kept.size());
    for (const TaskRow& row : kept) {
        const Task& task = *row.task;
        // Only check-list items of notes we may edit are written back.
        const bool tickable = task.source == Task::CheckboxList && row.note->editable;
        rows.push_back(
            {task.lineIndex, task.source, tickable, task.isCompleted, false, task.noteId, task.text, row.note->title});
    }
    return rows;
}

// A save changes the rows of one note, which move up past the others under
// "Note Updated": only the rows that differ get new items, so the list keeps
// the others instead of building thousands of items again.
void TodosScreen::showChangedRows(std::vector<Row> rows)
{
    m_populating = true;
    const QSignalBlocker blocker(m_taskList);
    const size_t oldCount = m_rows.size();
    const size_t newCount = rows.size();
    size_t prefix = 0;
    while (prefix < oldCount && prefix < newCount && m_rows[prefix] == rows[prefix])
        ++prefix;
    size_t suffix = 0;
    while (suffix < oldCount - prefix && suffix < newCount - prefix
        && m_rows[oldCount - 1 - suffix] == rows[newCount - 1 - suffix])
        ++suffix;
    // Between them the shown rows [prefix, oldEnd) become [prefix, newEnd).
    const size_t oldEnd = oldCount - suffix;
    const size_t newEnd = newCount - suffix;
    const auto oldBegin = m_rows.cbegin() + qsizetype(prefix);
    const auto newBegin = rows.cbegin() + qsizetype(prefix);
    const auto oldStop = m_rows.cbegin() + qsizetype(oldEnd);
    const auto newStop = rows.cbegin() + qsizetype(newEnd);

    bool done = false;
    if (prefix < oldEnd && prefix < newEnd) {
        // Rows that moved to the front: new = moved + kept, shown = kept + gone.
        const size_t moved = size_t(std::find(newBegin, newStop, *oldBegin) - newBegin);
        const size_t kept = newEnd - prefix - moved;
        if (moved < newEnd - prefix && kept <= oldEnd - prefix
            && std::equal(newBegin + qsizetype(moved), newStop, oldBegin)) {
            removeRows(prefix + kept, oldEnd - prefix - kept);
            insertRows(prefix, rows, prefix, prefix + moved);
            done = true;
        }
    }
    if (!done && prefix < oldEnd && prefix < newEnd) {
        // Rows that moved to the back: new = kept + moved, shown = gone + kept.
        const size_t gone = size_t(std::find(oldBegin, oldStop, *newBegin) - oldBegin);
        const size_t kept = oldEnd - prefix - gone;
        if (gone < oldEnd - prefix && kept <= newEnd - prefix
            && std::equal(oldBegin + qsizetype(gone), oldStop, newBegin)) {
            removeRows(prefix, gone);
            insertRows(prefix + kept, rows, prefix + kept, newEnd);
            done = true;
        }
    }
    if (!done) {
        removeRows(prefix, oldEnd - prefix);
        insertRows(prefix, rows, prefix, newEnd);
    }
    m_rows = std::move(rows);
    m_populating = false;
}

void TodosScreen::removeRows(size_t first, size_t count)
{
    if (count > 0)
        m_taskList->model()->removeRows(int(first), int(count));
}

void TodosScreen::insertRows(size_t position, const std::vector<Row>& rows, size_t first, size_t last)
{
    int at = int(position);
    for (size_t index = first; index < last; ++index) {
        const Row& row = rows[index];
        QString text = row.taskText;
        if (!row.noteTitle.isEmpty())
            text += QStringLiteral("  \u2014 ") + row.noteTitle;
        auto* item = new QListWidgetItem(text);
        item->setData(NoteIdRole, row.noteId);
        item->setData(LineIndexRole, row.lineIndex);
        item->setData(SourceRole, row.source);
        item->setFlags(
            row.tickable ? item->flags() | Qt::ItemIsUserCheckable : item->flags() & ~Qt::ItemIsUserCheckable);
        item->setCheckState(row.completed ? Qt::Checked : Qt::Unchecked);
        if (row.completed) {
            QFont font = item->font();
            font.setStrikeOut(true);
            item->setFont(font);
            item->setForeground(QColor(CompletedColor));
        }
        m_taskList->insertItem(at++, item);
    }
}

// A row the user ticked no longer shows what was read: the next reload
// gives it a new item.
void TodosScreen::markTicked(const QListWidgetItem* item, bool ticked)
{
    const int row = m_taskList->row(item);
    if (row >= 0 && size_t(row) < m_rows.size())
        m_rows[size_t(row)].ticked = ticked;
}

void TodosScreen::onItemChanged(QListWidgetItem* item)
{
    if (!item || m_populating)
        return;
    markTicked(item, true);
    if (!(item->flags() & Qt::ItemIsUserCheckable)) {
        switchBack(item);
        return;
    }

    const QString noteId = item->data(NoteIdRole).toString();
    const int lineIndex = item->data(LineIndexRole).toInt();
    const bool checked = item->checkState() == Qt::Checked;
    std::optional<Note> note = m_state->notes()->getById(noteId);
    if (!note || !note->canEdit()) {
        switchBack(item);
        return;
    }

    const QString body = flipCheckboxInDelta(note->body, lineIndex, checked);
    if (body.isEmpty()) {
        // The paragraph is not where the list found it, or cannot be ticked in place.
        switchBack(item);
        return;
    }
    if (body == note->body)
        return;

    const QDateTime now = QDateTime::currentDateTimeUtc();
    note->body = body;
    note->updatedAt = now;
    note->modifiedAt = now;
    note->version += 1;
    note->syncStatus = SyncStatus::Pending;
    if (!m_state->notes()->update(*note)) {
        switchBack(item);
        showSaveFailure(note->title());
        return;
    }
    // The save has rebuilt the list while visible: `item` may be gone.
    m_state->emitNoteUpdatedFrom(noteId, this);
}

void TodosScreen::switchBack(QListWidgetItem* item)
{
    const QSignalBlocker blocker(m_taskList);
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    markTicked(item, false);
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
