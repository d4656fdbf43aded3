#include "PasteIntoApplication.h"

#include <QTimer>

namespace ondrel {

namespace {

// Ctrl+V: the X keysym of the letter v with Control.
constexpr platform::KeyCombination kPasteKeys{0x0076, platform::KeyCombination::control};

} // namespace

PasteIntoApplication::PasteIntoApplication(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps))
{
    if (!m_deps.timer)
        m_deps.timer = [](int ms, QObject *context, std::function<void()> step) {
            QTimer::singleShot(ms, context, std::move(step));
        };
    if (m_deps.workspace)
        connect(m_deps.workspace, &platform::Workspace::applicationActivated, this, &PasteIntoApplication::activated);
}

bool PasteIntoApplication::canSendKeys() const
{
    return m_deps.keys && m_deps.keys->isAvailable();
}

void PasteIntoApplication::pasteInto(const platform::RunningApplication &target, std::function<void(Outcome)> done)
{
    const quint64 generation = ++m_generation;
    m_pending = Pending{target, std::move(done), generation, false};
    if (m_deps.workspace)
        m_deps.workspace->activate(target);
    // The steps hold this object weakly: they do nothing once it is gone or a newer paste
    // replaced theirs.
    const QPointer<PasteIntoApplication> self(this);
    m_deps.timer(kMinimumWaitMs, this, [self, generation] {
        if (self)
            self->minimumPassed(generation);
    });
    m_deps.timer(kActivationBoundMs, this, [self, generation] {
        if (self)
            self->boundReached(generation);
    });
}

bool PasteIntoApplication::targetFrontmost() const
{
    if (!m_pending || !m_deps.workspace)
        return false;
    const auto front = m_deps.workspace->frontmostApplication();
    if (!front || front->pid != m_pending->target.pid)
        return false;
    // Another window of the same process (a dialog, a second browser window) is not the
    // target: the keys go only to the window the user was working in, when it is known.
    const quint64 window = m_pending->target.window;
    return window == 0 || front->window == window;
}

void PasteIntoApplication::minimumPassed(quint64 generation)
{
    if (!m_pending || m_pending->generation != generation)
        return;
    m_pending->minimumPassed = true;
    if (targetFrontmost())
        finish(true);
}

void PasteIntoApplication::boundReached(quint64 generation)
{
    if (!m_pending || m_pending->generation != generation)
        return;
    finish(targetFrontmost());
}

void PasteIntoApplication::activated()
{
    // An activation before the minimum is seen by the frontmost check when the minimum passes.
    if (m_pending && m_pending->minimumPassed && targetFrontmost())
        finish(true);
}

void PasteIntoApplication::finish(bool frontmost)
{
    Pending pending = std::move(*m_pending);
    m_pending.reset();
    Outcome outcome = Outcome::notActivated;
    if (frontmost) {
        if (m_deps.secureInput && m_deps.secureInput->isActive())
            outcome = Outcome::secureInput;
        else if (m_deps.keys && m_deps.keys->sendCombination(kPasteKeys))
            outcome = Outcome::pasted;
        else
            outcome = Outcome::notSent;
    }
    if (pending.done)
        pending.done(outcome);
}

} // namespace ondrel
