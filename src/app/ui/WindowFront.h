#pragma once

class QDialog;
class QWidget;

namespace ondrel::platform {
class Workspace;
}

namespace ondrel::ui {

// Brings a window of ours to the front from wherever it is: hidden, behind others or minimized.
// The window it belongs to (a sheet's library window) comes back first, then the window itself,
// then the window-modal sheets and alerts it holds, each shown, out of the minimized state,
// raised and activated; the one in front ends with the keys. When it was already on the desktop
// (maybe iconic), the window manager is also asked to activate it the way a pager does, which
// it honours even while another application has the focus. Every "show the window" entry (the
// tray, a second start, a sheet opening on the window) goes through here.
void bringForward(QWidget *window, platform::Workspace *workspace);

// Makes a dialog a sheet of its window: window-modal, and asking the window manager for no
// minimize or maximize button (a sheet goes with its window; where the window manager listens,
// it cannot be minimized on its own).
void makeSheet(QDialog *dialog);

} // namespace ondrel::ui
