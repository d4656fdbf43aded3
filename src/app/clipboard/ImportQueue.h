#pragma once

#include "capture/FileImportGate.h"
#include "util/CancellationToken.h"

#include <QUuid>

#include <qcoro/qcorotask.h>

#include <deque>

namespace ondrel {

// The one-at-a-time gate of the file and image imports, and the image imports waiting for it.
// Waiting images are bounded: an automatic clipboard image replaces one that is already
// waiting, and while the waiting images hold more than kMaxWaitingBytes the oldest of them
// (never the newest) is dropped. Dropping cancels the image's wait. Main thread.
class ImportQueue {
public:
    static constexpr qsizetype kMaxWaitingBytes = qsizetype(64) * 1024 * 1024;

    // An image import that does not hold the gate yet; `dropped` is cancelled when it is
    // dropped from the queue.
    struct WaitingImage {
        QUuid id;
        qsizetype bytes = 0;
        bool automaticClipboard = false;
        CancellationToken dropped;
    };

    ImportQueue() = default;
    // Drops every waiting image.
    ~ImportQueue();
    ImportQueue(const ImportQueue &) = delete;
    ImportQueue &operator=(const ImportQueue &) = delete;

    FileImportGate &gate() { return m_gate; }

    // Enters an image among the waiting ones, dropping those it replaces or pushes over the
    // byte limit.
    WaitingImage enqueue(qsizetype bytes, bool automaticClipboard);
    // Completes when the image holds the gate; throws Cancelled once it was dropped.
    QCoro::Task<void> admit(const WaitingImage &image);
    // Takes an image out of the waiting ones (admitted, or given up).
    void leave(const QUuid &id);
    // Drops every waiting image.
    void dropAll();
    int waiting() const { return int(m_waiting.size()); }
    qsizetype waitingBytes() const;

    // Gives the gate back in a later main-thread turn, after the holder has reported.
    void releaseLater() { releaseLater(m_gate); }
    static void releaseLater(FileImportGate &gate);

private:
    FileImportGate m_gate;
    std::deque<WaitingImage> m_waiting; // oldest first
};

} // namespace ondrel
