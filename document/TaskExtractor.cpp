#include "document/TaskExtractor.h"

#include "document/DeltaParser.h"
#include "document/HexDigit.h"

#include <QCryptographicHash>
#include <QJsonValue>
#include <QRegularExpression>

namespace TaskExtractor {

namespace {

const QRegularExpression& mdCheckedPattern()
{
    // The match is case-insensitive, so "[X]" counts as checked. "- [x] buy milk" captures "buy
    // milk".
    static const QRegularExpression mdChecked(
        QStringLiteral("^-\\s*\\[x\\]\\s*(.+)"), QRegularExpression::CaseInsensitiveOption);
    return mdChecked;
}

const QRegularExpression& mdUncheckedPattern()
{
    // The brackets may be empty or hold only spaces: "[]" and "[ ]" both count.
    static const QRegularExpression mdUnchecked(QStringLiteral("^-\\s*\\[\\s*\\]\\s*(.+)"));
    return mdUnchecked;
}

const QRegularExpression& todoPrefixPattern()
{
    static const QRegularExpression todoPrefix(
        QStringLiteral("^TODO:\\s*(.+)"), QRegularExpression::CaseInsensitiveOption);
    return todoPrefix;
}

struct LineMatch
{
    bool found = false;
    int source = Task::CheckboxList;
    bool completed = false;
    QString text;
};

// Every pattern is anchored at a dash or at "todo", so other lines skip the matching.
LineMatch matchLine(const QString& trimmed)
{
    if (trimmed.isEmpty())
        return {};
    const QChar first = trimmed.front();
    if (first == QLatin1Char('-')) {
        // The checked pattern is tried before the unchecked one.
        const QRegularExpressionMatch checked = mdCheckedPattern().match(trimmed);
        if (checked.hasMatch())
            return {true, Task::MarkdownCheckbox, true, checked.captured(1).trimmed()};
        const QRegularExpressionMatch unchecked = mdUncheckedPattern().match(trimmed);
        if (unchecked.hasMatch())
            return {true, Task::MarkdownCheckbox, false, unchecked.captured(1).trimmed()};
    } else if (first == QLatin1Char('T') || first == QLatin1Char('t')) {
        const QRegularExpressionMatch todo = todoPrefixPattern().match(trimmed);
        if (todo.hasMatch())
            return {true, Task::TodoPrefix, false, todo.captured(1).trimmed()};
    }
    return {};
}

LineMatch examine(const QString& line, QStringView listType)
{
    // Within a checked or unchecked list, every line is an item whatever its text. The list type
    // passed is that of the operation holding the line break that ends the line.
    if (listType == QLatin1StringView("checked") || listType == QLatin1StringView("unchecked"))
        return {true, Task::CheckboxList, listType == QLatin1StringView("checked"), line.trimmed()};
    return matchLine(line.trimmed());
}

// Walks the operations of one body line by line and collects the items.
class LineCollector
{
public:
    // An embed takes one position, as one character would.
    void addEmbed() { ++m_position; }

    // Runs between line breaks are taken whole; the count equals stepping
    // through them one character at a time.
    void addText(QStringView text, QStringView listType)
    {
        qsizetype from = 0;
        // For "ab\ncd", "ab" ends a line and "cd" stays pending until a later break. Text after
        // the last break of the body is never examined.
        for (qsizetype newline = text.indexOf(QLatin1Char('\n')); newline >= 0;
             newline = text.indexOf(QLatin1Char('\n'), from)) {
            m_line.append(text.sliced(from, newline - from));
            m_position += int(newline - from);
            endLine(listType);
            from = newline + 1;
        }
        m_line.append(text.sliced(from));
        m_position += int(text.size() - from);
    }

    QList<Found> takeFound() { return std::move(m_found); }

private:
    void endLine(QStringView listType)
    {
        LineMatch match = examine(m_line, listType);
        // Items with empty text, such as a blank line in a checkbox list, are dropped.
        if (match.found && !match.text.isEmpty())
            m_found.append({std::move(match.text), match.source, match.completed, m_lineIndex, m_lineStart});
        m_line.clear();
        ++m_lineIndex;
        // The line break itself takes a position, so m_lineStart is the next line's first offset.
        // For "ab\ncd\n", the second line starts at 3.
        ++m_position;
        m_lineStart = m_position;
    }

