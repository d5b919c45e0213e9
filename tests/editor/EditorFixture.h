/*
 * Sets up editor tests: a temporary store, note and attachment repositories on its database, and a
 * NoteEditor given the attachment repository, with an empty note kNoteId already stored. Tests
 * call load to put a body into the editor, show when they need a visible window, and expectBody to
 * compare saveToDelta output. The free helpers build bodies from literals, encoded pictures and
 * attachment embed ops. BodyGenerator makes seeded, well-formed bodies for tests that need many of
 * them.
 */
#pragma once

#include "NextModal.h"
#include "TempStore.h"

#include "editor/NoteEditor.h"
#include "store/AttachmentRepository.h"
#include "store/NoteRepository.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QStringList>
#include <QTest>

// A store with notes and attachments in a temporary directory, and an editor
// that shows a loaded note of it.
class EditorFixture
{
public:
    static inline const QString kNoteId = QStringLiteral("note-1");

    // The repositories are built from m_store.database(), which works only because m_store is
    // declared before them and so is constructed first.
    EditorFixture()
        : m_notes(m_store.database())
        , m_attachments(m_store.database())
    {
        addNote(kNoteId);
        editor.setAttachmentRepository(&m_attachments);
        editor.resize(900, 700);
    }

    bool isReady() const { return m_store.isReady(); }
    AttachmentRepository* attachments() { return &m_attachments; }
    TempStore& store() { return m_store; }

    void addNote(const QString& id)
    {
        Note note;
        note.id = id;
        // A single newline op, which is a body with one empty paragraph.
        note.body = QStringLiteral("[{\"insert\":\"\\n\"}]");
        note.createdAt = QDateTime::currentDateTimeUtc();
        note.updatedAt = note.createdAt;
        note.modifiedAt = note.createdAt;
        m_notes.insert(note);
    }

    // A stored attachment of the given note, with its file.
    QString addAttachment(
        const QString& fileName, const QString& mimeType, const QByteArray& bytes, const QString& noteId = kNoteId)
    {
        Attachment record;
        // Ids run att-1, att-2 and so on within one fixture, because the counter is incremented
        // before use.
        record.id = QStringLiteral("att-%1").arg(++m_attachmentCount);
        record.noteId = noteId;
        record.filename = fileName;
        record.mimeType = mimeType;
        record.sizeBytes = bytes.size();
        record.createdAt = QDateTime::currentDateTimeUtc();
        // The file bytes are saved under the record id before the record is inserted, and
        // sizeBytes comes from the same bytes.
        m_attachments.saveFile(record.id, bytes);
        m_attachments.insert(record);
        return record.id;
    }

    // Always loads into kNoteId, so notes added later with addNote exist only in the store.
    void load(const QString& body) { editor.loadNote(kNoteId, body, false); }

    void show()
    {
        editor.show();
        // A failed QVERIFY here returns from show only, and the calling test function keeps
        // running.
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
    }

    NoteEditor editor;

private:
    // Must stay declared above m_notes and m_attachments, which take its database in the
    // constructor.
    TempStore m_store;
    NoteRepository m_notes;
    AttachmentRepository m_attachments;
    int m_attachmentCount = 0;
};

inline QString body(const char* json)
{
    return QString::fromUtf8(json);
}

// JSON inside JSON: single quotes stand for escaped double quotes.
inline QString sqBody(const char* json)
{
    // For example, {'a':1} becomes {\"a\":1}, ready to sit inside a JSON string value such as a
    // table embed.
    return QString::fromUtf8(json).replace(QLatin1Char('\''), QStringLiteral("\\\""));
}

inline void placeCaret(NoteEditor& editor, int position)
{
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(position);
    editor.setTextCursor(cursor);
}

// Raw strings stay out of the test macros, in which moc cannot read them.
inline void expectBody(const NoteEditor& editor, const QString& expected)
{
    QCOMPARE(editor.saveToDelta(), expected);
}

// A solid image of the given size, encoded in the given format into memory.
inline QByteArray imageBytes(int width, int height, const char* format = "PNG", const QColor& color = Qt::darkCyan)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

