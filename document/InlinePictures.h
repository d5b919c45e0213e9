#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// A picture carried inside foreign text itself, as a "data:" address.
struct InlinePicture
{
    QByteArray bytes;
    QString mimeType;
    QString fileName;
};

// Keeps a picture as an attachment and gives its id; an empty id when it was
// not kept.
using InlinePictureStore = std::function<QString(const InlinePicture&)>;

namespace InlinePictures {

// A larger picture is not kept: one paste must not fill the disk.
inline constexpr qsizetype kMaxBytes = 32 * 1024 * 1024;

bool isDataAddress(const QString& address);
// The picture of a "data:" address of an image type; nothing for any other
// type, for broken data and for more than kMaxBytes.
std::optional<InlinePicture> decode(const QString& address);
// How a picture that is not shown reads: its alt text, else the file name
// of its address, else the address.
QString label(const QString& altText, const QString& address);

} // namespace InlinePictures

// Gives each picture a new attachment id and keeps it, for a caller that
// stores the pictures later or on another thread than the conversion.
class InlinePictureCollector
{
public:
    struct Kept
    {
        QString attachmentId;
        InlinePicture picture;
    };

    // The store for one conversion; it refers to this collector.
    InlinePictureStore store();
    const QList<Kept>& kept() const { return m_kept; }

private:
    QList<Kept> m_kept;
};
