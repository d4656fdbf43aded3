#include "AppRuntime.h"

#include "hotkeys/ShortcutDispatch.h"
#include "paste/PasteIntoApplication.h"

#include <QPointer>

namespace ondrel {

void AppRuntime::installPaste(const platform::SecureInput *secureInput,
                              std::function<void(int, QObject *, std::function<void()>)> timer)
{
    m_pasteIntoApplication = new PasteIntoApplication({m_workspace, m_keys, secureInput, std::move(timer)}, this);
    // The clip shortcuts put the clip on the clipboard themselves and then paste it.
    const QPointer<AppRuntime> self(this);
    ShortcutDispatch::Hooks &hooks = m_shortcutDispatch->hooks;
    hooks.rememberPasteTarget = [self] {
        if (self)
            self->rememberPasteTarget();
    };
    hooks.pasteIntoPreviousApplication = [self](const Clip &) {
        if (self)
            self->pasteIntoPreviousApplication();
    };
}

std::optional<platform::RunningApplication> AppRuntime::rememberPasteTarget()
{
    if (m_workspace) {
        auto front = m_workspace->frontmostApplication();
        if (eligiblePasteTarget(front)) {
            m_lastExternalApp = std::move(front);
            return m_lastExternalApp;
        }
    }
    if (eligiblePasteTarget(m_lastExternalApp))
        return m_lastExternalApp;
    m_lastExternalApp.reset();
    return std::nullopt;
}

void AppRuntime::paste(const Clip &clip, const QString &transform)
{
    // The copy reports its own failure and, on success, says "Copied" and marks the clip used.
    if (!m_clipboard->copy(clip, transform))
        return;
    pasteIntoPreviousApplication();
}

void AppRuntime::pasteIntoPreviousApplication()
{
    if (!m_pasteIntoApplication->canSendKeys()) {
        // The panel stays open: the user may still pick the clip by hand.
        m_store->setToast(QStringLiteral("Copied · allow Accessibility for direct paste"));
        return;
    }
    const auto target = rememberPasteTarget();
    // The panel took the keyboard focus when it opened; bringing the target back is the paste's
    // job, so the panel must not hand the focus anywhere itself while it closes.
    m_panelClosingForPaste = true;
    closePanel();
    if (!target) {
        m_panelClosingForPaste = false;
        m_store->setToast(QStringLiteral("Copied · switch to an app to paste"));
        return;
    }
    const QPointer<AppRuntime> self(this);
    m_pasteIntoApplication->pasteInto(*target, [self](PasteIntoApplication::Outcome outcome) {
        if (!self)
            return;
        self->m_panelClosingForPaste = false;
        switch (outcome) {
        case PasteIntoApplication::Outcome::pasted:
        case PasteIntoApplication::Outcome::secureInput:
            // The copy's "Copied" stays; a password field gets nothing typed into it.
            break;
        case PasteIntoApplication::Outcome::notActivated:
            self->m_store->setToast(QStringLiteral("Copied · the destination app didn’t become active"));
            break;
        case PasteIntoApplication::Outcome::notSent:
            self->m_store->setToast(QStringLiteral("Copied · allow Accessibility for direct paste"));
            break;
        }
    });
}

} // namespace ondrel
