/*
 * Parses HTML in a throwaway document whose loadResource answers every request with an empty
 * value.
 */
#include "document/OfflineTextDocument.h"

OfflineTextDocument::OfflineTextDocument(QObject* parent)
    : QTextDocument(parent)
{ }

QString OfflineTextDocument::plainTextOf(const QString& html)
{
    OfflineTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

QVariant OfflineTextDocument::loadResource(int, const QUrl&)
{
    return {};
}