    QList<Found> m_found;
    QString m_line;
    int m_lineIndex = 0;
    int m_position = 0;
    int m_lineStart = 0;
};

// Reads plain, well-formed bodies straight from the text, without building
// JSON objects. Anything it is not sure to read exactly as QJsonDocument
// would (odd numbers, escapes, duplicate keys, stray characters, deep
// nesting, an invalid body) makes it give up, and the caller goes the
// general way.
class FastBodyScanner
{
public:
    explicit FastBodyScanner(QStringView body)
        : m_it(body.begin())
        , m_end(body.end())
    { }

    bool scan(LineCollector& collector)
    {
        // The body must be a JSON array. Object elements are read as operations, and other
        // elements are skipped.
        skipSpace();
        if (!consume(QLatin1Char('[')))
            return false;
        skipSpace();
        if (!consume(QLatin1Char(']'))) {
            do {
                skipSpace();
                if (peek() == QLatin1Char('{')) {
                    if (!scanOperation(collector))
                        return false;
                } else if (!skipValue(1)) {
                    return false;
                }
                skipSpace();
            } while (consume(QLatin1Char(',')));
            if (!consume(QLatin1Char(']')))
                return false;
        }
        skipSpace();
        // Anything after the closing bracket other than white space makes the scanner give up.
        return m_it == m_end;
    }

private:
    static constexpr int kMaxDepth = 512;

    // At the end this returns a null QChar, which matches none of the characters tested.
    QChar peek() const { return m_it < m_end ? *m_it : QChar(); }

    bool consume(QChar expected)
    {
        if (m_it < m_end && *m_it == expected) {
            ++m_it;
            return true;
        }
        return false;
    }

    void skipSpace()
    {
        while (m_it < m_end
            && (*m_it == QLatin1Char(' ') || *m_it == QLatin1Char('\n') || *m_it == QLatin1Char('\r')
                || *m_it == QLatin1Char('\t')))
            ++m_it;
    }

    // A string without escapes is returned as a view into the body; one
    // with escapes is decoded into storage.
    bool readString(QStringView& out, QString& storage)
    {
        if (!consume(QLatin1Char('"')))
            return false;
        const QChar* start = m_it;
        bool escaped = false;
        while (m_it < m_end && *m_it != QLatin1Char('"')) {
            const char16_t c = m_it->unicode();
            // Raw control characters are not allowed in a JSON string.
            if (c < 0x20)
                return false;
            if (c == u'\\') {
                // A backslash and the character after it are skipped here; decodeEscapes checks
                // whether the escape is valid.
                if (m_end - m_it < 2)
                    return false;
                escaped = true;
                m_it += 2;
                continue;
            }
            // A high surrogate must be followed by a low one, and a lone low surrogate fails.
            if (QChar::isHighSurrogate(c)) {
                if (m_it + 1 >= m_end || !QChar::isLowSurrogate(m_it[1].unicode()))
                    return false;
                ++m_it;
            } else if (QChar::isLowSurrogate(c)) {
                return false;
            }
            ++m_it;
        }
        if (m_it >= m_end)
            return false;
        const QStringView raw(start, m_it);
        ++m_it;
        if (!escaped) {
            out = raw;
            return true;
        }
        if (!decodeEscapes(raw, storage))
            return false;
        out = storage;
        return true;
    }

