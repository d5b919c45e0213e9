#pragma once

#include <QColor>
#include <QFont>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextTableCellFormat>
#include <QTextTableFormat>

class QTextDocument;

struct HeadingMetrics
{
    int pixelSize = 0;
    int weight = 0;
    int lineHeightPercent = 0;
    int topMargin = 0;
    int bottomMargin = 0;
    bool muted = false;
};

// The note editor's look, computed afresh on every call from palette and font scale.
namespace EditorTheme {

int scaledPx(int px);
int bodyPixelSize();
QFont bodyFont();
QFont monospaceFont(int pixelSize);
HeadingMetrics headingMetrics(int level);

QTextCharFormat headerCharFormat(int level);
QTextCharFormat paragraphCharFormat();
QTextCharFormat codeBlockCharFormat();
QTextCharFormat inlineCodeCharFormat();
QTextCharFormat clearedInlineCodeFormat();

void applyHeaderBlockStyle(QTextBlockFormat& format, int level);
void applyParagraphBlockStyle(QTextBlockFormat& format);
void applyCodeBlockStyle(QTextBlockFormat& format);
void applyBlockquoteStyle(QTextBlockFormat& format);
void applyBlockStyleForProperties(QTextBlockFormat& format);

QTextTableFormat tableFormat(bool hasHeader);
QTextTableCellFormat headerCellFormat();
void applyDocumentDefaults(QTextDocument* document);

// Links keep a readable contrast on the editor background of either theme.
QColor linkColor();
QColor mutedTextColor();
QColor codeBlockBgColor();
QColor inlineCodeBgColor();
QColor inlineCodeFgColor();
QColor tableBorderColor();
QColor tableHeaderBackground();

} // namespace EditorTheme
