#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace ondrel::platform {

// An application with a window on the desktop.
struct RunningApplication {
    qint64 pid = 0;       // 0 when the window does not say
    QString identifier;   // desktop-file id of the application, else its window class; may be empty
    QString name;         // the desktop entry's Name, else the window class; may be empty
    quint64 window = 0;   // the window through which it was seen

    // Same application: same process and identifier (the window may differ).
    bool sameApplication(const RunningApplication &other) const
    {
        return pid == other.pid && identifier == other.identifier;
    }
    friend bool operator==(const RunningApplication &, const RunningApplication &) = default;
};

// The desktop's applications: which one is frontmost, when another becomes active, bringing one
// forward, and which applications are installed.
class Workspace : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The application of the active window; none when no window is active.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // The active window alone (0: none), cheaper to ask than the whole application.
    virtual quint64 activeWindow()
    {
        const auto front = frontmostApplication();
        return front ? front->window : 0;
    }
    // Asks the window manager to activate the application's window (or another of its windows
    // when that one is gone). False when it has no window left.
    virtual bool activate(const RunningApplication &application) = 0;
    // The window that holds the keyboard focus at this moment, as the display server has it
    // (the toolkit hears of focus changes later); 0 when no window holds it, none when the
    // desktop cannot tell.
    virtual std::optional<quint64> focusedWindow() { return std::nullopt; }
    // The applications that have windows open (the window manager's client list), each once,
    // in the window manager's order; this application's own windows are left out. Empty where
    // the desktop cannot tell.
    virtual QList<RunningApplication> runningApplications() { return {}; }
    // False once the application's process has ended.
    virtual bool isRunning(const RunningApplication &application) const = 0;
    // The desktop file of the installed application with this identifier, or none.
    virtual std::optional<QString> installedApplicationPath(const QString &identifier) = 0;
    // The icon the installed application's desktop entry names (a theme icon name or an image
    // path, as written); none when it is not installed or names no icon. Answered at once from
    // what the desktop has read of its applications.
    virtual std::optional<QString> installedApplicationIcon(const QString &identifier) { return std::nullopt; }

    // This process's own windows, as the window manager is asked to treat them. Each does
    // nothing where the desktop has no such request.

    // Marks a window that has not been shown yet (its native window made, still unmapped) as a
    // panel: off the taskbar and the pager, on every desktop, above other windows. The window
    // manager reads the marks when the window is mapped.
    virtual void markAsPanel(quint64 window) {}
    // Asks the window manager to keep a shown window off the taskbar, or to show it there again.
    virtual void setSkipTaskbar(quint64 window, bool skip) {}
    // Whether a compositing manager runs, so that the transparent pixels of a window show what
    // lies beneath (without one they show black); none when the desktop cannot tell.
    virtual std::optional<bool> isCompositing() { return std::nullopt; }

signals:
    // Another application became active (a window of the same application does not count).
    void applicationActivated(const ondrel::platform::RunningApplication &application);
    // The installed applications were read (again): the answers about them may have changed.
    void installedApplicationsChanged();
};

} // namespace ondrel::platform

Q_DECLARE_METATYPE(ondrel::platform::RunningApplication)
