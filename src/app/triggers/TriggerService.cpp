#include "TriggerService.h"

#include "store/ClipStore.h"

namespace ondrel {

TriggerService::TriggerService(Deps deps) : m_deps(deps), m_index(deps.store) {}

std::optional<QString> TriggerService::expansion(const QString &typed) const
{
    const Preferences &preferences = m_deps.store.snapshot().preferences;
    if (preferences.paused)
        return std::nullopt;
    // The look-up comes first: it is one hash probe, while asking the desktop for the frontmost
    // application takes server round trips, and this runs for keys typed after a semicolon.
    std::optional<QString> replacement = m_index.replacement(typed);
    if (!replacement)
        return std::nullopt;
    const auto front = m_deps.workspace ? m_deps.workspace->frontmostApplication() : std::nullopt;
    const QString bundle = front ? front->identifier : QString();
    if (preferences.ignoredApps.contains(bundle))
        return std::nullopt;
    return replacement;
}

void TriggerService::expansionTooLong()
{
    m_deps.store.setToast(QStringLiteral("This clip is too long to type. Paste it from the quick panel."));
}

} // namespace ondrel
