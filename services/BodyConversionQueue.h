#pragma once

#include "document/InlinePictures.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QThreadPool>

// Turns imported note texts (Markdown or HTML) into note bodies on a few
// worker threads, ahead of the importer, which takes the bodies back in the
// order it submitted them. The conversion is the bulk of an import's work;
// everything else (the store, progress reports) stays on the calling thread.
// The converters only use the reentrant text document classes.
class BodyConversionQueue
{
public:
    enum class Markup { Markdown, Html };

    // A note body and the pictures of the text it shows as new attachments.
    struct Converted
    {
        QString body;
        QList<InlinePictureCollector::Kept> pictures;
    };

    BodyConversionQueue();
    ~BodyConversionQueue();
    BodyConversionQueue(const BodyConversionQueue&) = delete;
    BodyConversionQueue& operator=(const BodyConversionQueue&) = delete;

    // How many submitted texts may wait before the caller should take one.
    int lookAhead() const { return m_lookAhead; }
    void submit(const QString& text, Markup markup);
    // The body of the oldest submitted text not taken yet; waits for it.
    Converted takeNext();

    // The conversion itself, as the workers run it.
    static Converted convert(const QString& text, Markup markup);

private:
    QThreadPool m_pool;
    QList<QFuture<Converted>> m_pending;
    int m_lookAhead = 0;
};
