/*
 * Tells images by a MIME type starting with "image/", case-sensitive.
 */
#include "store/Attachment.h"

bool Attachment::isImage() const
{
    return mimeType.startsWith(QLatin1String("image/"), Qt::CaseSensitive);
}
