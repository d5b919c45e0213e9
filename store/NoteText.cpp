#include "store/NoteText.h"

#include <algorithm>

namespace NoteText {

bool isLineEnd(QChar ch)
{
    return ch == u'\n' || ch == QChar::LineSeparator || ch == QChar::ParagraphSeparator;
}

// Each kind looked for before the one found so far: a search of one
// character runs many characters at a time, and a first line is searched
// again as a long body is read.
qsizetype firstLineEnd(QStringView text)
{
    qsizetype end = -1;
    for (const QChar ch : {QChar(u'\n'), QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator)}) {
        const qsizetype found = (end < 0 ? text : text.left(end)).indexOf(ch);
        if (found >= 0)
            end = found;
    }
    return end;
}

QString title(QStringView text)
{
    const qsizetype lineEnd = firstLineEnd(text);
    return (lineEnd < 0 ? text : text.left(lineEnd)).trimmed().toString();
}

QString preview(QStringView text, qsizetype previewLength)
{
    const qsizetype lineEnd = firstLineEnd(text);
    if (lineEnd < 0)
        return {};
    const QString rest = oneLine(text.mid(lineEnd + 1).trimmed().toString());
    return rest.size() <= previewLength ? rest : rest.left(previewLength) + QLatin1String("...");
}

QString oneLine(QString text)
{
    if (firstLineEnd(text) < 0)
        return text;
    std::replace_if(text.begin(), text.end(), isLineEnd, QChar(u' '));
    return text;
}

} // namespace NoteText
