#include "ExternalOpener.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QProcess>

namespace ZorvUpdate::Internal {

bool startXdgOpen(const QUrl& url)
{
    return QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString()});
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
