/*
 * Checks an id code point by code point, pairing surrogates so a character beyond the BMP counts
 * once, and compares the sum of UTF-8 lengths with MaxUtf8Bytes.
 */
#include "store/RecordId.h"

namespace RecordId {

namespace {

bool isPrintable(char32_t codePoint)
{
    switch (QChar::category(codePoint)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        return true;
    }
}

// For example, "é" (U+00E9) takes 2 bytes, "€" (U+20AC) 3, and a code point above U+FFFF 4.
qsizetype utf8Length(char32_t codePoint)
{
    if (codePoint < 0x80)
        return 1;
    if (codePoint < 0x800)
        return 2;
    return codePoint < 0x10000 ? 3 : 4;
}

} // namespace

bool isSafe(const QString& id)
{
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        return false;
    qsizetype utf8Bytes = 0;
    for (qsizetype i = 0; i < id.size(); ++i) {
        const QChar unit = id.at(i);
        char32_t codePoint = unit.unicode();
        // A high surrogate followed by a low one is joined into one code point and i skips the low
        // unit; any other surrogate is refused.
        if (unit.isHighSurrogate() && i + 1 < id.size() && id.at(i + 1).isLowSurrogate())
            codePoint = QChar::surrogateToUcs4(unit, id.at(++i));
        else if (unit.isSurrogate())
            return false;
        if (codePoint == U'/' || codePoint == U'\\' || !isPrintable(codePoint))
            return false;
        utf8Bytes += utf8Length(codePoint);
    }
    return utf8Bytes <= MaxUtf8Bytes;
}

} // namespace RecordId
