#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>

// A CommonMark renderer with GitHub's tables and strike-through (cmark-gfm,
// installed by scripts/setup.sh), to tell how Markdown is meant to read.
namespace CommonMark {

inline bool available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("cmark-gfm")).isEmpty();
}

// The HTML the renderer makes of the text, raw HTML kept.
inline QString rendered(const QString& markdown)
{
    QProcess renderer;
    renderer.start(QStringLiteral("cmark-gfm"),
        {QStringLiteral("--unsafe"), QStringLiteral("-e"), QStringLiteral("strikethrough"), QStringLiteral("-e"),
            QStringLiteral("table")});
    if (!renderer.waitForStarted())
        return QString();
    renderer.write(markdown.toUtf8());
    renderer.closeWriteChannel();
    if (!renderer.waitForFinished(60000))
        return QString();
    return QString::fromUtf8(renderer.readAllStandardOutput());
}

// Where rendered HTML shows a word: as the address of a link or picture, in
// code (a code span, a code block or preformatted text), elsewhere, or not.
enum class Place { Missing, Address, Code, Other };

inline Place placeOf(const QString& html, const QString& word)
{
    const qsizetype at = html.indexOf(word);
    if (at < 0)
        return Place::Missing;
    const QStringView before = QStringView(html).first(at);
    if (before.lastIndexOf(QLatin1Char('<')) > before.lastIndexOf(QLatin1Char('>')))
        return before.endsWith(u"href=\"") || before.endsWith(u"src=\"") ? Place::Address : Place::Other;
    const bool inCode = before.count(u"<code") > before.count(u"</code>");
    const bool inPre = before.count(u"<pre") > before.count(u"</pre>");
    return inCode || inPre ? Place::Code : Place::Other;
}

} // namespace CommonMark
