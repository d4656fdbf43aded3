/*
 * Runs one coroutine at a time on a state shared between the view's task and the body, so aborting
 * for a new key can cancel a body that is still suspended while its state stays alive.
 */
#include "KeyedViewTask.h"

namespace ondrel {

void KeyedViewTask::Run::onAbort(std::function<void()> abort) const
{
    if (!abort)
        return;
    if (m_state->token.isCancelled()) {
        abort();
        return;
    }
    m_state->aborts.push_back(std::move(abort));
}

bool KeyedViewTask::start(const QString &key, const Body &body)
{
    if (m_current && key == m_key)
        return false;
    restart(key, body);
    return m_current != nullptr;
}

void KeyedViewTask::restart(const QString &key, const Body &body)
{
    abort();
    if (key.isEmpty() || !body)
        return;
    m_key = key;
    auto state = std::make_shared<Run::State>();
    state->generation = ++m_generation;
    state->owner = m_owner;
    m_current = state;
    // The task runs on by itself; it holds its own state.
    QCoro::Task<void> running = body(Run(std::move(state)));
    Q_UNUSED(running);
}

void KeyedViewTask::abort()
{
    m_key.clear();
    if (!m_current)
        return;
    // The members are emptied before the callbacks run, so a callback that calls abort() again
    // finds no current run and returns.
    std::shared_ptr<Run::State> state = std::move(m_current);
    m_current.reset();
    state->token.cancel();
    std::vector<std::function<void()>> aborts = std::move(state->aborts);
    state->aborts.clear();
    for (const auto &abort : aborts)
        abort();
}

} // namespace ondrel
