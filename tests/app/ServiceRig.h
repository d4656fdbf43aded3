#pragma once

#include "TempLibrary.h"
#include "ClipboardServiceProbe.h"
#include "clipboard/ClipboardService.h"
#include "fake/FakePasteboard.h"
#include "fake/FakeSystem.h"
#include "fake/FakeWorkspace.h"
#include "io/AssetPaths.h"
#include "store/ClipStore.h"
#include "store/MultiClip.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <QFile>

#include <functional>
#include <memory>

namespace ondrel::test {

inline platform::RunningApplication application(const QString &identifier, const QString &name, qint64 pid)
{
    return platform::RunningApplication{pid, identifier, name, quint64(pid) * 16};
}

// A clipboard service on fake desktop parts and a temporary library, with capture approved
// and an editor frontmost.
struct ServiceRig {
    enum class Library { approved, notApproved, unreadable };

    explicit ServiceRig(Library library = Library::approved, bool privatePasteboard = false)
    {
        const QString folder = dir.file(QStringLiteral("library"));
        if (library == Library::unreadable) {
            QDir().mkpath(folder);
            QFile file(folder + QStringLiteral("/library.json"));
            file.open(QIODevice::WriteOnly);
            file.write("{ not a library");
        }
        store = std::make_unique<ClipStore>(folder);
        if (library == Library::approved)
            setPreferences([](Preferences &p) { p.captureApproved = true; });
        workspace.setFrontmost(editor);
        service = std::make_unique<ClipboardService>(
            *store, ClipboardService::Platform{&board, &workspace, &secureInput, &notifications, &sound,
                                               privatePasteboard});
    }

    void setPreferences(const std::function<void(Preferences &)> &change)
    {
        store->updatePreferences(change);
    }

    // Polls once and waits until the capture it started (reads, insertion and its write) is
    // over, as a user would see it.
    bool poll()
    {
        service->poll();
        return QTest::qWaitFor([this] { return !service->isCapturing(); }, 20000);
    }

    // Another application copies plain text (and any further representations).
    void copy(const QString &text, QList<platform::Representation> more = {})
    {
        more.prepend({QStringLiteral("text/plain"), text.toUtf8()});
        board.copyFromOtherApplication(more);
    }

    // The change count the service has dealt with, and the source it recorded for a change.
    std::optional<qint64> baseline() const { return ClipboardServiceProbe::sources(*service).baseline(); }
    std::optional<ObservedOrigin> observed() const { return ClipboardServiceProbe::sources(*service).observed(); }
    const ImportQueue &imports() const { return ClipboardServiceProbe::imports(*service); }
    const CaptureFeedback &feedback() const { return ClipboardServiceProbe::feedback(*service); }

    QStringList clipTexts() const
    {
        QStringList texts;
        for (const Clip &clip : store->clips())
            texts.append(clip.text);
        return texts;
    }

    const platform::RunningApplication editor = application(QStringLiteral("org.example.Editor"), QStringLiteral("Editor"), 100);
    const platform::RunningApplication browser = application(QStringLiteral("firefox-esr"), QStringLiteral("Firefox"), 200);

    TempLibrary dir;
    std::unique_ptr<ClipStore> store;
    platform::FakePasteboard board;
    platform::FakeWorkspace workspace;
    platform::FakeSecureInput secureInput;
    platform::FakeNotifications notifications;
    platform::FakeCaptureSound sound;
    std::unique_ptr<ClipboardService> service;
};


// Waits until every import has reported and given the gate back.
inline bool settled(ServiceRig &rig)
{
    QCoreApplication::processEvents(); // imports start in a later turn of the event loop
    return QTest::qWaitFor(
        [&] {
            const auto &session = rig.store->multiClip().session();
            return (!session || session->pending() == 0) && !rig.service->importGate().occupied() &&
                   rig.service->importGate().waiting() == 0;
        },
        120000);
}

// Every entry of the library folder whose name marks a staging folder.
inline QStringList stagingLeft(ServiceRig &rig)
{
    return QDir(rig.store->directory())
        .entryList({AssetPaths::kStagingPrefix + u'*'}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

inline QStringList assetFolders(ServiceRig &rig)
{
    return QDir(rig.store->directory() + QStringLiteral("/Assets")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

} // namespace ondrel::test
