#include "document/DeltaConverter.h"

#include "document/DeltaFormat.h"
#include "document/DeltaParser.h"
#include "document/HtmlTag.h"
#include "document/MarkdownEscape.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace DeltaConverter {
namespace {

// A run of text with its inline attributes, or an attachment shown inline.
struct Piece
{
    QString text;
    QJsonObject attributes;
    std::optional<AttachmentView> attachment;
};

using HtmlTagReader::isAsciiPunctuation;
using PendingLine = QList<Piece>;

// A forced line break inside a paragraph (Shift+Enter, an HTML <br>).
constexpr QChar kLineBreak(0x2028);

enum class LineKind { None, Paragraph, Heading, ListItem, CodeLine, Quote, Divider };

bool hasMark(const QJsonObject& attributes, const char* key)
{
    return attributes.value(QLatin1StringView(key)) == QJsonValue(true);
}

QString linkAddress(const QJsonObject& attributes)
{
    return attributes.value(QStringLiteral("link")).toString();
}

// Only these schemes become clickable in exported HTML; anything else
// (javascript:, file:, data:, ...) is kept as plain text.
bool isSafeLink(const QString& address)
{
    static const QRegularExpression safeScheme(
        QStringLiteral("^(https?|mailto):"), QRegularExpression::CaseInsensitiveOption);
    return safeScheme.match(address).hasMatch();
}

// Notes imported by earlier versions link text to their files by the store's
// own attachment address, which means nothing outside the program.
std::optional<QString> linkedAttachmentId(const QJsonObject& attributes)
{
    const QString address = linkAddress(attributes);
    if (!address.startsWith(kAttachmentScheme))
        return std::nullopt;
    return address.mid(kAttachmentScheme.size());
}

QString embedKind(const DeltaOp& op)
{
    return op.embed.isEmpty() ? QString() : op.embed.begin().key();
}

// The attachment an embed shows: attachment embeds hold its URL or bare id;
// an image embed counts only with an attachment URL, as no other picture is
// shown in the note.
std::optional<QString> attachmentIdOf(const DeltaOp& op)
{
    const QString kind = embedKind(op);
    const QString value = op.embed.value(kind).toString();
    const bool attachmentUrl = value.startsWith(kAttachmentScheme);
    if (kind == DeltaEmbedKind::Attachment)
        return attachmentUrl ? value.mid(kAttachmentScheme.size()) : value;
    if (kind == DeltaEmbedKind::Image && attachmentUrl)
        return value.mid(kAttachmentScheme.size());
    return std::nullopt;
}

AttachmentView viewOf(const AttachmentViews& attachments, const QString& id)
{
    AttachmentView view = attachments ? attachments(id) : AttachmentView {};
    if (view.fileName.isEmpty())
        view.fileName = QStringLiteral("Attachment");
    return view;
}

QString bracketedName(const AttachmentView& view)
{
    return QLatin1Char('[') + view.fileName + QLatin1Char(']');
}

QString attachmentHtml(const AttachmentView& view)
{
    const QString name = view.fileName.toHtmlEscaped();
    if (!view.imageSource.isEmpty())
        return QStringLiteral("<img src=\"%1\" alt=\"%2\" style=\"max-width:100%\">")
            .arg(view.imageSource.toHtmlEscaped(), name);
    if (!view.link.isEmpty())
        return QStringLiteral("<a href=\"%1\">%2</a>").arg(view.link.toHtmlEscaped(), name);
    return bracketedName(view).toHtmlEscaped();
}

QString attachmentMarkdown(const AttachmentView& view)
{
    const QString name = MarkdownEscape::inlineText(view.fileName);
    if (!view.imageSource.isEmpty())
        return QStringLiteral("![%1](%2)").arg(name, MarkdownEscape::linkDestination(view.imageSource));
    if (!view.link.isEmpty())
        return QStringLiteral("[%1](%2)").arg(name, MarkdownEscape::linkDestination(view.link));
    return QLatin1Char('[') + name + QLatin1Char(']');
}

// Text as HTML shows it, a forced line break included.
QString htmlText(const QString& text)
{
    QString escaped = text.toHtmlEscaped();
    escaped.replace(kLineBreak, QLatin1StringView("<br>"));
    return escaped;
}

QString wrapHtml(const QString& escapedText, const QJsonObject& attrs, bool withCode)
{
    QString text = escapedText;
    if (hasMark(attrs, "bold"))
        text = QLatin1StringView("<strong>") + text + QLatin1StringView("</strong>");
    if (hasMark(attrs, "italic"))
        text = QLatin1StringView("<em>") + text + QLatin1StringView("</em>");
    if (hasMark(attrs, "underline"))
        text = QLatin1StringView("<u>") + text + QLatin1StringView("</u>");
    if (hasMark(attrs, "strike"))
        text = QLatin1StringView("<s>") + text + QLatin1StringView("</s>");
    if (withCode && hasMark(attrs, "code"))
        text = QLatin1StringView("<code>") + text + QLatin1StringView("</code>");
    if (attrs.contains(QStringLiteral("link"))) {
        const QString address = linkAddress(attrs);
        if (isSafeLink(address))
            text = QStringLiteral("<a href=\"%1\">%2</a>").arg(address.toHtmlEscaped(), text);
    }
    return text;
}

// Where a run of text stands in Markdown, with the characters written next
// to it on its line (none at the line's ends).
struct MarkdownPlace
{
    bool withBold = true;
    bool atLineStart = false;
    bool inCell = false;
    QChar before;
    QChar after;
};

// Readers differ on symbols (CommonMark counts them as punctuation only
// lately), so each test takes the reading that makes a mark fail.
bool mayBePunctuation(QChar c)
{
    return isAsciiPunctuation(c) || c.isPunct() || c.isSymbol();
}

bool isSurelyPunctuation(QChar c)
{
    return isAsciiPunctuation(c) || c.isPunct();
}

bool isSpaceOrEnd(QChar c)
{
    return c.isNull() || c.isSpace();
}

bool canOpen(QChar before, QChar after)
{
    return !isSpaceOrEnd(after) && (!mayBePunctuation(after) || isSpaceOrEnd(before) || isSurelyPunctuation(before));
}

bool canClose(QChar before, QChar after)
{
    return !isSpaceOrEnd(before) && (!mayBePunctuation(before) || isSpaceOrEnd(after) || isSurelyPunctuation(after));
}

// Whether a reader takes every run of delimiter characters in `opening` for
// an opener and every run in `closing` for a closer (CommonMark's flanking
// rules), with `before` and `after` the characters around the whole.
bool delimitersHold(const QString& opening, const QString& inner, const QString& closing, QChar before, QChar after)
{
    // Delimiters right after a run of the same character would join it.
    if (before == opening.front())
        return false;
    for (qsizetype i = 0; i < opening.size();) {
        qsizetype end = i;
        while (end < opening.size() && opening[end] == opening[i])
            ++end;
        if (!canOpen(i == 0 ? before : opening[i - 1], end < opening.size() ? opening[end] : inner.front()))
            return false;
        i = end;
    }
    for (qsizetype i = 0; i < closing.size();) {
        qsizetype end = i;
        while (end < closing.size() && closing[end] == closing[i])
            ++end;
        if (!canClose(i == 0 ? inner.back() : closing[i - 1], end < closing.size() ? closing[end] : after))
            return false;
        i = end;
    }
    return true;
}

// One run of the user's text in Markdown, read back as the same text: white
// space at its ends stays outside the marks, which a reader would not take
// for marks otherwise, and code is innermost, as a code span holds no markup.
// Where the delimiters of bold, italic or strike-through would not be read
// as marks (next to punctuation, inside a word), the run is written with
// inline HTML tags, which every reader takes as written.
QString markdownPiece(QString text, const QJsonObject& attrs, const MarkdownPlace& place)
{
    if (place.inCell)
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text[start].isSpace())
        ++start;
    while (end > start && text[end - 1].isSpace())
        --end;
    if (start == end)
        return text;
    const QString core = text.mid(start, end - start);
    const bool code = hasMark(attrs, "code");
    const bool link = attrs.contains(QStringLiteral("link")) && !linkedAttachmentId(attrs);
    const bool bold = place.withBold && hasMark(attrs, "bold");
    const bool italic = hasMark(attrs, "italic");
    const bool strike = hasMark(attrs, "strike");
    const auto inCellForm = [&](QString out) {
        if (place.inCell)
            out.replace(QLatin1Char('|'), QLatin1StringView("\\|"));
        return out;
    };

