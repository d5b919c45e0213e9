/*
 * Shows release notes rendered from Markdown under a bold headline, with the running version and a
 * Close button, plus a Download button when the download URL is valid. Download does not close the
 * dialog at once: it disables the buttons and hands the URL to Internal::runXdgOpen, whose
 * callback re-enables them. If the dialog is still visible, the callback then falls back to
 * openWithDesktop, shows a notice when that fails too and otherwise accepts.
 */
#include <ZorvUpdate/WhatsNewDialog.h>

#include "ExternalOpener.h"
#include "NotesBrowser.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ZorvUpdate {

class Q_DECL_HIDDEN WhatsNewDialog::Private
{
public:
    Private(QTextBrowser* notesBrowser, const QUrl& downloadUrl)
        : notesBrowser(notesBrowser)
        , downloadUrl(downloadUrl)
    { }

    // Created with the dialog as its Qt parent, so the dialog's object tree deletes it, not
    // Private.
    QTextBrowser* const notesBrowser;
    const QUrl downloadUrl;
    // Disabled while the download is being handed over, so it starts once.
    QDialogButtonBox* buttons = nullptr;
};

WhatsNewDialog::WhatsNewDialog(const QString& markdown, const QString& version, const QString& currentVersion,
    const QString& appName, QWidget* parent, const QUrl& downloadUrl)
    : QDialog(parent)
    , d(std::make_unique<Private>(new Internal::NotesBrowser(this), downloadUrl))
{
    setWindowTitle(tr("What's New in %1 %2").arg(appName, version));
    resize(520, 420);

    auto* layout = new QVBoxLayout(this);

    auto* headline = new QLabel(this);
    // Plain text keeps an app name or version containing markup from being rendered as rich text.
    headline->setTextFormat(Qt::PlainText);
    headline->setText(tr("What's new in %1 %2").arg(appName, version));
    QFont headlineFont = headline->font();
    headlineFont.setBold(true);
    headlineFont.setPointSizeF(headlineFont.pointSizeF() + 2);
    headline->setFont(headlineFont);
    layout->addWidget(headline);

    d->notesBrowser->setMarkdown(markdown);
    layout->addWidget(d->notesBrowser);

    auto* bottomRow = new QHBoxLayout;
    auto* running = new QLabel(this);
    running->setTextFormat(Qt::PlainText);
    running->setText(tr("You are running version %1").arg(currentVersion));
    running->setStyleSheet(QStringLiteral("color: gray; font-size: 11px;"));
    bottomRow->addWidget(running);
    bottomRow->addStretch();

    auto* buttons = new QDialogButtonBox(this);
    d->buttons = buttons;
    // Without a valid URL only Close is offered, so accepted() can never fire.
    if (downloadUrl.isValid())
        buttons->addButton(tr("Download %1").arg(version), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Close);
    // The accept role goes to onDownloadClicked rather than accept(), so the dialog stays open
    // until the opener reports back.
    connect(buttons, &QDialogButtonBox::accepted, this, &WhatsNewDialog::onDownloadClicked);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    bottomRow->addWidget(buttons);
    layout->addLayout(bottomRow);
}

WhatsNewDialog::~WhatsNewDialog() = default;

void WhatsNewDialog::onDownloadClicked()
{
    // A second accepted() while a handover is running is ignored.
    if (!d->buttons->isEnabled())
        return;
    d->buttons->setEnabled(false);
    Internal::runXdgOpen(d->downloadUrl, this, [this](bool opened) { onDownloadOpened(opened); });
}

void WhatsNewDialog::onDownloadOpened(bool opened)
{
    // Re-enabled in every outcome, so after a failure the user can try again.
    d->buttons->setEnabled(true);
    // Closed meanwhile: the user gave up on the download.
    if (!isVisible())
        return;
    // When xdg-open did not open it, openWithDesktop is tried. Only if that also fails is the
    // notice shown, and the dialog stays open.
    if (!opened && !Internal::openWithDesktop(d->downloadUrl)) {
        Internal::showUnopenedDownload(this, d->downloadUrl);
        return;
    }
    accept();
}

} // namespace ZorvUpdate
