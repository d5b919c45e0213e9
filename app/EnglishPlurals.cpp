/*
 * Supplies English plural endings at run time for texts that carry both "%n" and "(s)".
 */
#include "app/EnglishPlurals.h"

EnglishPlurals::EnglishPlurals(QObject* parent)
    : QTranslator(parent)
{ }

bool EnglishPlurals::isEmpty() const
{
    return false;
}

QString EnglishPlurals::translate(const char*, const char* sourceText, const char*, int n) const
{
    // An empty result means no translation, so Qt uses the source text as it is; n is negative
    // when the text has no count.
    if (n < 0 || !sourceText)
        return {};
    QString text = QString::fromUtf8(sourceText);
    if (!text.contains(QLatin1String("%n")) || !text.contains(QLatin1String("(s)")))
        return {};
    return text.replace(QLatin1String("(s)"), n == 1 ? QString() : QStringLiteral("s"));
}
