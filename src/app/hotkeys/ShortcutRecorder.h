#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QKeyEvent;

namespace ondrel {

// The key-capturing field that records one key combination for a shortcut. It takes the
// keyboard focus one turn of the event loop after it shows, and while it has the focus it sees
// every combination before the application's own shortcuts do (Ctrl+Q records, or is refused,
// but never quits). It only reports: a press of a key the stored shortcuts can name with at
// least one of Super, Alt and Control is `recorded` with its key code and modifier mask
// (Super 0x100, Shift 0x200, Alt 0x800, Control 0x1000); Escape, with or without modifiers, is
// `cancelled`; anything else beeps (`refused`) and leaves the field focused for the next try.
// Super alone with H, Q, W, Tab or Space is refused: the system keeps those.
//
// The key code names the pressed key, not the character it typed: the key's keysym with no
// modifier held (Shift+1 records the 1 key), read through `baseKeysym`, so the recorded key is
// the one the hot key is grabbed on. A press the layout cannot tell (no X keycode) is read from
// the event's key.
//
// It grabs nothing outside the application: keys the window manager keeps never arrive. Its
// host keeps the global hot keys ungrabbed while it shows (ShortcutService's recording depth).
class ShortcutRecorder : public QWidget {
    Q_OBJECT
public:
    using KeysymOfKey = std::function<std::optional<quint32>(quint32 keycode)>;

    explicit ShortcutRecorder(KeysymOfKey baseKeysym = {}, QWidget *parent = nullptr);

    // The text drawn inside the field ("Press shortcut…").
    void setCaption(const QString &caption);
    QString caption() const { return m_caption; }

    // The stored key code of a press, or none for a key the stored shortcuts cannot name.
    std::optional<quint32> keyCodeOf(const QKeyEvent &event) const;
    // The stored modifier mask of the event's modifiers (Caps Lock, Num Lock and the keypad never
    // count).
    static quint32 maskOf(Qt::KeyboardModifiers modifiers);
    // Whether the system keeps the combination: Super alone with H, Q, W, Tab or Space.
    static bool systemCombination(quint32 keyCode, quint32 mask);

    QSize sizeHint() const override;

signals:
    void recorded(quint32 keyCode, quint32 mask);
    void cancelled();
    // A press was refused with the system beep.
    void refused();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refuse();

    KeysymOfKey m_baseKeysym;
    QString m_caption;
};

} // namespace ondrel
