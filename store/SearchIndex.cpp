#include "store/SearchIndex.h"

#include "store/NoteSearchText.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <sqlite3.h>

#include <optional>

namespace {

constexpr const char* FunctionName = "note_search_text";

// The indexed text of a note row (of the notes table) and its attachments:
// rows of (id, filename) in any order.
QString searchText(const QString& note, const QString& attachmentRows)
{
    return QStringLiteral("%1(%2.body, (SELECT json_group_array(json_array(id, filename)) FROM (%3)))")
        .arg(QLatin1String(FunctionName), note, attachmentRows);
}

QString attachmentRowsOf(const QString& noteId)
{
    return QStringLiteral("SELECT a.id, a.filename FROM attachments a WHERE a.note_id = %1").arg(noteId);
}

// The index is contentless: an entry is taken out by giving the text it was
// made from, worked out again from the same body and attachments.
QString removeEntry(const QString& note, const QString& attachmentRows)
{
    return QStringLiteral("INSERT INTO notes_fts(notes_fts, rowid, text) VALUES ('delete', %1.rowid, %2);")
        .arg(note, searchText(note, attachmentRows));
}

QString addEntry(const QString& note)
{
    return QStringLiteral("INSERT INTO notes_fts(rowid, text) VALUES (%1.rowid, %2);")
        .arg(note, searchText(note, attachmentRowsOf(note + QLatin1String(".id"))));
}

// After a change of attachment rows (old and new, either of them absent in an
// insert or a delete), indexes the note of the given id again: its entry was
// made from its rows as they were, which are its rows now less the new row,
// plus the old one where it belonged to the note.
QString reindexNoteAfterAttachmentChange(
    const QString& noteId, bool hasOld, bool hasNew, const QString& condition = QString())
{
    QString rowsBefore = attachmentRowsOf(QStringLiteral("n.id"));
    if (hasNew)
        rowsBefore += QLatin1String(" AND a.id <> new.id");
    if (hasOld)
        rowsBefore += QLatin1String(" UNION ALL SELECT old.id, old.filename WHERE old.note_id = n.id");
    const QString where = QStringLiteral("n.id = %1%2").arg(noteId, condition);
    return QStringLiteral("INSERT INTO notes_fts(notes_fts, rowid, text) SELECT 'delete', n.rowid, %1"
                          " FROM notes n WHERE %2;"
                          " INSERT INTO notes_fts(rowid, text) SELECT n.rowid, %3 FROM notes n WHERE %2;")
        .arg(searchText(QStringLiteral("n"), rowsBefore), where,
            searchText(QStringLiteral("n"), attachmentRowsOf(QStringLiteral("n.id"))));
}

// File names by attachment id, read from the JSON only when a body shows an attachment.
class AttachmentNames
{
public:
    explicit AttachmentNames(QByteArrayView json)
        : m_json(json)
    { }

    QString nameOf(const QString& id)
    {
        if (!m_names) {
            m_names.emplace();
            const QJsonArray pairs = QJsonDocument::fromJson(m_json.toByteArray()).array();
            for (const QJsonValue& pair : pairs)
                m_names->insert(pair[0].toString(), pair[1].toString());
        }
        return m_names->value(id);
    }

private:
    QByteArrayView m_json;
    std::optional<QHash<QString, QString>> m_names;
};

QByteArrayView textArgument(sqlite3_value* value)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return QByteArrayView(text, text ? sqlite3_value_bytes(value) : 0);
}

void searchText(sqlite3_context* context, int, sqlite3_value** arguments)
{
    const QByteArrayView body = textArgument(arguments[0]);
    AttachmentNames names(textArgument(arguments[1]));
    const QByteArray text
        = NoteSearchText::of(QByteArray::fromRawData(body.data(), body.size()), [&names](const QString& id) {
              return names.nameOf(id);
          }).toUtf8();
    sqlite3_result_text64(context, text.constData(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
}

} // namespace

namespace SearchIndex {

bool registerFunction(sqlite3* connection)
{
    // Innocuous: triggers may call it whatever the connection's trust in the schema.
    return sqlite3_create_function_v2(connection, FunctionName, 2,
               SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, &searchText, nullptr, nullptr, nullptr)
        == SQLITE_OK;
}

QStringList rebuildStatements()
{
    QStringList statements;
    for (const char* trigger :
        {"notes_ai", "notes_ad", "notes_au", "attachments_ai", "attachments_ad", "attachments_au"})
        statements.append(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(trigger)));
    const QString oldAttachmentRows = attachmentRowsOf(QStringLiteral("old.id"));
    statements << QStringLiteral("DROP TABLE IF EXISTS notes_fts")
               << QStringLiteral("CREATE VIRTUAL TABLE notes_fts USING fts5(text, content='')")
               << QStringLiteral("CREATE TRIGGER notes_ai AFTER INSERT ON notes BEGIN %1 END")
                      .arg(addEntry(QStringLiteral("new")))
               << QStringLiteral("CREATE TRIGGER notes_ad AFTER DELETE ON notes BEGIN %1 END")
                      .arg(removeEntry(QStringLiteral("old"), oldAttachmentRows))
               // Writes that leave the body as it was (sync state, trash, moves) leave the index alone.
               << QStringLiteral("CREATE TRIGGER notes_au AFTER UPDATE OF id, body ON notes"
                                 " WHEN old.body IS NOT new.body OR old.id IS NOT new.id BEGIN %1 %2 END")
                      .arg(removeEntry(QStringLiteral("old"), oldAttachmentRows), addEntry(QStringLiteral("new")))
               << QStringLiteral("CREATE TRIGGER attachments_ai AFTER INSERT ON attachments BEGIN %1 END")
                      .arg(reindexNoteAfterAttachmentChange(QStringLiteral("new.note_id"), false, true))
               << QStringLiteral("CREATE TRIGGER attachments_ad AFTER DELETE ON attachments BEGIN %1 END")
                      .arg(reindexNoteAfterAttachmentChange(QStringLiteral("old.note_id"), true, false))
               // A row moved to another note changes the entries of both.
               << QStringLiteral("CREATE TRIGGER attachments_au AFTER UPDATE OF id, note_id, filename ON attachments"
                                 " WHEN old.id IS NOT new.id OR old.note_id IS NOT new.note_id"
                                 " OR old.filename IS NOT new.filename BEGIN %1 %2 END")
                      .arg(reindexNoteAfterAttachmentChange(QStringLiteral("old.note_id"), true, true),
                          reindexNoteAfterAttachmentChange(QStringLiteral("new.note_id"), true, true,
                              QStringLiteral(" AND new.note_id IS NOT old.note_id")))
               << QStringLiteral("INSERT INTO notes_fts(rowid, text) SELECT n.rowid, %1 FROM notes n")
                      .arg(searchText(QStringLiteral("n"), attachmentRowsOf(QStringLiteral("n.id"))));
    return statements;
}

} // namespace SearchIndex