    QString out;
    if (code) {
        out = inCellForm(MarkdownEscape::codeSpan(core));
    } else {
        out = inCellForm(MarkdownEscape::inlineText(core));
        if (place.atLineStart && start == 0)
            out = MarkdownEscape::lineStart(out);
    }
    const QString opening = QString(strike ? QStringLiteral("~~") : QString())
        + (italic ? QStringLiteral("*") : QString()) + (bold ? QStringLiteral("**") : QString());
    if (!opening.isEmpty()) {
        QString closing = opening;
        std::reverse(closing.begin(), closing.end());
        const QChar before = link ? QChar(u'[') : start > 0 ? text[start - 1] : place.before;
        const QChar after = link ? QChar(u']') : end < text.size() ? text[end] : place.after;
        if (delimitersHold(opening, out, closing, before, after)) {
            out = opening + out + closing;
        } else {
            out = inCellForm(MarkdownEscape::inlineTextInHtml(core));
            if (code)
                out = QLatin1StringView("<code>") + out + QLatin1StringView("</code>");
            if (bold)
                out = QLatin1StringView("<strong>") + out + QLatin1StringView("</strong>");
            if (italic)
                out = QLatin1StringView("<em>") + out + QLatin1StringView("</em>");
            if (strike)
                out = QLatin1StringView("<s>") + out + QLatin1StringView("</s>");
        }
    }
    if (link)
        out = QStringLiteral("[%1](%2)").arg(out, MarkdownEscape::linkDestination(linkAddress(attrs)));
    return text.left(start) + out + text.mid(end);
}

