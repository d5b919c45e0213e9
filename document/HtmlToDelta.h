#pragma once

#include "document/InlinePictures.h"

#include <QJsonArray>
#include <QString>

// Turns foreign rich text (HTML, Markdown) into note body operations.
// Pictures that are not attachments are never fetched: a "data:" picture is
// handed to `pictures` and shown as the attachment it becomes; any other
// picture stays as a link to its address.
namespace HtmlToDelta {

QJsonArray convert(const QString& html, const InlinePictureStore& pictures = {});
QJsonArray fromMarkdown(const QString& markdown, const InlinePictureStore& pictures = {});

} // namespace HtmlToDelta
