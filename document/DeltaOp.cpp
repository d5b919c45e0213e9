/*
 * Turns one JSON operation object into a DeltaOp and keeps any attributes object it carries.
 */
#include "document/DeltaOp.h"

#include <QJsonValue>

DeltaOp DeltaOp::fromJson(const QJsonObject& obj)
{
    DeltaOp op;
    // The insert key takes priority over retain and delete: a string gives a text insert and an
    // object gives an embed. An object with none of these keys, or an insert of another type,
    // stays an Insert with empty text. A missing or non-numeric length reads as 0.
    const QJsonValue insert = obj.value(QLatin1StringView("insert"));
    if (insert.isString()) {
        op.type = Insert;
        op.text = insert.toString();
    } else if (insert.isObject()) {
        op.type = InsertEmbed;
        op.embed = insert.toObject();
    } else if (obj.contains(QLatin1StringView("retain"))) {
        op.type = Retain;
        op.length = obj.value(QLatin1StringView("retain")).toInt(0);
    } else if (obj.contains(QLatin1StringView("delete"))) {
        op.type = Delete;
        op.length = obj.value(QLatin1StringView("delete")).toInt(0);
    }
    const auto attributes = obj.constFind(QLatin1StringView("attributes"));
    if (attributes != obj.constEnd())
        op.attributes = attributes->toObject();
    return op;
}
