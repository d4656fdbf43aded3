#include "ImportQueue.h"

#include "util/Uuid.h"

#include <QTimer>

#include <utility>

namespace ondrel {

ImportQueue::~ImportQueue()
{
    dropAll();
}

void ImportQueue::dropAll()
{
    for (const WaitingImage &image : std::exchange(m_waiting, {}))
        image.dropped.cancel();
}

ImportQueue::WaitingImage ImportQueue::enqueue(qsizetype bytes, bool automaticClipboard)
{
    WaitingImage entry{newUuid(), bytes, automaticClipboard, CancellationToken()};
    // Dropping cancels the entry's wait for the gate: the import then completes its ticket with
    // none and ends, which frees its bytes.
    if (automaticClipboard) {
        // At most one automatic clipboard image waits: the newest copy replaces an older one.
        std::erase_if(m_waiting, [](const WaitingImage &image) {
            if (image.automaticClipboard)
                image.dropped.cancel();
            return image.automaticClipboard;
        });
    }
    m_waiting.push_back(entry);
    qsizetype total = waitingBytes();
    while (total > kMaxWaitingBytes && m_waiting.size() > 1) {
        total -= m_waiting.front().bytes;
        m_waiting.front().dropped.cancel();
        m_waiting.pop_front();
    }
    return entry;
}

QCoro::Task<void> ImportQueue::admit(const WaitingImage &image)
{
    return m_gate.acquire(image.dropped);
}

void ImportQueue::leave(const QUuid &id)
{
    std::erase_if(m_waiting, [&](const WaitingImage &image) { return image.id == id; });
}

qsizetype ImportQueue::waitingBytes() const
{
    qsizetype bytes = 0;
    for (const WaitingImage &image : m_waiting)
        bytes += image.bytes;
    return bytes;
}

void ImportQueue::releaseLater(FileImportGate &gate)
{
    QTimer::singleShot(0, &gate, [gate = &gate] { gate->release(); });
}

} // namespace ondrel
