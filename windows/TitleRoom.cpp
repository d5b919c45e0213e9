#include "windows/TitleRoom.h"

#include <QDialogButtonBox>
#include <QFont>
#include <QFontMetrics>
#include <QLayout>
#include <QMargins>
#include <QMessageBox>
#include <QWidget>

#include <algorithm>

namespace TitleRoom {

namespace {

// Title bars are seldom taller than this; the icon, the three usual buttons
// and the space between them take about five of their heights.
constexpr int kTitleBarHeight = 32;
constexpr int kDecorationRoom = 5 * kTitleBarHeight;

// The title in a bold face of the window's font, and the room of the title
// bar's icon and buttons.
int widthForTitle(const QWidget* window)
{
    QFont font = window->font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(window->windowTitle()) + kDecorationRoom;
}

} // namespace

void widenForTitle(QMessageBox* box)
{
    auto* buttons = box->findChild<QDialogButtonBox*>();
    const QLayout* layout = box->layout();
    if (!buttons || !layout)
        return;
    // The box takes its width from its layout whenever it lays itself out; the
    // row of buttons spans the layout, so its least width carries the title's.
    const QMargins margins = layout->contentsMargins();
    const int wanted = widthForTitle(box) - margins.left() - margins.right();
    buttons->setMinimumWidth(std::max(wanted, buttons->minimumSizeHint().width()));
}

} // namespace TitleRoom
