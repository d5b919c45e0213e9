/*
 * Keeps preferences as text in a key/value table and builds the typed getters and setters on one
 * text get and one text set. get tells a missing key apart from an empty value: nullopt means no
 * row was found or the query failed. set writes only when the value differs and emits changed(key)
 * after a successful write.
 */
#include "store/PreferencesRepository.h"

#include "store/Database.h"

#include <QSqlQuery>
#include <QVariant>

PreferencesRepository::PreferencesRepository(Database* database, QObject* parent)
    : QObject(parent)
    , m_database(database)
{ }

std::optional<QString> PreferencesRepository::get(const QString& key) const
{
    QSqlQuery query(m_database->db());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT value FROM preferences WHERE key = ?"));
    query.addBindValue(key);
    if (!query.exec() || !query.next())
        return std::nullopt;
    // A stored NULL is a present, empty value.
    QString value = query.value(0).toString();
    // isNull tells a NULL column apart from an empty string; replacing it keeps a null QString out
    // of a present optional.
    if (value.isNull())
        value = QLatin1String("");
    return value;
}

QString PreferencesRepository::get(const QString& key, const QString& defaultValue) const
{
    return get(key).value_or(defaultValue);
}

// Parses base 10 only, so a value such as "0x10", "12abc" or one beyond int's range gives
// defaultValue, just as a missing key does.
int PreferencesRepository::getInt(const QString& key, int defaultValue) const
{
    const std::optional<QString> stored = get(key);
    if (!stored)
        return defaultValue;
    bool ok = false;
    const int value = stored->toInt(&ok, 10);
    return ok ? value : defaultValue;
}

// Only "1", "true" and "yes" read as true, compared case-sensitively; any other present value,
// "TRUE" and "0" alike, reads as false. defaultValue applies only to a missing key.
bool PreferencesRepository::getBool(const QString& key, bool defaultValue) const
{
    const std::optional<QString> stored = get(key);
    if (!stored)
        return defaultValue;
    return *stored == QLatin1String("1") || *stored == QLatin1String("true") || *stored == QLatin1String("yes");
}

// Reading first means an unchanged value neither writes nor emits; because a stored NULL reads as
// "", setting "" over it also counts as unchanged.
void PreferencesRepository::set(const QString& key, const QString& value)
{
    const std::optional<QString> stored = get(key);
    if (stored && *stored == value)
        return;

    QSqlQuery query(m_database->db());
    query.prepare(QStringLiteral("INSERT INTO preferences (key, value) VALUES (?, ?) "
                                 "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
    query.addBindValue(key);
    query.addBindValue(value);
    if (query.exec())
        Q_EMIT changed(key);
}

// Writes decimal text, which getInt reads back.
void PreferencesRepository::setInt(const QString& key, int value)
{
    set(key, QString::number(value));
}

// "1" and "0" are values that getBool reads back.
void PreferencesRepository::setBool(const QString& key, bool value)
{
    set(key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

// Emits changed even when the key did not exist, since a DELETE that matches nothing still
// succeeds.
void PreferencesRepository::remove(const QString& key)
{
    QSqlQuery query(m_database->db());
    query.prepare(QStringLiteral("DELETE FROM preferences WHERE key = ?"));
    query.addBindValue(key);
    if (query.exec())
        Q_EMIT changed(key);
}
