#pragma once

#include <QHash>
#include <QSize>
#include <QStatusBar>

class QLabel;
class QProgressBar;
class SyncEngine;

namespace ZorvAccount {
class Client;
}

// The status bar of the main window and of every note window: notebook,
// word count with save state, sync state, a busy indicator and brief messages.
class StatusBar : public QStatusBar
{
    Q_OBJECT

public:
    explicit StatusBar(QWidget* parent);

    // A negative count shows the name alone.
    void setNotebookInfo(const QString& name, int count);
    // A negative count empties the word text.
    void setWordCount(int count);
    // Appends the save state; the next setWordCount starts the text afresh.
    void setSavedState(bool saved);
    // While the note cannot be stored, says so once, until a save succeeds.
    void setSaveFailed(bool failed);
    void setSyncStatus(const QString& text);
    void showProgress(const QString& text);
    void hideProgress();
    void showBrief(const QString& text, int ms);

    // Shows the sign-in and sync state from now on, starting with the current
    // one; either may be null.
    void followSyncState(SyncEngine* engine, ZorvAccount::Client* account);

protected:
    void changeEvent(QEvent* event) override;

private:
    void showWordText(const QString& text);

    QLabel* m_notebookLabel = nullptr;
    QLabel* m_wordLabel = nullptr;
    QLabel* m_syncLabel = nullptr;
    QLabel* m_saveFailedLabel = nullptr;
    QLabel* m_progressLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    // What the last setWordCount showed.
    QString m_wordText;
    // The word label's size for each text shown lately, with the count beside it.
    static constexpr qsizetype kKnownWordLabelSizes = 16;
    QHash<QString, QSize> m_wordLabelSizes;
};
