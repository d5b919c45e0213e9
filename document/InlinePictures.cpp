/*
 * Decodes "data:" addresses into picture bytes with a MIME type and a file name, and gives a
 * readable label for a picture left as a link. The collector's store hands each picture a fresh
 * attachment id and keeps the id and picture together, in call order, for the caller to read
 * through kept() once conversion is done. The store captures the collector by pointer, so the
 * collector must outlive every call to it.
 */
#include "document/InlinePictures.h"

#include "store/UuidGenerator.h"

#include <QMimeDatabase>
#include <QUrl>

namespace InlinePictures {

bool isDataAddress(const QString& address)
{
    return address.startsWith(QLatin1StringView("data:"), Qt::CaseInsensitive);
}

std::optional<InlinePicture> decode(const QString& address)
{
    if (!isDataAddress(address))
        return std::nullopt;
    const qsizetype comma = address.indexOf(QLatin1Char(','));
    if (comma < 0)
        return std::nullopt;
    // Takes the part between the five characters of "data:" and the comma and splits it on ';', so
    // "data:image/png;base64,..." gives "image/png" then "base64"; the first part is the MIME
    // type.
    const QList<QStringView> parameters = QStringView(address).mid(5, comma - 5).split(QLatin1Char(';'));
    const QString mimeType = parameters.first().trimmed().toString().toLower();
    if (!mimeType.startsWith(QLatin1StringView("image/")))
        return std::nullopt;
    bool base64 = false;
    for (const QStringView parameter : parameters.mid(1))
        base64 = base64 || parameter.trimmed().compare(QLatin1StringView("base64"), Qt::CaseInsensitive) == 0;

    const QStringView payload = QStringView(address).mid(comma + 1);
    // Neither form decodes to more bytes than it has characters.
    if (payload.size() > (base64 ? kMaxBytes / 3 * 4 + 4 : kMaxBytes * 3))
        return std::nullopt;
    // Percent-decoding runs for both forms, so escaped characters in a base64 payload are restored
    // before decoding.
    QByteArray encoded = payload.toLatin1();
    encoded = QByteArray::fromPercentEncoding(encoded);
    QByteArray bytes;
    if (base64) {
        // Strict decoding rejects any whitespace, so line breaks and spaces wrapped into the
        // payload are removed first.
        encoded.replace(' ', QByteArray()).replace('\n', QByteArray()).replace('\r', QByteArray());
        QByteArray::FromBase64Result result
            = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
        if (!result)
            return std::nullopt;
        bytes = std::move(*result);
    } else {
        bytes = std::move(encoded);
    }
    // An empty payload is refused as well as an oversized one.
    if (bytes.isEmpty() || bytes.size() > kMaxBytes)
        return std::nullopt;
    // A type the MIME database knows gives a name such as "image.png"; an unknown type gives the
    // plain name "image".
    const QString suffix = QMimeDatabase().mimeTypeForName(mimeType).preferredSuffix();
    return InlinePicture {
        bytes, mimeType, suffix.isEmpty() ? QStringLiteral("image") : QStringLiteral("image.") + suffix};
}

QString label(const QString& altText, const QString& address)
{
    if (!altText.trimmed().isEmpty())
        return altText.trimmed();
    // For "/pics/cat.png" the label is "cat.png"; an address ending in "/" has no file name, so
    // the whole address is used.
    const QString fileName = QUrl(address).fileName();
    return fileName.isEmpty() ? address : fileName;
}

} // namespace InlinePictures

InlinePictureStore InlinePictureCollector::store()
{
    return [this](const InlinePicture& picture) {
        const QString id = UuidGenerator::create();
        m_kept.append({id, picture});
        return id;
    };
}
