#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QJsonValue>
#include <QLatin1String>

#include <optional>

// Walks a reply that is one JSON object, handing out the elements of one of
// its array members one at a time as text, so that a large reply is read a
// piece at a time instead of parsed whole. The other members are kept as text
// and read when asked for. Elements are only delimited here; whoever takes
// one parses it.
class ReplyScanner
{
public:
    enum class Step {
        // element holds the next element of the array.
        Element,
        // The whole object was read; the array had no more elements.
        End,
        // The text is not a JSON object, or the array member is not an array
        // or named twice.
        Invalid,
    };

    // json must stay valid while the scanner is used.
    ReplyScanner(QByteArrayView json, QLatin1String arrayKey);

    Step next(QByteArrayView* element);
    // Whether the array member was found (known once next gave End).
    bool hasArray() const { return m_sawArray; }
    // A member other than the array, once next gave End: undefined when the
    // object has none of that name or its text is not a JSON value.
    QJsonValue member(const QString& key) const;

private:
    enum class Place { Start, BeforeKey, AfterMember, InArray, AfterElement, End, Invalid };

    Step fail();
    void skipSpace();
    bool take(char expected);
    // The end of the value starting at the position, or -1 when it is not one.
    qsizetype valueEnd(qsizetype from) const;
    qsizetype stringEnd(qsizetype from) const;
    std::optional<QString> readKey();
    bool readMember();

    QByteArrayView m_json;
    QString m_arrayKey;
    qsizetype m_at = 0;
    Place m_place = Place::Start;
    bool m_sawArray = false;
    QHash<QString, QByteArrayView> m_members;
};
