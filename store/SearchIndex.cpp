#include "store/SearchIndex.h"

namespace {

// The shown text of a note row n, following the body format: text runs in
// order; an embed stands on a line of its own, a table as its cells (tab
// after each, line end after each row), an attachment or attachment picture
// as the file name of the note's attachment it names; an embed's kind is its
// first key in ascending order. A body that is not a JSON array is shown,
// and so searched, as plain text. Every JSON function is behind json_valid:
// a malformed value must never fail the write. The body's operations are
// walked one level deep (json_each), each parsed on its own: walking the
// whole tree would also visit every attribute.
const QLatin1String ShownTextSql(R"SQL(
CASE WHEN json_valid(n.body) AND json_type(n.body) = 'array' THEN coalesce((
  SELECT group_concat(CASE WHEN t.type = 'text' THEN t.atom ELSE char(10) || coalesce((
    SELECT CASE
      WHEN e.type <> 'text' THEN ''
      WHEN e.key = 'table' THEN CASE WHEN json_valid(e.atom) AND json_type(e.atom, '$.cells') = 'array'
        THEN coalesce((
          SELECT group_concat(coalesce((
            SELECT group_concat(CASE c.type
                WHEN 'text' THEN c.atom
                WHEN 'array' THEN coalesce((
                  SELECT group_concat(r.value ->> '$.insert', '') FROM json_each(c.value) r
                  WHERE r.type = 'object' AND json_type(r.value, '$.insert') = 'text'), '')
                ELSE '' END || char(9), '')
            FROM json_each(w.value) c WHERE w.type = 'array'), '') || char(10), '')
          FROM json_each(e.atom, '$.cells') w), '')
        ELSE '' END
      WHEN e.key IN ('zorvelidane-notes-attachment', 'image') THEN coalesce((
        SELECT a.filename FROM attachments a WHERE a.note_id = n.id AND a.id = CASE
          WHEN substr(e.atom, 1, 31) = 'zorvelidane-notes://attachment/' THEN substr(e.atom, 32)
          WHEN e.key = 'zorvelidane-notes-attachment' THEN e.atom END), '')
      ELSE '' END
    FROM json_each(t.value) e ORDER BY e.key LIMIT 1), '') || char(10) END, '')
  FROM json_each(n.body) o, json_each(o.value) t
  WHERE o.type = 'object' AND t.key = 'insert' AND t.type IN ('text', 'object')), '')
ELSE n.body END)SQL");

QString shownTextView()
{
    return QStringLiteral("CREATE VIEW note_search_texts AS SELECT n.rowid AS rowid, %1 AS text FROM notes n")
        .arg(ShownTextSql);
}

QString indexNote(const QString& rowid)
{
    return QStringLiteral(
        "INSERT OR REPLACE INTO notes_fts(rowid, text) SELECT rowid, text FROM note_search_texts WHERE rowid = %1;")
        .arg(rowid);
}

// Only a note whose body names the attachment shows its file name.
QString indexNoteShowing(const QString& noteId, const QString& attachmentId)
{
    return indexNote(
        QStringLiteral("(SELECT rowid FROM notes WHERE id = %1 AND instr(body, %2) > 0)").arg(noteId, attachmentId));
}

QStringList dropTriggerStatements()
{
    QStringList statements;
    for (const char* trigger :
        {"notes_ai", "notes_ad", "notes_au", "attachments_ai", "attachments_ad", "attachments_au"})
        statements.append(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(trigger)));
    return statements;
}

} // namespace

namespace SearchIndex {

QStringList replaceTextStatements()
{
    QStringList statements = dropTriggerStatements();
    statements << QStringLiteral("DROP VIEW IF EXISTS note_search_texts") << shownTextView()
               << QStringLiteral("CREATE TRIGGER notes_ai AFTER INSERT ON notes BEGIN %1 END")
                      .arg(indexNote(QStringLiteral("new.rowid")))
               << QStringLiteral("CREATE TRIGGER notes_ad AFTER DELETE ON notes BEGIN"
                                 " DELETE FROM notes_fts WHERE rowid = old.rowid; END")
               // Writes that leave the body as it was (sync state, trash, moves) leave the index alone.
               << QStringLiteral("CREATE TRIGGER notes_au AFTER UPDATE OF id, body ON notes"
                                 " WHEN old.body IS NOT new.body OR old.id IS NOT new.id BEGIN"
                                 " DELETE FROM notes_fts WHERE rowid = old.rowid; %1 END")
                      .arg(indexNote(QStringLiteral("new.rowid")))
               << QStringLiteral("CREATE TRIGGER attachments_ai AFTER INSERT ON attachments BEGIN %1 END")
                      .arg(indexNoteShowing(QStringLiteral("new.note_id"), QStringLiteral("new.id")))
               << QStringLiteral("CREATE TRIGGER attachments_ad AFTER DELETE ON attachments BEGIN %1 END")
                      .arg(indexNoteShowing(QStringLiteral("old.note_id"), QStringLiteral("old.id")))
               // A row moved to another note changes the entries of both.
               << QStringLiteral("CREATE TRIGGER attachments_au AFTER UPDATE OF id, note_id, filename ON attachments"
                                 " WHEN old.id IS NOT new.id OR old.note_id IS NOT new.note_id"
                                 " OR old.filename IS NOT new.filename BEGIN %1 %2 END")
                      .arg(indexNoteShowing(QStringLiteral("old.note_id"), QStringLiteral("old.id")),
                          indexNoteShowing(QStringLiteral("new.note_id"), QStringLiteral("new.id")));
    return statements;
}

QStringList createStatements()
{
    return dropTriggerStatements()
        + QStringList {QStringLiteral("DROP TABLE IF EXISTS notes_fts"),
            QStringLiteral("CREATE VIRTUAL TABLE notes_fts USING fts5(text)")}
    + replaceTextStatements();
}

QString fillStatement()
{
    return QStringLiteral(
        "INSERT INTO notes_fts(rowid, text) SELECT rowid, text FROM note_search_texts WHERE rowid > ? AND rowid <= ?");
}

} // namespace SearchIndex
