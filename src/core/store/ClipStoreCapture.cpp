// Multi-Clip session operations of the store: memory only, published on every change.
#include "ClipStore.h"

namespace ondrel {

void ClipStore::beginCaptureSession()
{
    if (m_needsRecovery)
        return;
    m_captureSession = CaptureSession();
    emit captureSessionChanged();
    const Preferences &p = m_snapshot.preferences;
    setToast(p.captureApproved && !p.paused ? QStringLiteral("Multi-Clip started · copy up to 20 clips")
                                            : QStringLiteral("Multi-Clip started · enable clipboard capture or add notes"));
}

void ClipStore::cancelCaptureSession()
{
    m_captureSession.reset();
    emit captureSessionChanged();
    setToast(QStringLiteral("Multi-Clip cancelled · original clips kept"));
}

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
    if (!ticket || !m_captureSession)
        return;
    if (m_captureSession->complete(*ticket, clipID))
        emit captureSessionChanged();
}

ClipStore::InsertResult ClipStore::insertCaptured(Clip clip, bool deduplicate)
{
    const auto ticket = reserveCapture();
    InsertResult result = insert(std::move(clip), deduplicate);
    completeCapture(ticket, result.id);
    return result;
}

} // namespace ondrel
