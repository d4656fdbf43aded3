/*
 * Runs a capture session over the store: a slot is reserved before a clip is saved and settled
 * with the saved id afterwards, and finishing combines the session's clips into one. The optional
 * session is the state these steps share; while it is empty, reserving, completing and finishing
 * do nothing. Finishing is turned down while a slot is pending, and the session is dropped only
 * after the combined clip is written.
 */
#include "MultiClip.h"

#include "ClipCombiner.h"

#include <QCoro/QCoroFuture>
#include <QPointer>

namespace ondrel {

void MultiClip::begin()
{
    if (m_store.needsRecovery())
        return;
    m_session = CaptureSession();
    emit sessionChanged();
    const Preferences &p = m_store.snapshot().preferences;
    m_store.setToast(p.captureApproved && !p.paused
                         ? QStringLiteral("Multi-Clip started · copy up to 20 clips")
                         : QStringLiteral("Multi-Clip started · enable clipboard capture or add notes"));
}

void MultiClip::cancel()
{
    m_session.reset();
    emit sessionChanged();
    m_store.setToast(QStringLiteral("Multi-Clip cancelled · original clips kept"));
}

std::optional<QUuid> MultiClip::reserve()
{
    if (!m_session)
        return std::nullopt;
    auto ticket = m_session->reserve();
    if (ticket)
        emit sessionChanged();
    return ticket;
}

void MultiClip::complete(const std::optional<QUuid> &ticket, const std::optional<QUuid> &clipID)
{
    // A ticket can come back after its session was cancelled, or be none because no slot was
    // given; neither is an error.
    if (!ticket || !m_session)
        return;
    if (m_session->complete(*ticket, clipID))
        emit sessionChanged();
}

ClipStore::InsertResult MultiClip::insert(Clip clip, bool deduplicate)
{
    // With no session or a full one the ticket is none, yet the clip is still inserted; it just
    // joins no session.
    const auto ticket = reserve();
    ClipStore::InsertResult result = m_store.insert(std::move(clip), deduplicate);
    complete(ticket, result.id);
    return result;
}

QCoro::Task<std::optional<Clip>> MultiClip::finish()
{
    if (!m_session)
        co_return std::nullopt;
    if (m_session->pending() > 0) {
        m_store.setToast(QStringLiteral("Waiting for image recognition…"));
        co_return std::nullopt;
    }
    const QList<QUuid> ids = m_session->clipIDs();
    if (ids.size() < 2) {
        m_store.setToast(QStringLiteral("Copy at least two different clips to combine"));
        co_return std::nullopt;
    }
    ClipCombiner::Result combined = m_store.combiner().combine(ids, QStringLiteral("\n\n"));
    if (!combined.clip)
        co_return std::nullopt;
    // The session lives as long as its store.
    QPointer<MultiClip> self(this);
    // The write suspends this coroutine and the object may be gone on resumption, so `self` is
    // tested before any member is used.
    SaveTicket saving = combined.insertion.saved;
    co_await saving;
    // Not stored (the store's error tells why): the session goes on.
    if (!self || !combined.stored())
        co_return std::nullopt;
    m_session.reset();
    emit sessionChanged();
    m_store.setToast(QStringLiteral("Combined %1 clips · originals kept").arg(ids.size()));
    co_return combined.clip;
}

} // namespace ondrel
