/*
 * Tests for the plain record types and helpers in the store. These cover SyncStatus text mapping,
 * the default fields of Note, Notebook, Attachment and NoteSnapshot, and how a Note derives its
 * title, preview and emptiness from a body that may be a JSON array of insert operations or plain
 * text. They also cover edit permission, RecordId::isSafe, UUID generation, and DateUtil's ISO
 * conversion and list-date wording. Most checks are data-driven: each _data slot builds a table
 * and its partner fetches one row per run. initTestCase fixes the default locale, and fixedNow
 * gives a fixed local instant, so the English relative-date texts are deterministic.
 */
#include "store/Attachment.h"
#include "store/DateUtil.h"
#include "store/Note.h"
#include "store/NoteSnapshot.h"
#include "store/Notebook.h"
#include "store/RecordId.h"
#include "store/SyncStatus.h"
#include "store/UuidGenerator.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTimeZone>
#include <QUuid>

class TestRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void syncStatusToText_data();
    void syncStatusToText();
    void syncStatusFromText_data();
    void syncStatusFromText();

    void defaults();

    void noteText_data();
    void noteText();
    void canEdit_data();
    void canEdit();
    void deletedFlags();
    void isImage_data();
    void isImage();

    void recordIdSafety_data();
    void recordIdSafety();
    void uuidFormat();
    void uuidsAreDistinct();

    void toIso_data();
    void toIso();
    void fromIso_data();
    void fromIso();
    void fromIsoAgreesWithQtParser_data();
    void fromIsoAgreesWithQtParser();
    void isoRoundTrip();

    void formatListDate_data();
    void formatListDate();
    void formatListDateAgainstClock();
};

namespace {

// Only lower-case hex is accepted, anchored at both ends in 8-4-4-4-12 groups, which is 36
// characters with hyphens.
const QRegularExpression UuidPattern(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));

QString repeated(QChar c, int count)
{
    return QString(count, c);
}

// Wednesday 17 June 2026, 15:00 local time.
QDateTime fixedNow()
{
    // The time is built with local time, so the relative offsets in formatListDate_data are
    // measured on the local clock.
    return QDateTime(QDate(2026, 6, 17), QTime(15, 0));
}

} // namespace

void TestRecords::initTestCase()
{
    // The default locale is fixed so the English day and month names expected by formatListDate do
    // not depend on the machine's locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestRecords::syncStatusToText_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::newRow("pending") << 0 << "pending";
    QTest::newRow("synced") << 1 << "synced";
    QTest::newRow("conflict") << 2 << "conflict";
    // Values outside the three enumerators, including negatives, map to "pending".
    QTest::newRow("out of range") << 7 << "pending";
    QTest::newRow("negative") << -1 << "pending";
}

void TestRecords::syncStatusToText()
{
    QFETCH(int, status);
    QFETCH(QString, text);
    QCOMPARE(syncStatusToString(static_cast<SyncStatus>(status)), text);
}

void TestRecords::syncStatusFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<SyncStatus>("status");
    QTest::newRow("pending") << "pending" << SyncStatus::Pending;
    QTest::newRow("synced") << "synced" << SyncStatus::Synced;
    QTest::newRow("conflict") << "conflict" << SyncStatus::Conflict;
    // Parsing is exact and case-sensitive. Any other text, including padded, empty and null
    // strings, yields Pending.
    QTest::newRow("capital S") << "Synced" << SyncStatus::Pending;
    QTest::newRow("upper case conflict") << "CONFLICT" << SyncStatus::Pending;
    QTest::newRow("padded") << " synced" << SyncStatus::Pending;
    QTest::newRow("empty") << "" << SyncStatus::Pending;
    QTest::newRow("null") << QString() << SyncStatus::Pending;
    QTest::newRow("garbage") << "deleted" << SyncStatus::Pending;
}

void TestRecords::syncStatusFromText()
{
    QFETCH(QString, text);
    QFETCH(SyncStatus, status);
    QCOMPARE(syncStatusFromString(text), status);
}

