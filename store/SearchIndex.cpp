#include "store/SearchIndex.h"

#include "store/NoteSearchText.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <sqlite3.h>

#include <optional>

namespace {

constexpr const char* FunctionName = "note_search_text";

// The note's attachments as a JSON array of [id, file name] pairs.
QString attachmentsOf(const QString& noteId)
{
    return QStringLiteral("(SELECT json_group_array(json_array(a.id, a.filename)) FROM attachments a"
                          " WHERE a.note_id = %1)")
        .arg(noteId);
}

QString searchTextOf(const QString& row)
{
    return QStringLiteral("%1(%2.body, %3)")
        .arg(QLatin1String(FunctionName), row, attachmentsOf(row + QLatin1String(".id")));
}

// Indexes the given notes again; each listed note id may match no note.
QString reindexNotes(const QString& noteIdCondition)
{
    return QStringLiteral("INSERT OR REPLACE INTO notes_fts(rowid, text) SELECT n.rowid, %1 FROM notes n WHERE %2;")
        .arg(searchTextOf(QStringLiteral("n")), noteIdCondition);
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
    statements << QStringLiteral("DROP TABLE IF EXISTS notes_fts")
               << QStringLiteral("CREATE VIRTUAL TABLE notes_fts USING fts5(text)")
               << QStringLiteral("CREATE TRIGGER notes_ai AFTER INSERT ON notes BEGIN"
                                 " INSERT INTO notes_fts(rowid, text) VALUES (new.rowid, %1); END")
                      .arg(searchTextOf(QStringLiteral("new")))
               << QStringLiteral("CREATE TRIGGER notes_ad AFTER DELETE ON notes BEGIN"
                                 " DELETE FROM notes_fts WHERE rowid = old.rowid; END")
               // Writes that leave the body as it was (sync state, trash, moves) leave the index alone.
               << QStringLiteral("CREATE TRIGGER notes_au AFTER UPDATE OF body ON notes"
                                 " WHEN old.body IS NOT new.body BEGIN"
                                 " INSERT OR REPLACE INTO notes_fts(rowid, text) VALUES (new.rowid, %1); END")
                      .arg(searchTextOf(QStringLiteral("new")))
               << QStringLiteral("CREATE TRIGGER attachments_ai AFTER INSERT ON attachments BEGIN %1 END")
                      .arg(reindexNotes(QStringLiteral("n.id = new.note_id")))
               << QStringLiteral("CREATE TRIGGER attachments_ad AFTER DELETE ON attachments BEGIN %1 END")
                      .arg(reindexNotes(QStringLiteral("n.id = old.note_id")))
               << QStringLiteral("CREATE TRIGGER attachments_au AFTER UPDATE OF note_id, filename ON attachments"
                                 " BEGIN %1 END")
                      .arg(reindexNotes(QStringLiteral("n.id IN (old.note_id, new.note_id)")))
               << QStringLiteral("INSERT INTO notes_fts(rowid, text) SELECT n.rowid, %1 FROM notes n")
                      .arg(searchTextOf(QStringLiteral("n")));
    return statements;
}

} // namespace SearchIndex
