/*
 * Walks one JSON object as a state machine over the raw bytes, stopping at each element of the
 * named array member and returning it as a slice of the original text. next moves m_at forward
 * while m_place records where in the object it stands. readMember stores the raw text of every
 * other member in m_members, and member parses one of them on demand through parseValue. valueEnd
 * and stringEnd only find where a value ends, checking brackets, strings and separators but not
 * full JSON grammar, so the final check of any piece falls to the JSON parser.
 */
#include "services/ReplyScanner.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <optional>

namespace {

bool isSpace(char c)
{
    // These are the only four whitespace characters JSON allows; any other byte ends a skipSpace
    // run.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isScalarCharacter(char c)
{
    // These are characters of numbers and of true, false and null. valueEnd takes a run of them as
    // one scalar without checking that it spells a valid one, so a run like abc passes here and is
    // rejected only when parsed.
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-' || c == '+' || c == '.' || c == 'E';
}

// A value given as text, read by the JSON parser inside an array.
std::optional<QJsonValue> parseValue(QByteArrayView text)
{
    QJsonParseError error;
    // Wrapping the text in brackets lets the parser, which takes only an object or array at top
    // level, read a bare scalar or string: the text 42 is read as [42].
    const QJsonDocument document
        = QJsonDocument::fromJson(QByteArray("[") + QByteArray::fromRawData(text.data(), text.size()) + ']', &error);
    // Any count other than one means the text was empty or held several values, such as 1,2 read
    // as [1,2].
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
        return std::nullopt;
    return document.array().at(0);
}

} // namespace

ReplyScanner::ReplyScanner(QByteArrayView json, QLatin1String arrayKey)
    : m_json(json)
    , m_arrayKey(arrayKey)
{ }

ReplyScanner::Step ReplyScanner::next(QByteArrayView* element)
{
    // Loops through states that consume structure without producing an element, and returns only
    // at an element, the end or a failure.
    for (;;) {
        skipSpace();
        switch (m_place) {
        case Place::Start:
            if (!take('{'))
                return fail();
            skipSpace();
            // An empty object {} goes straight to End, so hasArray stays false.
            m_place = take('}') ? Place::End : Place::BeforeKey;
            break;
        case Place::BeforeKey:
            if (!readMember())
                return fail();
            break;
        case Place::AfterMember:
            if (take(','))
                m_place = Place::BeforeKey;
            else if (take('}'))
                m_place = Place::End;
            else
                return fail();
            break;
        case Place::InArray:
        case Place::AfterElement: {
            if (take(']')) {
                m_place = Place::AfterMember;
                break;
            }
            // The first element needs no comma, but each later one must follow one, so [1 2]
            // fails.
            if (m_place == Place::AfterElement && !take(','))
                return fail();
            skipSpace();
            const qsizetype end = valueEnd(m_at);
            if (end < 0)
                return fail();
            *element = m_json.sliced(m_at, end - m_at);
            m_at = end;
            m_place = Place::AfterElement;
            return Step::Element;
        }
        case Place::End:
            // Non-space bytes after the closing brace make the reply invalid even though every
            // element was already handed out.
            if (m_at != m_json.size())
                return fail();
            return Step::End;
        case Place::Invalid:
            // Once failed, every later call keeps returning Invalid.
            return Step::Invalid;
        }
    }
}

QJsonValue ReplyScanner::member(const QString& key) const
{
    const auto found = m_members.constFind(key);
    if (found == m_members.cend())
        return QJsonValue(QJsonValue::Undefined);
    // Stored text that does not parse, such as a scalar run like tru, gives undefined, the same as
    // an absent key.
    return parseValue(*found).value_or(QJsonValue(QJsonValue::Undefined));
}

ReplyScanner::Step ReplyScanner::fail()
{
    m_place = Place::Invalid;
    return Step::Invalid;
}

void ReplyScanner::skipSpace()
{
    while (m_at < m_json.size() && isSpace(m_json[m_at]))
        ++m_at;
}

bool ReplyScanner::take(char expected)
{
    if (m_at >= m_json.size() || m_json[m_at] != expected)
        return false;
    ++m_at;
    return true;
}

bool ReplyScanner::readMember()
{
    const std::optional<QString> key = readKey();
    skipSpace();
    if (!key || !take(':'))
        return false;
    skipSpace();
    if (*key == m_arrayKey) {
        // A second member with the array key is rejected, and so is an array key whose value is
        // not an array.
        if (m_sawArray || !take('['))
            return false;
        m_sawArray = true;
        m_place = Place::InArray;
        return true;
    }
    const qsizetype end = valueEnd(m_at);
    if (end < 0)
        return false;
    // A repeated key other than the array key replaces the earlier text. Only a view into m_json
    // is kept, so member needs the reply text to still be valid.
    m_members.insert(*key, m_json.sliced(m_at, end - m_at));
    m_at = end;
    m_place = Place::AfterMember;
    return true;
}

std::optional<QString> ReplyScanner::readKey()
{
    if (m_at >= m_json.size() || m_json[m_at] != '"')
        return std::nullopt;
    const qsizetype end = stringEnd(m_at);
    if (end < 0)
        return std::nullopt;
    const QByteArrayView text = m_json.sliced(m_at, end - m_at);
    m_at = end;
    if (!text.contains('\\'))
        return QString::fromUtf8(text.sliced(1, text.size() - 2));
    const std::optional<QJsonValue> decoded = parseValue(text);
    if (!decoded)
        return std::nullopt;
    return decoded->toString();
}

qsizetype ReplyScanner::stringEnd(qsizetype from) const
{
    // from points at the opening quote, so the scan starts after it and returns the position just
    // past the closing quote. A backslash skips the next byte, so an escaped quote does not end
    // the string.
    for (qsizetype at = from + 1; at < m_json.size(); ++at) {
        const char c = m_json[at];
        if (c == '"')
            return at + 1;
        if (c == '\\')
            ++at;
        else if (static_cast<unsigned char>(c) < 0x20)
            return -1;
    }
    return -1;
}

qsizetype ReplyScanner::valueEnd(qsizetype from) const
{
    // Without recursion, so that deep nesting cannot exhaust the stack.
    qsizetype depth = 0;
    qsizetype at = from;
    // Depth counts open brackets. A scalar or string at depth zero ends the value at once, while a
    // container ends when depth returns to zero. For [1,{"a":2}] depth goes 1, 2, 1, 0, and the
    // end is just past the final bracket.
    while (at < m_json.size()) {
        const char c = m_json[at];
        if (c == '"') {
            at = stringEnd(at);
            if (at < 0)
                return -1;
        } else if (c == '{' || c == '[') {
            ++depth;
            ++at;
        } else if (c == '}' || c == ']') {
            // A closing bracket with nothing open means the position was not the start of a value.
            if (--depth < 0)
                return -1;
            ++at;
        } else if (isSpace(c) || c == ',' || c == ':') {
            // Separators and spaces are legal only inside a container; at depth zero they mean no
            // value starts here.
            if (depth == 0)
                return -1;
            ++at;
        } else if (isScalarCharacter(c)) {
            while (at < m_json.size() && isScalarCharacter(m_json[at]))
                ++at;
        } else {
            return -1;
        }
        if (depth == 0)
            return at;
    }
    return -1;
}
