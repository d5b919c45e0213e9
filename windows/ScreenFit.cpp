#include "windows/ScreenFit.h"

#include "windows/TitleRoom.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QMessageBox>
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
        // A message box sizes itself to its text as it shows, after this.
        if (auto* box = qobject_cast<QMessageBox*>(watched)) {
            TitleRoom::widenForTitle(box);
            return false;
        }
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

// The client size that fits the window's screen with its frame.
QSize roomOf(const QWidget* window, const QRect& area)
{
    const QMargins frame = frameOf(window);
    return {area.width() - frame.left() - frame.right(), area.height() - frame.top() - frame.bottom()};
}

} // namespace

QSize fittedSize(const QWidget* window, QSize wanted)
{
    const QRect area = availableArea(window);
    if (area.isEmpty())
        return wanted;
    const QSize room = roomOf(window, area);
    return wanted.boundedTo(room).expandedTo(window->minimumSize().boundedTo(room));
}

void bringOntoScreen(QWidget* window)
{
    const QRect area = availableArea(window);
    if (area.isEmpty() || window->isMaximized() || window->isFullScreen())
        return;
    // A least size made for a larger screen, or a smaller scale, gives way to this one.
    const QSize room = roomOf(window, area);
    if (!room.isEmpty() && (window->minimumWidth() > room.width() || window->minimumHeight() > room.height()))
        window->setMinimumSize(window->minimumSize().boundedTo(room));
    const QMargins frame = frameOf(window);
    QRect client = window->geometry();
    // About its centre, so that a dialog centred over its window stays so.
    const QPoint centre = client.center();
    client.setSize(fittedSize(window, client.size()));
    client.moveCenter(centre);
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

void placeOver(QWidget* window, QSize wanted, const QWidget* anchor)
{
    if (QScreen* screen = anchor->screen(); screen && screen != window->screen())
        window->setScreen(screen);
    const QMargins frame = frameOf(window);
    QRect outer(QPoint(), fittedSize(window, wanted).grownBy(frame));
    outer.moveCenter(anchor->frameGeometry().center());
    window->setGeometry(outer.marginsRemoved(frame));
    bringOntoScreen(window);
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
