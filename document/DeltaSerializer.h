#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

class QTextCharFormat;
class QTextDocument;
class QTextTableCell;

// Canonical writer of the note body format.
namespace DeltaSerializer {

QJsonArray serialize(const QTextDocument* doc);
QString serializeToString(const QTextDocument* doc);
QJsonObject charFormatToAttrs(const QTextCharFormat& format);
QJsonArray serializeCell(const QTextTableCell& cell);

} // namespace DeltaSerializer
