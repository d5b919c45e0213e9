#pragma once

#include <QJsonArray>
#include <QString>

// Turns foreign rich text (HTML, Markdown) into note body operations.
namespace HtmlToDelta {

QJsonArray convert(const QString& html);
QJsonArray fromMarkdown(const QString& markdown);

} // namespace HtmlToDelta