inline QString attachmentOp(const QString& id)
{
    // The embed value is the attachment URL with the id put in place of %1.
    return QString::fromUtf8(R"({"insert":{"zorvelidane-notes-attachment":"zorvelidane-notes://attachment/%1"}})")
        .arg(id);
}

// Canonical note bodies with every inline and block attribute, embed, list
// kind, table and check box, made from a fixed seed.
class BodyGenerator
{
public:
    // The same seed gives the same sequence of bodies.
    explicit BodyGenerator(quint32 seed)
        : m_random(seed)
    { }

    QString next()
    {
        QJsonArray ops;
        // One to twelve paragraphs, since pick(12) yields 0 to 11.
        const int paragraphs = 1 + pick(12);
        for (int i = 0; i < paragraphs; ++i)
            appendParagraph(ops);
        return QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
    }

private:
    int pick(int bound) { return int(m_random.bounded(bound)); }
    // chance(25) holds when pick(100) returns 0 to 24, which is 25 of the 100 equally likely
    // values.
    bool chance(int percent) { return pick(100) < percent; }

    QString word()
    {
        static const QStringList words {QStringLiteral("alpha"), QStringLiteral("Beta"), QStringLiteral("gäm"),
            QStringLiteral("δέλτα"), QStringLiteral("✓ ok"), QStringLiteral("😀"), QStringLiteral("a\\b"),
            QStringLiteral("\"q\""), QStringLiteral("tab\there"), QStringLiteral("  space  "), QStringLiteral("<b>"),
            QStringLiteral("x&y"), QStringLiteral("1."), QStringLiteral("#")};
        return words.at(pick(int(words.size())));
    }

    QJsonObject inlineAttributes(bool forcedBold)
    {
        QJsonObject attributes;
        if (forcedBold || chance(25))
            attributes.insert(QStringLiteral("bold"), true);
        if (chance(25))
            attributes.insert(QStringLiteral("italic"), true);
        if (chance(15))
            attributes.insert(QStringLiteral("strike"), true);
        if (chance(15))
            attributes.insert(QStringLiteral("code"), true);
        // underline is tried only when no link was added, so a run never carries both.
        if (chance(15))
            attributes.insert(QStringLiteral("link"), QStringLiteral("https://a.example/p?q=%1").arg(pick(9)));
        else if (chance(20))
            attributes.insert(QStringLiteral("underline"), true);
        if (chance(8))
            attributes.insert(QStringLiteral("color"), QStringLiteral("#ff%1").arg(pick(10)));
        return attributes;
    }

    static QJsonObject op(const QJsonValue& insert, const QJsonObject& attributes = {})
    {
        QJsonObject object;
        object.insert(QStringLiteral("insert"), insert);
        if (!attributes.isEmpty())
            object.insert(QStringLiteral("attributes"), attributes);
        return object;
    }

    // Text runs whose neighbours differ, as the writer gives them.
    void appendRuns(QJsonArray& ops, int count, bool forcedBold, bool forcedCode)
    {
        // The key none is never produced by inlineAttributes, so the first run is always kept.
        QJsonObject previous {{QStringLiteral("none"), true}};
        for (int i = 0; i < count; ++i) {
            QJsonObject attributes = inlineAttributes(forcedBold);
            if (forcedCode)
                attributes.insert(QStringLiteral("code"), true);
            // Equal neighbours are skipped, not merged, so fewer than count runs may be appended,
            // but never fewer than one.
            if (attributes == previous)
                continue;
            ops.append(op(word(), attributes));
            previous = attributes;
        }
    }

    QJsonArray cell(bool header)
    {
        QJsonArray cellOps;
        // pick(3) gives zero to two lines, so a cell can be an empty op array. Newline ops
        // separate the lines, with none after the last.
        const int lines = pick(3);
        for (int line = 0; line < lines; ++line) {
            if (line > 0)
                cellOps.append(op(QStringLiteral("\n")));
            appendRuns(cellOps, 1 + pick(2), header, false);
        }
        return cellOps;
    }

    void appendTable(QJsonArray& ops)
    {
        const bool header = chance(60);
        const int rows = 1 + pick(4);
        const int columns = 1 + pick(4);
        QJsonArray cells;
        for (int r = 0; r < rows; ++r) {
            QJsonArray row;
            for (int c = 0; c < columns; ++c)
                row.append(cell(header && r == 0));
            cells.append(row);
        }
        const QJsonObject table {{QStringLiteral("cells"), cells}, {QStringLiteral("hasHeader"), header}};
        // The table goes into the embed as a compact JSON string and is closed by its own plain
        // newline op.
        ops.append(op(QJsonObject {
            {QStringLiteral("table"), QString::fromUtf8(QJsonDocument(table).toJson(QJsonDocument::Compact))}}));
        ops.append(op(QStringLiteral("\n")));
    }

    void appendParagraph(QJsonArray& ops)
    {
        // Tables take 8 % of paragraphs and dividers 6 % of the rest. Both return early, so they
        // get no block attributes.
        if (chance(8)) {
            appendTable(ops);
            return;
        }
        if (chance(6)) {
            ops.append(op(QJsonObject {{QStringLiteral("divider"), QStringLiteral("hr")}}));
            ops.append(op(QStringLiteral("\n")));
            return;
        }

        QJsonObject block;
        int header = 0;
        bool codeBlock = false;
        // Values 3 to 5 add no block kind, so half of the remaining paragraphs are plain.
        switch (pick(6)) {
        case 0:
            header = 1 + pick(6);
            block.insert(QStringLiteral("header"), header);
            break;
        case 1:
            codeBlock = true;
            block.insert(
                QStringLiteral("code-block"), chance(50) ? QJsonValue(true) : QJsonValue(QStringLiteral("cpp")));
            break;
        case 2:
            block.insert(QStringLiteral("blockquote"), true);
            break;
        default:
            break;
        }
        // Code blocks never get a list attribute.
        if (!codeBlock && chance(35)) {
            static const QStringList kinds {QStringLiteral("bullet"), QStringLiteral("ordered"),
                QStringLiteral("checked"), QStringLiteral("unchecked")};
            block.insert(QStringLiteral("list"), kinds.at(pick(4)));
        }
        if (chance(20)) {
            static const QStringList aligns {
                QStringLiteral("center"), QStringLiteral("right"), QStringLiteral("justify")};
            block.insert(QStringLiteral("align"), aligns.at(pick(3)));
        }
        if (chance(5))
            block.insert(QStringLiteral("indent"), 1 + pick(3));

        // Header levels 1 and 2 force bold runs, and code blocks force code on every run. In 15 %
        // of paragraphs there is no text at all.
        if (chance(85))
            appendRuns(ops, 1 + pick(4), header == 1 || header == 2, codeBlock);
        if (chance(12))
            ops.append(op(QJsonObject {{QStringLiteral("zorvelidane-notes-attachment"),
                QStringLiteral("zorvelidane-notes://attachment/id-%1").arg(pick(3))}}));
        // Block attributes go on the closing newline op, and op() leaves them out when the object
        // is empty.
        ops.append(op(QStringLiteral("\n"), block));
    }

    QRandomGenerator m_random;
};
