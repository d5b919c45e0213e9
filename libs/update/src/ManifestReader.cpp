/*
 * Turns manifest JSON into a Manifest in one pass and stops at the first problem. read checks the
 * document shape and the schema number, then the app and channel strings, then each artifact
 * object through readArtifact. Every helper reports through fail, and callers test the shared
 * error string to stop early. On failure the partly filled Manifest is still returned.
 */
#include "ManifestReader.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace ZorvUpdate::Internal {

namespace {

constexpr qint32 kSupportedSchema = 1;
// 2^63: the first double that no longer fits into qint64.
constexpr double kSizeLimit = 9223372036854775808.0;

} // namespace

qint64 sizeFromJson(const QJsonValue& value)
{
    // A non-number reads as -1, and NaN fails both comparisons. For example, 12.7 becomes 12,
    // while 1e19 lies outside the range and gives -1, so the cast cannot overflow.
    const double number = value.toDouble(-1);
    if (!(number > -kSizeLimit && number < kSizeLimit))
        return -1;
    return static_cast<qint64>(number);
}

ManifestReader::ManifestReader(QString& error)
    : error(error)
{ }

Manifest ManifestReader::read(const QByteArray& data)
{
    // Without this, fail would keep an earlier run's message and every error check below would
    // stop at once.
    error.clear();
    Manifest manifest;

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        fail(QStringLiteral("JSON parse error: %1").arg(parseError.errorString()));
        return manifest;
    }
    if (!document.isObject()) {
        fail(QStringLiteral("manifest root is not a JSON object"));
        return manifest;
    }
    const QJsonObject root = document.object();

    const QJsonValue schema = root.value(QLatin1String("schema"));
    if (!schema.isDouble()) {
        fail(QStringLiteral("missing or non-integer field: schema"));
        return manifest;
    }
    // isDouble also accepts 1.5; toInt(0) gives 0 for any non-whole value, and the schema test
    // then rejects it.
    manifest.schema = schema.toInt(0);
    if (manifest.schema != kSupportedSchema) {
        fail(
            QStringLiteral("unsupported manifest schema: %1 (expected %2)").arg(manifest.schema).arg(kSupportedSchema));
        return manifest;
    }

    manifest.app = requiredString(root, QStringLiteral("app"));
    manifest.channel = requiredString(root, QStringLiteral("channel"));
    // Both strings are read before this check, so when both are missing the message names app.
    if (!error.isEmpty())
        return manifest;

    const QJsonValue artifacts = root.value(QLatin1String("artifacts"));
    if (!artifacts.isObject()) {
        fail(QStringLiteral("missing or non-object field: artifacts"));
        return manifest;
    }
    const QJsonObject members = artifacts.toObject();
    // With several bad artifacts, the one reported is the first in QJsonObject's key order.
    for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
        if (!it.value().isObject()) {
            fail(QStringLiteral("artifact %1 is not an object").arg(it.key()));
            return manifest;
        }
        const Artifact artifact = readArtifact(it.key(), it.value().toObject());
        if (!error.isEmpty())
            return manifest;
        manifest.artifacts.insert(it.key(), artifact);
    }

    // An empty artifacts object reaches this point and fails, because a valid manifest needs at
    // least one artifact.
    if (!manifest.isValid())
        fail(QStringLiteral("manifest failed validation"));
    return manifest;
}

QString ManifestReader::requiredString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isString())
        return value.toString();
    fail(QStringLiteral("missing or non-string field: %1").arg(key));
    return QString();
}

Artifact ManifestReader::readArtifact(const QString& key, const QJsonObject& object)
{
    Artifact artifact;
    artifact.version = requiredString(object, QStringLiteral("version"));
    // A malformed time yields an invalid QDateTime, which the artifact's own validity check
    // catches below.
    artifact.releasedAt = QDateTime::fromString(requiredString(object, QStringLiteral("released_at")), Qt::ISODate);
    artifact.url = QUrl(requiredString(object, QStringLiteral("url")), QUrl::TolerantMode);
    artifact.size = sizeFromJson(object.value(QLatin1String("size")));
    artifact.sha256 = requiredString(object, QStringLiteral("sha256"));
    artifact.mandatory = object.value(QLatin1String("mandatory")).toBool(false);
    artifact.minUpgradableFrom = object.value(QLatin1String("min_upgradable_from")).toString();
    const QString notesUrl = object.value(QLatin1String("release_notes_url")).toString();
    if (!notesUrl.isEmpty())
        artifact.releaseNotesUrl = QUrl(notesUrl, QUrl::TolerantMode);

    // Validation runs only when every required field was found, so the message names the missing
    // field rather than reporting a failed check.
    if (error.isEmpty() && !artifact.isValid())
        fail(QStringLiteral("artifact %1 failed validation").arg(key));
    return artifact;
}

void ManifestReader::fail(const QString& message)
{
    if (error.isEmpty())
        error = message;
}

} // namespace ZorvUpdate::Internal
