#pragma once

#include "LibraryGenerator.h"
#include "clipboard/ClipboardService.h"
#include "fake/FakePasteboard.h"
#include "fake/FakeWorkspace.h"
#include "store/ClipStore.h"

#include <QTemporaryDir>

namespace ondrel::bench {

// A saved library of `clips` generated clips with capture approved, and the clipboard service
// on a fake clipboard with an editor frontmost, its baseline taken.
struct CaptureRig {
    explicit CaptureRig(int clips)
        : store(dir.path()),
          service(store, {&board, &workspace})
    {
        LibrarySnapshot library = generateLibrary(clips);
        Preferences &p = library.preferences;
        p.captureApproved = true;
        p.paused = false;
        p.captureMode = CaptureMode::automatic;
        p.limitEnabled = false;
        p.retentionDays = 0;
        if (!p.allowedCaptureKinds.contains(ClipKind::image))
            p.allowedCaptureKinds.append(ClipKind::image);
        store.replaceLibrary(std::move(library));
        saved = store.flush();
        workspace.setFrontmost(platform::RunningApplication{100, QStringLiteral("org.example.Editor"),
                                                            QStringLiteral("Editor"), 1});
        service.resetCaptureBaseline();
    }

    QTemporaryDir dir;
    ClipStore store;
    platform::FakePasteboard board;
    platform::FakeWorkspace workspace;
    ClipboardService service;
    bool saved = false;
};

} // namespace ondrel::bench
