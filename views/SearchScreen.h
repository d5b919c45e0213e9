#pragma once

#include <QWidget>

class AppState;
class NoteListWidget;
class QLineEdit;
class QTimer;

// Full-text search over all notes, 300 ms after the last keystroke.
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
};
