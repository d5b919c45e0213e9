#pragma once

#include <QDialog>
#include <QString>

class AppState;
class PreferenceBinder;
class SettingsAccountPage;
class SettingsSyncPage;
class QBoxLayout;
class QCheckBox;
class QComboBox;
class QFrame;
class QListWidget;
class QStackedWidget;
class QVBoxLayout;

// The preferences window: a category list on the left picks one page on the
// right. Every control takes effect the moment it changes; there is nothing
// to confirm or undo.
class SettingsDialog : public QDialog
{
    Q_OBJECT

public:
    SettingsDialog(AppState* state, QWidget* parent = nullptr);

    void rebuildChrome();
    void refreshAccountPage();

    // The look shared by every page.
    static QWidget* createSectionHeader(const QString& title, const QString& hint);
    static QFrame* createSeparator();
    // Gives the page its frame and title; the caller adds the sections and a final stretch.
    static QVBoxLayout* createPageLayout(QWidget* page, const QString& title);
    // Spacing, a rule and spacing between two sections of a page.
    static void addSectionBreak(QVBoxLayout* layout);
    // Controls under a section header are indented.
    static void indent(QBoxLayout* layout);

public Q_SLOTS:
    void onCategoryChanged(int row);

private:
    void applyFontScale();
    QWidget* createAppearancePage();
    QWidget* createEditorPage();
    QWidget* createWindowPage();
    QWidget* createSyncPage();
    QWidget* createAccountPage();

    AppState* m_state;
    PreferenceBinder* m_binder;
    QListWidget* m_categories = nullptr;
    QStackedWidget* m_pages = nullptr;
    QComboBox* m_themeCombo = nullptr;
    QComboBox* m_fontSizeCombo = nullptr;
    QCheckBox* m_stenoCheck = nullptr;
    QCheckBox* m_closeToTrayCheck = nullptr;
    QCheckBox* m_startMinimizedCheck = nullptr;
    SettingsSyncPage* m_syncPage = nullptr;
    SettingsAccountPage* m_accountPage = nullptr;
};
