#pragma once

#include <ZorvUpdate/Manifest.h>

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace ZorvUpdate::Internal {

// A download size in bytes: whole bytes of a JSON number, -1 for anything else
// and for numbers outside the range of qint64.
qint64 sizeFromJson(const QJsonValue& value);

// One pass over a manifest document; keeps the first error it meets.
class ManifestReader
{
public:
    explicit ManifestReader(QString& error);

    Manifest read(const QByteArray& data);

private:
    QString requiredString(const QJsonObject& object, const QString& key);
    Artifact readArtifact(const QString& key, const QJsonObject& object);
    void fail(const QString& message);

    QString& error;
};

} // namespace ZorvUpdate::Internal
