/*
 * Takes a link from its address check through a fetch to a preview or a failure message. load()
 * starts a coroutine under m_task, and its outcome comes back through finish() or fail(), which
 * compare the token in m_request before changing anything. stop() clears that token, so a result
 * arriving later is dropped. The deadline timer ends a slow load through the same fail().
 */
#include "LinkPreviewModel.h"

#include "LinkPreviewService.h"
#include "util/Clock.h"
#include "util/Text.h"

namespace ondrel {

LinkPreviewModel::LinkPreviewModel(LinkPreviewService &service, QObject *parent) : QObject(parent), m_service(service)
{
    m_deadline.setSingleShot(true);
    m_deadline.setTimerType(Qt::PreciseTimer);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        if (m_request)
            fail(timedOut(), *m_request);
    });
}

LinkPreviewModel::~LinkPreviewModel()
{
    m_task.abort();
}

QString LinkPreviewModel::timedOut()
{
    return QStringLiteral("Preview timed out. Try again.");
}

void LinkPreviewModel::prepare(const LinkPreviewIdentity &identity)
{
    if (m_identity && *m_identity == identity)
        return;
    stop();
    m_identity = identity;
    m_allowed = LinkPreviewPolicy::url(identity.text).accepted();
    m_message = m_allowed ? QString() : LinkFetcher::refusedAddress();
    // A cache miss assigns an empty optional, so the previous clip's preview goes here too.
    m_preview = m_service.cache().value(identity, Clock::now());
    emit changed();
}

void LinkPreviewModel::load()
{
    if (!m_identity)
        return;
    const LinkPreviewPolicy::Verdict verdict = LinkPreviewPolicy::url(m_identity->text);
    if (!verdict.accepted())
        return;
    // Has to precede the lines below: it resets the token, timer and loading flag they set for the
    // new run.
    stop();
    m_message.clear();
    // Set before restart(), because a run that ends at once clears it through stop(); set
    // afterwards, it would stay true.
    m_loading = true;
    const LinkPreviewIdentity identity = *m_identity;
    LinkFetcher *fetcher = &m_service.fetcher();
    m_service.countFetch();
    // The token is the run's generation, known before the run starts: a fetch that ends at once
    // (an address refused without waiting) already finds it in place.
    m_request = m_task.generation() + 1;
    m_deadline.start(m_service.deadlineMs());
    m_task.restart(QStringLiteral("load"), [model = QPointer<LinkPreviewModel>(this), fetcher, address = *verdict.address,
                                            identity](KeyedViewTask::Run run) {
        return fetch(model, fetcher, address, identity, std::move(run));
    });
    emit changed();
}

void LinkPreviewModel::cancel()
{
    const bool wasLoading = m_loading;
    stop();
    if (wasLoading)
        emit changed();
}

void LinkPreviewModel::forget()
{
    // Ends the load before the cache entry is removed, so a late result cannot put it back.
    stop();
    if (m_identity)
        m_service.cache().remove(*m_identity);
    m_preview.reset();
    m_message.clear();
    emit changed();
}

void LinkPreviewModel::stop()
{
    // The token goes first: whatever is still in flight is stale from here on.
    m_request.reset();
    m_deadline.stop();
    m_task.abort();
    m_loading = false;
}

void LinkPreviewModel::fail(const QString &message, quint64 token)
{
    // An empty m_request equals no token, and a newer load holds another: a failure from run 4 is
    // ignored once m_request is 5.
    if (m_request != token)
        return;
    stop();
    m_message = message;
    emit changed();
}

void LinkPreviewModel::finish(FetchedLinkPreview preview, const LinkPreviewIdentity &identity, quint64 token)
{
    if (m_request != token || m_identity != identity)
        return;
    stop();
    // Picture bytes plus UTF-8 text: a 640 by 360 picture at 4 bytes per pixel is 921,600, and 31
    // ASCII characters make it 921,631. Above the cache's cost limit the preview is still shown,
    // just not kept.
    const qint64 cost = preview.imageCost + text::utf8Length(preview.title) + text::utf8Length(preview.originalDomain);
    m_service.cache().insert(preview, identity, cost, Clock::now());
    m_preview = std::move(preview);
    m_message.clear();
    emit changed();
}

// Static, with its arguments held by value, so the coroutine can outlast the model; the QPointer
// is tested first after the wait, before any member is read.
QCoro::Task<void> LinkPreviewModel::fetch(QPointer<LinkPreviewModel> model, LinkFetcher *fetcher, LinkPreviewPolicy::Address address,
                                          LinkPreviewIdentity identity, KeyedViewTask::Run run)
{
    const quint64 token = run.generation();
    QCoro::Task<LinkFetcher::Outcome> fetching = fetcher->fetch(std::move(address), run);
    LinkFetcher::Outcome outcome = co_await std::move(fetching);
    if (!model || !run.isCurrent() || model->m_request != token || model->m_identity != identity)
        co_return;
    if (outcome.preview)
        model->finish(std::move(*outcome.preview), identity, token);
    else if (!outcome.failure.isEmpty())
        model->fail(outcome.failure, token);
}

} // namespace ondrel
