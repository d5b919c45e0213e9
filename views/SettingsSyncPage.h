#pragma once

#include <QWidget>

class AppState;
class PreferenceBinder;
class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

// The preferences page for sync: the engine's state with a manual trigger,
// and the automatic-sync and notification preferences. It follows the sync
// state and the sign-in state while it lives.
class SettingsSyncPage : public QWidget
{
    Q_OBJECT

public:
    SettingsSyncPage(AppState* state, PreferenceBinder* binder, QWidget* parent = nullptr);

private:
    void updateState();
    bool isSignedIn() const;

    AppState* m_state;
    QLabel* m_statusLabel;
    QPushButton* m_syncNowButton;
    QCheckBox* m_autoSyncCheck;
    QSpinBox* m_intervalSpin;
    QCheckBox* m_offlineNoticeCheck;
};
