// The floor of the start-up benchmark: a bare Qt Widgets program that shows
// an empty main window of the program's size and ends after its first paint.

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

class FirstPaintWatcher : public QObject
{
public:
    explicit FirstPaintWatcher(QWidget* window)
        : m_window(window)
    { }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_painted && watched == m_window && event->type() == QEvent::Paint) {
            m_painted = true;
            QTimer::singleShot(0, this, [] {
                std::printf("painted 0\n");
                std::fflush(stdout);
                ::_exit(0);
            });
        }
        return false;
    }

private:
    QWidget* m_window;
    bool m_painted = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1200, 800);
    FirstPaintWatcher watcher(&window);
    app.installEventFilter(&watcher);
    window.show();
    return app.exec();
}
