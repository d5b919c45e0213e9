// Times HTML and Markdown import of pathological input: unclosed nesting,
// many images in one paragraph, many line-break tags in Markdown, lines of
// unclosed or self-closing tags in Markdown, and long lists beside as many
// plain paragraphs.
// Usage: htmlimport_bench [repeat count scale, default 1]
#include "document/HtmlToDelta.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>

#include <cstdio>
#include <functional>

namespace {

// Times only the import call and prints the label, the input's size in UTF-8 bytes, the elapsed
// milliseconds and the number of ops returned, flushing so each line shows up as soon as its case
// ends.
void measure(const char* label, const QString& input, const std::function<QJsonArray(const QString&)>& import)
{
    QElapsedTimer timer;
    timer.start();
    const QJsonArray ops = import(input);
    std::printf("%-40s %9lld bytes %8lld ms %7lld ops\n", label, static_cast<long long>(input.toUtf8().size()),
        static_cast<long long>(timer.elapsed()), static_cast<long long>(ops.size()));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    // Chooses the offscreen platform only when QT_QPA_PLATFORM is unset or empty, so a caller's
    // choice still wins; it has to be set before QGuiApplication is constructed, since the
    // platform is picked then.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Text that is not a number parses as 0, which through count() turns every case into a single
    // repetition.
    const double scale = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 1.0;
    // Scales a repeat count but keeps at least one; for example, scale 0.001 turns 400000 into
    // 400, and scale 0.000001 turns 400000 into 0.4, which truncates to 0 and is raised to 1.
    const auto count = [scale](int n) { return qMax(1, static_cast<int>(n * scale)); };

    const auto html = [](const QString& text) { return HtmlToDelta::convert(text); };
    const auto markdown = [](const QString& text) { return HtmlToDelta::fromMarkdown(text); };

    // N opening tags with no closing tags, so the nesting is N levels deep before the text.
    measure("unclosed <div>", QStringLiteral("<div>").repeated(count(400000)) + QStringLiteral("text"), html);
    measure("unclosed <ul><li>", QStringLiteral("<ul><li>").repeated(count(250000)) + QStringLiteral("text"), html);
    measure("<img>, one name, one paragraph", QStringLiteral("<img src=\"p.png\">").repeated(count(120000)), html);
    QString distinct;
    // Each image gets its own file name (p0.png, p1.png, ...), for comparison with the single
    // repeated name measured just above.
    for (int i = 0; i < count(80000); ++i)
        distinct += QStringLiteral("<img src=\"p%1.png\">").arg(i);
    measure("<img>, distinct names, one paragraph", distinct, html);
    measure("Markdown a<br/>", QStringLiteral("a<br/>").repeated(count(350000)), markdown);
    measure("Markdown ![p](p.png)", QStringLiteral("![p](p.png) ").repeated(count(160000)), markdown);
    measure("Markdown unclosed <div>, one line",
        QStringLiteral("<div>").repeated(count(400000)) + QStringLiteral("text"), markdown);
    measure("Markdown unclosed <ul><li>, one line",
        QStringLiteral("<ul><li>").repeated(count(250000)) + QStringLiteral("text"), markdown);
    measure("Markdown unclosed <span>, one line",
        QStringLiteral("<span>").repeated(count(330000)) + QStringLiteral("text"), markdown);
    // Each <p> is left open and the whole input stays on one Markdown line.
    measure("Markdown <p>, one line", QStringLiteral("<p>text").repeated(count(250000)), markdown);
    measure("Markdown <ul><li>, one line", QStringLiteral("<ul>") + QStringLiteral("<li>text").repeated(count(250000)),
        markdown);
    measure("Markdown <table><tr><td>, one line",
        QStringLiteral("<table>") + QStringLiteral("<tr><td>text").repeated(count(160000)), markdown);
    QString items;
    QString paragraphs;
    QString markdownItems;
    QString markdownParagraphs;
    // All four inputs share one loop and one count, so each list can be compared with a
    // plain-paragraph run of the same size.
    for (int i = 0; i < count(20000); ++i) {
        items += QStringLiteral("<li>item %1</li>").arg(i);
        paragraphs += QStringLiteral("<p>item %1</p>").arg(i);
        markdownItems += QStringLiteral("- item %1\n").arg(i);
        markdownParagraphs += QStringLiteral("item %1\n\n").arg(i);
    }
    measure("<ul> of 20000 <li>", QStringLiteral("<ul>") + items + QStringLiteral("</ul>"), html);
    measure("20000 <p> (floor of the list)", paragraphs, html);
    measure("Markdown list of 20000 items", markdownItems, markdown);
    measure("Markdown 20000 paragraphs (floor)", markdownParagraphs, markdown);
    // Closed cells, for comparison with the unclosed <tr><td> case above.
    measure("Markdown closed <tr><td>, one line",
        QStringLiteral("<table>") + QStringLiteral("<tr><td>text</td></tr>").repeated(count(80000))
            + QStringLiteral("</table>"),
        markdown);
    return 0;
}
