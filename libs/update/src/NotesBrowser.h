#pragma once

#include <QTextBrowser>
#include <QTextDocument>

namespace ZorvUpdate::Internal {

// Release notes come from outside: the images and other resources they name are
// never read, neither from files nor from the network.
class NotesDocument : public QTextDocument
{
    Q_OBJECT

public:
    explicit NotesDocument(QObject* parent);

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

// Read-only view of release notes. Only http and https links leave it, through the
// desktop; other links do nothing.
class NotesBrowser : public QTextBrowser
{
    Q_OBJECT

public:
    explicit NotesBrowser(QWidget* parent);

private:
    static void openLink(const QUrl& url);
};

} // namespace ZorvUpdate::Internal
