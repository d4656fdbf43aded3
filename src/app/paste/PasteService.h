#pragma once

#include "KeyInjector.h"
#include "SecureInput.h"
#include "Workspace.h"
#include "model/Models.h"
#include "paste/PasteIntoApplication.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace ondrel {

class ClipStore;
class ClipboardService;

// The application switches and the paste into the application the user was working in: which
// application was active before ours, which other one a paste goes to, and the paste itself
// (the clip on the clipboard, the target brought forward, Ctrl+V sent once it is in front).
class PasteService : public QObject {
    Q_OBJECT
public:
    // Our own application identity on the desktop.
    static constexpr const char *kOwnIdentifier = "local.ondrel.app";

    struct Deps {
        ClipStore &store;
        ClipboardService &clipboard;
        platform::Workspace *workspace = nullptr;
        // Synthetic key presses; none pastes nothing.
        platform::KeyInjector *keys = nullptr;
        const platform::SecureInput *secureInput = nullptr;
        // Steps of the paste after a delay; none gives single-shot timers.
        PasteIntoApplication::Timer timer;
        // Closes the panel for a paste: the paste brings its target forward itself.
        std::function<void()> closePanel;
    };

    explicit PasteService(Deps deps, QObject *parent = nullptr);

    // The application that was active before the present one (at start: the frontmost one),
    // and the last other application that can be pasted into.
    const std::optional<platform::RunningApplication> &lastActiveApp() const { return m_lastActiveApp; }
    const std::optional<platform::RunningApplication> &lastExternalApp() const { return m_lastExternalApp; }
    // At start: the application in front is the one active before the next switch.
    void noteFrontmost();
    // Another application became active (the activation observer calls this);
    // `returnedTo` follows for one that can be pasted into.
    void returned(const platform::RunningApplication &application);
    // Whether an application can be pasted into: running, with a process, and not Ondrel.
    bool eligiblePasteTarget(const std::optional<platform::RunningApplication> &application) const;

    // The application a paste should go to: the frontmost one when it can be pasted into, else
    // the one remembered before while it still can; none otherwise.
    std::optional<platform::RunningApplication> rememberPasteTarget();
    // Copies the clip with the transform ("Original" leaves it as it is) and pastes it into the
    // application the user was working in.
    void paste(const Clip &clip, const QString &transform = QStringLiteral("Original"));
    // The paste after the clip is on the clipboard: brings the target application forward and
    // sends Ctrl+V there once it is frontmost, or says in the toast why not.
    void pasteIntoPreviousApplication();

signals:
    void returnedTo(const platform::RunningApplication &application);

private:
    Deps m_deps;
    PasteIntoApplication *m_pasteIntoApplication = nullptr;
    std::optional<platform::RunningApplication> m_lastActiveApp;
    std::optional<platform::RunningApplication> m_lastExternalApp;
};

} // namespace ondrel
