#pragma once

#include <QWidget>

namespace WidgetProbe {

// Whether widget shows once top does: nothing between them was hidden on
// purpose. Unlike isVisibleTo() this also counts a widget that a layout has
// taken in and will show on the next turn of the event loop.
inline bool isShown(const QWidget* widget, const QWidget* top)
{
    for (const QWidget* w = widget; w && w != top; w = w->parentWidget()) {
        if (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide))
            return false;
    }
    return true;
}

} // namespace WidgetProbe