    static bool decodeEscapes(QStringView raw, QString& storage)
    {
        storage.clear();
        storage.reserve(raw.size());
        for (qsizetype i = 0; i < raw.size(); ++i) {
            if (raw[i] != QLatin1Char('\\')) {
                storage.append(raw[i]);
                continue;
            }
            if (++i >= raw.size())
                return false;
            switch (raw[i].unicode()) {
            case u'"':
                storage.append(QLatin1Char('"'));
                break;
            case u'\\':
                storage.append(QLatin1Char('\\'));
                break;
            case u'/':
                storage.append(QLatin1Char('/'));
                break;
            case u'b':
                storage.append(QLatin1Char('\b'));
                break;
            case u'f':
                storage.append(QLatin1Char('\f'));
                break;
            case u'n':
                storage.append(QLatin1Char('\n'));
                break;
            case u'r':
                storage.append(QLatin1Char('\r'));
                break;
            case u't':
                storage.append(QLatin1Char('\t'));
                break;
            case u'u': {
                // Four hex digits must follow the "u", at i + 1 through i + 4.
                if (i + 4 >= raw.size())
                    return false;
                int code = 0;
                for (int k = 1; k <= 4; ++k) {
                    const int digit = hexDigitValue(raw[i + k].unicode());
                    if (digit < 0)
                        return false;
                    code = code * 16 + digit;
                }
                if (code == 0 || QChar::isSurrogate(char16_t(code)))
                    return false;
                storage.append(QChar(char16_t(code)));
                i += 4;
                break;
            }
            default:
                return false;
            }
        }
        return true;
    }

    bool skipString()
    {
        QStringView ignored;
        QString storage;
        return readString(ignored, storage);
    }

    bool skipDigits()
    {
        const QChar* start = m_it;
        while (m_it < m_end && m_it->unicode() >= u'0' && m_it->unicode() <= u'9')
            ++m_it;
        return m_it > start;
    }

    bool skipNumber()
    {
        const QChar* start = m_it;
        consume(QLatin1Char('-'));
        if (consume(QLatin1Char('0'))) {
            // A leading zero may not be followed by another digit, so "01" fails.
            if (m_it < m_end && m_it->isDigit())
                return false;
        } else if (!skipDigits()) {
            return false;
        }
        if (consume(QLatin1Char('.')) && !skipDigits())
            return false;
        // Exponents make the scanner give up. "-12.5" passes, and "1e3" fails.
        if (peek() == QLatin1Char('e') || peek() == QLatin1Char('E'))
            return false;
        // Numbers longer than 15 characters also make the scanner give up.
        return m_it - start <= 15;
    }

    bool skipLiteral(QLatin1StringView word)
    {
        // Only a prefix is matched. In "trueish", the caller's following check for a separator or
        // closer fails.
        if (QStringView(m_it, m_end).startsWith(word)) {
            m_it += word.size();
            return true;
        }
        return false;
    }

    bool skipValue(int depth)
    {
        // Nesting deeper than kMaxDepth makes the scanner give up instead of recursing further.
        if (depth > kMaxDepth)
            return false;
        switch (peek().unicode()) {
        case u'"':
            return skipString();
        case u'{':
            return skipContainer(depth, QLatin1Char('}'), true);
        case u'[':
            return skipContainer(depth, QLatin1Char(']'), false);
        case u't':
            return skipLiteral(QLatin1StringView("true"));
        case u'f':
            return skipLiteral(QLatin1StringView("false"));
        case u'n':
            return skipLiteral(QLatin1StringView("null"));
        default:
            return skipNumber();
        }
    }

    bool skipContainer(int depth, QChar close, bool isObject)
    {
        // The caller has already peeked the opening character.
        ++m_it;
        skipSpace();
        if (consume(close))
            return true;
        do {
            skipSpace();
            if (isObject) {
                if (!skipString())
                    return false;
                skipSpace();
                if (!consume(QLatin1Char(':')))
                    return false;
                skipSpace();
            }
            if (!skipValue(depth + 1))
                return false;
            skipSpace();
        } while (consume(QLatin1Char(',')));
        return consume(close);
    }

    // Calls each entry of an object with its decoded key; the value is read by the callee.
    template <typename OnEntry> bool readObject(OnEntry onEntry)
    {
        if (!consume(QLatin1Char('{')))
            return false;
        skipSpace();
        if (consume(QLatin1Char('}')))
            return true;
        // onEntry must consume the entry's value, so the scan can go on to "," or "}".
        do {
            skipSpace();
            QStringView key;
            QString keyStorage;
            if (!readString(key, keyStorage))
                return false;
            skipSpace();
            if (!consume(QLatin1Char(':')))
                return false;
            skipSpace();
            if (!onEntry(key))
                return false;
            skipSpace();
        } while (consume(QLatin1Char(',')));
        return consume(QLatin1Char('}'));
    }

