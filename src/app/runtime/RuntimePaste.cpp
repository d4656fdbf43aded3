#include "AppRuntime.h"

namespace ondrel {

std::optional<platform::RunningApplication> AppRuntime::rememberPasteTarget()
{
    return m_lastExternalApp;
}

void AppRuntime::paste(const Clip &clip, const QString &transform)
{
    m_clipboard->copy(clip, transform);
}

} // namespace ondrel
