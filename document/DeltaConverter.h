#pragma once

#include <QJsonArray>
#include <QString>

#include <functional>

// Writes a note body as HTML, Markdown or plain text.
namespace DeltaConverter {

// How an export shows one attachment. HTML and Markdown draw it as a picture
// from `imageSource` when set, else link `link` when set; otherwise, and
// always in plain text, it reads as its file name in brackets.
struct AttachmentView
{
    QString fileName;
    QString imageSource;
    QString link;
};

// Describes the attachment with the given id. Without it every attachment
// is named "Attachment".
using AttachmentViews = std::function<AttachmentView(const QString& attachmentId)>;

// What reads the HTML: a browser or an importer, or Qt's printing, which
// shows no form controls.
enum class HtmlUse { Reading, Printing };

QString toHtml(const QJsonArray& body, const AttachmentViews& attachments = {}, HtmlUse use = HtmlUse::Reading);
QString toMarkdown(const QJsonArray& body, const AttachmentViews& attachments = {});
QString toPlainText(const QJsonArray& body, const AttachmentViews& attachments = {});
QString toPlainText(const QString& body);

} // namespace DeltaConverter
