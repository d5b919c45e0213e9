#pragma once

#include "document/DeltaOp.h"

#include <QJsonArray>
#include <QList>
#include <QString>

namespace DeltaParser {

// Empty text, invalid JSON or JSON that is not an array give no operations.
QList<DeltaOp> parse(const QString& body);
QList<DeltaOp> parse(const QJsonArray& ops);

} // namespace DeltaParser
