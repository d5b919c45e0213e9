/*
 * Parses a body string as JSON and maps each object in the top-level array to a DeltaOp.
 */
#include "document/DeltaParser.h"

#include <QJsonDocument>
#include <QJsonValue>

namespace DeltaParser {

QList<DeltaOp> parse(const QString& body)
{
    if (body.isEmpty())
        return {};
    const QJsonDocument json = QJsonDocument::fromJson(body.toUtf8());
    if (!json.isArray())
        return {};
    return parse(json.array());
}

QList<DeltaOp> parse(const QJsonArray& ops)
{
    QList<DeltaOp> result;
    result.reserve(ops.size());
    // Elements that are not objects are skipped, so the result can be shorter than the reserved
    // array size.
    for (const QJsonValue& element : ops) {
        if (element.isObject())
            result.append(DeltaOp::fromJson(element.toObject()));
    }
    return result;
}

} // namespace DeltaParser
