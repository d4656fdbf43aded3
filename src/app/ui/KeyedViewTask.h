#pragma once

#include "util/CancellationToken.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <vector>

namespace ondrel {

// The one way a view loads something for what it shows (a picture, details, a drawing, a
// video): one run per key. A run starts when the key changes; the run it replaces is aborted
// at once: its token is cancelled, the aborts it registered (a media player's stop, a network
// reply's abort) run, and it is no longer current, so whatever it produces later is dropped.
// The view going away (the task destroyed, or the guarded owner gone) aborts the same way.
//
// A run checks isCurrent() after every co_await before it touches its view; work in a pool
// checks token() at its own steps and so never starts for a view that went away meanwhile.
class KeyedViewTask {
public:
    class Run {
    public:
        const CancellationToken &token() const { return m_state->token; }
        quint64 generation() const { return m_state->generation; }
        // Not aborted, and the owner still there.
        bool isCurrent() const { return !m_state->token.isCancelled() && !m_state->owner.isNull(); }
        // Runs `abort` when this run is aborted (at once when it already was). It runs on the
        // main thread, once.
        void onAbort(std::function<void()> abort) const;

    private:
        friend class KeyedViewTask;
        struct State {
            CancellationToken token;
            quint64 generation = 0;
            QPointer<QObject> owner;
            std::vector<std::function<void()>> aborts;
        };
        explicit Run(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        std::shared_ptr<State> m_state;
    };

    using Body = std::function<QCoro::Task<void>(Run)>;

    explicit KeyedViewTask(QObject *owner) : m_owner(owner) {}
    ~KeyedViewTask() { abort(); }
    KeyedViewTask(const KeyedViewTask &) = delete;
    KeyedViewTask &operator=(const KeyedViewTask &) = delete;

    // Starts `body` for `key` unless the current run already has that key. Returns whether a run
    // started. An empty key aborts and starts nothing.
    bool start(const QString &key, const Body &body);
    // Starts `body` for `key` even when the key is the same (the old run is aborted).
    void restart(const QString &key, const Body &body);
    // Aborts the current run and forgets its key.
    void abort();

    const QString &key() const { return m_key; }
    quint64 generation() const { return m_generation; }

private:
    QPointer<QObject> m_owner;
    QString m_key;
    quint64 m_generation = 0;
    std::shared_ptr<Run::State> m_current;
};

} // namespace ondrel
