#pragma once

#include <QWidget>

class AppState;
class NoteListWidget;
class QLabel;

// The notes shared with the user, or shared by the user.
class SharedScreen : public QWidget
{
    Q_OBJECT

public:
    enum Mode {
        SharedWithMe = 0,
        SharedByMe = 1,
    };

    SharedScreen(AppState* state, Mode mode, QWidget* parent = nullptr);

    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onNotesChanged();

    AppState* m_state;
    Mode m_mode;
    NoteListWidget* m_list;
    QLabel* m_emptyLabel;
};
