// The floor of the start-up benchmark: the plainest Qt Widgets program that
// shows what the program's first window shows of the notes. It opens the
// same store file through SQLite's own API, reads the ids of the live notes
// in the list's order (newest first, as SQLite's planner chooses), and
// shows their titles in a list view in a main window of the program's size;
// a row reads the beginning of its note's body and works out its title when
// it is first painted, so only the rows in view are read. It ends after its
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

// The live notes' ids in list order; a row's title read when it is first shown.
class TitleModel : public QAbstractListModel
{
public:
    explicit TitleModel(const char* path)
    {
        if (sqlite3_open_v2(path, &m_connection, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            return;
        sqlite3_stmt* ids = nullptr;
        sqlite3_prepare_v2(m_connection, "SELECT rowid FROM notes WHERE deleted_at IS NULL ORDER BY updated_at DESC",
            -1, &ids, nullptr);
        while (sqlite3_step(ids) == SQLITE_ROW)
            m_ids.push_back(sqlite3_column_int64(ids, 0));
        sqlite3_finalize(ids);
        sqlite3_prepare_v2(
            m_connection, "SELECT substr(body, 1, 600) FROM notes WHERE rowid = ?", -1, &m_beginning, nullptr);
        m_titles.resize(m_ids.size());
    }

    ~TitleModel() override
    {
        sqlite3_finalize(m_beginning);
        sqlite3_close(m_connection);
    }

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(m_ids.size()); }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        QString& title = m_titles.at(size_t(index.row()));
        if (title.isNull())
            title = titleOf(beginningOf(m_ids.at(size_t(index.row()))));
        return title;
    }

private:
    QByteArray beginningOf(sqlite3_int64 id) const
    {
        QByteArray beginning;
        sqlite3_bind_int64(m_beginning, 1, id);
        if (sqlite3_step(m_beginning) == SQLITE_ROW)
            beginning = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(m_beginning, 0)),
                sqlite3_column_bytes(m_beginning, 0));
        sqlite3_reset(m_beginning);
        return beginning;
    }

    sqlite3* m_connection = nullptr;
    sqlite3_stmt* m_beginning = nullptr;
    std::vector<sqlite3_int64> m_ids;
    mutable std::vector<QString> m_titles;
};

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
    TitleModel titles(argv[1]);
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
