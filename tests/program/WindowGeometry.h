#pragma once

#include "ProgramHarness.h"

#include <QByteArray>
#include <QDataStream>
#include <QHash>
#include <QIODevice>
#include <QRect>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace program {

// What QWidget::saveGeometry writes for a window with this frame and client
// area on a screen of the given width.
inline QByteArray savedGeometry(const QRect& frame, const QRect& client, int screenWidth)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_4_0);
    stream << quint32(0x1D9D0CB) << quint16(3) << quint16(0) << frame << client << qint32(0) << quint8(0) << quint8(0)
           << qint32(screenWidth) << client;
    return bytes;
}

// The window with its frame as the window manager draws it; empty until
// the window manager has framed it.
inline QRect frameGeometry(const Sandbox& sandbox, const QString& window)
{
    const QString info = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}, sandbox.environment());
    QHash<QString, int> values;
    for (const QString& line : info.split(QLatin1Char('\n')))
        values.insert(
            line.section(QLatin1Char(':'), 0, 0).trimmed(), line.section(QLatin1Char(':'), 1).trimmed().toInt());
    const QString extents = runTool(QStringLiteral("xprop"),
        {QStringLiteral("-id"), window, QStringLiteral("_NET_FRAME_EXTENTS")}, sandbox.environment());
    const QStringList parts = extents.section(QLatin1Char('='), 1).split(QLatin1Char(','));
    if (parts.size() != 4 || !values.contains(QStringLiteral("Width")))
        return {};
    const int left = parts[0].trimmed().toInt();
    const int right = parts[1].trimmed().toInt();
    const int top = parts[2].trimmed().toInt();
    const int bottom = parts[3].trimmed().toInt();
    const QRect client(values.value(QStringLiteral("Absolute upper-left X")),
        values.value(QStringLiteral("Absolute upper-left Y")), values.value(QStringLiteral("Width")),
        values.value(QStringLiteral("Height")));
    return client.adjusted(-left, -top, right, bottom);
}

// The part of the screen windows may use, as the window manager says; empty
// when it says nothing.
inline QRect workArea(const Sandbox& sandbox)
{
    const QString area = runTool(
        QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA")}, sandbox.environment());
    const QStringList parts = area.section(QLatin1Char('='), 1).split(QLatin1Char(','));
    if (parts.size() < 4)
        return {};
    return QRect(
        parts[0].trimmed().toInt(), parts[1].trimmed().toInt(), parts[2].trimmed().toInt(), parts[3].trimmed().toInt());
}

// The height of the window manager's title bar over the window, border included.
inline int titleBarHeight(const Sandbox& sandbox, const QString& window)
{
    const QString extents = runTool(QStringLiteral("xprop"),
        {QStringLiteral("-id"), window, QStringLiteral("_NET_FRAME_EXTENTS")}, sandbox.environment());
    return extents.section(QLatin1Char('='), 1).section(QLatin1Char(','), 2, 2).trimmed().toInt();
}

// The X server's resolution in dots per inch, which the window manager's
// fonts follow; 96 when it cannot be read.
inline int screenDpi(const Sandbox& sandbox)
{
    const QString info = runTool(QStringLiteral("xdpyinfo"), {}, sandbox.environment());
    const qsizetype at = info.indexOf(QLatin1String("resolution:"));
    const int dpi = at < 0 ? 0 : info.mid(at + 11).section(QLatin1Char('x'), 0, 0).trimmed().toInt();
    return dpi > 0 ? dpi : 96;
}

// Where a window of this size lies when centred over the other window as far
// as the area allows.
inline QRect centredOver(const QSize& size, const QRect& over, const QRect& area)
{
    QRect wanted(QPoint(), size);
    wanted.moveCenter(over.center());
    wanted.moveRight(std::min(wanted.right(), area.right()));
    wanted.moveBottom(std::min(wanted.bottom(), area.bottom()));
    wanted.moveLeft(std::max(wanted.left(), area.left()));
    wanted.moveTop(std::max(wanted.top(), area.top()));
    return wanted;
}

inline QString describe(const QRect& rect)
{
    return QStringLiteral("%1x%2 at %3,%4").arg(rect.width()).arg(rect.height()).arg(rect.x()).arg(rect.y());
}

} // namespace program