void TestRecords::defaults()
{
    const Note note;
    QVERIFY(note.id.isEmpty() && note.notebookId.isEmpty() && note.body.isEmpty());
    QVERIFY(!note.createdAt.isValid() && !note.updatedAt.isValid() && !note.modifiedAt.isValid());
    QVERIFY(!note.deletedAt.has_value());
    // Notes and notebooks start at version 1, while opVersion and a snapshot's version start at 0.
    QCOMPARE(note.version, 1);
    QCOMPARE(note.opVersion, 0);
    QCOMPARE(note.syncStatus, SyncStatus::Pending);
    QVERIFY(!note.isSample && !note.isShared);
    QVERIFY(note.ownerId.isEmpty() && note.permission.isEmpty());
    // A default note has an empty body, so it is empty, and an empty ownerId makes it editable.
    QVERIFY(note.isEmpty());
    QVERIFY(note.canEdit());

    const Notebook notebook;
    QVERIFY(notebook.id.isEmpty() && notebook.name.isEmpty() && notebook.ownerId.isEmpty());
    QVERIFY(!notebook.isDefault && !notebook.isShared);
    QVERIFY(!notebook.createdAt.isValid() && !notebook.updatedAt.isValid());
    QVERIFY(!notebook.deletedAt.has_value());
    QCOMPARE(notebook.version, 1);
    QCOMPARE(notebook.syncStatus, SyncStatus::Pending);

    const Attachment attachment;
    QVERIFY(attachment.id.isEmpty() && attachment.noteId.isEmpty());
    QVERIFY(attachment.filename.isEmpty() && attachment.mimeType.isEmpty());
    QCOMPARE(attachment.sizeBytes, qint64(0));
    QVERIFY(!attachment.createdAt.isValid());
    QCOMPARE(attachment.syncStatus, SyncStatus::Pending);

    const NoteSnapshot snapshot;
    QVERIFY(snapshot.id.isEmpty() && snapshot.noteId.isEmpty() && snapshot.body.isEmpty());
    QCOMPARE(snapshot.version, 0);
    QVERIFY(!snapshot.createdAt.isValid());
}

