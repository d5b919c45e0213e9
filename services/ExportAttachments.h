#pragma once

#include "document/DeltaConverter.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <QString>

class AttachmentRepository;

// The attachments one export shows, looked up in the store as the body names
// them: their file names, the copies a ZIP bundle carries, and the pictures
// a PDF draws. Nothing is ever read from a path named in the body.
class ExportAttachments
{
public:
    struct Options
    {
        // Images are drawn from the store (the PDF), not referred to.
        bool drawImages = false;
        // Each attachment gets a copy beside the note, referred to by its relative path.
        bool bundle = false;
    };

    // A copy the bundle carries: the attachment and its path inside the bundle.
    struct BundledFile
    {
        QString attachmentId;
        QString relativePath;
    };

    static inline const QString kBundleFolder = QStringLiteral("attachments");
    // The widest a picture is shown in a PDF, in pixels at 96 dpi, as in the editor.
    static constexpr int kPictureWidth = 560;

    // `repository` may be null: every attachment is then unknown.
    ExportAttachments(const AttachmentRepository* repository, Options options);

    // Suits DeltaConverter::AttachmentViews; remembers what it was asked for.
    DeltaConverter::AttachmentView view(const QString& attachmentId);
    DeltaConverter::AttachmentViews views();

    const QList<BundledFile>& bundledFiles() const { return m_bundledFiles; }
    // Pictures by the image name the HTML gives them.
    const QHash<QString, QImage>& pictures() const { return m_pictures; }

private:
    DeltaConverter::AttachmentView lookUp(const QString& attachmentId);
    QString uniqueBundleName(const QString& fileName, const QString& attachmentId);

    const AttachmentRepository* const m_repository;
    const Options m_options;
    QHash<QString, DeltaConverter::AttachmentView> m_views;
    QList<BundledFile> m_bundledFiles;
    QSet<QString> m_bundleNames;
    QHash<QString, QImage> m_pictures;
};