// A run of text or an attachment, as a line of Markdown is made of.
struct MarkdownRun
{
    QString text;
    QJsonObject attributes;
    std::optional<AttachmentView> attachment;
};

// The first character a run puts on its line, as far as the marks around
// its neighbour depend on it.
QChar leadingCharacter(const MarkdownRun& run)
{
    if (run.attachment)
        return QLatin1Char('[');
    return run.text.isEmpty() || run.text.front() == kLineBreak ? QChar() : run.text.front();
}

// The runs as lines of Markdown, one per forced line break, each written so
// that it reads as it would at the start of a line.
QStringList markdownLines(const QList<MarkdownRun>& runs, MarkdownPlace place)
{
    QStringList lines {QString()};
    for (qsizetype i = 0; i < runs.size(); ++i) {
        const MarkdownRun& run = runs.at(i);
        if (run.attachment) {
            lines.last() += attachmentMarkdown(*run.attachment);
            continue;
        }
        const QStringList parts = run.text.split(kLineBreak);
        for (qsizetype p = 0; p < parts.size(); ++p) {
            if (p > 0)
                lines.append(QString());
            QString& line = lines.last();
            place.atLineStart = !place.inCell && line.isEmpty();
            place.before = line.isEmpty() ? QChar() : line.back();
            const bool lastPart = p + 1 == parts.size();
            place.after = !lastPart || i + 1 == runs.size() ? QChar() : leadingCharacter(runs.at(i + 1));
            line += markdownPiece(parts.at(p), run.attributes, place);
        }
    }
    if (!place.inCell) {
        for (QString& line : lines) {
            if (!line.trimmed().isEmpty())
                line = MarkdownEscape::leadingSpace(line);
        }
    }
    return lines;
}

// Joins the lines of one block with forced line breaks: a backslash at the
// line's end, and the block's own continuation on the next line. A break
// at the block's start or end, or where the block is one line (a heading,
// a table cell), is written as an HTML line break.
QString joinMarkdownLines(const QStringList& lines, const QString& continuation, bool oneLine)
{
    QString out = lines.front();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const bool atEdge = (i == 1 && lines.front().isEmpty()) || (i + 1 == lines.size() && lines.at(i).isEmpty());
        if (oneLine || atEdge)
            out += QLatin1StringView("<br>");
        else
            out += QLatin1StringView("\\\n") + continuation;
        out += lines.at(i);
    }
    return out;
}

// Feeds one text insert into the pending line; calls flush(blockAttributes)
// at every paragraph end.
template <typename Flush> void feedText(const DeltaOp& op, PendingLine& pending, Flush flush)
{
    qsizetype start = 0;
    qsizetype newline;
    while ((newline = op.text.indexOf(QLatin1Char('\n'), start)) >= 0) {
        if (newline > start)
            pending.append({op.text.mid(start, newline - start), op.attributes, std::nullopt});
        flush(op.attributes);
        start = newline + 1;
    }
    if (start < op.text.size())
        pending.append({op.text.mid(start), op.attributes, std::nullopt});
}

struct TableJson
{
    QJsonArray rows;
    bool hasHeader = true;
};

std::optional<TableJson> readTable(const QString& tableJson)
{
    const QJsonDocument doc = QJsonDocument::fromJson(tableJson.toUtf8());
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject object = doc.object();
    const QJsonValue hasHeader = object.value(QStringLiteral("hasHeader"));
    TableJson table {object.value(QStringLiteral("cells")).toArray(), hasHeader.isBool() ? hasHeader.toBool() : true};
    if (table.rows.isEmpty())
        return std::nullopt;
    return table;
}

