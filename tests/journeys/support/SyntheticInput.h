#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace ondrel::journey {

// The person's mouse and keyboard: real input events made through the X server's XTest
// extension, so they reach whichever window is under the pointer or has the focus.
class SyntheticInput {
public:
    SyntheticInput();
    ~SyntheticInput();
    SyntheticInput(const SyntheticInput &) = delete;
    SyntheticInput &operator=(const SyntheticInput &) = delete;

    bool isOpen() const;
    void moveTo(QPoint point);
    void click(QPoint point, int button = 1);
    void doubleClick(QPoint point);
    // Presses a chord such as "Ctrl+Super+V", "Return", "Escape", "Delete", "Ctrl+Z" and lets
    // go in reverse order.
    void press(const QString &chord);
    // Types text, character by character, as on a keyboard (printable ASCII and line feeds).
    void type(const QString &text);
    // Turns the wheel over the point: notches down (positive) or up (negative).
    void scroll(QPoint point, int notches);
    // Holds a modifier ("Ctrl", "Shift") while clicking.
    void clickWith(const QString &modifier, QPoint point);

private:
    void key(xcb_keysym_t keysym, bool down);
    void button(int button, bool down);
    void settle();
    static xcb_keysym_t keysym(const QString &name);

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_key_symbols_t *m_symbols = nullptr;
};

} // namespace ondrel::journey
