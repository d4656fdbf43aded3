#pragma once

namespace ondrel::platform {

// Whether a compositing manager runs on the X server's default screen: some client owns the
// screen's _NET_WM_CM_S<n> selection. Only then do the transparent pixels of a window with an
// alpha channel show what lies beneath; without one they show black. One round trip on the
// application's own connection; false outside X11.
bool x11CompositingActive();

} // namespace ondrel::platform
