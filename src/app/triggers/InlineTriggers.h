#pragma once

#include "KeyInjector.h"
#include "KeyObserver.h"
#include "SecureInput.h"
#include "Workspace.h"
#include "model/Models.h"
#include "util/Date.h"

#include <QObject>
#include <QPointer>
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
// While a replacement is being typed, and for 0.3 seconds after its last key, nothing is read
// or kept: our own keys are seen like the user's and must never complete a trigger.
//
// Neither keys nor the kept text are ever logged. Main thread only.
class InlineTriggers : public QObject {
    Q_OBJECT
public:
    using Expansion = std::function<std::optional<QString>(const QString &)>;

    struct Setup {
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

    explicit InlineTriggers(Setup setup, QObject *parent = nullptr);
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

signals:
    // A replacement has been typed completely (the quiet time after it has begun).
    void replaced();

private:
    void receive(const platform::ObservedKey &key);
    void reset();
    void focusMoved();
    bool keepsNothing() const;
    void typeNext();
    void finishTyping();

    Setup m_setup;
    Expansion m_expansion;
    bool m_on = false;
    QString m_buffer;
    bool m_injecting = false;
    std::optional<Date> m_lastKey;
    QString m_frontIdentifier;
    QStringList m_pendingChunks;
    QTimer *m_quiet = nullptr;
};

} // namespace ondrel
