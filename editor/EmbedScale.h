#pragma once

#include <QtGlobal>

class QTextDocument;

// Objects are measured in screen pixels at 96 dpi; on a printer (or any
// device of another resolution) they keep their on-screen size.
qreal embedScaleFor(const QTextDocument* document);
