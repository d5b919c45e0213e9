/*
 * Provides a text browser for release notes whose document never loads the resources the notes
 * name, and whose links reach the desktop only for web addresses.
 */
#include "NotesBrowser.h"

#include <QDesktopServices>
#include <QImage>

namespace ZorvUpdate::Internal {

NotesDocument::NotesDocument(QObject* parent)
    : QTextDocument(parent)
{ }

QVariant NotesDocument::loadResource(int type, const QUrl&)
{
    // An empty image would make the layout load the file by its name instead.
    if (type == QTextDocument::ImageResource) {
        QImage blank(1, 1, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        return blank;
    }
    return QVariant();
}

NotesBrowser::NotesBrowser(QWidget* parent)
    : QTextBrowser(parent)
{
    setDocument(new NotesDocument(this));
    // Turned off so QTextBrowser never navigates by itself, and every click goes through openLink.
    setOpenLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, &NotesBrowser::openLink);
}

void NotesBrowser::openLink(const QUrl& url)
{
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        QDesktopServices::openUrl(url);
}

} // namespace ZorvUpdate::Internal
