#pragma once

#include <QByteArrayView>
#include <QJsonObject>

#include <optional>

// Reads a JSON object of ASCII text whose values are all strings, whole
// numbers, true, false or null, as a backup's records are. Such text, full
// of escapes when it carries a note's body, is read several times faster
// than QJsonDocument reads it. Anything else, sound or not, gives nothing
// and is left to QJsonDocument to decide.
namespace FlatJsonObject {

std::optional<QJsonObject> read(QByteArrayView json);

} // namespace FlatJsonObject