void TestRecords::noteText_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("preview");
    QTest::addColumn<bool>("empty");

    const QString line120 = repeated(QLatin1Char('a'), 120);
    const QString line121 = repeated(QLatin1Char('b'), 121);

    // In the body cases, the string "insert" values of array elements are concatenated into text.
    // The title is the first trimmed line, and the preview joins the later non-blank lines with
    // single spaces.
    QTest::newRow("empty body") << ""
                                << ""
                                << "" << true;
    QTest::newRow("empty array") << "[]"
                                 << ""
                                 << "" << true;
    // A document made only of line breaks has no text and no embed, so it counts as empty.
    QTest::newRow("empty document") << R"([{"insert":"\n"}])"
                                    << ""
                                    << "" << true;
    QTest::newRow("newlines only") << R"([{"insert":"\n\n"},{"insert":"\n"}])"
                                   << ""
                                   << "" << true;
    QTest::newRow("blank text") << R"([{"insert":"  \t \n"}])"
                                << ""
                                << "" << true;
    QTest::newRow("title only") << R"([{"insert":"  Shopping  "},{"insert":"\n"}])"
                                << "Shopping"
                                << "" << false;
    // The three inserts join into "Title\nfirst line\nsecond\n". The title is "Title", and the two
    // remaining lines become "first line second". Attributes are ignored.
    QTest::newRow("title and lines")
        << R"([{"insert":"Title\nfirst line\n"},{"insert":"second","attributes":{"bold":true}},{"insert":"\n"}])"
        << "Title"
        << "first line second" << false;
    // A blank first line gives an empty title. The next line is not promoted to the title and
    // stays in the preview.
    QTest::newRow("empty first line") << R"([{"insert":"\nbody text\n"}])"
                                      << ""
                                      << "body text" << false;
    // An object insert adds no text, so "Pic" and "\nafter\n" meet directly, giving the title
    // "Pic" and the preview "after".
    QTest::newRow("embeds contribute nothing")
        << R"([{"insert":"Pic"},{"insert":{"image":"x.png"}},{"insert":"\nafter\n"}])"
        << "Pic"
        << "after" << false;
    // An image embed alone leaves the title and preview blank, yet the note is not empty.
    QTest::newRow("image only") << R"([{"insert":{"image":"zorvelidane-notes://attachment/abc"}},{"insert":"\n"}])"
                                << ""
                                << "" << false;
    QTest::newRow("attachment only") << R"([{"insert":{"attachment":{"id":"abc"}}}])"
                                     << ""
                                     << "" << false;
    // Elements that are not objects, objects without insert, and number inserts are skipped
    // without making the body plain text.
    QTest::newRow("non-object elements skipped")
        << R"([1,"text",null,{"insert":"Real\n"},{"noinsert":"x"},{"insert":42}])"
        << "Real"
        << "" << false;
    // A number insert is not an embed. With no text and no object insert, the note counts as
    // empty.
    QTest::newRow("only non-text elements") << R"([1,"text",{"insert":42}])"
                                            << ""
                                            << "" << true;
    // A body that is not a JSON array is split into lines as plain text.
    QTest::newRow("plain text three lines") << "First line\nsecond line\nthird line"
                                            << "First line"
                                            << "second line third line" << false;
    QTest::newRow("plain text blank") << "   \n  "
                                      << ""
                                      << "" << true;
    // A JSON object rather than an array is taken as plain text, so the whole string is the title.
    QTest::newRow("json object is plain text") << R"({"insert":"x"})"
                                               << R"({"insert":"x"})"
                                               << "" << false;
    // Unparseable JSON falls back to plain text.
    QTest::newRow("broken json is plain text") << R"([{"insert":"x")"
                                               << R"([{"insert":"x")"
                                               << "" << false;
    // 100000 opening brackets fail to parse as JSON, so the string is plain text with no line
    // break and becomes the title whole.
    const QString deep = repeated(QLatin1Char('['), 100000);
    QTest::newRow("deeply nested is plain text") << deep << deep << "" << false;
    // 1 << 20 is 1048576 characters. The title keeps them all, since only the preview is cut.
    const QString longLine = repeated(QLatin1Char('x'), 1 << 20);
    QTest::newRow("one megabyte line") << QStringLiteral("[{\"insert\":\"") + longLine + QStringLiteral("\\nend\\n\"}]")
                                       << longLine << "end" << false;
    // Boolean, null and array inserts are skipped like numbers, leaving only "ok" as text.
    QTest::newRow("insert of wrong types") << R"([{"insert":true},{"insert":null},{"insert":["a"]},{"insert":"ok\n"}])"
                                           << "ok"
                                           << "" << false;
    // Blank lines are dropped and the padded line is trimmed before joining.
    QTest::newRow("preview trimmed") << R"([{"insert":"T\n\n  padded \n\n"}])"
                                     << "T"
                                     << "padded" << false;
    // The preview limit is 120 characters. Exactly 120 stays whole, while 121 is cut to 120 and
    // gets "..." appended.
    QTest::newRow("preview of exactly 120") << QStringLiteral("T\n") + line120 << "T" << line120 << false;
    QTest::newRow("preview of 121") << QStringLiteral("T\n") + line121 << "T"
                                    << line121.left(120) + QStringLiteral("...") << false;
    // Joining happens before the cut: 118 'c' plus " d" is exactly 120 characters, so nothing is
    // cut.
    QTest::newRow("preview newlines become spaces before cut")
        << QStringLiteral("T\n") + repeated(QLatin1Char('c'), 118) + QStringLiteral("\nd\n") << "T"
        << repeated(QLatin1Char('c'), 118) + QStringLiteral(" d") << false;
    // A forced line break (Shift+Enter) ends the first line on screen, so the title ends there too.
    QTest::newRow("forced line break ends the title")
        << R"([{"insert":"Alpha words\u2028Beta words\nSecond paragraph\n"}])"
        << "Alpha words"
        << "Beta words Second paragraph" << false;
    // Here U+2028 is placed directly in the source string rather than escaped, and it still ends
    // the title.
    QTest::newRow("forced line break held as the character") << QStringLiteral("[{\"insert\":\"Alpha words")
            + QChar(0x2028) + QStringLiteral("Beta words\"},{\"insert\":\"\\n\"}]")
                                                             << "Alpha words"
                                                             << "Beta words" << false;
    // Both U+2028 and U+2029 split preview lines, and the parts join with spaces.
    QTest::newRow("forced line break in the preview") << R"([{"insert":"Title\nOne\u2028Two\u2029Three\n"}])"
                                                      << "Title"
                                                      << "One Two Three" << false;
    // A break at the very start leaves an empty first line and title. The following text is
    // trimmed into the preview.
    QTest::newRow("forced line break first") << R"([{"insert":"\u2028 Below the break\n"}])"
                                             << ""
                                             << "Below the break" << false;
    // Plain-text bodies also split at U+2029.
    QTest::newRow("paragraph separator ends the title")
        << QStringLiteral("Alpha") + QChar(0x2029) + QStringLiteral("Beta") << "Alpha"
        << "Beta" << false;
    // The lines join to 119 'c' plus " d", which is 121 characters. The cut to 120 keeps the
    // space, so "..." follows it.
    QTest::newRow("preview cut after joining lines")
        << QStringLiteral("T\n") + repeated(QLatin1Char('c'), 119) + QStringLiteral("\nd\n") << "T"
        << repeated(QLatin1Char('c'), 119) + QStringLiteral(" ...") << false;
}

