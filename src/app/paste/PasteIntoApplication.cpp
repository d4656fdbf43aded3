#include "PasteIntoApplication.h"

#include <QTimer>

namespace ondrel {

namespace {

// Ctrl+V: the X keysym of the letter v with Control.
constexpr platform::KeyCombination kPasteKeys{0x0076, platform::KeyCombination::control};

} // namespace

PasteIntoApplication::PasteIntoApplication(Parts parts, QObject *parent)
    : QObject(parent), m_parts(std::move(parts))
{
    if (!m_parts.timer)
        m_parts.timer = [](int ms, QObject *context, std::function<void()> step) {
            QTimer::singleShot(ms, context, std::move(step));
        };
    if (m_parts.workspace)
        connect(m_parts.workspace, &platform::Workspace::applicationActivated, this, &PasteIntoApplication::activated);
}

bool PasteIntoApplication::canSendKeys() const
{
    return m_parts.keys && m_parts.keys->isAvailable();
}

void PasteIntoApplication::pasteInto(const platform::RunningApplication &target, std::function<void(Outcome)> done)
{
    const quint64 generation = ++m_generation;
    m_pending = Pending{target, std::move(done), generation, false};
    if (m_parts.workspace)
        m_parts.workspace->activate(target);
    // The steps hold this object weakly: they do nothing once it is gone or a newer paste
    // replaced theirs.
    const QPointer<PasteIntoApplication> self(this);
    m_parts.timer(kMinimumWaitMs, this, [self, generation] {
        if (self)
            self->minimumPassed(generation);
    });
    m_parts.timer(kActivationBoundMs, this, [self, generation] {
        if (self)
            self->boundReached(generation);
    });
}

bool PasteIntoApplication::targetFrontmost() const
{
    if (!m_pending || !m_parts.workspace)
        return false;
    const auto front = m_parts.workspace->frontmostApplication();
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
        if (m_parts.secureInput && m_parts.secureInput->isActive())
            outcome = Outcome::secureInput;
        else if (m_parts.keys && m_parts.keys->sendCombination(kPasteKeys))
            outcome = Outcome::pasted;
        else
            outcome = Outcome::notSent;
    }
    if (pending.done)
        pending.done(outcome);
}

} // namespace ondrel
