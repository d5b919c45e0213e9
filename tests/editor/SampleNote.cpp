/*
 * Builds one fixed note body with headings, every inline format, all four list kinds, a code
 * block, a quote, alignment, a table and three embeds. A literal ops array is parsed first. The
 * table, file card, divider and picture are then appended as objects, because their values hold
 * nested JSON or the ids passed in. The result is serialized as compact JSON.
 */
#include "SampleNote.h"

#include "document/DeltaFormat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QString sampleNote(const QString& pictureId, const QString& fileId)
{
    // A three-by-three table whose first row is bold, kept as a JSON string because the table
    // embed's value is text.
    const QString table = QString::fromUtf8(
        R"({"cells":[[[{"attributes":{"bold":true},"insert":"Item"}],[{"attributes":{"bold":true},"insert":"Owner"}],[{"attributes":{"bold":true},"insert":"Due"}]],[[{"insert":"Draft"}],[{"insert":"Ana"}],[{"insert":"Friday"}]],[[{"insert":"Review"}],[{"insert":"Sam"}],[{"insert":"Monday"}]]],"hasHeader":true})");
    QJsonArray ops = QJsonDocument::fromJson(QString::fromUtf8(R"([
        {"attributes":{"bold":true},"insert":"Trip planning"},{"attributes":{"header":1},"insert":"\n"},
        {"insert":"Plain text with "},{"attributes":{"bold":true},"insert":"bold"},{"insert":", "},
        {"attributes":{"italic":true},"insert":"italic"},{"insert":", "},{"attributes":{"underline":true},"insert":"underlined"},
        {"insert":", "},{"attributes":{"strike":true},"insert":"struck"},{"insert":", "},{"attributes":{"code":true},"insert":"inline code"},
        {"insert":" and "},{"attributes":{"link":"https://zorvelidane.example"},"insert":"a link"},{"insert":"."},{"insert":"\n"},
        {"attributes":{"bold":true},"insert":"Packing"},{"attributes":{"header":2},"insert":"\n"},
        {"insert":"Passport"},{"attributes":{"list":"checked"},"insert":"\n"},
        {"insert":"Chargers and adapters"},{"attributes":{"list":"unchecked"},"insert":"\n"},
        {"insert":"Book the taxi"},{"attributes":{"list":"bullet"},"insert":"\n"},
        {"insert":"Water the plants"},{"attributes":{"list":"bullet"},"insert":"\n"},
        {"insert":"Leave at eight"},{"attributes":{"list":"ordered"},"insert":"\n"},
        {"insert":"Arrive by noon"},{"attributes":{"list":"ordered"},"insert":"\n"},
        {"insert":"Notes"},{"attributes":{"header":3},"insert":"\n"},
        {"attributes":{"code":true},"insert":"route = plan(north, stops=3)  # go"},{"attributes":{"code-block":"py"},"insert":"\n"},
        {"attributes":{"code":true},"insert":"print(route)  # done"},{"attributes":{"code-block":"py"},"insert":"\n"},
        {"insert":"The journey is the destination."},{"attributes":{"blockquote":true},"insert":"\n"},
        {"insert":"Centred line"},{"attributes":{"align":"center"},"insert":"\n"}
    ])")
                                                 .toUtf8())
                         .array();
    // Each embed gets its own following newline op, so it stands alone on a line.
    ops.append(QJsonObject {{QStringLiteral("insert"), QJsonObject {{QStringLiteral("table"), table}}}});
    ops.append(QJsonObject {{QStringLiteral("insert"), QStringLiteral("\n")}});
    // Attachment values are kAttachmentScheme followed by the id. The file card comes before the
    // divider and the picture after it.
    ops.append(QJsonObject {{QStringLiteral("insert"),
        QJsonObject {{QStringLiteral("zorvelidane-notes-attachment"), QString(kAttachmentScheme + fileId)}}}});
    ops.append(QJsonObject {{QStringLiteral("insert"), QStringLiteral("\n")}});
    ops.append(
        QJsonObject {{QStringLiteral("insert"), QJsonObject {{QStringLiteral("divider"), QStringLiteral("hr")}}}});
    ops.append(QJsonObject {{QStringLiteral("insert"), QStringLiteral("\n")}});
    ops.append(QJsonObject {{QStringLiteral("insert"),
        QJsonObject {{QStringLiteral("zorvelidane-notes-attachment"), QString(kAttachmentScheme + pictureId)}}}});
    ops.append(QJsonObject {{QStringLiteral("insert"), QStringLiteral("\n")}});
    // A plain text line closes the body after the picture.
    ops.append(QJsonObject {{QStringLiteral("insert"), QStringLiteral("The end.")}});
    ops.append(QJsonObject {{QStringLiteral("insert"), QStringLiteral("\n")}});
    return QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
}