void TestRecords::noteText()
{
    QFETCH(QString, body);
    QFETCH(QString, title);
    QFETCH(QString, preview);
    QFETCH(bool, empty);

    Note note;
    note.body = body;
    QCOMPARE(note.title(), title);
    QCOMPARE(note.preview(), preview);
    QCOMPARE(note.isEmpty(), empty);
    // 120 characters plus the three dots is the largest preview any row may produce.
    QVERIFY(note.preview().size() <= 123);
}

void TestRecords::canEdit_data()
{
    QTest::addColumn<QString>("ownerId");
    QTest::addColumn<QString>("permission");
    QTest::addColumn<bool>("editable");
    // An empty ownerId marks the user's own note, which is editable whatever the permission says.
    QTest::newRow("own note") << ""
                              << "" << true;
    QTest::newRow("own note, view permission") << ""
                                               << "view" << true;
    // For a shared note only the exact lower-case "edit" allows editing. "view", empty and "Edit"
    // do not.
    QTest::newRow("shared, edit") << "user-1"
                                  << "edit" << true;
    QTest::newRow("shared, view") << "user-1"
                                  << "view" << false;
    QTest::newRow("shared, no permission") << "user-1"
                                           << "" << false;
    QTest::newRow("shared, Edit") << "user-1"
                                  << "Edit" << false;
}

void TestRecords::canEdit()
{
    QFETCH(QString, ownerId);
    QFETCH(QString, permission);
    QFETCH(bool, editable);
    Note note;
    note.ownerId = ownerId;
    note.permission = permission;
    QCOMPARE(note.canEdit(), editable);
}

void TestRecords::deletedFlags()
{
    Note note;
    Notebook notebook;
    QVERIFY(!note.isDeleted());
    QVERIFY(!notebook.isDeleted());
    // Any value in deletedAt makes the record count as deleted.
    note.deletedAt = QDateTime::currentDateTimeUtc();
    notebook.deletedAt = QDateTime::currentDateTimeUtc();
    QVERIFY(note.isDeleted());
    QVERIFY(notebook.isDeleted());
}

void TestRecords::isImage_data()
{
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<bool>("image");
    // The rows accept lower-case image types and reject upper case, a bare "image" and other
    // types.
    QTest::newRow("png") << "image/png" << true;
    QTest::newRow("svg") << "image/svg+xml" << true;
    QTest::newRow("pdf") << "application/pdf" << false;
    QTest::newRow("upper case") << "IMAGE/PNG" << false;
    QTest::newRow("prefix only") << "image" << false;
    QTest::newRow("empty") << "" << false;
}

void TestRecords::isImage()
{
    QFETCH(QString, mimeType);
    QFETCH(bool, image);
    Attachment attachment;
    attachment.mimeType = mimeType;
    QCOMPARE(attachment.isImage(), image);
}

