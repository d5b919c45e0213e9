#pragma once

#include <QAbstractListModel>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// One row of the to-do list: a task and the note it comes from.
struct TodoRow
{
    QString noteId;
    QString taskText;
    QString noteTitle;
    qint64 noteUpdatedMs = 0;
    int lineIndex = 0;
    // How many check-list items of the same text come before it in its note.
    int sameTextBefore = 0;
    quint8 source = 0;
    bool tickable = false;
    bool completed = false;
    // The user changed the check box since the row was read.
    bool ticked = false;
    // The row's height as the list's delegate measured it, for the
    // measurement it took it in; not part of what the row shows.
    mutable int measuredHeight = 0;
    mutable quint32 measuredIn = 0;

    // What goes between the task and the note's title.
    static QString titleSeparator();
    // The task, followed by the note's title when it has one.
    QString displayText() const;
    // Shows the same: same note, task, state and title.
    bool operator==(const TodoRow& other) const;
};

// The rows of the to-do list. Changes go to the view as the rows they
// concern, so it keeps the rest (and with them the selection) and does not
// measure every row again.
class TodoListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        NoteIdRole = Qt::UserRole,
        LineIndexRole = Qt::UserRole + 1,
        SourceRole = Qt::UserRole + 2,
    };

    // Whether the first row goes before the second in the list's order; rows
    // of one note that are equal in this order keep their order.
    using RowOrder = std::function<bool(const TodoRow& first, const TodoRow& second)>;

    explicit TodoListModel(QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A tick of a row's check box; refused for rows that cannot be ticked.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    const std::vector<TodoRow>& rows() const { return m_rows; }

    // All rows anew, e.g. in another order.
    void resetRows(std::vector<TodoRow> rows);
    // Shows these rows in place of the shown ones; rows equal to shown ones
    // stay, so a note whose rows moved to the front or back keeps the others.
    void showRows(std::vector<TodoRow> rows);
    // Rows inserted one by one later grow the list in place, without doubling it.
    static void leaveRoomToGrow(std::vector<TodoRow>& rows);
    // Replaces the rows of one note, shown with the note's update time given
    // (none: the note has no rows shown), by these, in the note's order; each
    // goes where `order` places it among the others.
    void replaceNoteRows(
        const QString& noteId, std::optional<qint64> shownUpdatedMs, std::vector<TodoRow> rows, const RowOrder& order);
    // Shows the row's check box as given, without asking for a tick.
    void setCompleted(int row, bool completed);

Q_SIGNALS:
    // The user ticked or unticked the check box of a row that can be ticked.
    void tickRequested(int row, bool checked);

private:
    void removeRun(size_t first, size_t count);
    void insertRun(size_t position, std::vector<TodoRow>::iterator first, std::vector<TodoRow>::iterator last);
    void moveRun(size_t from, size_t to, std::vector<TodoRow>& rows);
    void replaceInPlace(const std::vector<size_t>& positions, std::vector<TodoRow>& rows);

    std::vector<TodoRow> m_rows;
};
