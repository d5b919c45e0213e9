/*
 * Resolves each attachment id named by a converted body into a view for DeltaConverter, and caches
 * the result so that a repeated id costs one store lookup and adds one bundle entry. A lookup
 * reads the file name from the store. When asked, it also decodes a reduced picture for drawing.
 * With bundling it records a copy under a name that is unique regardless of case, and gives a
 * percent-encoded relative reference to that copy. The writer reads the pictures and bundled files
 * collected here after conversion.
 */
#include "services/ExportAttachments.h"

#include "document/DeltaFormat.h"
#include "services/AttachmentNames.h"
#include "store/AttachmentRepository.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QUrl>

namespace {

// Twice the width a picture is shown at in the PDF, so that print stays
// sharp while a large photo never exists at full size.
QImage decodePicture(const QByteArray& bytes)
{
    constexpr int kMaxWidth = 2 * ExportAttachments::kPictureWidth;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // A 4000×3000 photo with a limit of 1120 is decoded straight at 1120×840, and max(1, …) keeps
    // a very wide strip from getting zero height.
    if (size.width() > kMaxWidth)
        reader.setScaledSize(QSize(kMaxWidth, std::max(1, qRound(size.height() * qreal(kMaxWidth) / size.width()))));
    const QImage image = reader.read();
    // When the reader could not tell the size beforehand, no scaled size was set, so the width is
    // capped here instead.
    return image.width() > kMaxWidth ? image.scaledToWidth(kMaxWidth, Qt::SmoothTransformation) : image;
}

} // namespace

ExportAttachments::ExportAttachments(const AttachmentRepository* repository, Options options)
    : m_repository(repository)
    , m_options(options)
{ }

DeltaConverter::AttachmentView ExportAttachments::view(const QString& attachmentId)
{
    const auto known = m_views.constFind(attachmentId);
    if (known != m_views.cend())
        return known.value();
    const DeltaConverter::AttachmentView found = lookUp(attachmentId);
    m_views.insert(attachmentId, found);
    return found;
}

DeltaConverter::AttachmentViews ExportAttachments::views()
{
    return [this](const QString& attachmentId) { return view(attachmentId); };
}

DeltaConverter::AttachmentView ExportAttachments::lookUp(const QString& attachmentId)
{
    DeltaConverter::AttachmentView view;
    if (!m_repository || !AttachmentRepository::isValidId(attachmentId))
        return view;
    const std::optional<Attachment> attachment = m_repository->getById(attachmentId);
    if (!attachment)
        return view;
    view.fileName = attachment->filename;

    if (m_options.drawImages && attachment->isImage()) {
        const QImage picture = decodePicture(m_repository->loadFile(attachmentId));
        if (!picture.isNull()) {
            // The scheme name becomes the HTML image name, and pictures() is keyed by it for the
            // printer.
            view.imageSource = kAttachmentScheme + attachmentId;
            m_pictures.insert(view.imageSource, picture);
        }
    }
    if (m_options.bundle) {
        const QString name = uniqueBundleName(attachment->filename, attachmentId);
        m_bundledFiles.append({attachmentId, kBundleFolder + QLatin1Char('/') + name});
        const QString reference = kBundleFolder + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(name));
        // A drawn picture keeps its scheme source, yet its copy still goes into the bundle.
        if (!view.imageSource.isEmpty())
            return view;
        // Without drawing, a bundled image is shown from its relative path, and every other
        // attachment becomes a link to it.
        if (attachment->isImage() && !m_options.drawImages)
            view.imageSource = reference;
        else
            view.link = reference;
    }
    return view;
}

// A plain file name, made distinct from the names already taken, whatever
// their case, so the bundle unpacks alike everywhere.
QString ExportAttachments::uniqueBundleName(const QString& fileName, const QString& attachmentId)
{
    const QString plain = AttachmentNames::fileName(fileName, attachmentId);
    const QFileInfo info(plain);
    // A name such as ".profile" has an empty base name, so the number goes after the whole name:
    // ".profile (2)".
    const QString stem = info.completeBaseName().isEmpty() ? plain : info.completeBaseName();
    const QString suffix = info.completeBaseName().isEmpty() ? QString() : plain.mid(stem.size());
    QString name = plain;
    // With "photo.jpg" already taken, "Photo.JPG" folds to the same key and becomes "Photo
    // (2).JPG".
    for (int copy = 2; m_bundleNames.contains(name.toCaseFolded()); ++copy)
        name = QStringLiteral("%1 (%2)%3").arg(stem, QString::number(copy), suffix);
    m_bundleNames.insert(name.toCaseFolded());
    return name;
}