QString cellValueToHtml(const QJsonValue& cell)
{
    if (cell.isString())
        return htmlText(cell.toString());
    QString out;
    const QJsonArray ops = cell.toArray();
    for (const QJsonValue& value : ops) {
        const QJsonObject op = value.toObject();
        const QString text = op.value(QStringLiteral("insert")).toString();
        if (text.isEmpty())
            continue;
        if (text == QLatin1StringView("\n")) {
            out += QLatin1StringView("<br>");
            continue;
        }
        QString escaped = htmlText(text);
        escaped.replace(QLatin1Char('\n'), QLatin1StringView("<br>"));
        out += wrapHtml(escaped, op.value(QStringLiteral("attributes")).toObject(), true);
    }
    return out;
}

// A cell is one line of its row: its forced line breaks are HTML ones.
QString cellValueToMarkdown(const QJsonValue& cell, bool headerRow)
{
    QList<MarkdownRun> runs;
    if (cell.isString())
        runs.append({cell.toString(), {}, std::nullopt});
    const QJsonArray ops = cell.toArray();
    for (const QJsonValue& value : ops) {
        const QJsonObject op = value.toObject();
        const QString text = op.value(QStringLiteral("insert")).toString();
        if (text.isEmpty() || text == QLatin1StringView("\n"))
            continue;
        runs.append({text, op.value(QStringLiteral("attributes")).toObject(), std::nullopt});
    }
    MarkdownPlace place;
    place.withBold = !headerRow;
    place.inCell = true;
    return joinMarkdownLines(markdownLines(runs, place), QString(), true);
}

QString cellValueToPlainText(const QJsonValue& cell)
{
    QString out;
    if (cell.isString()) {
        out = cell.toString();
    } else {
        const QJsonArray ops = cell.toArray();
        for (const QJsonValue& value : ops)
            out += value.toObject().value(QStringLiteral("insert")).toString();
    }
    // One row stays one line and its cells stay apart.
    out.replace(QLatin1Char('\n'), QLatin1Char(' '));
    out.replace(kLineBreak, QLatin1Char(' '));
    out.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return out;
}

QString renderTableEmbedHtml(const QString& tableJson)
{
    const std::optional<TableJson> table = readTable(tableJson);
    if (!table)
        return {};
    QString out = QStringLiteral("<table border=\"1\" cellpadding=\"6\" cellspacing=\"0\" "
                                 "style=\"border-collapse:collapse\">\n");
    for (qsizetype r = 0; r < table->rows.size(); ++r) {
        const bool header = table->hasHeader && r == 0;
        out += QLatin1StringView("  <tr>");
        const QJsonArray row = table->rows.at(r).toArray();
        for (const QJsonValue& cell : row) {
            QString value = cellValueToHtml(cell);
            if (value.isEmpty())
                value = QStringLiteral("&nbsp;");
            out += header ? QLatin1StringView("<th>") + value + QLatin1StringView("</th>")
                          : QLatin1StringView("<td>") + value + QLatin1StringView("</td>");
        }
        out += QLatin1StringView("</tr>\n");
    }
    out += QLatin1StringView("</table>\n");
    return out;
}

QString renderTableEmbedMarkdown(const QString& tableJson)
{
    const std::optional<TableJson> table = readTable(tableJson);
    if (!table)
        return {};
    qsizetype columns = 0;
    for (const QJsonValue& row : table->rows)
        columns = std::max(columns, row.toArray().size());
    if (columns == 0)
        return {};
    QString out;
    for (qsizetype r = 0; r < table->rows.size(); ++r) {
        const bool headerRow = table->hasHeader && r == 0;
        const QJsonArray row = table->rows.at(r).toArray();
        out += QLatin1Char('|');
        for (qsizetype c = 0; c < columns; ++c) {
            const QJsonValue cell = c < row.size() ? row.at(c) : QJsonValue();
            out += QLatin1Char(' ') + cellValueToMarkdown(cell, headerRow) + QLatin1StringView(" |");
        }
        out += QLatin1Char('\n');
        if (r == 0) {
            out += QLatin1Char('|');
            for (qsizetype c = 0; c < columns; ++c)
                out += QLatin1StringView(" --- |");
            out += QLatin1Char('\n');
        }
    }
    return out;
}

