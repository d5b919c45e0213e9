#pragma once

#include <QTextDocument>

// A text document that never fetches resources: images, style sheets and
// other references in foreign HTML or Markdown stay unresolved instead of
// being read from disk or the network.
class OfflineTextDocument : public QTextDocument
{
    Q_OBJECT
public:
    explicit OfflineTextDocument(QObject* parent = nullptr);

    // The text a reader sees in the HTML.
    static QString plainTextOf(const QString& html);

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};
