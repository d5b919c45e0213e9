#pragma once

#include <QWidget>

class AppState;
class NoteListLoader;
class NoteListWidget;
class QLineEdit;
class QTimer;

// Full-text search over all notes, 300 ms after the last keystroke; the rows
// are read off the GUI thread and those of the latest search are shown.
class SearchScreen : public QWidget
{
    Q_OBJECT

public:
    SearchScreen(AppState* state, QWidget* parent = nullptr);

    void refresh();
    void focusSearch();

private:
    void onSearch();

    AppState* m_state;
    QLineEdit* m_searchBox;
    NoteListWidget* m_list;
    QTimer* m_debounce;
    NoteListLoader* m_loader;
};
