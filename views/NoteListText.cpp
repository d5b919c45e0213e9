#include "views/NoteListText.h"

#include "document/HexDigit.h"

#include <algorithm>

namespace {

constexpr qsizetype kPreviewLength = 120;
// Text gathered beyond the first line; a preview never needs more than this
// (short of thousands of blank characters before its first word).
constexpr qsizetype kTextAfterTitle = 4096;
constexpr int kMaxDepth = 512;

// Walks a body in the note body format without building a JSON tree: only
// the "insert" texts are decoded, the rest is checked and skipped. A body that
// is not a JSON array counts as plain text, as it does for the note record.
class InsertTextReader
{
public:
    explicit InsertTextReader(const QString& body)
        : m_at(body.constData())
        , m_end(body.constData() + body.size())
    { }

    // When read() fails, whether it was because the input ended early.
    bool ranOut() const { return m_at == m_end; }

    bool read(QString& text)
    {
        m_text = &text;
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
            return skipValue(0);
        ++m_at;
        skipSpace();
        if (take(u'}'))
            return true;
        do {
            skipSpace();
            QString key;
            if (!readString(&key))
                return false;
            skipSpace();
            if (!take(u':'))
                return false;
            skipSpace();
            if (key == QLatin1String("insert") && m_at != m_end && *m_at == u'"') {
                if (!readString(wantsMoreText() ? m_text : nullptr))
                    return false;
            } else if (!skipValue(1)) {
                return false;
            }
            skipSpace();
        } while (take(u','));
        return take(u'}');
    }

    bool wantsMoreText() const
    {
        const qsizetype lineEnd = m_text->indexOf(u'\n');
        return lineEnd < 0 || m_text->size() - lineEnd <= kTextAfterTitle;
    }

    bool skipValue(int depth)
    {
        if (m_at == m_end || depth > kMaxDepth)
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
                if (!skipValue(depth + 1))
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
                if (!skipValue(depth + 1))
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

    bool skipNumber()
    {
        const QChar* start = m_at;
        take(u'-');
        while (m_at != m_end
            && (m_at->isDigit() || *m_at == u'.' || *m_at == u'e' || *m_at == u'E' || *m_at == u'+' || *m_at == u'-'))
            ++m_at;
        return m_at != start && (m_at - start > 1 || start->isDigit());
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
        while (m_at != m_end) {
            const QChar* runStart = m_at;
            while (m_at != m_end && *m_at != u'"' && *m_at != u'\\')
                ++m_at;
            if (out)
                out->append(runStart, m_at - runStart);
            if (m_at == m_end)
                return false;
            if (*m_at == u'"') {
                ++m_at;
                return true;
            }
            ++m_at;
            if (m_at == m_end)
                return false;
            const QChar escaped = *m_at++;
            QChar decoded;
            switch (escaped.unicode()) {
            case u'"':
            case u'\\':
            case u'/':
                decoded = escaped;
                break;
            case u'b':
                decoded = u'\b';
                break;
            case u'f':
                decoded = u'\f';
                break;
            case u'n':
                decoded = u'\n';
                break;
            case u'r':
                decoded = u'\r';
                break;
            case u't':
                decoded = u'\t';
                break;
            case u'u':
                if (!readHexUnit(decoded))
                    return false;
                break;
            default:
                // Taken as the character itself, as the store's JSON reader does.
                decoded = escaped;
                break;
            }
            if (out)
                out->append(decoded);
        }
        return false;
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

qsizetype firstNonSpace(const QString& text, qsizetype from)
{
    while (from < text.size() && text.at(from).isSpace())
        ++from;
    return from;
}

} // namespace

NoteListText readNoteListText(const QString& body)
{
    const QString text = plainTextOf(body);
    const qsizetype lineEnd = text.indexOf(u'\n');
    NoteListText result;
    result.title = (lineEnd < 0 ? text : text.left(lineEnd)).trimmed();
    if (lineEnd < 0)
        return result;
    QString rest = text.mid(lineEnd + 1).trimmed();
    rest.replace(u'\n', u' ');
    result.preview = rest.size() <= kPreviewLength ? rest : rest.left(kPreviewLength) + QLatin1String("...");
    return result;
}

NoteListTextFromStart readNoteListTextFromStart(const QString& bodyStart)
{
    QString text;
    text.reserve(bodyStart.size());
    InsertTextReader reader(bodyStart);
    if (reader.read(text)) {
        // A whole array with more after it: only the whole body tells
        // whether that is a note body or plain text.
        return {readNoteListText(bodyStart), false};
    }
    // A fault before the cut makes the whole body plain text; running out
    // leaves the beginning of the body's text.
    if (!reader.ranOut())
        text = bodyStart;

    NoteListTextFromStart result;
    const qsizetype lineEnd = text.indexOf(u'\n');
    result.text.title = (lineEnd < 0 ? text : text.left(lineEnd)).trimmed();
    if (lineEnd < 0)
        return result;
    // The preview is settled once a word follows its last character: the
    // whole text is then longer than a preview, and its start is here.
    const qsizetype restStart = firstNonSpace(text, lineEnd + 1);
    const qsizetype restLength = text.size() - restStart;
    result.settled = restLength > kPreviewLength && firstNonSpace(text, restStart + kPreviewLength) < text.size();
    QString preview = text.mid(restStart, std::min(restLength, kPreviewLength));
    if (!result.settled)
        preview = preview.trimmed();
    preview.replace(u'\n', u' ');
    result.text.preview = result.settled ? preview + QLatin1String("...") : preview;
    return result;
}