// Walks the ops line by line: text and attachments gather in the pending
// line until its paragraph end; a divider or a table first ends the line
// still pending.
class LineWriter
{
public:
    virtual ~LineWriter() = default;

protected:
    explicit LineWriter(const AttachmentViews& attachments)
        : m_attachments(attachments)
    { }

    void walk(const QList<DeltaOp>& ops)
    {
        for (const DeltaOp& op : ops) {
            if (op.type == DeltaOp::Insert) {
                feedRun(op);
            } else if (op.type == DeltaOp::InsertEmbed) {
                const QString kind = embedKind(op);
                if (kind == DeltaEmbedKind::Divider) {
                    flushIfPending();
                    writeDivider();
                } else if (kind == DeltaEmbedKind::Table) {
                    flushIfPending();
                    writeTable(op.embed.value(kind).toString());
                } else if (const std::optional<QString> id = attachmentIdOf(op)) {
                    m_pending.append({QString(), QJsonObject(), viewOf(m_attachments, *id)});
                }
            }
        }
        flushIfPending();
    }

    // Writes the pending line as a block with these attributes and empties it.
    virtual void flush(const QJsonObject& block) = 0;
    virtual void writeDivider() = 0;
    virtual void writeTable(const QString& tableJson) = 0;

    PendingLine m_pending;

private:
    // A run linked to an attachment by the store's address links to the copy
    // the export carries, when it carries one, and is plain text otherwise.
    void feedRun(const DeltaOp& op)
    {
        const std::optional<QString> id = linkedAttachmentId(op.attributes);
        const AttachmentView view = id && m_attachments ? m_attachments(*id) : AttachmentView {};
        const QString copy = !view.link.isEmpty()            ? view.link
            : view.imageSource.startsWith(kAttachmentScheme) ? QString()
                                                             : view.imageSource;
        if (!copy.isEmpty() && !op.text.contains(QLatin1Char('\n'))) {
            m_pending.append({QString(), QJsonObject(), AttachmentView {op.text, {}, copy}});
            return;
        }
        DeltaOp shown = op;
        if (id)
            shown.attributes.remove(QStringLiteral("link"));
        feedText(shown, m_pending, [this](const QJsonObject& block) { flush(block); });
    }

    void flushIfPending()
    {
        if (!m_pending.isEmpty())
            flush({});
    }

    const AttachmentViews& m_attachments;
};

// The language of a code line: blocks of different languages stand apart.
QString codeLanguage(const QJsonObject& block)
{
    return block.value(QStringLiteral("code-block")).toString();
}

// White space that HTML would fold away: at a line's start, in runs, tabs.
bool hasFoldedSpace(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].isSpace())
        --end;
    const QStringView kept = QStringView(text).left(end);
    if (kept.isEmpty())
        return false;
    if (kept.front().isSpace() || kept.contains(QLatin1Char('\t')))
        return true;
    for (qsizetype i = 1; i < kept.size(); ++i) {
        if (kept[i].isSpace() && kept[i - 1].isSpace())
            return true;
    }
    return false;
}

// The start tag of an element holding this text; white space that HTML
// would fold is kept as written.
QString startTag(const QString& name, const QString& text)
{
    if (!hasFoldedSpace(text))
        return QLatin1Char('<') + name + QLatin1Char('>');
    return QLatin1Char('<') + name + QLatin1StringView(" style=\"white-space:pre-wrap\">");
}

class HtmlWriter : public LineWriter
{
public:
    HtmlWriter(const AttachmentViews& attachments, HtmlUse use)
        : LineWriter(attachments)
        , m_use(use)
    { }

    QString write(const QList<DeltaOp>& ops)
    {
        m_out = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>\n");
        walk(ops);
        closeBlocks();
        m_out += QLatin1StringView("</body></html>");
        return m_out;
    }

private:
    // Check items are one list of their own, marked with a ballot box each.
    enum class ListKind { None, Bullet, Ordered, Check };

    static ListKind listKind(const QString& listType)
    {
        if (listType.isEmpty())
            return ListKind::None;
        if (listType == QLatin1StringView("ordered"))
            return ListKind::Ordered;
        if (listType == QLatin1StringView("checked") || listType == QLatin1StringView("unchecked"))
            return ListKind::Check;
        // The note shows every other list type as a bullet.
        return ListKind::Bullet;
    }

