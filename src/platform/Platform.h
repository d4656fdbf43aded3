#pragma once

// Interfaces to the desktop (clipboard, active window, notifications) live here, with a
// Linux implementation in linux/ and an in-memory one in fake/.
namespace ondrel::platform {

// True when the session is an X11 session.
bool isX11Session();

} // namespace ondrel::platform
