/*
 * Hands a download address to the desktop. runXdgOpen starts xdg-open in a self-deleting helper
 * object that reports exactly once through a callback. openWithDesktop is Qt's desktop opener,
 * used as the fallback. showUnopenedDownload, the last step, shows the address in a non-blocking
 * message box with selectable text.
 */
#include "ExternalOpener.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>

namespace ZorvUpdate::Internal {

namespace {

// One run of xdg-open, deleted once it has answered.
class XdgOpenRun : public QObject
{
public:
    // Parented to context, so destroying context deletes the run and its callback with it.
    XdgOpenRun(const QUrl& url, std::function<void(bool)> done, QObject* context)
        : QObject(context)
        , m_process(new QProcess(this))
        , m_done(std::move(done))
    {
        m_process->setProcessChannelMode(QProcess::ForwardedChannels);
        // Gives the child empty input, so nothing it starts can wait on this process's standard
        // input.
        m_process->setStandardInputFile(QProcess::nullDevice());
        connect(m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
            finish(status == QProcess::NormalExit && exitCode == 0);
        });
        connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            // Only a failed start is final here; other errors still end the run through finished
            // or through the time limit.
            if (error == QProcess::FailedToStart)
                finish(false);
        });
        QTimer::singleShot(XdgOpenTimeLimitMs, this, [this] { finish(false); });
        m_process->start(QStringLiteral("xdg-open"), {url.toString()});
    }

private:
    void finish(bool opened)
    {
        // Finishing, failing to start and timing out can all arrive; clearing m_done lets the
        // first one win and turns the rest into no-ops.
        if (!m_done)
            return;
        const std::function<void(bool)> done = std::exchange(m_done, {});
        if (m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(1000);
        }
        deleteLater();
        done(opened);
    }

    QProcess* m_process;
    std::function<void(bool)> m_done;
};

} // namespace

void runXdgOpen(const QUrl& url, QObject* context, std::function<void(bool opened)> done)
{
    new XdgOpenRun(url, std::move(done), context);
}

bool openWithDesktop(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

void showUnopenedDownload(QWidget* parent, const QUrl& url)
{
    const QString text = QObject::tr("The download could not be opened. Please open this address "
                                     "in your web browser:\n%1")
                             .arg(url.toString());
    auto* box = new QMessageBox(QMessageBox::Warning, QObject::tr("Download"), text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->open();
}

} // namespace ZorvUpdate::Internal