    // Quoted items make a list inside a quote.
    void openList(ListKind kind, bool quoted)
    {
        if (kind == m_openList && quoted == m_listQuoted)
            return;
        closeBlocks();
        if (quoted)
            m_out += QLatin1StringView("<blockquote>\n");
        if (kind == ListKind::Ordered)
            m_out += QLatin1StringView("<ol>\n");
        else if (kind == ListKind::Check)
            m_out += QLatin1StringView("<ul style=\"list-style-type:none\">\n");
        else
            m_out += QLatin1StringView("<ul>\n");
        m_openList = kind;
        m_listQuoted = quoted;
    }

    // The lines of one code block share one element.
    void openCode(const QString& language)
    {
        if (m_openCode == language) {
            m_out += QLatin1Char('\n');
            return;
        }
        closeBlocks();
        // The class that web pages give code of a language; the importer reads it.
        const QString name = language.simplified().replace(QLatin1Char(' '), QLatin1Char('-'));
        m_out += name.isEmpty() ? QStringLiteral("<pre><code>")
                                : QStringLiteral("<pre><code class=\"language-%1\">").arg(name.toHtmlEscaped());
        m_openCode = language;
    }

    void closeBlocks()
    {
        if (m_openCode) {
            m_out += QLatin1StringView("</code></pre>\n");
            m_openCode.reset();
        }
        if (m_openList == ListKind::None)
            return;
        m_out += m_openList == ListKind::Ordered ? QLatin1StringView("</ol>\n") : QLatin1StringView("</ul>\n");
        if (m_listQuoted)
            m_out += QLatin1StringView("</blockquote>\n");
        m_openList = ListKind::None;
        m_listQuoted = false;
    }

    void writeDivider() override
    {
        closeBlocks();
        m_out += QLatin1StringView("<hr>\n");
    }

    void writeTable(const QString& tableJson) override
    {
        closeBlocks();
        m_out += renderTableEmbedHtml(tableJson);
    }

    void flush(const QJsonObject& block) override
    {
        const int level = block.value(QStringLiteral("header")).toInt();
        const bool heading = level >= 1 && level <= 6;
        const QString listType = block.value(QStringLiteral("list")).toString();
        const ListKind list = heading ? ListKind::None : listKind(listType);
        const bool quoted = !heading && block.value(QStringLiteral("blockquote")).toBool();
        const bool code = !heading && list == ListKind::None && !quoted && block.contains(QStringLiteral("code-block"));
        QString line;
        QString text;
        for (const Piece& piece : std::as_const(m_pending)) {
            line += piece.attachment ? attachmentHtml(*piece.attachment)
                                     : wrapHtml(htmlText(piece.text), piece.attributes, !code);
            text += piece.text;
        }
        m_pending.clear();
        if (list != ListKind::None) {
            openList(list, quoted);
            if (list == ListKind::Check)
                line.prepend(checkBox(listType == QLatin1StringView("checked")));
            m_out += startTag(QStringLiteral("li"), text) + line + QLatin1StringView("</li>\n");
            return;
        }
        if (code) {
            openCode(codeLanguage(block));
            m_out += line;
            return;
        }
        closeBlocks();
        if (heading) {
            const QString name = QStringLiteral("h%1").arg(level);
            m_out += startTag(name, text) + line + QLatin1StringView("</") + name + QLatin1StringView(">\n");
        } else if (quoted) {
            m_out += startTag(QStringLiteral("blockquote"), text) + line + QLatin1StringView("</blockquote>\n");
        } else {
            m_out += startTag(QStringLiteral("p"), text) + line + QLatin1StringView("</p>\n");
        }
    }

    // A form control in a browser and in the importer; Qt's printing draws
    // no form controls, so a printed check item shows a ballot box.
    QString checkBox(bool checked) const
    {
        if (m_use == HtmlUse::Printing)
            return checked ? QStringLiteral("&#9745; ") : QStringLiteral("&#9744; ");
        return checked ? QStringLiteral("<input type=\"checkbox\" disabled checked> ")
                       : QStringLiteral("<input type=\"checkbox\" disabled> ");
    }

    const HtmlUse m_use;
    QString m_out;
    ListKind m_openList = ListKind::None;
    bool m_listQuoted = false;
    std::optional<QString> m_openCode;
};

class MarkdownWriter : public LineWriter
{
public:
    explicit MarkdownWriter(const AttachmentViews& attachments)
        : LineWriter(attachments)
    { }

    QString write(const QList<DeltaOp>& ops)
    {
        walk(ops);
        writeCodeBlock();
        while (m_out.endsWith(QLatin1Char('\n')) || m_out.endsWith(QLatin1Char(' ')))
            m_out.chop(1);
        if (!m_out.isEmpty())
            m_out += QLatin1Char('\n');
        return m_out;
    }

private:
    // The lines of one code block, written as a whole once it ends, so that
    // its fence can be longer than any run of backticks inside.
    struct CodeBlock
    {
        QString language;
        QStringList lines;
    };

