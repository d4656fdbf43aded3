#pragma once

#include "Workspace.h"
#include "linux/DesktopEntries.h"

#include <QAbstractNativeEventFilter>

#include <memory>

namespace ondrel::platform {

// The workspace of an EWMH window manager on X11: the frontmost application is the one owning
// _NET_ACTIVE_WINDOW on the root window (its _NET_WM_PID and WM_CLASS, matched against the
// installed .desktop files); changes of that property are activation events; activating sends
// the _NET_ACTIVE_WINDOW client message. Without an X11 connection (another Qt platform) there
// is no frontmost application and nothing can be activated. The .desktop files are read in the
// background; until the first reading has finished, windows are named by their WM_CLASS.
class LinuxWorkspace final : public Workspace, private QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // `applicationFolders`: where the .desktop files are (the XDG applications folders).
    explicit LinuxWorkspace(QStringList applicationFolders = DesktopEntries::standardFolders(),
                            QObject *parent = nullptr);
    ~LinuxWorkspace() override;

    // The identity reported for windows of this process.
    void setOwnIdentity(const QString &identifier, const QString &name);

    std::optional<RunningApplication> frontmostApplication() override;
    quint64 activeWindow() override;
    bool activate(const RunningApplication &application) override;
    std::optional<quint64> focusedWindow() override;
    bool isRunning(const RunningApplication &application) const override;
    QList<RunningApplication> runningApplications() override;
    std::optional<QString> installedApplicationPath(const QString &identifier) override;
    std::optional<QString> installedApplicationIcon(const QString &identifier) override;
    void markAsPanel(quint64 window) override;
    void setSkipTaskbar(quint64 window, bool skip) override;
    std::optional<bool> isCompositing() override;

    // The application a window belongs to.
    RunningApplication applicationOfWindow(quint32 window);

    DesktopEntries &desktopEntries() { return *m_entries; }

private:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    void activeWindowChanged();
    void desktopEntriesChanged();

    struct X11;
    std::unique_ptr<X11> m_x;
    DesktopEntries *m_entries; // a child
    QString m_ownIdentifier;
    QString m_ownName;
    std::optional<RunningApplication> m_lastActive;
    bool m_checkQueued = false;
};

// True when the session is X11 and the server has the XTEST extension (synthetic key presses).
bool x11AccessibilityTrusted();

} // namespace ondrel::platform
