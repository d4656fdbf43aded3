#pragma once

#include "ui/AppDeps.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

class QAbstractAnimation;

namespace ondrel {

class QuickPanel;

// The floating window of the quick panel and of the shelf: frameless, above other windows, on
// every desktop and off the taskbar, with a transparent background (the content paints its
// own panel, rounded while a compositing manager runs, else square). It hosts one QuickPanel,
// kept from one showing to the next.
//
// open() slides it in from its slide offset while it fades in, and takes the focus (on X11 a
// window cannot get keys without it); dismiss() fades it out (and slides it back) and hides it,
// its content asleep until the next open(). With reduce motion both happen at once. A window
// opened again while it fades out stops fading and opens from where it is.
//
// The focus is asked for only while the window is on the screen: a window still being mapped
// asks once it is exposed, and not at all when it is dismissed before. (The toolkit would keep
// such a request and send it on mapping, after a dismissal that handed the focus elsewhere.)
class PanelWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kOpeningMs = 220;
    static constexpr int kClosingMs = 120;
    // How long after its first list a window made ahead draws it off the screen.
    static constexpr int kDrawAheadDelayMs = 50;

    PanelWindow(const AppDeps &app, bool shelf, QRect frame, QPoint slideOffset, bool reduceMotion);
    ~PanelWindow() override;

    QuickPanel *content() const { return m_content; }
    bool isShelf() const { return m_shelf; }
    // Where the panel rests once open.
    QRect targetFrame() const { return m_frame; }

    // Where the next opening puts the window, and how it moves there.
    void place(QRect frame, QPoint slideOffset, bool reduceMotion);
    // Does ahead of the first showing what it would do, the window left hidden: the native
    // window (unmapped) and the layout made, the content asleep as between two showings.
    void prepare();
    void open();
    void dismiss();
    bool isDismissing() const { return m_dismissing; }

    // Whether the keyboard focus is in the panel, or in a window of its own, now: as the
    // desktop has it where it can tell (the toolkit hears of a lost focus only later), else as
    // the toolkit has it.
    bool isFocused() const;
    // Whether this showing has not been seen holding the focus yet: it asked for it (or will,
    // once exposed) and the window manager may still be about to give it.
    bool awaitsFocus() const { return !m_focusSeen; }
    // Whether this widget, or a window of its own (a sheet, a menu), is `window` or holds it.
    bool owns(const QWidget *window) const;

signals:
    // The panel stopped being the active window, to a window that is not its own.
    void focusLost();
    // The panel's window was first shown on the screen.
    void exposed();

protected:
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setDesktopStates();
    void animate(int milliseconds, double opacity, QPoint position, bool closing);
    void askForFocus();
    // The end of a dismissal: hidden, the content asleep.
    void closed();

    AppDeps m_app;
    QuickPanel *m_content = nullptr;
    bool m_shelf = false;
    QRect m_frame;
    QPoint m_slideOffset;
    bool m_reduceMotion = false;
    bool m_dismissing = false;
    bool m_wasActive = false;
    bool m_exposed = false;
    bool m_openedBefore = false;
    bool m_onScreen = false;      // mapped and exposed, as the last expose event said
    bool m_focusOnExpose = false; // the focus is to be asked for once the window is exposed
    bool m_focusSeen = false;     // this showing has held the focus
    QPointer<QAbstractAnimation> m_animation;
};

} // namespace ondrel