    static bool isRunKind(LineKind kind) { return kind == LineKind::ListItem || kind == LineKind::CodeLine; }

    void writeDivider() override
    {
        writeCodeBlock();
        blankLineAfterRun();
        m_out += QLatin1StringView("---\n\n");
        m_last = LineKind::Divider;
    }

    void writeTable(const QString& tableJson) override
    {
        writeCodeBlock();
        blankLineAfterRun();
        m_out += renderTableEmbedMarkdown(tableJson) + QLatin1Char('\n');
        m_last = LineKind::Paragraph;
    }

    void ensureBlankLine()
    {
        if (m_out.isEmpty() || m_out.endsWith(QLatin1StringView("\n\n")))
            return;
        m_out += m_out.endsWith(QLatin1Char('\n')) ? QStringLiteral("\n") : QStringLiteral("\n\n");
    }

    void blankLineAfterRun()
    {
        if (isRunKind(m_last))
            ensureBlankLine();
    }

    QStringList pendingLines(bool withBold) const
    {
        QList<MarkdownRun> runs;
        runs.reserve(m_pending.size());
        for (const Piece& piece : m_pending)
            runs.append({piece.text, piece.attributes, piece.attachment});
        MarkdownPlace place;
        place.withBold = withBold;
        return markdownLines(runs, place);
    }

    // Code is written as it stands; marks would be read as its text. A
    // forced line break starts the next line of the block.
    QString codeText() const
    {
        QString line;
        for (const Piece& piece : m_pending)
            line += piece.attachment ? attachmentMarkdown(*piece.attachment) : piece.text;
        return line.replace(kLineBreak, QLatin1Char('\n'));
    }

    void addCodeLine(const QString& language)
    {
        if (m_code && m_code->language != language)
            writeCodeBlock();
        if (!m_code)
            m_code = CodeBlock {language, {}};
        m_code->lines.append(codeText());
        m_pending.clear();
    }

    // A code block always stands apart, so neighbouring blocks stay two.
    void writeCodeBlock()
    {
        if (!m_code)
            return;
        ensureBlankLine();
        const QString language = m_code->language.simplified();
        // A backtick fence cannot carry a language that holds a backtick.
        const QChar fenceChar = language.contains(QLatin1Char('`')) ? QLatin1Char('~') : QLatin1Char('`');
        const QString fence = MarkdownEscape::codeFence(m_code->lines, fenceChar);
        m_out += fence + language + QLatin1Char('\n');
        for (const QString& line : std::as_const(m_code->lines))
            m_out += line + QLatin1Char('\n');
        m_out += fence + QLatin1Char('\n');
        m_code.reset();
        m_last = LineKind::CodeLine;
        m_lastQuoted = false;
    }

    void flush(const QJsonObject& block) override
    {
        const int level = block.value(QStringLiteral("header")).toInt();
        const bool heading = level >= 1 && level <= 6;
        const QString listType = block.value(QStringLiteral("list")).toString();
        const bool quote = block.value(QStringLiteral("blockquote")).toBool();
        if (!heading && listType.isEmpty() && block.contains(QStringLiteral("code-block"))) {
            addCodeLine(codeLanguage(block));
            return;
        }
        writeCodeBlock();

        LineKind kind = LineKind::Paragraph;
        QString prefix;
        // What a line continued after a forced break starts with.
        QString continuation;
        bool quoted = false;
        if (heading) {
            kind = LineKind::Heading;
            prefix = QString(level, QLatin1Char('#')) + QLatin1Char(' ');
        } else if (!listType.isEmpty()) {
            kind = LineKind::ListItem;
            quoted = quote;
            if (quoted)
                prefix = QStringLiteral("> ");
            const QString marker = listType == QLatin1StringView("ordered") ? QStringLiteral("1. ")
                : listType == QLatin1StringView("bullet") || listType == QLatin1StringView("checked")
                    || listType == QLatin1StringView("unchecked")
                ? QStringLiteral("- ")
                : QString();
            continuation = prefix + QString(marker.size(), QLatin1Char(' '));
            prefix += marker;
            if (listType == QLatin1StringView("checked"))
                prefix += QStringLiteral("[x] ");
            else if (listType == QLatin1StringView("unchecked"))
                prefix += QStringLiteral("[ ] ");
        } else if (quote) {
            kind = LineKind::Quote;
            prefix = QStringLiteral("> ");
            continuation = prefix;
        }

        QString line = joinMarkdownLines(pendingLines(!heading), continuation, kind == LineKind::Heading);
        m_pending.clear();

        if (kind == LineKind::Heading && line.trimmed().isEmpty())
            return;
        if (kind == LineKind::Paragraph && line.trimmed().isEmpty()) {
            ensureBlankLine();
            m_last = LineKind::Paragraph;
            return;
        }
        if (kind == LineKind::Heading)
            line = MarkdownEscape::headingEnd(line);
        if (isRunKind(m_last) && (m_last != kind || m_lastQuoted != quoted))
            ensureBlankLine();
        if (isRunKind(kind) && m_last != LineKind::None && !isRunKind(m_last))
            ensureBlankLine();
        m_out += prefix + line + (isRunKind(kind) ? QStringLiteral("\n") : QStringLiteral("\n\n"));
        m_last = kind;
        m_lastQuoted = quoted;
    }

