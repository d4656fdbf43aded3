/*
 * Judges the session by environment variables alone: DISPLAY must be non-empty, and an unset
 * XDG_SESSION_TYPE still passes.
 */
#include "Platform.h"

#include <QString>

namespace ondrel::platform {

bool isX11Session()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariable("XDG_SESSION_TYPE") != QLatin1String("wayland");
}

} // namespace ondrel::platform
