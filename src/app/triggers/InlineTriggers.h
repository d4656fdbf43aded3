#pragma once

#include "KeyInjector.h"
#include "KeyObserver.h"
#include "SecureInput.h"
#include "Workspace.h"
#include "model/Models.h"
#include "util/Date.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QTimer;

namespace ondrel {

// Inline triggers: the user types a semicolon and a clip's trigger name in any application, and
// the typed trigger is replaced by the clip's text.
//
// Keys are watched, not taken (KeyObserver): every key, also the one that completes a trigger,
// has reached the application before it is seen here. So the whole trigger is erased with
// BackSpace, the completing key included, and then the replacement is typed (KeyInjector).
//
// The text typed since the last reset is kept, at most 80 characters. It is emptied by: Return,
// Tab, Escape, keypad Enter, Home, End, Page Up, Page Down, Delete, the arrows, any key whose
// text is empty or holds white space or a control character, any key pressed with Control, Alt
// or Super held (with Control or Alt, BackSpace deletes a word in most applications, so then it
// empties the text too), a mouse button, a focus change, more than 3 seconds since the previous
// key, and every key while capture is paused, secure keyboard entry is on or the focused
// application is on the ignored list (such keys are not kept at all). BackSpace alone removes
// the last character. Modifier keys on their own change nothing.
//
// The kept text is also wiped 3 seconds after the last key by a timer of its own, so what was
// typed (a password, perhaps: X11 has no sign of secure input) does not stay in memory.
//
// A found trigger is replaced only when the whole replacement can be typed, exactly and into the
// window where the trigger was typed:
// - a clip of more than 5,000 characters is not typed at all (failed(tooLong)), nor one with
//   characters that neither the layout nor the spare key codes can type (cannotType); the
//   trigger then stays as the user typed it;
// - the trigger's keys are let up first (the completing key is often still down when it is
//   seen, and a key still down swallows our press of it); another key pressed meanwhile, a
//   click, a focus change, or keys still down after a second leave the trigger as typed
//   (interrupted);
// - the window active when the trigger was found, and the window with the keyboard focus, are
//   checked before each chunk; a focus change, a click or Escape while typing stops the typing
//   where it is (stopped).
// replaced() follows a complete replacement only.
//
// While a replacement is being typed, and for 0.3 seconds after its last key, nothing is read
// or kept: our own keys are seen like the user's and must never complete a trigger.
//
// Neither keys nor the kept text are ever logged. Main thread only.
class InlineTriggers : public QObject {
    Q_OBJECT
public:
    using Expansion = std::function<std::optional<QString>(const QString &)>;

    enum class Failure {
        tooLong,     // more than kMaximumCharacters; nothing touched
        cannotType,  // characters no key can type; nothing touched
        interrupted, // the user went on before the trigger was erased; nothing touched
        stopped,     // stopped part-way: focus change, click, Escape, or a key that could not be sent
    };
    Q_ENUM(Failure)

    struct Deps {
        platform::KeyObserver *keys = nullptr;
        platform::KeyInjector *injector = nullptr;
        // Focus changes and the focused application (none: no application is ever ignored).
        platform::Workspace *workspace = nullptr;
        const platform::SecureInput *secureInput = nullptr;
        // The current preferences (paused, ignoredApps).
        std::function<const Preferences &()> preferences;
    };

    static constexpr qsizetype kBufferLength = 80;
    static constexpr double kIdleSeconds = 3.0;
    static constexpr int kQuietMs = 300;
    static constexpr qsizetype kChunkUnits = 20;
    static constexpr qsizetype kMaximumCharacters = 5000;
    static constexpr int kReleaseWaitMs = 1000;

    explicit InlineTriggers(Deps deps, QObject *parent = nullptr);
    ~InlineTriggers() override;

    // Switches expansion on or off; `expansion` gives the replacement for the kept text, or none.
    // True when the wanted state holds (always when switching off); false when the keys cannot
    // be watched or no key can be typed in this session.
    bool configure(bool enabled, Expansion expansion);
    bool isOn() const { return m_on; }

    // The text kept since the last reset.
    const QString &buffer() const { return m_buffer; }
    // True from a found trigger until 0.3 seconds after the last key of its replacement.
    bool isInjecting() const { return m_injecting; }

    // A text cut into chunks of at most `maximumUnits` UTF-16 code units (at least 2), never
    // between the two halves of a surrogate pair. An empty text gives no chunk.
    static QStringList unicodeChunks(const QString &text, qsizetype maximumUnits);
    // The chunks a replacement is typed in: at most `maximumUnits` UTF-16 code units each (at
    // least 2), never between the halves of a surrogate pair or of a CR LF, and each with at most
    // `spareKeys` distinct characters of `missing` (those the layout has no key for). None when
    // a missing character cannot be typed at all (no spare key).
    static std::optional<QStringList> typingChunks(const QString &text, qsizetype maximumUnits,
                                                   const QSet<char32_t> &missing, int spareKeys);

signals:
    // A replacement has been typed completely (the quiet time after it has begun).
    void replaced();
    // A found trigger was not replaced, or not completely.
    void failed(ondrel::InlineTriggers::Failure failure);

private:
    enum class Phase { idle, waitingForRelease, typing, quiet };

    void receive(const platform::ObservedKey &key);
    void reset();
    void focusMoved();
    void clicked();
    bool keepsNothing() const;
    bool targetActive() const;
    void checkReleased();
    void startTyping();
    void typeNext();
    void stop(Failure failure);

    Deps m_deps;
    Expansion m_expansion;
    bool m_on = false;
    QString m_buffer;
    bool m_injecting = false;
    Phase m_phase = Phase::idle;
    std::optional<Date> m_lastKey;
    QString m_frontIdentifier;
    // The replacement under way: the window it goes to, the trigger's length, what is left.
    quint64 m_target = 0;
    quint64 m_keyTarget = 0;
    int m_erase = 0;
    QStringList m_pendingChunks;
    QTimer *m_quiet = nullptr;
    QTimer *m_idle = nullptr;
    QTimer *m_releaseWait = nullptr;
    QTimer *m_step = nullptr;
};

} // namespace ondrel
