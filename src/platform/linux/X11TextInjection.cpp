#include "X11KeyInjectorPrivate.h"

namespace ondrel::platform {

bool X11KeyInjector::erase(int)
{
    return false; // filled in with the inline triggers
}

bool X11KeyInjector::typeText(const QString &)
{
    return false; // filled in with the inline triggers
}

} // namespace ondrel::platform
