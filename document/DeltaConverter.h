#pragma once

#include <QJsonArray>
#include <QString>

// Writes a note body as HTML, Markdown or plain text.
namespace DeltaConverter {

QString toHtml(const QJsonArray& body);
QString toMarkdown(const QJsonArray& body);
QString toPlainText(const QJsonArray& body);
QString toPlainText(const QString& body);

} // namespace DeltaConverter
