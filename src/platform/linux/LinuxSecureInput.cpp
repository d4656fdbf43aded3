/*
 * Answers whether synthetic input is available by asking X11 anew each call.
 */
#include "LinuxSecureInput.h"

#include "linux/LinuxWorkspace.h"

namespace ondrel::platform {

bool X11Accessibility::isTrusted() const { return x11AccessibilityTrusted(); }

} // namespace ondrel::platform
