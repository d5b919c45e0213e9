#pragma once

// The floor of the to-do rows: the open tasks of the live notes found by
// scanning each body's stored bytes for the marks of an open task as the
// note body format writes them, without parsing any JSON:
// - a check-list item: a line break whose attributes hold
//   "list":"unchecked"; its text is the run just before that line break
//   (one run: a line of several formatted runs gives its last);
// - a Markdown box, "- [ ] ", or "TODO:" at the start of a line (the start
//   of a run or after a line break), the text running to the line's end.
// The rows are in the order the to-do window shows them by default: newest
// note first, a note's tasks in the order of its body.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace OpenTasksFloor {

namespace detail {

constexpr char RunKey[] = "\"insert\":\"";
constexpr size_t RunKeySize = sizeof RunKey - 1;

inline const char* find(const char* from, const char* end, const char* needle, size_t size)
{
    return from < end ? static_cast<const char*>(memmem(from, size_t(end - from), needle, size)) : nullptr;
}

// Where the text of the last run that starts before `before` begins, or null.
inline const char* lastRunText(const char* begin, const char* before)
{
    size_t length = size_t(before - begin);
    while (length >= RunKeySize) {
        const auto* quote = static_cast<const char*>(memrchr(begin, '"', length - RunKeySize + 1));
        if (!quote)
            return nullptr;
        if (std::memcmp(quote, RunKey, RunKeySize) == 0)
            return quote + RunKeySize;
        length = size_t(quote - begin) + RunKeySize - 1;
    }
    return nullptr;
}

// The end of the string that starts at `from`: its closing quote.
inline const char* stringEnd(const char* from, const char* end)
{
    for (const char* at = from; at < end; ++at) {
        if (*at == '\\')
            ++at;
        else if (*at == '"')
            return at;
    }
    return end;
}

inline bool isLineBreak(const char* at, const char* end)
{
    return end - at >= 2 && at[0] == '\\' && at[1] == 'n';
}

inline bool atLineStart(const char* begin, const char* at)
{
    return (at - begin >= 2 && isLineBreak(at - 2, at))
        || (size_t(at - begin) >= RunKeySize && std::memcmp(at - RunKeySize, RunKey, RunKeySize) == 0);
}

// The line from `from` to its end: the next escaped line break or the end of the run.
inline QString restOfLine(const char* from, const char* end)
{
    const char* stop = stringEnd(from, end);
    for (const char* at = from; at < stop; ++at) {
        if (isLineBreak(at, stop)) {
            stop = at;
            break;
        }
    }
    return QString::fromUtf8(from, stop - from).trimmed();
}

// The last line of a run's text [from, to), a line break at its end left out.
inline QString lastLine(const char* from, const char* to)
{
    if (to - from >= 2 && isLineBreak(to - 2, to))
        to -= 2;
    for (const char* at = from; at < to; ++at) {
        if (isLineBreak(at, to))
            from = ++at + 1;
    }
    return QString::fromUtf8(from, to - from).trimmed();
}

// Every line that starts with `mark`: its position and the text after the mark.
inline void findLines(
    const char* begin, const char* end, const char* mark, std::vector<std::pair<const char*, QString>>& found)
{
    const size_t size = std::strlen(mark);
    for (const char* at = find(begin, end, mark, size); at; at = find(at + size, end, mark, size)) {
        if (!atLineStart(begin, at))
            continue;
        QString text = restOfLine(at + size, end);
        if (!text.isEmpty())
            found.emplace_back(at, std::move(text));
    }
}

// A check-list item's line break is a run whose attributes hold the mark,
// before or after its "insert"; the item's text is the run before it, or
// the end of the line break's own run when it holds more than the break.
inline void findCheckListItems(const char* begin, const char* end, std::vector<std::pair<const char*, QString>>& found)
{
    static constexpr char Mark[] = "\"list\":\"unchecked\"";
    const size_t size = sizeof Mark - 1;
    for (const char* at = find(begin, end, Mark, size); at; at = find(at + size, end, Mark, size)) {
        const char* text = lastRunText(begin, at);
        if (!text)
            continue;
        const char* textEnd = stringEnd(text, at);
        if (textEnd - text == 2 && isLineBreak(text, textEnd)) {
            text = lastRunText(begin, text - RunKeySize);
            if (!text)
                continue;
            textEnd = stringEnd(text, at);
        }
        QString item = lastLine(text, textEnd);
        if (!item.isEmpty())
            found.emplace_back(at, std::move(item));
    }
}

} // namespace detail

// Finds the open tasks of stored bodies, one body after another.
class BodyScanner
{
public:
    // The open tasks of one body, in body order, appended to `texts`.
    void scan(const char* body, size_t size, QStringList& texts)
    {
        const char* end = body + size;
        m_found.clear();
        detail::findCheckListItems(body, end, m_found);
        const size_t checkListItems = m_found.size();
        detail::findLines(body, end, "- [ ] ", m_found);
        detail::findLines(body, end, "TODO:", m_found);
        if (m_found.size() > checkListItems && checkListItems > 0)
            std::sort(m_found.begin(), m_found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& item : m_found)
            texts.append(std::move(item.second));
    }

private:
    std::vector<std::pair<const char*, QString>> m_found;
};

// The open tasks of every live note the to-do window lists, newest note first.
inline QStringList read(sqlite3* connection)
{
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(connection,
        "SELECT updated_at, body FROM notes WHERE deleted_at IS NULL AND id NOT IN (SELECT note_id FROM "
        "note_task_settings WHERE CAST(include_in_todos AS INTEGER) = 0)",
        -1, &statement, nullptr);
    // A note's tasks, with the time the list is ordered by.
    std::vector<std::pair<QByteArray, QStringList>> notes;
    BodyScanner scanner;
    QStringList texts;
    qsizetype rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const auto* body = static_cast<const char*>(sqlite3_column_blob(statement, 1));
        scanner.scan(body, size_t(sqlite3_column_bytes(statement, 1)), texts);
        if (texts.isEmpty())
            continue;
        rows += texts.size();
        notes.emplace_back(
            QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))), std::exchange(texts, {}));
    }
    sqlite3_finalize(statement);
    std::stable_sort(notes.begin(), notes.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    texts.reserve(rows);
    for (const auto& note : notes)
        texts.append(note.second);
    return texts;
}

} // namespace OpenTasksFloor
