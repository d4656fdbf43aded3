/*
 * Carries one cancel flag shared by its copies; the atomic exchange lets just the first cancel()
 * emit the signal. none() gives a fresh, independent token.
 */
#include "CancellationToken.h"

#include "Errors.h"

namespace ondrel {

CancellationToken::CancellationToken() : m_state(std::make_shared<State>()) {}

void CancellationToken::cancel() const
{
    if (!m_state->flag.exchange(true, std::memory_order_acq_rel))
        emit m_state->signal.cancelled();
}

void CancellationToken::throwIfCancelled() const
{
    if (isCancelled())
        throw Cancelled();
}

CancellationToken CancellationToken::none() { return CancellationToken(); }

} // namespace ondrel
