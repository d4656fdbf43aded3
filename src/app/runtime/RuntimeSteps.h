#pragma once

#include "model/Models.h"
#include "Workspace.h"

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace ondrel {

class AppRuntime;

// The start-up steps whose services are built later (hot keys, inline triggers, reminders,
// screenshot folder, sync, mouse monitors, update acknowledgement). The runtime calls them in
// its start-up order; each does nothing here (but the reminder steps, which run the reminder
// subsystem), and a service that arrives later overrides its
// step. Every call gets the runtime it serves, so an implementation keeps no reference to it.
// Callbacks handed in hold the runtime weakly and do nothing once it is gone.
class RuntimeSteps {
public:
    virtual ~RuntimeSteps() = default;

    // Menu-bar-only mode (at start and whenever shortcuts are applied): the library window
    // leaves the taskbar while it is on.
    virtual void applyMenuBarOnly(AppRuntime &, bool menuBarOnly) {}
    // The watched screenshot folder follows the current preferences; safe to call repeatedly.
    virtual void configureScreenshots(AppRuntime &) {}
    // Automatic cloud sync; called once, at start.
    virtual void startAutomaticSync(AppRuntime &) {}
    // The reminder scheduler follows the library: called with the clips of every published
    // library and what changed in it, the first time at start (a reset). Runs the reminder
    // scheduler unless overridden.
    virtual void reconcileReminders(AppRuntime &runtime, const ClipList &clips, const LibraryChange &change);
    // The global mouse-move monitor for the shelf edge. `moved` gets the pointer position.
    virtual void installHoverMonitor(AppRuntime &, std::function<void(QPoint)> moved) {}
    // Periodic update checks; true once they run (a refusal is asked again next time).
    virtual bool startAutomaticUpdateChecks(AppRuntime &) { return false; }
    // Registers exactly these hot keys (an empty list unregisters every one); `fired` gets the
    // action identifier of a pressed hot key. Returns the identifiers that could not be
    // registered.
    virtual QStringList registerHotKeys(AppRuntime &, const QList<Shortcut> &bindings,
                                        std::function<void(const QString &)> fired)
    {
        return {};
    }
    // Switches inline trigger expansion; `expansion` gives the replacement for the text typed
    // so far, or none. False when expansion was wanted but the key watch could not start.
    virtual bool configureInline(AppRuntime &, bool enabled,
                                 std::function<std::optional<QString>(const QString &)> expansion)
    {
        return true;
    }
    // The mouse-down monitors for clicks outside the panel: in our own windows, and in other
    // applications' windows.
    virtual void installLocalClickMonitor(AppRuntime &, std::function<void(QPoint)> clicked) {}
    virtual void installOutsideClickMonitor(AppRuntime &, std::function<void(QPoint)> clicked) {}
    // Confirms a just-installed update once the application has run a moment, when the library
    // is healthy.
    virtual void acknowledgeHealthyUpdate(AppRuntime &, bool libraryHealthy) {}

    // Reminders: the periodic check of dated reminders and the reminders for when the source
    // application of a clip comes back. They run the reminder service unless overridden.
    virtual void checkReminders(AppRuntime &runtime);
    virtual void returnReminders(AppRuntime &runtime, const platform::RunningApplication &application);
};

} // namespace ondrel
