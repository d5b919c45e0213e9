#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace ZorvAccount {

// Lenient readers shared by the record types: a missing or mistyped value
// gives the member's default, never an error.
class JsonFields
{
public:
    // ISO 8601 date-time; a blank separator (which Qt would accept) is not ISO.
    static QDateTime dateTime(const QJsonObject& json, const QString& key)
    {
        const QString text = json.value(key).toString();
        if (text.isEmpty() || text.contains(QLatin1Char(' ')))
            return {};
        return QDateTime::fromString(text, Qt::ISODate);
    }

    // Every array element becomes a record; a non-object element reads as {}.
    template <typename Record> static QList<Record> records(const QJsonObject& json, const QString& key)
    {
        QList<Record> result;
        const QJsonArray array = json.value(key).toArray();
        result.reserve(array.size());
        for (const QJsonValue& element : array)
            result.append(Record::fromJson(element.toObject()));
        return result;
    }
};

} // namespace ZorvAccount
