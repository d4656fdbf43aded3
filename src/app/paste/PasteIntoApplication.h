#pragma once

#include "KeyInjector.h"
#include "SecureInput.h"
#include "Workspace.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace ondrel {

// Sends Ctrl+V to another application once it is in front: asks the window manager to activate
// it, waits until the workspace reports it frontmost, and only then presses the keys, so they
// reach its focused field and not the window that had the focus before. When the target's
// window is known, frontmost means that window: another window of the same process does not
// count, and a target window that has gone gets nothing.
//
// The wait is at least kMinimumWaitMs and at most kActivationBoundMs. Under an EWMH window
// manager the activation is reported a few milliseconds after the request; the minimum leaves
// the application time to take the keyboard focus that comes with it, and the bound keeps a
// window manager that refuses the request from leaving the paste waiting. Within those bounds
// the paste goes out as soon as the target is frontmost (at the minimum, or on the activation
// that follows it).
//
// Main thread only. The wait is timers on the main loop, never a blocking sleep; a newer paste
// replaces one still waiting.
class PasteIntoApplication : public QObject {
    Q_OBJECT
public:
    // Runs `step` on the main loop once `ms` milliseconds have passed, unless `context` is gone
    // by then. None: a single-shot QTimer.
    using Timer = std::function<void(int ms, QObject *context, std::function<void()> step)>;

    struct Deps {
        platform::Workspace *workspace = nullptr;
        platform::KeyInjector *keys = nullptr;
        const platform::SecureInput *secureInput = nullptr;
        Timer timer;
    };

    enum class Outcome {
        // Ctrl+V was sent to the target.
        pasted,
        // The target came to the front, but a password field holds the keyboard: nothing sent.
        secureInput,
        // The target was not frontmost within the bound: nothing sent.
        notActivated,
        // The keys could not be sent after all (the injector refused).
        notSent,
    };

    static constexpr int kMinimumWaitMs = 180;
    static constexpr int kActivationBoundMs = 1000;

    explicit PasteIntoApplication(Deps deps, QObject *parent = nullptr);

    // Whether synthetic keys can be sent at all in this session.
    bool canSendKeys() const;
    // Whether a paste is waiting for its target to come forward.
    bool isWaiting() const { return m_pending.has_value(); }

    // Activates the target and pastes into it when it is frontmost; `done` is called once, on
    // the main loop, with what happened. A paste still waiting is dropped without its `done`.
    void pasteInto(const platform::RunningApplication &target, std::function<void(Outcome)> done);

private:
    struct Pending {
        platform::RunningApplication target;
        std::function<void(Outcome)> done;
        quint64 generation = 0;
        bool minimumPassed = false;
    };

    bool targetFrontmost() const;
    void minimumPassed(quint64 generation);
    void boundReached(quint64 generation);
    void activated();
    void finish(bool frontmost);

    Deps m_deps;
    std::optional<Pending> m_pending;
    quint64 m_generation = 0;
};

} // namespace ondrel
