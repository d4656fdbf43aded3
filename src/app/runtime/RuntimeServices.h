#pragma once

#include "model/Models.h"
#include "Workspace.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace ondrel {

class AppRuntime;

// The services the runtime switches on and reconfigures, in its start-up order and when the
// preferences change, but does not build itself: hot keys, inline triggers, reminders, the
// screenshot folder, sync, the pointer monitors and the update acknowledgement. Each does
// nothing here (but the reminder calls, which run the reminder service); the application's
// desktop services (DesktopRuntimeServices) and tests override what they provide. Every call
// gets the runtime it serves, so an implementation keeps no reference to it. Callbacks handed in
// hold the runtime weakly and do nothing once it is gone.
class RuntimeServices {
public:
    virtual ~RuntimeServices() = default;

    // Menu-bar-only mode (at start and whenever shortcuts are applied): the library window
    // leaves the taskbar while it is on.
    virtual void applyMenuBarOnly(AppRuntime &, bool menuBarOnly) {}
    // The watched screenshot folder follows the current preferences; safe to call repeatedly.
    virtual void configureScreenshots(AppRuntime &) {}
    // Asks the user for the screenshot folder; a chosen one is stored, watched and written.
    virtual QCoro::Task<void> chooseScreenshotFolder(AppRuntime &) { co_return; }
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
    // The keysym a key (X keycode) gives with no modifier held, on the layout the hot keys are
    // grabbed on; none when unknown.
    virtual std::optional<quint32> baseKeysym(AppRuntime &, quint32 keycode) { return std::nullopt; }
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
