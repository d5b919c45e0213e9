/*
 * Parses one JSON object with a scanner that moves two byte pointers forward and never back.
 * object() walks the key/value pairs. string() and escape() decode keys and string values, and
 * wholeNumber() reads numbers. finished() allows nothing but whitespace after the closing brace.
 * Any input outside this narrow subset gives nullopt rather than an error message, so the caller
 * can fall back to a full parser.
 */
#include "services/FlatJsonObject.h"

#include <QJsonValue>
#include <QString>

namespace {

// Gives 0 to 15 for a hexadecimal digit in either case, and -1 for anything else; 'C' gives 12.
int flatJsonHexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

class FlatJsonScanner
{
public:
    explicit FlatJsonScanner(QByteArrayView json)
        : m_at(json.data())
        , m_end(json.data() + json.size())
    { }

    std::optional<QJsonObject> object()
    {
        skipSpace();
        if (!take('{'))
            return std::nullopt;
        QJsonObject object;
        skipSpace();
        // The empty object "{}" is accepted here.
        if (take('}'))
            return finished(object);
        while (true) {
            skipSpace();
            const std::optional<QString> key = string();
            // A key given twice is left to QJsonDocument's rule.
            if (!key || object.contains(*key))
                return std::nullopt;
            skipSpace();
            if (!take(':'))
                return std::nullopt;
            skipSpace();
            std::optional<QJsonValue> value = this->value();
            if (!value)
                return std::nullopt;
            object.insert(*key, *value);
            skipSpace();
            if (take(','))
                continue;
            if (take('}'))
                return finished(object);
            // A trailing comma, as in {"a":1,}, gets no special case: it continues to string(),
            // which fails on the '}'.
            return std::nullopt;
        }
    }

private:
    std::optional<QJsonObject> finished(const QJsonObject& object)
    {
        skipSpace();
        // Bytes after the object make the whole read fail; "{} x" gives nullopt.
        if (m_at != m_end)
            return std::nullopt;
        return object;
    }

    void skipSpace()
    {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }

    bool take(char c)
    {
        if (m_at == m_end || *m_at != c)
            return false;
        ++m_at;
        return true;
    }

    bool takeWord(QByteArrayView word)
    {
        // The length check comes first, so a truncated "tru" at the end of the input fails without
        // reading past m_end.
        if (m_end - m_at < word.size() || QByteArrayView(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }

    std::optional<QJsonValue> value()
    {
        if (m_at == m_end)
            return std::nullopt;
        if (*m_at == '"') {
            std::optional<QString> text = string();
            if (!text)
                return std::nullopt;
            return QJsonValue(std::move(*text));
        }
        if (takeWord("true"))
            return QJsonValue(true);
        if (takeWord("false"))
            return QJsonValue(false);
        if (takeWord("null"))
            return QJsonValue(QJsonValue::Null);
        // Anything else, such as '-', '[' or '{', reaches wholeNumber(), which rejects it because
        // it holds no digits.
        return wholeNumber();
    }

    // Up to nine digits, without a leading zero, sign, fraction or exponent.
    std::optional<QJsonValue> wholeNumber()
    {
        // Nine digits keep the value below one billion. The check runs after each digit, so
        // "1234567890" fails on its tenth.
        constexpr qsizetype kMaxDigits = 9;
        const char* start = m_at;
        qint64 number = 0;
        while (m_at < m_end && *m_at >= '0' && *m_at <= '9') {
            number = number * 10 + (*m_at - '0');
            ++m_at;
            if (m_at - start > kMaxDigits)
                return std::nullopt;
        }
        const qsizetype digits = m_at - start;
        // "0" is accepted, while "007" and a value with no digits are rejected.
        if (digits == 0 || (digits > 1 && *start == '0'))
            return std::nullopt;
        // "1.5" and "2e3" are rejected whole rather than read as 1 and 2.
        if (m_at < m_end && (*m_at == '.' || *m_at == 'e' || *m_at == 'E'))
            return std::nullopt;
        return QJsonValue(number);
    }

    std::optional<QString> string()
    {
        if (!take('"'))
            return std::nullopt;
        QString text;
        // `run` marks the start of the plain bytes not yet copied. Copying them as Latin-1 matches
        // their text, because only bytes below 0x80 get this far.
        const char* run = m_at;
        auto appendRun = [&] { text.append(QLatin1StringView(run, m_at - run)); };
        while (m_at < m_end) {
            const uchar c = uchar(*m_at);
            if (c == '"') {
                appendRun();
                ++m_at;
                return text;
            }
            // Control characters and any byte of multibyte UTF-8 give nullopt.
            if (c < 0x20 || c >= 0x80)
                return std::nullopt;
            if (c != '\\') {
                ++m_at;
                continue;
            }
            // The buffer is sized once, at the first escape, to the bytes left. A string without
            // escapes is built by the single append at its closing quote.
            if (text.isNull())
                text.reserve(m_end - m_at);
            appendRun();
            ++m_at;
            if (!escape(&text))
                return std::nullopt;
            run = m_at;
        }
        return std::nullopt;
    }

    bool escape(QString* text)
    {
        if (m_at == m_end)
            return false;
        const char c = *m_at++;
        switch (c) {
        case '"':
        case '\\':
        case '/':
            text->append(QLatin1Char(c));
            return true;
        case 'b':
            text->append(QLatin1Char('\b'));
            return true;
        case 'f':
            text->append(QLatin1Char('\f'));
            return true;
        case 'n':
            text->append(QLatin1Char('\n'));
            return true;
        case 'r':
            text->append(QLatin1Char('\r'));
            return true;
        case 't':
            text->append(QLatin1Char('\t'));
            return true;
        case 'u':
            break;
        default:
            return false;
        }
        if (m_end - m_at < 4)
            return false;
        char16_t code = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = flatJsonHexDigit(*m_at++);
            if (digit < 0)
                return false;
            code = char16_t(code * 16 + digit);
        }
        // Surrogates and NUL are left to QJsonDocument.
        if (code == 0 || QChar::isSurrogate(code))
            return false;
        text->append(QChar(code));
        return true;
    }

    // m_at is the next byte to read; m_end is one past the last.
    const char* m_at;
    const char* m_end;
};

} // namespace

namespace FlatJsonObject {

std::optional<QJsonObject> read(QByteArrayView json)
{
    return FlatJsonScanner(json).object();
}

} // namespace FlatJsonObject
