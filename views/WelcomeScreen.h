#pragma once

#include <QWidget>

class AppState;
class QLabel;
class QPushButton;

// The start page shown in place of the editor: the product, four features,
// and the choice between signing in and going on without an account.
class WelcomeScreen : public QWidget
{
    Q_OBJECT

public:
    WelcomeScreen(AppState* state, QWidget* parent);

    // Switches the link button and its hint between signing in and signing out.
    void updateForAuthState();

Q_SIGNALS:
    void signInRequested();
    void dismissRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildFeatureRow(const QString& icon, const QString& title, const QString& text);

    AppState* m_state;
    QPushButton* m_linkButton = nullptr;
    QLabel* m_hintLabel = nullptr;
};
