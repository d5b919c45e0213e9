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

// Watches the whole application, since dialogs come from every layer.
class DialogScreenFit : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Shown after the dialog placed itself over its parent, before it is mapped.
        if (event->type() == QEvent::Show) {
            auto* dialog = qobject_cast<QDialog*>(watched);
            if (dialog && dialog->isWindow())
                bringOntoScreen(dialog);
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