void TestRecords::recordIdSafety_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("safe");

    QTest::newRow("uuid") << UuidGenerator::create() << true;
    QTest::newRow("plain name") << QString("nb-0") << true;
    QTest::newRow("inner dots and spaces") << QString("a..b c") << true;
    QTest::newRow("letters beyond ASCII") << QString::fromUtf8("caf\u00e9 \u65e5\u8a18") << true;
    QTest::newRow("pair of surrogates") << QString::fromUtf8("\U0001F600") << true;
    // The length limit is 200 in UTF-16 units and also in UTF-8 bytes. Each U+65E5 takes 3 bytes,
    // so 66 of them is 198 bytes and passes, while 67 is 201 bytes and fails.
    QTest::newRow("longest") << QString(200, QChar('a')) << true;
    QTest::newRow("longest in UTF-8") << QString(66, QChar(0x65e5)) << true;

    QTest::newRow("empty") << QString("") << false;
    // A dot or two dots alone are rejected, while dots inside a longer name (row above) are
    // accepted.
    QTest::newRow("dot") << QString(".") << false;
    QTest::newRow("dot dot") << QString("..") << false;
    QTest::newRow("climbs out") << QString("../x") << false;
    QTest::newRow("slash") << QString("nb/slash") << false;
    QTest::newRow("backslash") << QString("nb\\slash") << false;
    // Appending QChar(0) keeps an embedded NUL that a C string literal would end at.
    QTest::newRow("NUL") << QString("nul") + QChar(0) + QString("x") << false;
    QTest::newRow("line break") << QString("a\nb") << false;
    QTest::newRow("tab") << QString("a\tb") << false;
    QTest::newRow("DEL") << QString("a\x7f") << false;
    QTest::newRow("C1 control") << QString("a") + QChar(0x85) << false;
    // Rejection goes beyond ASCII controls to C1 controls, bidirectional overrides, separators,
    // unassigned code points and unpaired surrogates.
    QTest::newRow("right-to-left override") << QString("a") + QChar(0x202e) + QString("b") << false;
    QTest::newRow("line separator") << QString("a") + QChar(0x2028) << false;
    QTest::newRow("unassigned") << QString("a") + QChar(0x0378) << false;
    QTest::newRow("lone high surrogate") << QString("a") + QChar(0xd800) << false;
    QTest::newRow("lone low surrogate") << QString("a") + QChar(0xdc00) + QString("b") << false;
    QTest::newRow("surrogates reversed") << QString() + QChar(0xdc00) + QChar(0xd800) << false;
    QTest::newRow("too long") << QString(201, QChar('a')) << false;
    QTest::newRow("too long in UTF-8") << QString(67, QChar(0x65e5)) << false;
}

void TestRecords::recordIdSafety()
{
    QFETCH(QString, id);
    QFETCH(bool, safe);
    QCOMPARE(RecordId::isSafe(id), safe);
}

void TestRecords::uuidFormat()
{
    const QString id = UuidGenerator::create();
    // A canonical UUID string is 36 characters. It must parse, use random version 4 and the DCE
    // variant.
    QCOMPARE(id.size(), 36);
    QVERIFY2(UuidPattern.match(id).hasMatch(), qPrintable(id));
    const QUuid parsed = QUuid::fromString(id);
    QVERIFY(!parsed.isNull());
    QCOMPARE(parsed.version(), QUuid::Random);
    QCOMPARE(parsed.variant(), QUuid::DCE);
}

void TestRecords::uuidsAreDistinct()
{
    QSet<QString> ids;
    for (int i = 0; i < 1000; ++i)
        ids.insert(UuidGenerator::create());
    // 1000 insertions leaving 1000 entries shows no two generated ids collided.
    QCOMPARE(ids.size(), 1000);
}

void TestRecords::toIso_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("text");
    // toIso always writes UTC with three fraction digits and "Z".
    QTest::newRow("utc with ms") << QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::UTC)
                                 << "2026-03-04T05:06:07.089Z";
    QTest::newRow("utc whole second") << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59), Qt::UTC)
                                      << "2026-12-31T23:59:59.000Z";
    // 01:30:00.500 at +02:00 is 23:30:00.500 UTC on the previous day and year.
    QTest::newRow("offset converted to utc") << QDateTime(QDate(2026, 1, 1), QTime(1, 30, 0, 500), Qt::OffsetFromUTC,
        2 * 3600) << "2025-12-31T23:30:00.500Z";
    // New York is at UTC-4 in July, so noon local is 16:00 UTC.
    QTest::newRow("other zone converted to utc")
        << QDateTime(QDate(2026, 7, 1), QTime(12, 0), QTimeZone(QByteArrayLiteral("America/New_York")))
        << "2026-07-01T16:00:00.000Z";
    // An invalid time gives an empty string.
    QTest::newRow("invalid") << QDateTime() << "";
}

