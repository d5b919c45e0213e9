/*
 * Converts pasted HTML or Markdown to delta ops on a worker thread that this object owns. Once the
 * worker ends, it emits finished with the ops on this object's thread; start launches the worker.
 */
#include "editor/PasteConversion.h"

#include "document/HtmlToDelta.h"

#include <QThread>

PasteConversion::PasteConversion(Kind kind, const QString& text, bool keepPictures, QObject* parent)
    : QObject(parent)
{
    // The worker only fills m_ops and m_pictures; they are read after the thread has finished.
    m_thread = QThread::create(
        [this, kind, text, keepPictures] { m_ops = convert(kind, text, keepPictures ? &m_pictures : nullptr); });
    m_thread->setParent(this);
    connect(m_thread, &QThread::finished, this, [this] { Q_EMIT finished(m_ops); });
}

PasteConversion::~PasteConversion()
{
    // Waits for the worker, so it never writes m_ops or m_pictures after they are destroyed. The
    // wait returns at once if start was never called.
    m_thread->wait();
}

QJsonArray PasteConversion::convert(Kind kind, const QString& text, InlinePictureCollector* pictures)
{
    const InlinePictureStore store = pictures ? pictures->store() : InlinePictureStore();
    return kind == Kind::Html ? HtmlToDelta::convert(text, store) : HtmlToDelta::fromMarkdown(text, store);
}

void PasteConversion::start()
{
    m_thread->start();
}
