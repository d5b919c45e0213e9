#include "editor/EmbedScale.h"

#include <QAbstractTextDocumentLayout>
#include <QPaintDevice>
#include <QTextDocument>

// Returns the layout paint device's vertical logical DPI divided by 96, or 1.0 when there is no
// document or device; a 600 dpi printer, for example, gives 6.25.
qreal embedScaleFor(const QTextDocument* document)
{
    constexpr qreal kScreenDpi = 96.0;
    const QPaintDevice* device = document ? document->documentLayout()->paintDevice() : nullptr;
    return device ? device->logicalDpiY() / kScreenDpi : 1.0;
}