void TestRecords::toIso()
{
    QFETCH(QDateTime, time);
    QFETCH(QString, text);
    QCOMPARE(DateUtil::toIso(time), text);
}

void TestRecords::fromIso_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("time");
    // fromIso accepts the text with or without milliseconds and with an offset, and returns UTC.
    // Text without a zone is read as local time.
    QTest::newRow("utc with ms") << "2026-03-04T05:06:07.089Z"
                                 << QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::UTC);
    QTest::newRow("utc without ms") << "2026-03-04T05:06:07Z" << QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
    // 07:06:07 at +02:00 is 05:06:07 UTC.
    QTest::newRow("offset") << "2026-03-04T07:06:07.000+02:00" << QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
    QTest::newRow("no zone is local time")
        << "2026-03-04T05:06:07.000" << QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)).toUTC();
    QTest::newRow("empty") << "" << QDateTime();
    QTest::newRow("garbage") << "yesterday" << QDateTime();
    QTest::newRow("bad month") << "2026-13-04T05:06:07Z" << QDateTime();
}

void TestRecords::fromIso()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, time);
    const QDateTime parsed = DateUtil::fromIso(text);
    // Validity is compared first. Invalid rows stop there, since invalid QDateTime values carry no
    // instant to compare.
    QCOMPARE(parsed.isValid(), time.isValid());
    if (!time.isValid())
        return;
    QCOMPARE(parsed, time);
    // QCOMPARE on QDateTime compares instants, so the UTC spec is checked separately.
    QCOMPARE(parsed.timeSpec(), Qt::UTC);
}

void TestRecords::fromIsoAgreesWithQtParser_data()
{
    QTest::addColumn<QString>("text");
    // These texts carry no expected value. They probe calendar limits (leap days, month and day 0,
    // hour 24, minute and second 60), year bounds, letter case, separators, fraction length,
    // zones, padding and signs, and Qt's parser decides each.
    const char* const texts[] = {
        "2026-03-04T05:06:07.089Z",
        "2024-02-29T23:59:59.999Z",
        "2023-02-29T12:00:00.000Z",
        "2026-04-31T12:00:00.000Z",
        "2026-00-10T12:00:00.000Z",
        "2026-01-00T12:00:00.000Z",
        "2026-01-10T24:00:00.000Z",
        "2026-01-10T23:60:00.000Z",
        "2026-01-10T23:59:60.000Z",
        "0000-01-01T00:00:00.000Z",
        "0001-01-01T00:00:00.000Z",
        "9999-12-31T23:59:59.999Z",
        "2026-03-04T05:06:07.089z",
        "2026-03-04t05:06:07.089Z",
        "2026-03-04 05:06:07.089Z",
        "2026-03-04T05:06:07,089Z",
        "2026-03-04T05:06:07.0891Z",
        "2026-03-04T05:06:07.08Z",
        "2026-03-04T05:06:07.089+00:00",
        "2026-03-04T05:06:07.089 ",
        " 2026-03-04T05:06:07.089",
        "2026/03/04T05:06:07.089Z",
        "+026-03-04T05:06:07.089Z",
        "2026-03-04T05:06:07.089",
    };
    for (const char* text : texts)
        QTest::newRow(text) << QString::fromLatin1(text);
    // Non-ASCII digits must be rejected or accepted exactly as Qt's parser does.
    QTest::newRow("arabic-indic digits") << QStringLiteral("\u0662\u0660\u0662\u0666-03-04T05:06:07.089Z");
    QTest::newRow("fullwidth digit") << QStringLiteral("2026-03-04T05:06:07.08\uFF19Z");
}

// Store times are read without the general parser; the result must not change.
void TestRecords::fromIsoAgreesWithQtParser()
{
    QFETCH(QString, text);
    QDateTime expected = QDateTime::fromString(text, Qt::ISODateWithMs);
    // A valid reference is converted to UTC because fromIso always returns UTC.
    if (expected.isValid())
        expected = expected.toUTC();
    // The QString and the UTF-8 byte entry points must both agree with the same reference.
    for (const QDateTime& parsed : {DateUtil::fromIso(text), DateUtil::fromIsoUtf8(text.toUtf8())}) {
        QCOMPARE(parsed.isValid(), expected.isValid());
        if (!expected.isValid())
            continue;
        QCOMPARE(parsed, expected);
        QCOMPARE(parsed.timeSpec(), Qt::UTC);
        // Comparing the formatted strings also catches differences in milliseconds and in the
        // rendered zone.
        QCOMPARE(parsed.toString(Qt::ISODateWithMs), expected.toString(Qt::ISODateWithMs));
    }
}

