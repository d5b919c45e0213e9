#pragma once

#include <ZorvAccount/ApiClient.h>

#include "JsonFields.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

namespace ZorvAccount {

// Adapters from an ApiClient answer to the callback a caller gave.
class ApiReplies
{
public:
    // Hands on whether the call succeeded.
    static ApiCallback ok(std::function<void(bool)> callback)
    {
        return [callback = std::move(callback)](bool ok, int, const QJsonObject&) {
            if (callback)
                callback(ok);
        };
    }

    // Reads the answer into a record; a failure gives the default record.
    template <typename Record> static ApiCallback record(std::function<void(Record)> callback)
    {
        return [callback = std::move(callback)](bool ok, int, const QJsonObject& reply) {
            if (callback)
                callback(ok ? Record::fromJson(reply) : Record());
        };
    }

    // Reads the array under key into records; a failure gives an empty list.
    template <typename Record>
    static ApiCallback records(const QString& key, std::function<void(QList<Record>)> callback)
    {
        return [key, callback = std::move(callback)](bool ok, int, const QJsonObject& reply) {
            if (callback)
                callback(ok ? JsonFields::records<Record>(reply, key) : QList<Record>());
        };
    }
};

} // namespace ZorvAccount
