// The floor of the start-up benchmark: the plainest Qt Widgets program that
// shows what the program's first window shows of the notes. It opens the
// same store file through SQLite's own API, reads the live notes newest
// first with the beginning of each body, and shows their titles in a list
// view in a main window of the program's size; a row's title is worked out
// when the row is painted, as the program's list does. It ends after its
// first paint, printing "painted <rows>".
//
// Usage: startup_floor <database file>

#include <QAbstractListModel>
#include <QApplication>
#include <QByteArray>
#include <QListView>
#include <QMainWindow>
#include <QTimer>

#include <sqlite3.h>

#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

// The first line of a body's text, from its first insert operation: enough
// for the bodies the program writes.
QString titleOf(const QByteArray& beginning)
{
    static const QByteArray insert("\"insert\":\"");
    const qsizetype start = beginning.indexOf(insert);
    if (start < 0)
        return QStringLiteral("Untitled");
    QByteArray title;
    for (qsizetype i = start + insert.size(); i < beginning.size() && beginning.at(i) != '"'; ++i) {
        if (beginning.at(i) != '\\') {
            title.append(beginning.at(i));
            continue;
        }
        if (++i >= beginning.size() || beginning.at(i) == 'n')
            break;
        title.append(beginning.at(i));
    }
    return title.isEmpty() ? QStringLiteral("Untitled") : QString::fromUtf8(title);
}

class TitleModel : public QAbstractListModel
{
public:
    explicit TitleModel(std::vector<QByteArray> beginnings)
        : m_beginnings(std::move(beginnings))
    { }

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(m_beginnings.size()); }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        return titleOf(m_beginnings.at(size_t(index.row())));
    }

private:
    std::vector<QByteArray> m_beginnings;
};

std::vector<QByteArray> readBeginnings(const char* path)
{
    std::vector<QByteArray> beginnings;
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2(path, &connection, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(connection,
            "SELECT substr(body, 1, 600) FROM notes WHERE deleted_at IS NULL ORDER BY updated_at DESC", -1, &statement,
            nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            beginnings.emplace_back(
                reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), sqlite3_column_bytes(statement, 0));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(connection);
    return beginnings;
}

class FirstPaintWatcher : public QObject
{
public:
    FirstPaintWatcher(QWidget* window, int rows)
        : m_window(window)
        , m_rows(rows)
    { }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_painted && watched == m_window && event->type() == QEvent::Paint) {
            m_painted = true;
            QTimer::singleShot(0, this, [this] {
                std::printf("painted %d\n", m_rows);
                std::fflush(stdout);
                ::_exit(0);
            });
        }
        return false;
    }

private:
    QWidget* m_window;
    int m_rows;
    bool m_painted = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: startup_floor <database file>\n");
        return 2;
    }
    TitleModel titles(readBeginnings(argv[1]));
    QMainWindow window;
    auto* list = new QListView(&window);
    list->setUniformItemSizes(true);
    list->setModel(&titles);
    window.setCentralWidget(list);
    window.resize(1200, 800);
    FirstPaintWatcher watcher(&window, titles.rowCount({}));
    app.installEventFilter(&watcher);
    window.show();
    return app.exec();
}
