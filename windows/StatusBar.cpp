#include "windows/StatusBar.h"

#include "services/SyncEngine.h"
#include "theme/Style.h"

#include <ZorvAccount/Client.h>

#include <QColor>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>

#include <algorithm>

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
    , m_saveFailedLabel(createLabel(QStringLiteral("saveFailedLabel"), this))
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

    m_saveFailedLabel->setText(tr("Not saved: the notes cannot be written. Saving is retried."));
    m_saveFailedLabel->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(Style::Color::SyncError)));
    m_saveFailedLabel->hide();

    addWidget(m_notebookLabel, 1);
    addWidget(m_saveFailedLabel, 0);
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
    m_wordText = count >= 0 ? tr("Words: %1").arg(count) : QString();
    showWordText(m_wordText);
}

void StatusBar::setSavedState(bool saved)
{
    QString text = m_wordLabel->text();
    if (!text.isEmpty())
        text += QStringLiteral(" \u00B7 ");
    text += saved ? tr("Saved") : tr("Saving...");
    showWordText(text);
}

// The word label changes with every key typed. A label whose size changes
// makes the whole window lay itself out again; one of fixed size does not.
// So the label keeps room for the count with the longer save state beside
// it, and changes size only when the count gains or loses a digit.
void StatusBar::showWordText(const QString& text)
{
    m_wordLabel->setText(text);
    m_wordLabel->ensurePolished();
    // Typing alternates between a few texts: their sizes are measured once.
    const QString key = text + QLatin1Char('\n') + m_wordText;
    if (const auto known = m_wordLabelSizes.constFind(key); known != m_wordLabelSizes.cend()) {
        m_wordLabel->setFixedSize(*known);
        return;
    }
    const QFontMetrics metrics = m_wordLabel->fontMetrics();
    const auto textWidth = [&metrics](const QString& shown) { return metrics.size(Qt::TextSingleLine, shown).width(); };
    QString room = text;
    if (!text.isEmpty()) {
        const QString saved = tr("Saved");
        const QString saving = tr("Saving...");
        const QString longerState = textWidth(saved) > textWidth(saving) ? saved : saving;
        const QString withState
            = m_wordText.isEmpty() ? longerState : m_wordText + QStringLiteral(" \u00B7 ") + longerState;
        if (textWidth(withState) > textWidth(text))
            room = withState;
    }
    // As QLabel measures plain text: the text, its margins and frame.
    const QMargins margins = m_wordLabel->contentsMargins();
    const int around = 2 * (m_wordLabel->frameWidth() + m_wordLabel->margin());
    const QSize size(textWidth(room) + margins.left() + margins.right() + around,
        metrics.height() + margins.top() + margins.bottom() + around);
    if (m_wordLabelSizes.size() >= kKnownWordLabelSizes)
        m_wordLabelSizes.clear();
    m_wordLabelSizes.insert(key, size);
    m_wordLabel->setFixedSize(size);
}

void StatusBar::changeEvent(QEvent* event)
{
    QStatusBar::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_wordLabelSizes.clear();
        showWordText(m_wordLabel->text());
    }
}

void StatusBar::setSaveFailed(bool failed)
{
    m_saveFailedLabel->setVisible(failed);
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
