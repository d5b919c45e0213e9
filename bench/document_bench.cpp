// Document benchmark: parse, live-document load and write of a ~1 MB body
// and of long lists, and to-do extraction over many small bodies. Run by hand.

#include "BenchTiming.h"

#include "document/DeltaDocument.h"
#include "document/DeltaParser.h"
#include "document/TaskExtractor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTextDocument>
#include <QTextStream>

namespace {

// Builds one delta op. The "attributes" key is left out when the attributes are empty, so a plain
// run stays a bare {"insert": text}.
QJsonObject textOp(const QString& text, const QJsonObject& attributes = {})
{
    QJsonObject op {{QStringLiteral("insert"), text}};
    if (!attributes.isEmpty())
        op.insert(QStringLiteral("attributes"), attributes);
    return op;
}

// A paragraph break is a "\n" insert. Block formats such as header, list or align ride on this op,
// not on the text before it.
QJsonObject paragraphEnd(const QJsonObject& attributes = {})
{
    return textOp(QStringLiteral("\n"), attributes);
}

// Returns the table as a compact JSON string, which the caller embeds as the value of an insert's
// "table" key. Each cell is plain text tagged with the seed, row and column, for example "cell
// 6.0.3".
QString tableText(int rows, int columns, int seed)
{
    QJsonArray cells;
    for (int r = 0; r < rows; ++r) {
        QJsonArray row;
        for (int c = 0; c < columns; ++c)
            row.append(QStringLiteral("cell %1.%2.%3").arg(seed).arg(r).arg(c));
        cells.append(row);
    }
    const QJsonObject table {{QStringLiteral("cells"), cells}, {QStringLiteral("hasHeader"), true}};
    return QString::fromUtf8(QJsonDocument(table).toJson(QJsonDocument::Compact));
}

// Mixed formatting, headings, lists, quotes, code and a few tables.
QJsonArray largeBody(int targetBytes)
{
    const QString words = QStringLiteral("Lorem ipsum dolor sit amet, consectetur adipiscing elit ");
    const QJsonObject bold {{QStringLiteral("bold"), true}};
    const QJsonObject italicLink {{QStringLiteral("italic"), true},
        {QStringLiteral("link"), QStringLiteral("https://notes.zorvelidane.example/a")}};
    const QJsonObject code {{QStringLiteral("code"), true}};
    const char* lists[] = {"bullet", "ordered", "checked", "unchecked"};

    QJsonArray ops;
    // Running estimate of the body's size. Each op is counted as its own one-element array, so the
    // brackets add two bytes per op to the count.
    qsizetype bytes = 0;
    // The size is checked only between groups, so the body ends with the first whole group that
    // pushes the count past targetBytes.
    for (int i = 0; bytes < targetBytes; ++i) {
        const qsizetype before = ops.size();
        switch (i % 8) {
        case 0:
            ops.append(textOp(QStringLiteral("Section %1").arg(i)));
            // Heading levels cycle over 1 to 3. i=0 gives level 1, i=8 gives level 3 (8 % 3 = 2),
            // and i=16 gives level 2.
            ops.append(paragraphEnd({{QStringLiteral("header"), 1 + i % 3}}));
            break;
        case 1:
        case 2:
            ops.append(textOp(words + words));
            ops.append(textOp(QStringLiteral("bold part "), bold));
            ops.append(textOp(QStringLiteral("a link"), italicLink));
            ops.append(textOp(QStringLiteral(" then "), {}));
            ops.append(textOp(QStringLiteral("code()"), code));
            ops.append(textOp(words));
            ops.append(paragraphEnd());
            break;
        case 3:
            // Case 3 only runs when i % 8 == 3, so i % 4 is always 3. Every group of four items
            // therefore runs unchecked, bullet, ordered, checked.
            for (int item = 0; item < 4; ++item) {
                ops.append(textOp(QStringLiteral("item %1 ").arg(item) + words));
                ops.append(paragraphEnd({{QStringLiteral("list"), QString::fromLatin1(lists[(i + item) % 4])}}));
            }
            break;
        case 4:
            ops.append(textOp(words));
            ops.append(paragraphEnd({{QStringLiteral("blockquote"), true}}));
            break;
        case 5:
            ops.append(textOp(QStringLiteral("int value = compute(%1);").arg(i)));
            ops.append(paragraphEnd({{QStringLiteral("code-block"), QStringLiteral("cpp")}}));
            ops.append(textOp(words));
            ops.append(paragraphEnd({{QStringLiteral("align"), QStringLiteral("center")}}));
            break;
        case 6:
            // Case 6 hits i = 6, 14, 22, and so on. Only i = 6, 206, 406 satisfy i % 200 == 6, so
            // about one group in 25 is a table and the rest are dividers.
            if (i % 200 == 6) {
                ops.append(QJsonObject {
                    {QStringLiteral("insert"), QJsonObject {{QStringLiteral("table"), tableText(8, 4, i)}}}});
                ops.append(paragraphEnd());
            } else {
                ops.append(QJsonObject {
                    {QStringLiteral("insert"), QJsonObject {{QStringLiteral("divider"), QStringLiteral("hr")}}}});
                ops.append(paragraphEnd());
            }
            break;
        default:
            ops.append(textOp(QStringLiteral("TODO: follow up on %1").arg(i)));
            ops.append(paragraphEnd());
            break;
        }
        // Only the ops this group appended are counted. They are the ops from the size the array
        // had before the switch.
        for (qsizetype k = before; k < ops.size(); ++k)
            bytes += QJsonDocument(QJsonArray {ops.at(k)}).toJson(QJsonDocument::Compact).size();
    }
    return ops;
}

// Runs that differ only in attributes the format keeps without knowing them.
QJsonArray keptKeysBody(int runs)
{
    QJsonArray ops;
    for (int i = 0; i < runs; ++i) {
        // Every run gets a distinct six-digit hex color, for example i=255 gives "#0000ff". As a
        // result no two neighbouring runs share attributes.
        ops.append(textOp(QStringLiteral("word%1 ").arg(i),
            {{QStringLiteral("color"), QStringLiteral("#%1").arg(i, 6, 16, QLatin1Char('0'))}}));
        // Every tenth run closes a paragraph with an indent equal to its index. With 20000 runs,
        // the body ends on such a break, at i=19999.
        if (i % 10 == 9)
            ops.append(paragraphEnd({{QStringLiteral("indent"), i}}));
    }
    return ops;
}

// Paragraphs "item N", each ending with the list type of its number (cycled),
// or plain paragraphs when no types are given.
QString listBody(int paragraphs, const QStringList& types)
{
    QJsonArray ops;
    for (int i = 0; i < paragraphs; ++i) {
        ops.append(textOp(QStringLiteral("item %1").arg(i)));
        // An empty type list gives the plain floor with identical text. The cycle is i % size, so
        // with three types item 4 gets the second type.
        if (types.isEmpty())
            ops.append(paragraphEnd());
        else
            ops.append(paragraphEnd({{QStringLiteral("list"), types.at(i % types.size())}}));
    }
    return QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
}

QString smallBody(int seed)
{
    QJsonArray ops;
    const QString words = QStringLiteral("plain words in a short note about things %1 ").arg(seed);
    // Each case appends exactly two ops, so the loop stops at 40 ops, which is 20 paragraphs.
    for (int line = 0; ops.size() < 40; ++line) {
        switch ((seed + line) % 5) {
        case 0:
            ops.append(textOp(words + words));
            ops.append(paragraphEnd());
            break;
        case 1:
            ops.append(textOp(QStringLiteral("task %1 %2").arg(seed).arg(line)));
            ops.append(paragraphEnd({{QStringLiteral("list"), QStringLiteral("unchecked")}}));
            break;
        case 2:
            ops.append(textOp(QStringLiteral("- [x] markdown box %1").arg(line)));
            ops.append(paragraphEnd());
            break;
        case 3:
            ops.append(textOp(QStringLiteral("TODO: ring %1").arg(line)));
            ops.append(paragraphEnd());
            break;
        default:
            ops.append(textOp(words, {{QStringLiteral("bold"), true}}));
            ops.append(paragraphEnd({{QStringLiteral("list"), QStringLiteral("bullet")}}));
            break;
        }
    }
    QString body = QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
    // Trims whole paragraphs, a text op and its break together, until the compact JSON is at most
    // 1100 characters. The text is ASCII, so characters equal UTF-8 bytes.
    while (body.size() > 1100) {
        ops.removeAt(ops.size() - 2);
        ops.removeLast();
        body = QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
    }
    return body;
}

} // namespace

