// Multi-Clip session operations of the store: memory only, published on every change.
#include "ClipStore.h"

#include <QCoro/QCoroFuture>
#include <QPointer>

namespace ondrel {

void ClipStore::beginCaptureSession()
{
    if (m_needsRecovery)
        return;
    // Starting again while a session is running replaces it with a fresh one, so what the earlier
    // session had gathered is no longer reachable from the store.
    m_captureSession = CaptureSession();
    emit captureSessionChanged();
    const Preferences &p = m_snapshot.preferences;
    // Only capture that is both approved and not paused can pick up copied clips, so approved but
    // paused still gets the second text.
    setToast(p.captureApproved && !p.paused ? QStringLiteral("Multi-Clip started · copy up to 20 clips")
                                            : QStringLiteral("Multi-Clip started · enable clipboard capture or add notes"));
}

void ClipStore::cancelCaptureSession()
{
    m_captureSession.reset();
    emit captureSessionChanged();
    setToast(QStringLiteral("Multi-Clip cancelled · original clips kept"));
}

// Gives no ticket when no session is running or the session declines another clip. Listeners are
// signalled only when a ticket was really handed out.
std::optional<QUuid> ClipStore::reserveCapture()
{
    if (!m_captureSession)
        return std::nullopt;
    auto ticket = m_captureSession->reserve();
    if (ticket)
        emit captureSessionChanged();
    return ticket;
}

void ClipStore::completeCapture(const std::optional<QUuid> &ticket, const std::optional<QUuid> &clipID)
{
    // Both cases are ordinary: the clip arrived outside a session and has no ticket, or the
    // session ended between reserve and complete.
    if (!ticket || !m_captureSession)
        return;
    if (m_captureSession->complete(*ticket, clipID))
        emit captureSessionChanged();
}

ClipStore::InsertResult ClipStore::insertCaptured(Clip clip, bool deduplicate)
{
    const auto ticket = reserveCapture();
    InsertResult result = insert(std::move(clip), deduplicate);
    // The ticket is completed even when insert stored nothing; the session then gets an empty
    // identifier, and the ticket is not left open.
    completeCapture(ticket, result.id);
    return result;
}

} // namespace ondrel

namespace ondrel {

QCoro::Task<std::optional<Clip>> ClipStore::finishCaptureSession()
{
    if (!m_captureSession)
        co_return std::nullopt;
    if (m_captureSession->pending() > 0) {
        setToast(QStringLiteral("Waiting for image recognition…"));
        co_return std::nullopt;
    }
    const QList<QUuid> ids = m_captureSession->clipIDs();
    if (ids.size() < 2) {
        setToast(QStringLiteral("Copy at least two different clips to combine"));
        co_return std::nullopt;
    }
    CombineResult combined = combine(ids, QStringLiteral("\n\n"));
    if (!combined.clip)
        co_return std::nullopt;
    // The store may be destroyed while the coroutine waits for the write, so self is tested before
    // any member is touched again.
    QPointer<ClipStore> self(this);
    SaveTicket saving = combined.insertion.saved;
    co_await saving;
    // Not stored (the store's error tells why): the session goes on.
    if (!self || !combined.stored())
        co_return std::nullopt;
    // The session ends only after the combined clip is written. Each earlier exit leaves it in
    // place, so the user can copy more clips or try again.
    m_captureSession.reset();
    emit captureSessionChanged();
    setToast(QStringLiteral("Combined %1 clips · originals kept").arg(ids.size()));
    co_return combined.clip;
}

} // namespace ondrel
