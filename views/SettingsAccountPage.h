#pragma once

#include <QWidget>

class AppState;
class QLabel;
class QPushButton;

// The preferences page for the account: whether the user is signed in, sign
// in and out, and the account library's account screen.
class SettingsAccountPage : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsAccountPage(AppState* state, QWidget* parent = nullptr);

    // Brings the page in line with the sign-in state.
    void refresh();

private:
    void openAccountScreen();
    void signIn();
    void signOut();
    void showSignInFailure(const QString& error);

    AppState* m_state;
    QLabel* m_signedInLabel;
    QLabel* m_failureLabel;
    QPushButton* m_manageButton;
    QPushButton* m_signInButton;
    QPushButton* m_signOutButton;
};
