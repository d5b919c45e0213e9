#include "views/TodoListModel.h"

#include <QBrush>
#include <QColor>
#include <QFont>

#include <algorithm>

namespace {

constexpr size_t LargeChangeRows = 10000;

const QLatin1String CompletedColor("#9E9E9E");

} // namespace

QString TodoRow::titleSeparator()
{
    return QStringLiteral("  \u2014 ");
}

QString TodoRow::displayText() const
{
    if (noteTitle.isEmpty())
        return taskText;
    return taskText + titleSeparator() + noteTitle;
}

bool TodoRow::operator==(const TodoRow& other) const
{
    return noteId == other.noteId && taskText == other.taskText && noteTitle == other.noteTitle
        && noteUpdatedMs == other.noteUpdatedMs && lineIndex == other.lineIndex
        && sameTextBefore == other.sameTextBefore && source == other.source && tickable == other.tickable
        && completed == other.completed && ticked == other.ticked;
}

TodoListModel::TodoListModel(QObject* parent)
    : QAbstractListModel(parent)
{ }

int TodoListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TodoListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_rows.size())
        return {};
    const TodoRow& row = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return row.displayText();
    case Qt::CheckStateRole:
        return row.completed ? Qt::Checked : Qt::Unchecked;
    case Qt::FontRole:
        if (row.completed) {
            QFont font;
            font.setStrikeOut(true);
            return font;
        }
        return {};
    case Qt::ForegroundRole:
        return row.completed ? QVariant(QBrush(QColor(CompletedColor))) : QVariant();
    case NoteIdRole:
        return row.noteId;
    case LineIndexRole:
        return row.lineIndex;
    case SourceRole:
        return row.source;
    default:
        return {};
    }
}

Qt::ItemFlags TodoListModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractListModel::flags(index);
    if (index.isValid() && size_t(index.row()) < m_rows.size() && m_rows[size_t(index.row())].tickable)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

bool TodoListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || size_t(index.row()) >= m_rows.size())
        return false;
    TodoRow& row = m_rows[size_t(index.row())];
    if (!row.tickable)
        return false;
    const bool checked = value.value<Qt::CheckState>() == Qt::Checked;
    row.completed = checked;
    row.ticked = true;
    Q_EMIT dataChanged(index, index);
    Q_EMIT tickRequested(index.row(), checked);
    return true;
}

void TodoListModel::setCompleted(int row, bool completed)
{
    if (row < 0 || size_t(row) >= m_rows.size())
        return;
    m_rows[size_t(row)].completed = completed;
    m_rows[size_t(row)].ticked = false;
    Q_EMIT dataChanged(index(row), index(row));
}

void TodoListModel::resetRows(std::vector<TodoRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    leaveRoomToGrow(m_rows);
    endResetModel();
}

void TodoListModel::leaveRoomToGrow(std::vector<TodoRow>& rows)
{
    rows.reserve(rows.size() + rows.size() / 16 + 16);
}

void TodoListModel::removeRun(size_t first, size_t count)
{
    if (count == 0)
        return;
    beginRemoveRows(QModelIndex(), int(first), int(first + count - 1));
    m_rows.erase(m_rows.begin() + qsizetype(first), m_rows.begin() + qsizetype(first + count));
    endRemoveRows();
}

void TodoListModel::insertRun(
    size_t position, std::vector<TodoRow>::iterator first, std::vector<TodoRow>::iterator last)
{
    if (first == last)
        return;
    beginInsertRows(QModelIndex(), int(position), int(position + size_t(last - first) - 1));
    m_rows.insert(m_rows.begin() + qsizetype(position), std::make_move_iterator(first), std::make_move_iterator(last));
    endInsertRows();
}

// A save changes the rows of one note, which move up past the others under
// "Note Updated": only the rows that differ are removed and inserted, so the
// view keeps the others instead of taking thousands of rows anew.
void TodoListModel::showRows(std::vector<TodoRow> rows)
{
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
    // Handing a list that changed in most of its rows over whole costs a
    // moment; moving its rows in and out one run at a time, a tenth of a second.
    if (oldEnd - prefix + newEnd - prefix > LargeChangeRows) {
        resetRows(std::move(rows));
        return;
    }
    const auto oldBegin = m_rows.cbegin() + qsizetype(prefix);
    const auto newBegin = rows.begin() + qsizetype(prefix);
    const auto oldStop = m_rows.cbegin() + qsizetype(oldEnd);
    const auto newStop = rows.begin() + qsizetype(newEnd);

    if (prefix < oldEnd && prefix < newEnd) {
        // Rows that moved to the front: new = moved + kept, shown = kept + gone.
        const size_t moved = size_t(std::find(newBegin, newStop, *oldBegin) - newBegin);
        const size_t kept = newEnd - prefix - moved;
        if (moved < newEnd - prefix && kept <= oldEnd - prefix
            && std::equal(newBegin + qsizetype(moved), newStop, oldBegin)) {
            removeRun(prefix + kept, oldEnd - prefix - kept);
            insertRun(prefix, newBegin, newBegin + qsizetype(moved));
            return;
        }
        // Rows that moved to the back: new = kept + moved, shown = gone + kept.
        const size_t gone = size_t(std::find(oldBegin, oldStop, *newBegin) - oldBegin);
        const size_t stays = oldEnd - prefix - gone;
        if (gone < oldEnd - prefix && stays <= newEnd - prefix
            && std::equal(oldBegin + qsizetype(gone), oldStop, newBegin)) {
            removeRun(prefix, gone);
            insertRun(prefix + stays, newBegin + qsizetype(stays), newStop);
            return;
        }
    }
    removeRun(prefix, oldEnd - prefix);
    insertRun(prefix, newBegin, newStop);
    leaveRoomToGrow(m_rows);
}

