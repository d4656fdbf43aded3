/*
 * Plays the desktop from plain fields that tests set. A successful activation goes through the
 * same setter as a test's own change, so both emit the signal under the same rule. Installed
 * applications live in two maps filled together, and a positive pid counts as running until it is
 * marked terminated.
 */
#include "FakeWorkspace.h"

namespace ondrel::platform {

bool FakeWorkspace::activate(const RunningApplication &application)
{
    // Recorded before the checks, so failed attempts are listed too.
    m_activations.append(application);
    if (!m_activationWorks || !isRunning(application))
        return false;
    setFrontmost(application);
    return true;
}

bool FakeWorkspace::isRunning(const RunningApplication &application) const
{
    return application.pid > 0 && !m_terminated.contains(application.pid);
}

std::optional<QString> FakeWorkspace::installedApplicationPath(const QString &identifier)
{
    const auto it = m_installed.constFind(identifier);
    if (identifier.isEmpty() || it == m_installed.constEnd())
        return std::nullopt;
    return *it;
}

void FakeWorkspace::setFrontmost(const std::optional<RunningApplication> &application)
{
    // Clearing the frontmost application emits nothing, but it does forget the old one: setting
    // that same application again afterwards emits.
    const bool changed = application && !(m_frontmost && m_frontmost->sameApplication(*application));
    m_frontmost = application;
    if (changed)
        emit applicationActivated(*application);
}

void FakeWorkspace::setTerminated(qint64 pid, bool terminated)
{
    if (terminated)
        m_terminated.insert(pid);
    else
        m_terminated.remove(pid);
}

std::optional<QString> FakeWorkspace::installedApplicationIcon(const QString &identifier)
{
    const QString icon = m_icons.value(identifier);
    return icon.isEmpty() ? std::nullopt : std::optional<QString>(icon);
}

void FakeWorkspace::setInstalled(const QString &identifier, const QString &desktopFile, const QString &icon)
{
    m_installed.insert(identifier, desktopFile);
    m_icons.insert(identifier, icon);
    emit installedApplicationsChanged();
}

} // namespace ondrel::platform
