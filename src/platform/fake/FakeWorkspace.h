#pragma once

#include "Workspace.h"

#include <QHash>
#include <QList>
#include <QSet>

namespace ondrel::platform {

// An in-memory desktop for tests: tests set the frontmost application, which emits the
// activation signal as the real workspace does.
class FakeWorkspace final : public Workspace {
    Q_OBJECT
public:
    using Workspace::Workspace;

    std::optional<RunningApplication> frontmostApplication() override { return m_frontmost; }
    bool activate(const RunningApplication &application) override;
    bool isRunning(const RunningApplication &application) const override;
    std::optional<QString> installedApplicationPath(const QString &identifier) override;
    std::optional<QString> installedApplicationIcon(const QString &identifier) override;
    std::optional<quint64> focusedWindow() override { return m_focusedWindow; }
    QList<RunningApplication> runningApplications() override { return m_running; }
    void setRunningApplications(QList<RunningApplication> applications) { m_running = std::move(applications); }

    // Makes the application frontmost (none: no active window). Emits applicationActivated when
    // it is another application than before.
    void setFrontmost(const std::optional<RunningApplication> &application);
    void setTerminated(qint64 pid, bool terminated = true);
    // Installs an application (its entry naming `icon`, if any) and announces the change.
    void setInstalled(const QString &identifier, const QString &desktopFile, const QString &icon = {});
    // When false, activate() finds no window and leaves the frontmost application as it is.
    void setActivationWorks(bool works) { m_activationWorks = works; }
    // What focusedWindow() answers (none by default: the desktop cannot tell).
    void setFocusedWindow(std::optional<quint64> window) { m_focusedWindow = window; }

    QList<RunningApplication> activations() const { return m_activations; }

private:
    std::optional<RunningApplication> m_frontmost;
    QSet<qint64> m_terminated;
    QHash<QString, QString> m_installed;
    QHash<QString, QString> m_icons;
    QList<RunningApplication> m_activations;
    bool m_activationWorks = true;
    std::optional<quint64> m_focusedWindow;
    QList<RunningApplication> m_running;
};

} // namespace ondrel::platform
