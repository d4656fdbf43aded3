#pragma once

// Interfaces to the desktop (clipboard, active window, notifications) live here, with a
// Linux implementation in linux/ and an in-memory one in fake/. The application takes the set
// for its session from DesktopServices::forSession() and names no implementation.
namespace ondrel::platform {

// True when the session is an X11 session.
bool isX11Session();

} // namespace ondrel::platform
