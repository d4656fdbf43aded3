#pragma once

#include <QObject>

#include <coroutine>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

namespace ondrel {

namespace signalwait {

// What a signal hands over: nothing, one value, or a tuple of them.
template <typename... Args>
struct Carried {
    using Value = std::tuple<std::remove_cvref_t<Args>...>;
};
template <typename Arg>
struct Carried<Arg> {
    using Value = std::remove_cvref_t<Arg>;
};
template <>
struct Carried<> {
    using Value = std::monostate;
};

template <typename Signal>
struct Traits;
template <typename Class, typename... Args>
struct Traits<void (Class::*)(Args...)> {
    using Value = typename Carried<Args...>::Value;
    static constexpr bool carries = sizeof...(Args) > 0;
};

} // namespace signalwait

// One awaited emission of a signal, for a coroutine:
//
//     SignalWait finished(probe, &VideoFrameProbe::finished);
//     probe->start(path);
//     co_await finished;
//
// It listens from its construction, so an emission between construction and co_await counts.
// The coroutine resumes at most once, always through the event loop of the thread that made the
// wait (never inside the sender's emission): at the first emission, or when the sender is
// destroyed (at once when there is none). Emissions after that, calls still queued when the
// coroutine resumed, and calls queued while the coroutine (and this wait with it) went away, do
// nothing: they reach a listener that is gone or done.
//
// co_await gives, for a signal without arguments, true when it was emitted and false when the
// sender went; otherwise the argument (a tuple of them when several), or none when the sender
// went.
template <typename Sender, typename Signal>
class SignalWait {
    using Traits = signalwait::Traits<Signal>;
    using Value = typename Traits::Value;

    struct State {
        std::coroutine_handle<> waiting;
        bool over = false;
        std::optional<Value> value;
        QMetaObject::Connection emitted;
        QMetaObject::Connection gone;
        // Receives the queued calls; deleting it drops the calls still queued.
        QObject *listener = nullptr;

        void stopListening()
        {
            over = true;
            QObject::disconnect(emitted);
            QObject::disconnect(gone);
        }
    };

public:
    SignalWait(Sender *sender, Signal signal) : m_state(std::make_shared<State>())
    {
        if (!sender) {
            m_state->over = true;
            return;
        }
        m_state->listener = new QObject;
        const std::weak_ptr<State> weak = m_state;
        m_state->emitted = QObject::connect(
            sender, signal, m_state->listener,
            [weak](auto &&...args) {
                if constexpr (Traits::carries)
                    end(weak, Value(std::forward<decltype(args)>(args)...));
                else
                    end(weak, Value());
            },
            Qt::QueuedConnection);
        m_state->gone = QObject::connect(
            sender, &QObject::destroyed, m_state->listener, [weak] { end(weak, std::nullopt); }, Qt::QueuedConnection);
    }

    ~SignalWait()
    {
        if (!m_state)
            return;
        m_state->stopListening();
        // Only while no call of its own is being delivered (then end() handed it to deleteLater).
        delete m_state->listener;
        m_state->listener = nullptr;
    }

    SignalWait(SignalWait &&) noexcept = default;
    SignalWait(const SignalWait &) = delete;
    SignalWait &operator=(const SignalWait &) = delete;
    SignalWait &operator=(SignalWait &&) = delete;

    // What co_await suspends on (the wait itself cannot be copied).
    struct Awaiter {
        std::shared_ptr<State> state;

        bool await_ready() const noexcept { return state->over; }
        void await_suspend(std::coroutine_handle<> waiting) noexcept { state->waiting = waiting; }
        auto await_resume()
        {
            if constexpr (Traits::carries)
                return std::move(state->value);
            else
                return state->value.has_value();
        }
    };
    Awaiter operator co_await() const noexcept { return Awaiter{m_state}; }

private:
    static void end(const std::weak_ptr<State> &weak, std::optional<Value> value)
    {
        const std::shared_ptr<State> state = weak.lock();
        if (!state || state->over)
            return;
        state->stopListening();
        state->value = std::move(value);
        // This call is being delivered to the listener: it goes once the delivery is over.
        state->listener->deleteLater();
        state->listener = nullptr;
        if (const std::coroutine_handle<> waiting = std::exchange(state->waiting, {}))
            waiting.resume();
    }

    std::shared_ptr<State> m_state;
};

} // namespace ondrel
