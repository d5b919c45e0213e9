#include "windows/StatusBar.h"

#include "services/SyncEngine.h"
#include "theme/Style.h"

#include <ZorvAccount/Client.h>

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>

namespace {

constexpr int kLabelPadding = 6;
constexpr int StatusPointSize = 9;

QLabel* createLabel(const QString& objectName, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    // Notebook names and sync errors come from outside.
    label->setTextFormat(Qt::PlainText);
    // Neighbouring texts would otherwise run into each other.
    label->setContentsMargins(kLabelPadding, 0, kLabelPadding, 0);
    return label;
}

QString syncProgressText(const QString& label, int current, int total)
{
    if (total <= 0)
        return label;
    return label + QStringLiteral(" %1/%2").arg(current).arg(total);
}

} // namespace

StatusBar::StatusBar(QWidget* parent)
    : QStatusBar(parent)
    , m_notebookLabel(createLabel(QStringLiteral("notebookLabel"), this))
    , m_wordLabel(createLabel(QStringLiteral("wordLabel"), this))
    , m_syncLabel(createLabel(QStringLiteral("syncLabel"), this))
    , m_progressLabel(createLabel(QStringLiteral("progressLabel"), this))
    , m_progressBar(new QProgressBar(this))
{
    // The muted text and small type of the bar go by palette and font, not
    // by a style sheet: that would fix the bar's whole palette at the theme
    // of its time, and a theme switch would leave it behind. The items'
    // frames are left out by the application's style.
    QPalette muted;
    muted.setColor(QPalette::WindowText, QColor(QLatin1String(Style::Color::Muted)));
    setPalette(muted);
    QFont small = font();
    small.setPointSize(StatusPointSize);
    setFont(small);

    m_progressLabel->hide();
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setRange(0, 0);
    m_progressBar->setMaximumWidth(100);
    m_progressBar->setMaximumHeight(14);
    m_progressBar->setTextVisible(false);
    m_progressBar->hide();

    addWidget(m_notebookLabel, 1);
    addPermanentWidget(m_progressLabel, 0);
    addPermanentWidget(m_progressBar, 0);
    addPermanentWidget(m_wordLabel, 0);
    addPermanentWidget(m_syncLabel, 0);

    m_notebookLabel->setText(tr("All Notes"));
    m_syncLabel->setText(tr("Not signed in"));
}

void StatusBar::setNotebookInfo(const QString& name, int count)
{
    if (count < 0) {
        m_notebookLabel->setText(name);
        return;
    }
    // One multi-argument arg: a "%1" inside the name is never filled in.
    const QString unit = count == 1 ? tr("note") : tr("notes");
    m_notebookLabel->setText(QStringLiteral("%1 (%2 %3)").arg(name, QString::number(count), unit));
}

void StatusBar::setWordCount(int count)
{
    m_wordLabel->setText(count >= 0 ? tr("Words: %1").arg(count) : QString());
}

void StatusBar::setSavedState(bool saved)
{
    QString text = m_wordLabel->text();
    if (!text.isEmpty())
        text += QStringLiteral(" \u00B7 ");
    text += saved ? tr("Saved") : tr("Saving...");
    m_wordLabel->setText(text);
}

void StatusBar::setSyncStatus(const QString& text)
{
    m_syncLabel->setText(text);
}

void StatusBar::showProgress(const QString& text)
{
    m_progressLabel->setText(text);
    m_progressLabel->show();
    m_progressBar->show();
}

void StatusBar::hideProgress()
{
    m_progressLabel->hide();
    m_progressBar->hide();
}

void StatusBar::showBrief(const QString& text, int ms)
{
    hideProgress();
    showMessage(text, ms);
}

void StatusBar::followSyncState(SyncEngine* engine, ZorvAccount::Client* account)
{
    if (engine) {
        connect(engine, &SyncEngine::stateChanged, this,
            [this](SyncEngine::SyncState state) { setSyncStatus(SyncEngine::stateDisplayName(state)); });
        connect(engine, &SyncEngine::syncProgress, this, [this](const QString& label, int current, int total) {
            setSyncStatus(syncProgressText(label, current, total));
        });
    }
    if (!account)
        return;
    connect(account, &ZorvAccount::Client::authStateChanged, this, [this](ZorvAccount::AuthState state) {
        setSyncStatus(state == ZorvAccount::AuthState::Authenticated ? tr("Signed in") : tr("Not signed in"));
    });
    if (account->isAuthenticated())
        setSyncStatus(engine ? SyncEngine::stateDisplayName(engine->state()) : tr("Signed in"));
}
