#pragma once

#include <ZorvFeedback/Feedback.h>
#include <ZorvUpdate/Config.h>

#include <QApplication>

class AppState;
class MainWindow;
class SingleInstance;

// The program's application object: its identity, the single-instance guard,
// the application state and the main window.
class Application : public QApplication
{
    Q_OBJECT

public:
    Application(int& argc, char** argv);
    ~Application() override;

    // The names and version the program goes by, set on the application object.
    static void describeProgram();
    static QString productName();

    // Starts up and runs the event loop; the process exit status.
    int run();

    QString buildLaunchMessage() const;
    void handleInstanceMessage(const QString& message);

    static ZorvUpdate::Config updateConfig();
    static ZorvFeedback::Config feedbackConfig();

    AppState* state() const { return m_state; }
    MainWindow* mainWindow() const { return m_mainWindow; }

private:
    void showDatabaseError() const;
    void restorePreviousSession();
    void offerReleaseNotes();
    void checkForUpdate();

    AppState* m_state = nullptr;
    MainWindow* m_mainWindow = nullptr;
    SingleInstance* m_instance = nullptr;
};
