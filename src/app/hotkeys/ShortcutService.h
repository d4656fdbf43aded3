#pragma once

#include "ShortcutDispatch.h"
#include "model/Models.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>

namespace ondrel {

class ClipStore;
class ClipboardService;
class SheetRouter;
class TriggerService;

// The global shortcuts and inline triggers: which hot keys are registered (none while
// onboarding is incomplete, the first-run card shows or a shortcut recorder records), what a
// fired one does, and the refusals the user is told about.
class ShortcutService : public QObject {
    Q_OBJECT
public:
    struct Deps {
        ClipStore &store;
        ClipboardService &clipboard;
        SheetRouter &sheets;
        TriggerService &triggers;
        // The desktop's side. Each time the shortcuts are applied: the steps that follow the
        // preferences (screenshot folder, menu-bar-only mode); the periodic update checks, true
        // once they run; registering exactly these hot keys (`fired` gets the action identifier),
        // answering the refused ones; switching inline expansion, false when it could not start.
        std::function<void()> followPreferences;
        std::function<bool()> startUpdateChecks;
        std::function<QStringList(const QList<Shortcut> &bindings, std::function<void(const QString &)> fired)> registerHotKeys;
        std::function<bool(bool enabled, std::function<std::optional<QString>(const QString &)> expansion)> configureInline;
        // The keysym a key (X keycode) gives with no modifier held on the layout the hot keys
        // are grabbed on; none when unknown.
        std::function<std::optional<quint32>(quint32 keycode)> baseKeysym;
    };

    explicit ShortcutService(Deps deps, QObject *parent = nullptr);
    ~ShortcutService() override;

    // Hands the current bindings to the hot keys and inline triggers.
    void applyShortcuts();
    // A published change that may change the bindings applies them again, in a later turn.
    void followChange(const LibraryChange &change);
    int shortcutRecordingDepth() const { return m_recordingDepth; }
    void beginShortcutRecording();
    void endShortcutRecording();
    // What a shortcut recorder reads a pressed key as: the keysym of its first level, so that a
    // combination recorded with Shift names the key the hot key is grabbed on.
    std::optional<quint32> baseKeysym(quint32 keycode) const;
    // The bindings last handed to the hot keys.
    const QList<Shortcut> &shortcutSignature() const { return m_signature; }
    // The hot keys to register for a library: the global shortcuts in stored order (without the
    // shelf's while the shelf is off), then each clip's own enabled shortcut, the clips taken
    // by identifier text.
    static QList<Shortcut> bindings(const LibrarySnapshot &snapshot);
    // The same for the store's library as it is now, from the clips' shortcuts kept in step
    // with each change (no walk over the library).
    QList<Shortcut> bindings();
    // A hot key fired with this action identifier.
    void shortcut(const QString &id);
    // What the shortcuts do; the paste and panel services install their hooks on it.
    ShortcutDispatch &dispatch() { return m_dispatch; }
    // Finishes the running Multi-Clip session, or begins one.
    void toggleMultiClip();

private:
    static QList<Shortcut> bindings(const Preferences &preferences, const QMap<QString, Shortcut> &clipShortcuts);
    static void addClipShortcut(QMap<QString, Shortcut> &shortcuts, const Clip &clip);
    // Follows one change of the library in the clips' shortcuts: only the clips it names.
    void followClipShortcuts(const LibraryChange &change);

    Deps m_deps;
    ShortcutDispatch m_dispatch;
    int m_recordingDepth = 0;
    QList<Shortcut> m_signature;
    // The clips' own enabled shortcuts by clip identifier text, once first wanted.
    std::optional<QMap<QString, Shortcut>> m_clipShortcuts;
    QSet<QUuid> m_clipsWithShortcuts;
    // The refused shortcuts last reported, so the same refusal is not raised again.
    QStringList m_reportedInvalid;
    QStringList m_reportedBusy;
    bool m_updateChecksStarted = false;
};

} // namespace ondrel
