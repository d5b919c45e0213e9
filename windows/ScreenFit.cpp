#include "windows/ScreenFit.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace ScreenFit {

namespace {

// The window manager's title bar and borders are known only once a window
// is shown; until then room for a usual frame is kept.
constexpr QMargins kUnknownFrame(8, 32, 8, 8);

QMargins frameOf(const QWidget* window)
{
    const QWindow* handle = window->windowHandle();
    const QMargins known = handle && window->isVisible() ? handle->frameMargins() : QMargins();
    return known.isNull() ? kUnknownFrame : known;
}

QRect availableArea(const QWidget* window)
{
    const QScreen* screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// The dialog whose native window this is, if any.
QDialog* dialogOf(const QWindow* window)
{
    if (!window->handle())
        return nullptr;
    auto* dialog = qobject_cast<QDialog*>(QWidget::find(window->winId()));
    return dialog && dialog->isWindow() ? dialog : nullptr;
}

// Watches the whole application, since dialogs come from every layer.
class DialogScreenFit : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A dialog's native window is shown after the dialog has sized itself
        // and centred itself over its parent, and before it is mapped: moving
        // the dialog any earlier would stop its centring.
        if (event->type() != QEvent::Show)
            return false;
        const auto* window = qobject_cast<QWindow*>(watched);
        if (QDialog* dialog = window ? dialogOf(window) : nullptr) {
            const bool placedByProgram = dialog->testAttribute(Qt::WA_Moved);
            bringOntoScreen(dialog);
            // As after the dialog's own centring: no place of the program's
            // choosing, so the next showing centres the dialog again.
            dialog->setAttribute(Qt::WA_Moved, placedByProgram);
        }
        return false;
    }
};

} // namespace

QSize fittedSize(const QWidget* window, QSize wanted)
{
    const QRect area = availableArea(window);
    if (area.isEmpty())
        return wanted;
    const QMargins frame = frameOf(window);
    const QSize room(area.width() - frame.left() - frame.right(), area.height() - frame.top() - frame.bottom());
    return wanted.boundedTo(room).expandedTo(window->minimumSize());
}

void bringOntoScreen(QWidget* window)
{
    const QRect area = availableArea(window);
    if (area.isEmpty() || window->isMaximized() || window->isFullScreen())
        return;
    const QMargins frame = frameOf(window);
    QRect client = window->geometry();
    client.setSize(fittedSize(window, client.size()));
    QRect outer = client.marginsAdded(frame);
    // Right and bottom first, so that a window larger than the area keeps its title bar in reach.
    outer.moveRight(std::min(outer.right(), area.right()));
    outer.moveBottom(std::min(outer.bottom(), area.bottom()));
    outer.moveLeft(std::max(outer.left(), area.left()));
    outer.moveTop(std::max(outer.top(), area.top()));
    const QRect fitted = outer.marginsRemoved(frame);
    if (fitted != window->geometry())
        window->setGeometry(fitted);
}

void keepDialogsOnScreen()
{
    static QPointer<QObject> installed;
    if (installed || !qApp)
        return;
    installed = new DialogScreenFit(qApp);
    qApp->installEventFilter(installed);
}

} // namespace ScreenFit
