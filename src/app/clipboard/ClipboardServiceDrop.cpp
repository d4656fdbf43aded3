// Saving dropped text and RTF.
#include "ClipboardService.h"

#include <QCoro/QCoroFuture>

#include "DroppedTextPreparation.h"
#include "SecureInput.h"
#include "store/MultiClip.h"
#include "util/Errors.h"

#include <QPointer>

namespace ondrel {

// Without a secureInput object, only the store's need for recovery refuses a drop.
bool ClipboardService::dropRefusedNow() const
{
    return m_store.needsRecovery() || (m_platform.secureInput && m_platform.secureInput->isActive());
}

QCoro::Task<bool> ClipboardService::saveDroppedTextAsync(QString text, std::optional<QByteArray> richText, QString source,
                                                         QString bundle, CancellationToken token)
{
    if (dropRefusedNow())
        co_return false;
    // The service can be destroyed while the coroutine is suspended, so self is tested after each
    // wait before any member is touched.
    QPointer<ClipboardService> self(this);
    QCoro::Task<PreparedDroppedText> preparing =
        DroppedTextPreparation::prepare(std::move(text), std::move(richText), std::move(source), std::move(bundle), token);
    PreparedDroppedText prepared = co_await preparing;
    token.throwIfCancelled();
    if (!self)
        throw Cancelled();
    // Asked again because recovery or secure input may have begun during the preparation.
    if (dropRefusedNow())
        co_return false;
    if (m_store.snapshot().preferences.sensitiveGuard && DroppedTextPreparation::sensitive(prepared)) {
        m_store.setToast(QStringLiteral("Sensitive text wasn’t saved"));
        co_return false;
    }
    // The slot is reserved and completed with no suspension in between, so a cancelled wait cannot
    // leave it open. This happens before the save itself is awaited.
    const auto ticket = m_store.multiClip().reserve();
    const ClipStore::InsertResult result = m_store.insert(std::move(prepared.clip), true);
    m_store.multiClip().complete(ticket, result.id);
    SaveTicket saving = result.saved;
    // The token is not checked again after this wait: with the clip already inserted, the test
    // below looks only for a lost service.
    co_await saving;
    if (!self)
        throw Cancelled();
    captured(result);
    // Judged by the insertion's own result: an older error line says nothing about this save.
    if (!result.stored())
        co_return false;
    m_store.setToast(QStringLiteral("Clip saved"));
    co_return true;
}

} // namespace ondrel
