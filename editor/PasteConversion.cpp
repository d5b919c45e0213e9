#include "editor/PasteConversion.h"

#include "document/HtmlToDelta.h"

#include <QThread>

PasteConversion::PasteConversion(Kind kind, const QString& text, QObject* parent)
    : QObject(parent)
{
    // The worker only fills m_ops; it is read after the thread has finished.
    m_thread = QThread::create([this, kind, text] {
        m_ops = kind == Kind::Html ? HtmlToDelta::convert(text) : HtmlToDelta::fromMarkdown(text);
    });
    m_thread->setParent(this);
    connect(m_thread, &QThread::finished, this, [this] { Q_EMIT finished(m_ops); });
}

PasteConversion::~PasteConversion()
{
    m_thread->wait();
}

void PasteConversion::start()
{
    m_thread->start();
}
