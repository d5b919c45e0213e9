#include "views/NoteListText.h"

#include "document/HexDigit.h"
#include "store/NoteText.h"

#include <algorithm>

namespace {

constexpr qsizetype kPreviewLength = 120;
// Text gathered beyond the first line; a preview never needs more than this
// (short of thousands of blank characters before its first word).
constexpr qsizetype kTextAfterTitle = 4096;
// The deepest nesting Qt's JSON reader accepts, the top array counting as one.
constexpr int kMaxNesting = 1024;

// Walks a body in the note body format without building a JSON tree: only
// the "insert" texts are decoded, the rest is checked and skipped. It accepts
// and reads exactly what the note record's JSON reader (QJsonDocument) does:
// a body that reader refuses or that is not a JSON array counts as plain text.
class InsertTextReader
{
public:
    explicit InsertTextReader(const QString& body)
        : m_at(body.constData())
        , m_end(body.constData() + body.size())
    { }

    bool read(QString& text)
    {
        m_text = &text;
        // The reader sees the body as UTF-8, where it skips a leading byte-order mark.
        take(u'\uFEFF');
        skipSpace();
        if (!take(u'['))
            return false;
        skipSpace();
        if (!take(u']')) {
            do {
                skipSpace();
                if (!readElement())
                    return false;
                skipSpace();
            } while (take(u','));
            if (!take(u']'))
                return false;
        }
        skipSpace();
        return m_at == m_end;
    }

private:
    bool readElement()
    {
        if (m_at == m_end || *m_at != u'{')
            return skipValue(1);
        ++m_at;
        skipSpace();
        if (take(u'}'))
            return true;
        // Of a key given twice the reader keeps the last value.
        const qsizetype textBefore = m_text->size();
        do {
            skipSpace();
            QString key;
            if (!readString(&key))
                return false;
            skipSpace();
            if (!take(u':'))
                return false;
            skipSpace();
            const bool isInsert = key == QLatin1String("insert");
            if (isInsert)
                m_text->truncate(textBefore);
            if (isInsert && m_at != m_end && *m_at == u'"') {
                if (!readString(wantsMoreText() ? m_text : nullptr))
                    return false;
            } else if (!skipValue(2)) {
                return false;
            }
            skipSpace();
        } while (take(u','));
        return take(u'}');
    }

    bool wantsMoreText() const
    {
        const qsizetype lineEnd = NoteText::firstLineEnd(*m_text);
        return lineEnd < 0 || m_text->size() - lineEnd <= kTextAfterTitle;
    }

    // A value inside a container at the given nesting level.
    bool skipValue(int level)
    {
        if (m_at == m_end)
            return false;
        const bool container = *m_at == u'{' || *m_at == u'[';
        if (container && level + 1 > kMaxNesting)
            return false;
        switch (m_at->unicode()) {
        case u'"':
            return readString(nullptr);
        case u'{':
            ++m_at;
            skipSpace();
            if (take(u'}'))
                return true;
            do {
                skipSpace();
                if (!readString(nullptr))
                    return false;
                skipSpace();
                if (!take(u':'))
                    return false;
                skipSpace();
                if (!skipValue(level + 1))
                    return false;
                skipSpace();
            } while (take(u','));
            return take(u'}');
        case u'[':
            ++m_at;
            skipSpace();
            if (take(u']'))
                return true;
            do {
                skipSpace();
                if (!skipValue(level + 1))
                    return false;
                skipSpace();
            } while (take(u','));
            return take(u']');
        case u't':
            return takeWord(u"true");
        case u'f':
            return takeWord(u"false");
        case u'n':
            return takeWord(u"null");
        default:
            return skipNumber();
        }
    }

    // Scans a number as the reader does, then lets the same conversion
    // decide: "1e", "2-3" and "1e999" fail there as here.
    bool skipNumber()
    {
        const QChar* start = m_at;
        take(u'-');
        if (!take(u'0'))
            skipDigits();
        if (take(u'.'))
            skipDigits();
        if (take(u'e') || take(u'E')) {
            if (!take(u'+'))
                take(u'-');
            skipDigits();
        }
        if (m_at == m_end)
            return false;
        bool converted = false;
        QStringView(start, m_at).toLatin1().toDouble(&converted);
        return converted;
    }

