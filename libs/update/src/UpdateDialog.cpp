/*
 * Presents an available update in a modal dialog with the version change, optional release notes,
 * and Download and Later buttons. A child ReleaseNotesFetcher loads the notes in the background
 * and fills the browser when they arrive. Download disables the buttons and hands the address to
 * xdg-open. onDownloadOpened then re-enables the buttons and either closes the dialog or tries the
 * desktop opener and finally shows the address.
 */
#include <ZorvUpdate/UpdateDialog.h>

#include <ZorvUpdate/ReleaseNotesFetcher.h>

#include "ExternalOpener.h"
#include "NotesBrowser.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ZorvUpdate {

namespace {

// Uses plain text so names and versions from the manifest are never read as markup.
QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

} // namespace

class Q_DECL_HIDDEN UpdateDialog::Private
{
public:
    explicit Private(const QUrl& downloadUrl)
        : downloadUrl(downloadUrl)
    { }

    const QUrl downloadUrl;
    QTextBrowser* notesBrowser = nullptr;
    // Disabled while the download is being handed over, so it starts once.
    QDialogButtonBox* buttons = nullptr;
};

UpdateDialog::UpdateDialog(
    const Artifact& artifact, const QString& currentVersion, const QString& appName, QWidget* parent)
    : QDialog(parent)
    , d(std::make_unique<Private>(artifact.url))
{
    setWindowTitle(tr("Update available"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);

    QLabel* headline = plainLabel(tr("A new version of %1 is available.").arg(appName), this);
    QFont headlineFont = headline->font();
    headlineFont.setBold(true);
    headlineFont.setPointSizeF(headlineFont.pointSizeF() + 1);
    headline->setFont(headlineFont);
    layout->addWidget(headline);

    layout->addWidget(
        plainLabel(tr("You have version %1. The latest version is %2.").arg(currentVersion, artifact.version), this));

    // The notes view exists only when the artifact has a notes address, and the code below tests
    // notesBrowser for this reason.
    if (artifact.releaseNotesUrl.isValid()) {
        d->notesBrowser = new Internal::NotesBrowser(this);
        d->notesBrowser->setPlaceholderText(tr("Loading release notes…"));
        d->notesBrowser->setMinimumHeight(150);
        layout->addWidget(d->notesBrowser);
    }

    auto* buttons = new QDialogButtonBox(this);
    d->buttons = buttons;
    QPushButton* download = buttons->addButton(tr("Download"), QDialogButtonBox::AcceptRole);
    download->setDefault(true);
    if (!artifact.mandatory)
        buttons->addButton(tr("Later"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &UpdateDialog::onDownloadClicked);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    if (d->notesBrowser) {
        resize(520, 420);
        // Parented to the dialog, so deleting the dialog also ends the fetch and its signals.
        auto* fetcher = new ReleaseNotesFetcher(artifact.releaseNotesUrl, QStringLiteral("update-dialog"), this);
        connect(fetcher, &ReleaseNotesFetcher::notesReady, this, &UpdateDialog::onNotesReady);
        connect(fetcher, &ReleaseNotesFetcher::notesUnavailable, this, &UpdateDialog::showNotesUnavailable);
        fetcher->fetch();
    }
}

UpdateDialog::~UpdateDialog() = default;

void UpdateDialog::onDownloadClicked()
{
    if (!d->downloadUrl.isValid()) {
        // Without a usable address, the dialog simply closes as accepted.
        qWarning() << "ZorvUpdate: download URL is empty or invalid";
        accept();
        return;
    }
    // A second accepted signal during a hand-over is ignored.
    if (!d->buttons->isEnabled())
        return;
    d->buttons->setEnabled(false);
    // Passing this as the context means the callback is dropped if the dialog is destroyed first.
    Internal::runXdgOpen(d->downloadUrl, this, [this](bool opened) { onDownloadOpened(opened); });
}

void UpdateDialog::onDownloadOpened(bool opened)
{
    d->buttons->setEnabled(true);
    // Closed meanwhile: the user gave up on the download.
    if (!isVisible())
        return;
    // The desktop opener is the second attempt; the dialog stays open with the address shown only
    // when that attempt also fails.
    if (!opened) {
        qWarning() << "ZorvUpdate: xdg-open failed for:" << d->downloadUrl;
        if (!Internal::openWithDesktop(d->downloadUrl)) {
            Internal::showUnopenedDownload(this, d->downloadUrl);
            return;
        }
    }
    accept();
}

void UpdateDialog::onNotesReady(const QString& markdown)
{
    if (d->notesBrowser)
        d->notesBrowser->setMarkdown(markdown);
}

void UpdateDialog::showNotesUnavailable()
{
    // Connected only when the notes browser was created, so it is never null here.
    d->notesBrowser->setMarkdown(tr("*Release notes are not available for this version.*"));
}

} // namespace ZorvUpdate