void TodoListModel::replaceNoteRows(
    const QString& noteId, std::optional<qint64> shownUpdatedMs, std::vector<TodoRow> rows, const RowOrder& order)
{
    std::vector<size_t> oldPositions;
    if (shownUpdatedMs) {
        // The time tells the rows of other notes apart at a glance.
        for (size_t at = 0; at < m_rows.size(); ++at) {
            if (m_rows[at].noteUpdatedMs == *shownUpdatedMs && m_rows[at].noteId == noteId)
                oldPositions.push_back(at);
        }
    }

    // Where each new row goes among the rows of the other notes; the shown
    // rows are in `order` already, so a binary search finds it.
    std::stable_sort(rows.begin(), rows.end(), order);
    std::vector<size_t> newPositions;
    newPositions.reserve(rows.size());
    for (size_t k = 0; k < rows.size(); ++k) {
        const TodoRow& row = rows[k];
        const size_t before
            = size_t(std::partition_point(m_rows.cbegin(), m_rows.cend(), [&order, &row](const TodoRow& shown) {
                  return order(shown, row);
              }) - m_rows.cbegin());
        const size_t ownBefore
            = size_t(std::lower_bound(oldPositions.cbegin(), oldPositions.cend(), before) - oldPositions.cbegin());
        newPositions.push_back(before - ownBefore + k);
    }

    if (newPositions == oldPositions) {
        replaceInPlace(oldPositions, rows);
        return;
    }
    const auto isRun = [](const std::vector<size_t>& positions) {
        return positions.empty() || positions.back() - positions.front() + 1 == positions.size();
    };
    if (!rows.empty() && rows.size() == oldPositions.size() && isRun(oldPositions) && isRun(newPositions)) {
        moveRun(oldPositions.front(), newPositions.front(), rows);
        return;
    }
    // Runs from the back, so that the positions before them stay valid.
    for (size_t end = oldPositions.size(); end > 0;) {
        size_t start = end - 1;
        while (start > 0 && oldPositions[start - 1] + 1 == oldPositions[start])
            --start;
        removeRun(oldPositions[start], end - start);
        end = start;
    }
    for (size_t start = 0; start < rows.size();) {
        size_t end = start + 1;
        while (end < rows.size() && newPositions[end] == newPositions[end - 1] + 1)
            ++end;
        insertRun(newPositions[start], rows.begin() + qsizetype(start), rows.begin() + qsizetype(end));
        start = end;
    }
}

// The note's rows move as one to `to` (where they are after the move), only
// the rows in between shift, and the view keeps the rows' selection.
void TodoListModel::moveRun(size_t from, size_t to, std::vector<TodoRow>& rows)
{
    const size_t count = rows.size();
    const auto begin = m_rows.begin();
    // Qt counts the destination before the rows are taken out.
    beginMoveRows(QModelIndex(), int(from), int(from + count - 1), QModelIndex(), int(to < from ? to : to + count));
    if (to < from)
        std::rotate(begin + qsizetype(to), begin + qsizetype(from), begin + qsizetype(from + count));
    else
        std::rotate(begin + qsizetype(from), begin + qsizetype(from + count), begin + qsizetype(to + count));
    for (size_t k = 0; k < count; ++k) {
        TodoRow& shown = m_rows[to + k];
        if (shown.taskText == rows[k].taskText && shown.noteTitle == rows[k].noteTitle) {
            rows[k].measuredHeight = shown.measuredHeight;
            rows[k].measuredIn = shown.measuredIn;
        }
        shown = std::move(rows[k]);
    }
    endMoveRows();
}

// The note's rows stay where they are: a row whose text is unchanged is
// updated in place (its check box, say); one with other text is taken out
// and put back, so the view measures it again.
void TodoListModel::replaceInPlace(const std::vector<size_t>& positions, std::vector<TodoRow>& rows)
{
    for (size_t k = 0; k < positions.size(); ++k) {
        const size_t at = positions[k];
        TodoRow& shown = m_rows[at];
        if (shown == rows[k])
            continue;
        if (shown.taskText == rows[k].taskText && shown.noteTitle == rows[k].noteTitle) {
            rows[k].measuredHeight = shown.measuredHeight;
            rows[k].measuredIn = shown.measuredIn;
            shown = std::move(rows[k]);
            Q_EMIT dataChanged(index(int(at)), index(int(at)));
            continue;
        }
        removeRun(at, 1);
        insertRun(at, rows.begin() + qsizetype(k), rows.begin() + qsizetype(k + 1));
    }
}