    void skipDigits()
    {
        while (m_at != m_end && *m_at >= u'0' && *m_at <= u'9')
            ++m_at;
    }

    bool takeWord(const char16_t* word)
    {
        for (; *word; ++word, ++m_at) {
            if (m_at == m_end || *m_at != QChar(*word))
                return false;
        }
        return true;
    }

    // Reads a JSON string; appends its decoded text to out unless out is null.
    bool readString(QString* out)
    {
        if (!take(u'"'))
            return false;
        const qsizetype outStart = out ? out->size() : 0;
        bool escaped = false;
        while (m_at != m_end) {
            const QChar* runStart = m_at;
            while (m_at != m_end && *m_at != u'"' && *m_at != u'\\' && !m_at->isSurrogate())
                ++m_at;
            if (out)
                out->append(runStart, m_at - runStart);
            if (m_at == m_end)
                return false;
            if (*m_at == u'"') {
                ++m_at;
                // The reader decodes a value without escapes as UTF-8 text,
                // which drops a leading byte-order mark; a key keeps it.
                if (out && out == m_text && !escaped && out->size() > outStart && out->at(outStart) == u'\uFEFF')
                    out->remove(outStart, 1);
                return true;
            }
            if (m_at->isSurrogate()) {
                const bool pair = takeSurrogatePair();
                if (out)
                    out->append(pair ? QStringView(m_at - 2, 2) : QStringView(u"?"));
                continue;
            }
            ++m_at;
            if (m_at == m_end)
                return false;
            escaped = true;
            QChar decoded;
            if (!readEscaped(decoded))
                return false;
            if (out)
                out->append(decoded);
        }
        return false;
    }

    // The reader sees a lone surrogate as the "?" it becomes in UTF-8.
    bool takeSurrogatePair()
    {
        if (m_at->isHighSurrogate() && m_end - m_at > 1 && m_at[1].isLowSurrogate()) {
            m_at += 2;
            return true;
        }
        ++m_at;
        return false;
    }

    bool readEscaped(QChar& decoded)
    {
        if (m_at->isSurrogate()) {
            // Escaped, a lone surrogate is the "?" it becomes; a pair is a
            // character outside ASCII, which the reader refuses.
            if (takeSurrogatePair())
                return false;
            decoded = u'?';
            return true;
        }
        const QChar escaped = *m_at++;
        switch (escaped.unicode()) {
        case u'b':
            decoded = u'\b';
            return true;
        case u'f':
            decoded = u'\f';
            return true;
        case u'n':
            decoded = u'\n';
            return true;
        case u'r':
            decoded = u'\r';
            return true;
        case u't':
            decoded = u'\t';
            return true;
        case u'u':
            return readHexUnit(decoded);
        default:
            // Any other ASCII character stands for itself, as the reader takes
            // it; an escaped character beyond ASCII it refuses.
            decoded = escaped;
            return escaped.unicode() < 0x80;
        }
    }

    bool readHexUnit(QChar& unit)
    {
        if (m_end - m_at < 4) {
            m_at = m_end;
            return false;
        }
        char16_t value = 0;
        for (int i = 0; i < 4; ++i, ++m_at) {
            const int digit = hexDigitValue(m_at->unicode());
            if (digit < 0)
                return false;
            value = char16_t(value * 16 + digit);
        }
        unit = QChar(value);
        return true;
    }

    void skipSpace()
    {
        while (m_at != m_end && (*m_at == u' ' || *m_at == u'\n' || *m_at == u'\r' || *m_at == u'\t'))
            ++m_at;
    }

    bool take(char16_t c)
    {
        if (m_at == m_end || *m_at != c)
            return false;
        ++m_at;
        return true;
    }

    const QChar* m_at;
    const QChar* m_end;
    QString* m_text = nullptr;
};

QString plainTextOf(const QString& body)
{
    QString text;
    // The text is shorter than its JSON; one allocation instead of growing step by step.
    text.reserve(std::min<qsizetype>(body.size(), 2 * kTextAfterTitle));
    if (body.isEmpty() || !InsertTextReader(body).read(text))
        return body;
    return text;
}

} // namespace

NoteListText readNoteListText(const QString& body)
{
    const QString text = plainTextOf(body);
    return {NoteText::title(text), NoteText::preview(text, kPreviewLength)};
}
