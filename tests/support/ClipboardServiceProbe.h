#pragma once

#include "clipboard/ClipboardService.h"

#include <functional>

namespace ondrel::test {

// Reaches the parts of a clipboard service that only tests look at: its source tracking, its
// import queue and its feedback, and the pause after a file was prepared.
struct ClipboardServiceProbe {
    static const SourceTracker &sources(const ClipboardService &service) { return service.m_sources; }
    static const ImportQueue &imports(const ClipboardService &service) { return service.m_imports; }
    static const CaptureFeedback &feedback(const ClipboardService &service) { return service.m_feedback; }
    // Awaited by every file import right after its file was prepared, before the checks that
    // follow.
    static void holdAfterFilePreparation(ClipboardService &service, std::function<QCoro::Task<void>()> hook)
    {
        service.m_afterFilePreparation = std::move(hook);
    }
};

} // namespace ondrel::test