int main(int argc, char** argv)
{
    // Runs without a display unless the caller chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);

    // The generated ops go through one load and write, so body is in the writer's own form. The
    // later written == body checks then test a real round trip.
    DeltaDocument canonical;
    canonical.loadFromDelta(largeBody(1024 * 1024));
    const QString body = canonical.toDeltaString();
    const QByteArray utf8 = body.toUtf8();
    out << "large body: " << utf8.size() << " bytes, " << canonical.textDocument()->blockCount() << " blocks, "
        << body.count(QStringLiteral("{\"table\":")) << " tables\n";

    // Each measured result is added here and feeds the exit code, so the work being timed is
    // consumed.
    int sink = 0;
    // This timing includes the UTF-8 conversion, because fromJson takes bytes while
    // DeltaParser::parse takes the QString directly.
    const double fromJsonMs = medianMs(9, [&] { sink += QJsonDocument::fromJson(body.toUtf8()).array().size(); });
    const double parseMs = medianMs(9, [&] { sink += int(DeltaParser::parse(body).size()); });

    DeltaDocument live;
    QString written;
    // The same DeltaDocument is reloaded on every run, so each timed load replaces the previous
    // content.
    const double loadMs = medianMs(5, [&] { live.loadFromDelta(body); });
    const double writeMs = medianMs(5, [&] { written = live.toDeltaString(); });
    // written is overwritten on each run. The round-trip check further down compares the last one
    // with body.
    const double loadWriteMs = medianMs(5, [&] {
        live.loadFromDelta(body);
        written = live.toDeltaString();
    });

    // 20000 runs with 2000 paragraph breaks, every run carrying its own "color" value.
    const QString keptBody = QString::fromUtf8(QJsonDocument(keptKeysBody(20000)).toJson(QJsonDocument::Compact));
    const double keptMs = medianMs(3, [&] {
        live.loadFromDelta(keptBody);
        sink += int(live.toDeltaString().size());
    });

    // Long lists, each beside plain paragraphs of the same text (the floor).
    struct ListCase
    {
        // Printed in the output line in place of the type list.
        const char* label;
        int paragraphs;
        QStringList types;
        // Only cases with this flag are judged against the 2000 ms target. The others are only
        // reported.
        bool hasTarget;
    };
    const QList<ListCase> listCases {
        {"bullet and checked", 20000, {QStringLiteral("bullet"), QStringLiteral("checked")}, true},
        {"numbered", 20000, {QStringLiteral("ordered")}, false},
        {"bullet, checked, unchecked", 50000,
            {QStringLiteral("bullet"), QStringLiteral("checked"), QStringLiteral("unchecked")}, false},
    };
    QStringList listLines;
    for (const ListCase& listCase : listCases) {
        const QString lists = listBody(listCase.paragraphs, listCase.types);
        const QString plain = listBody(listCase.paragraphs, {});
        QString writtenList;
        // The list body and its plain floor go through the same load and write, and the result
        // line reports their ratio.
        const double listMs = medianMs(3, [&] {
            live.loadFromDelta(lists);
            writtenList = live.toDeltaString();
        });
        const double plainMs = medianMs(3, [&] {
            live.loadFromDelta(plain);
            sink += int(live.toDeltaString().size());
        });
        QString line = QStringLiteral("%1 list paragraphs (%2), load + write: %3 ms (plain paragraphs %4 ms, %5x)")
                           .arg(listCase.paragraphs)
                           .arg(QString::fromLatin1(listCase.label))
                           .arg(listMs, 0, 'f', 0)
                           .arg(plainMs, 0, 'f', 0)
                           .arg(listMs / plainMs, 0, 'f', 2);
        if (listCase.hasTarget)
            line += QStringLiteral(" (target < 2000 ms) %1")
                        .arg(listMs < 2000 ? QStringLiteral("ok") : QStringLiteral("MISSED"));
        // An exact round trip means the written list body equals its input string character for
        // character.
        line += QStringLiteral("; round trip %1\n")
                    .arg(writtenList == lists ? QStringLiteral("exact") : QStringLiteral("DIFFERS"));
        listLines.append(line);
    }

    // 100 distinct small bodies, reused cyclically for the 100000 extractions below.
    QList<QString> bodies;
    for (int i = 0; i < 100; ++i)
        bodies.append(smallBody(i));
    qsizetype smallBytes = 0;
    for (const QString& small : std::as_const(bodies))
        smallBytes += small.toUtf8().size();
    // One timestamp is shared by all extractions, so the clock is read only once, outside the
    // timed loop.
    const QDateTime updated = QDateTime::currentDateTimeUtc();
    qsizetype taskCount = 0;
    QElapsedTimer tasksTimer;
    tasksTimer.start();
    // A single timer surrounds all 100000 calls, so this is a total time, not a median. Ids are
    // the loop index, so each call gets a different one.
    for (int i = 0; i < 100000; ++i)
        taskCount += TaskExtractor::extract(QString::number(i), bodies.at(i % bodies.size()), updated).size();
    const double tasksMs = tasksTimer.nsecsElapsed() / 1e6;

    // The parser is judged relative to Qt's own JSON parser on the same text. For example, 12 ms
    // against 5 ms gives 2.40, which is under the 3x target.
    const double parseRatio = parseMs / fromJsonMs;
    out << QStringLiteral("QJsonDocument::fromJson: %1 ms\n").arg(fromJsonMs, 0, 'f', 1);
    out << QStringLiteral("DeltaParser::parse: %1 ms (%2x fromJson; target < 3x) %3\n")
               .arg(parseMs, 0, 'f', 1)
               .arg(parseRatio, 0, 'f', 2)
               .arg(parseRatio < 3 ? QStringLiteral("ok") : QStringLiteral("MISSED"));
    out << QStringLiteral("load: %1 ms, write: %2 ms\n").arg(loadMs, 0, 'f', 1).arg(writeMs, 0, 'f', 1);
    out << QStringLiteral("load + write: %1 ms (target < 300 ms) %2; round trip %3\n")
               .arg(loadWriteMs, 0, 'f', 1)
               .arg(loadWriteMs < 300 ? QStringLiteral("ok") : QStringLiteral("MISSED"))
               .arg(written == body ? QStringLiteral("exact") : QStringLiteral("DIFFERS"));
    out << QStringLiteral("20000 runs with distinct kept keys, load + write: %1 ms\n").arg(keptMs, 0, 'f', 1);
    for (const QString& line : std::as_const(listLines))
        out << line;
    out << QStringLiteral("TaskExtractor: 100000 bodies of %1 bytes on average, %2 tasks: %3 ms "
                          "(target < 2000 ms) %4\n")
               .arg(smallBytes / bodies.size())
               .arg(taskCount)
               .arg(tasksMs, 0, 'f', 0)
               .arg(tasksMs < 2000 ? QStringLiteral("ok") : QStringLiteral("MISSED"));
    // sink is a sum of sizes, so it is not expected to be negative. The value only ties the
    // results to the exit code.
    return sink < 0 ? 1 : 0;
}
