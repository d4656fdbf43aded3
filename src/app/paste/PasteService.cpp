#include "PasteService.h"

#include "clipboard/ClipboardService.h"
#include "store/ClipStore.h"

#include <QCoreApplication>
#include <QPointer>

namespace ondrel {

PasteService::PasteService(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)),
      m_pasteIntoApplication(new PasteIntoApplication(
          {m_deps.workspace, m_deps.keys, m_deps.secureInput, std::move(m_deps.timer)}, this))
{
}

void PasteService::noteFrontmost()
{
    m_lastActiveApp = m_deps.workspace ? m_deps.workspace->frontmostApplication() : std::nullopt;
}

void PasteService::returned(const platform::RunningApplication &application)
{
    // The clipboard service records which application was active before the switch itself.
    m_lastActiveApp = application;
    if (!eligiblePasteTarget(application))
        return;
    m_lastExternalApp = application;
    emit returnedTo(application);
}

bool PasteService::eligiblePasteTarget(const std::optional<platform::RunningApplication> &application) const
{
    if (!application || application->pid <= 0 || application->pid == QCoreApplication::applicationPid())
        return false;
    if (application->identifier == QLatin1String(kOwnIdentifier) || application->identifier == QLatin1String("local.vantorel.app"))
        return false;
    return !m_deps.workspace || m_deps.workspace->isRunning(*application);
}

std::optional<platform::RunningApplication> PasteService::rememberPasteTarget()
{
    if (m_deps.workspace) {
        auto front = m_deps.workspace->frontmostApplication();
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

void PasteService::paste(const Clip &clip, const QString &transform)
{
    // The copy reports its own failure and, on success, says "Copied" and marks the clip used.
    if (!m_deps.clipboard.copy(clip, transform))
        return;
    pasteIntoPreviousApplication();
}

void PasteService::pasteIntoPreviousApplication()
{
    if (!m_pasteIntoApplication->canSendKeys()) {
        // The panel stays open: the user may still pick the clip by hand.
        m_deps.store.setToast(QStringLiteral("Copied · allow Accessibility for direct paste"));
        return;
    }
    const auto target = rememberPasteTarget();
    // The panel took the keyboard focus when it opened; bringing the target back is the paste's
    // job, so the panel must not hand the focus anywhere itself while it closes.
    if (m_deps.closePanel)
        m_deps.closePanel();
    if (!target) {
        m_deps.store.setToast(QStringLiteral("Copied · switch to an app to paste"));
        return;
    }
    const QPointer<ClipStore> store(&m_deps.store);
    m_pasteIntoApplication->pasteInto(*target, [store](PasteIntoApplication::Outcome outcome) {
        if (!store)
            return;
        switch (outcome) {
        case PasteIntoApplication::Outcome::pasted:
        case PasteIntoApplication::Outcome::secureInput:
            // The copy's "Copied" stays; a password field gets nothing typed into it.
            break;
        case PasteIntoApplication::Outcome::notActivated:
            store->setToast(QStringLiteral("Copied · the destination app didn’t become active"));
            break;
        case PasteIntoApplication::Outcome::notSent:
            store->setToast(QStringLiteral("Copied · allow Accessibility for direct paste"));
            break;
        }
    });
}

} // namespace ondrel
