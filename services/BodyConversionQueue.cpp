#include "services/BodyConversionQueue.h"

#include "document/HtmlToDelta.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPromise>
#include <QThread>

#include <algorithm>
#include <memory>

namespace {

// The GUI thread keeps one core; more than four workers bring little.
constexpr int kMaxWorkers = 4;
constexpr int kTextsPerWorker = 8;

} // namespace

BodyConversionQueue::BodyConversionQueue()
{
    const int workers = std::clamp(QThread::idealThreadCount() - 1, 0, kMaxWorkers);
    m_pool.setMaxThreadCount(std::max(workers, 1));
    m_lookAhead = workers * kTextsPerWorker;
}

BodyConversionQueue::~BodyConversionQueue()
{
    m_pool.waitForDone();
}

BodyConversionQueue::Converted BodyConversionQueue::convert(const QString& text, Markup markup)
{
    InlinePictureCollector pictures;
    const QJsonArray ops = markup == Markup::Html ? HtmlToDelta::convert(text, pictures.store())
                                                  : HtmlToDelta::fromMarkdown(text, pictures.store());
    return {QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact)), pictures.kept()};
}

void BodyConversionQueue::submit(const QString& text, Markup markup)
{
    auto promise = std::make_shared<QPromise<Converted>>();
    m_pending.append(promise->future());
    promise->start();
    if (m_lookAhead == 0) {
        // A single core: converting here costs no more than waiting for a worker.
        promise->addResult(convert(text, markup));
        promise->finish();
        return;
    }
    m_pool.start([promise, held = text, markup]() mutable {
        Converted converted = convert(held, markup);
        // Let go of the text before the importer hears of the body: it may
        // read its next text at once.
        held.clear();
        promise->addResult(std::move(converted));
        promise->finish();
    });
}

BodyConversionQueue::Converted BodyConversionQueue::takeNext()
{
    if (m_pending.isEmpty())
        return {};
    const QFuture<Converted> next = m_pending.takeFirst();
    return next.result();
}
