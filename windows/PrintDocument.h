#pragma once

class QObject;
class QTextDocument;
class QTextEdit;

// A copy of the editor's document fit for a printer: a fixed margin, fonts
// in points, and the editor's embed renderers. The caller owns it; null when
// the editor has no document. The editor's own document is never changed.
QTextDocument* buildPrintDocument(QTextEdit* editor, QObject* parent);

// Rewrites every font size given in pixels as the same size in points at 96 dpi,
// the paragraphs' own formats included: they size list bullets and check boxes.
void convertPixelFontsToPoints(QTextDocument* document);
