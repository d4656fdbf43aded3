#pragma once

#include "DesktopServices.h"
#include "fake/FakeHotKeys.h"
#include "fake/FakeKeyInjector.h"
#include "fake/FakeKeyObserver.h"
#include "fake/FakePasteboard.h"
#include "fake/FakePointerMonitor.h"
#include "fake/FakeSystem.h"
#include "fake/FakeWorkspace.h"

namespace ondrel::platform {

// A desktop of in-memory services for tests. The key observer and the pointer monitor exist
// from the start, and the tests see whether they were asked for; drops are left to the toolkit.
class FakeDesktopServices final : public DesktopServices {
public:
    Pasteboard &pasteboard() override { return board; }
    Workspace &workspace() override { return desk; }
    const SecureInput &secureInput() override { return secure; }
    Notifications &notifications() override { return notices; }
    CaptureSound &captureSound() override { return sound; }
    HotKeyRegistrar &hotKeys() override { return registrar; }
    KeyInjector &keyInjector() override { return injector; }
    KeyObserver &keyObserver() override
    {
        keyObserverAsked = true;
        return keys;
    }
    PointerMonitor &pointerMonitor() override
    {
        pointerAsked = true;
        return pointer;
    }
    std::unique_ptr<ForeignDropReader> readForeignDrops(QList<DropFormat>, ForeignDropReader::Handler) override
    {
        return nullptr;
    }

    FakePasteboard board;
    FakeWorkspace desk;
    FakeSecureInput secure;
    FakeNotifications notices;
    FakeCaptureSound sound;
    FakeHotKeyRegistrar registrar;
    FakeKeyInjector injector;
    FakeKeyObserver keys;
    FakePointerMonitor pointer;
    bool keyObserverAsked = false;
    bool pointerAsked = false;
};

} // namespace ondrel::platform