    QString m_out;
    LineKind m_last = LineKind::None;
    bool m_lastQuoted = false;
    std::optional<CodeBlock> m_code;
};

// The text as it reads: an attachment as its name in brackets, a divider as
// a line of dashes and a table as one line per row, its cells separated by
// tabs. Dividers and tables stand on lines of their own.
class PlainTextWriter
{
public:
    explicit PlainTextWriter(const AttachmentViews& attachments)
        : m_attachments(attachments)
    { }

    QString write(const QList<DeltaOp>& ops)
    {
        for (const DeltaOp& op : ops) {
            if (op.type == DeltaOp::Insert) {
                // The text reads as it is, but the export carries the file it
                // links to, as the other formats' exports do.
                if (const std::optional<QString> id = linkedAttachmentId(op.attributes); id && m_attachments)
                    m_attachments(*id);
                if (m_lineBlockEnded && !op.text.startsWith(QLatin1Char('\n')))
                    m_out += QLatin1Char('\n');
                m_out += QString(op.text).replace(kLineBreak, QLatin1Char('\n'));
                m_lineBlockEnded = false;
            } else if (op.type == DeltaOp::InsertEmbed) {
                writeEmbed(op);
            }
        }
        return m_out;
    }

private:
    static constexpr qsizetype kDividerLength = 10;

    void writeEmbed(const DeltaOp& op)
    {
        const QString kind = embedKind(op);
        if (kind == DeltaEmbedKind::Divider) {
            writeLineBlock(QString(kDividerLength, QLatin1Char('-')));
        } else if (kind == DeltaEmbedKind::Table) {
            if (const std::optional<TableJson> table = readTable(op.embed.value(kind).toString()))
                writeLineBlock(tableText(*table));
        } else if (const std::optional<QString> id = attachmentIdOf(op)) {
            if (m_lineBlockEnded)
                m_out += QLatin1Char('\n');
            m_out += bracketedName(viewOf(m_attachments, *id));
            m_lineBlockEnded = false;
        }
    }

    void writeLineBlock(const QString& text)
    {
        if (!m_out.isEmpty() && !m_out.endsWith(QLatin1Char('\n')))
            m_out += QLatin1Char('\n');
        m_out += text;
        m_lineBlockEnded = true;
    }

    static QString tableText(const TableJson& table)
    {
        QStringList lines;
        for (const QJsonValue& row : table.rows) {
            QStringList cells;
            for (const QJsonValue& cell : row.toArray())
                cells.append(cellValueToPlainText(cell));
            lines.append(cells.join(QLatin1Char('\t')));
        }
        return lines.join(QLatin1Char('\n'));
    }

    const AttachmentViews& m_attachments;
    QString m_out;
    // A divider or a table ended the output: what follows starts a new line.
    bool m_lineBlockEnded = false;
};

} // namespace

QString toHtml(const QJsonArray& body, const AttachmentViews& attachments, HtmlUse use)
{
    return HtmlWriter(attachments, use).write(DeltaParser::parse(body));
}

QString toMarkdown(const QJsonArray& body, const AttachmentViews& attachments)
{
    return MarkdownWriter(attachments).write(DeltaParser::parse(body));
}

QString toPlainText(const QJsonArray& body, const AttachmentViews& attachments)
{
    return PlainTextWriter(attachments).write(DeltaParser::parse(body));
}

QString toPlainText(const QString& body)
{
    if (body.isEmpty())
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(body.toUtf8());
    if (!doc.isArray())
        return body;
    return toPlainText(doc.array());
}

} // namespace DeltaConverter