void TestRecords::isoRoundTrip()
{
    // These round trips cover the current UTC and local times, a last millisecond, and a negative
    // offset with 1 ms.
    const QDateTime times[] = {
        QDateTime::currentDateTimeUtc(),
        QDateTime::currentDateTime(),
        QDateTime(QDate(1999, 2, 28), QTime(23, 59, 59, 999), Qt::UTC),
        QDateTime(QDate(2030, 10, 27), QTime(2, 30, 0, 1), Qt::OffsetFromUTC, -5 * 3600),
    };
    for (const QDateTime& time : times) {
        const QDateTime back = DateUtil::fromIso(DateUtil::toIso(time));
        // The millisecond instant must survive the text form, and the result always comes back as
        // UTC.
        QCOMPARE(back.toMSecsSinceEpoch(), time.toMSecsSinceEpoch());
        QCOMPARE(back.timeSpec(), Qt::UTC);
    }
}

void TestRecords::formatListDate_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("text");

    // Each row is measured against fixedNow, Wednesday 15:00 local. Under 60 s gives "just now",
    // under 3600 s whole minutes, and under 86400 s whole hours, truncated (86399 s gives "23h
    // ago").
    const QDateTime now = fixedNow();
    QTest::newRow("invalid") << QDateTime() << "";
    QTest::newRow("now") << now << "just now";
    QTest::newRow("59 s") << now.addSecs(-59) << "just now";
    QTest::newRow("60 s") << now.addSecs(-60) << "1 min ago";
    QTest::newRow("3599 s") << now.addSecs(-3599) << "59 min ago";
    QTest::newRow("3600 s") << now.addSecs(-3600) << "1h ago";
    QTest::newRow("86399 s") << now.addSecs(-86399) << "23h ago";
    // A UTC copy of the same instant still gives "2 min ago", so the difference is taken between
    // instants.
    QTest::newRow("same instant in utc") << now.addSecs(-120).toUTC() << "2 min ago";
    // 25 hours back is 14:00 on Tuesday, the previous calendar day, so "Yesterday" replaces the
    // hour count.
    QTest::newRow("25 h, previous day") << now.addSecs(-25 * 3600) << "Yesterday";
    // Two to six days back give the weekday name. Two days before Wednesday is Monday, and six is
    // Thursday.
    QTest::newRow("two days back") << now.addDays(-2) << "Monday";
    QTest::newRow("six days back") << now.addDays(-6) << "Thursday";
    // Seven days back falls to the month and day, and an earlier year adds the year.
    QTest::newRow("seven days back") << now.addDays(-7) << "Jun 10";
    QTest::newRow("last year") << QDateTime(QDate(2025, 12, 30), QTime(9, 0)) << "Dec 30, 2025";
    // Future times never read as "just now". They use the date form, with the year only when it
    // differs.
    QTest::newRow("one minute ahead") << now.addSecs(60) << "Jun 17";
    QTest::newRow("ahead, next year") << QDateTime(QDate(2027, 1, 2), QTime(9, 0)) << "Jan 2, 2027";
}

void TestRecords::formatListDate()
{
    QFETCH(QDateTime, time);
    QFETCH(QString, text);
    QCOMPARE(DateUtil::formatListDate(time, fixedNow()), text);
}

void TestRecords::formatListDateAgainstClock()
{
    // The single-argument overload measures against the current clock. An invalid time still gives
    // an empty string.
    QCOMPARE(DateUtil::formatListDate(QDateTime()), QString());
    QCOMPARE(DateUtil::formatListDate(QDateTime::currentDateTimeUtc().addSecs(-5)), QStringLiteral("just now"));
    // 7230 seconds back is 2.008 hours, which truncates to "2h ago".
    QCOMPARE(DateUtil::formatListDate(QDateTime::currentDateTime().addSecs(-2 * 3600 - 30)), QStringLiteral("2h ago"));
}

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
