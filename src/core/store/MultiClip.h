#pragma once

#include "CaptureSession.h"
#include "ClipStore.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QUuid>

#include <optional>

namespace ondrel {

// Multi-Clip: the running capture session of the store (memory only) and the steps that fill,
// finish and cancel it. Every change of the session is published through `sessionChanged`. It
// lives with its store.
class MultiClip final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY sessionChanged)

public:
    explicit MultiClip(ClipStore &store) : m_store(store) {}

    // The running session, none when no session runs.
    const std::optional<CaptureSession> &session() const { return m_session; }
    bool running() const { return m_session.has_value(); }

    // Starts an empty session (a running one is dropped); nothing while the library needs
    // recovery.
    void begin();
    void cancel();
    // The next slot's ticket, or none when no session runs or it is full.
    std::optional<QUuid> reserve();
    // Fills the ticket's slot with the saved clip, or drops the slot when nothing was saved.
    void complete(const std::optional<QUuid> &ticket, const std::optional<QUuid> &clipID);
    // Reserve, insert and complete in one step.
    ClipStore::InsertResult insert(Clip clip, bool deduplicate = true);
    // Combines the session's clips in slot order and ends the session once the combined clip
    // is written. Returns it only when it was stored; otherwise the session goes on.
    QCoro::Task<std::optional<Clip>> finish();

signals:
    void sessionChanged();

private:
    ClipStore &m_store;
    std::optional<CaptureSession> m_session;
};

} // namespace ondrel