    bool scanOperation(LineCollector& collector)
    {
        enum class Insert { None, Text, Embed, Other };
        Insert insert = Insert::None;
        QStringView text;
        QString textStorage;
        QStringView listType;
        QString listStorage;
        bool seenAttributes = false;
        // Depth is 2 for values inside an operation and 3 inside its attributes.
        const bool read = readObject([&](QStringView key) {
            if (key == QLatin1StringView("insert")) {
                // A second "insert" key makes the scanner give up.
                if (insert != Insert::None)
                    return false;
                if (peek() == QLatin1Char('"')) {
                    insert = Insert::Text;
                    return readString(text, textStorage);
                }
                // An object insert is an embed and takes one position. Any other non-string insert
                // takes none.
                insert = peek() == QLatin1Char('{') ? Insert::Embed : Insert::Other;
                return skipValue(2);
            }
            if (key == QLatin1StringView("attributes")) {
                if (seenAttributes)
                    return false;
                seenAttributes = true;
                // An "attributes" value that is not an object is skipped.
                if (peek() != QLatin1Char('{'))
                    return skipValue(2);
                bool seenList = false;
                return readObject([&](QStringView attribute) {
                    if (attribute != QLatin1StringView("list"))
                        return skipValue(3);
                    if (seenList)
                        return false;
                    seenList = true;
                    // A list value that is not a string leaves listType empty.
                    if (peek() == QLatin1Char('"'))
                        return readString(listType, listStorage);
                    return skipValue(3);
                });
            }
            return skipValue(2);
        });
        if (!read)
            return false;
        // The operation is applied only after the whole object is read, since "attributes" may
        // come before "insert".
        if (insert == Insert::Text)
            collector.addText(text, listType);
        else if (insert == Insert::Embed)
            collector.addEmbed();
        return true;
    }

    const QChar* m_it;
    const QChar* m_end;
};

QList<Found> findThroughParser(const QString& body)
{
    LineCollector collector;
    const QList<DeltaOp> ops = DeltaParser::parse(body);
    for (const DeltaOp& op : ops) {
        if (op.type == DeltaOp::InsertEmbed)
            collector.addEmbed();
        else if (op.type == DeltaOp::Insert)
            collector.addText(op.text, op.attributes.value(QLatin1StringView("list")).toString());
    }
    return collector.takeFound();
}

} // namespace

QList<Found> find(const QString& body)
{
    LineCollector collector;
    // A failed scan leaves its collector half-filled, so the parser path starts with its own
    // collector.
    if (FastBodyScanner(body).scan(collector))
        return collector.takeFound();
    return findThroughParser(body);
}

QList<Task> extract(const QString& noteId, const QString& body, const QDateTime& noteUpdatedAt)
{
    // All tasks from one call share one extraction time.
    const QDateTime extractedAt = QDateTime::currentDateTimeUtc();
    QList<Found> items = find(body);
    QList<Task> tasks;
    tasks.reserve(items.size());
    for (Found& found : items) {
        Task task;
        // The id is made before found.text is moved into the task.
        task.id = makeTaskId(noteId, found.lineIndex, found.text);
        task.noteId = noteId;
        task.text = std::move(found.text);
        task.isCompleted = found.isCompleted;
        task.source = found.source;
        task.lineIndex = found.lineIndex;
        task.charOffset = found.charOffset;
        task.extractedAt = extractedAt;
        task.noteUpdatedAt = noteUpdatedAt;
        tasks.append(std::move(task));
    }
    return tasks;
}

QString makeTaskId(const QString& noteId, int lineIndex, const QString& text)
{
    QCryptographicHash md5(QCryptographicHash::Md5);
    md5.addData(text.toUtf8());
    const QByteArrayView digest = md5.resultView();
    static constexpr char hexDigits[] = "0123456789abcdef";
    QString id = noteId + QLatin1Char('_') + QString::number(lineIndex) + QLatin1Char('_');
    id.reserve(id.size() + 8);
    for (qsizetype i = 0; i < 4; ++i) {
        const auto byte = static_cast<unsigned char>(digest.at(i));
        // The high nibble is written first.
        id.append(QLatin1Char(hexDigits[byte >> 4]));
        id.append(QLatin1Char(hexDigits[byte & 0xF]));
    }
    return id;
}

} // namespace TaskExtractor
