/*
 * Runs an Integrations hub end to end against a fake server, with its storage in memory or a
 * temporary folder. A test first sets the starting state, such as a stored record or browserOpens,
 * then calls makeHub, and only then connect, which uses the hub. What the hub asks of its
 * dependencies ends up in opened, waits and persisted for the test to check.
 */
#pragma once

#include "AwaitTask.h"
#include "FakeDropboxServer.h"
#include "TempLibrary.h"
#include "connections/DropboxCredentials.h"
#include "connections/Integrations.h"
#include "fake/MemorySecretStore.h"
#include "store/ClipStore.h"
#include "util/Clock.h"
#include "util/Uuid.h"

#include <QtTest>

#include <memory>

namespace ondrel::test {

// A hub with an app key, an in-memory keyring and the fake Dropbox on 127.0.0.1, reached
// through the real network code. The browser and the back-off waits are recorded.
struct DropboxRig {
    static inline const QString appKey = QStringLiteral("ondrelTestKey1");

    DropboxRig() : store(folder.path()) {}

    DropboxDependencies dependencies()
    {
        DropboxDependencies deps;
        deps.buildAppKey = appKey;
        deps.keyring = keyring;
        deps.endpoints = dropbox.endpoints();
        // These callbacks capture the rig's address, so the rig must stay in place while a hub
        // made from them exists.
        deps.open = [this](const QUrl &url) {
            opened.append(url);
            dropbox.signInOpened(url);
            return browserOpens;
        };
        deps.sleep = [this](double seconds, CancellationToken token) { return recordWait(&waits, seconds, std::move(token)); };
        deps.persistKey = [this](const QString &key) { persisted = key; };
        return deps;
    }

    static QCoro::Task<void> recordWait(QList<double> *waits, double seconds, CancellationToken token)
    {
        // Recorded before the cancellation check, so a wait cancelled beforehand still appears in
        // waits; no time really passes.
        waits->append(seconds);
        token.throwIfCancelled();
        co_return;
    }

    Integrations &makeHub()
    {
        Integrations::Options options;
        options.dropbox = dependencies();
        hub = std::make_unique<Integrations>(store, std::move(options));
        // Spins the event loop for up to 5000 ms, so a test starts with the stored record already
        // read.
        if (!QTest::qWaitFor([this] { return hub->storedConnectionRead(); }, 5000))
            qFatal("the keyring read never ended");
        return *hub;
    }

    // Stores a record as an earlier run would have left it.
    void storeRecord(double secondsLeft, const QString &key = appKey)
    {
        // A negative secondsLeft makes an expired record: -60 puts the expiry one minute in the
        // past. Call this before makeHub for the hub to find it at start.
        const DropboxCredentials record{key, dropbox.accessToken, dropbox.refreshToken, Clock::now().toUnix() + secondsLeft};
        keyring->items.insert(QStringLiteral("dropbox-session"), QString::fromUtf8(record.encode()));
    }

    // Connect…, the code pasted with blanks around it, and the exchange.
    void connect()
    {
        hub->startDropbox();
        hub->setAuthorizationCode(QStringLiteral("  ") + dropbox.expectedCode + QStringLiteral("\n"));
        finish(hub->finishDropbox());
    }

    Clip textClip(const QString &text = QStringLiteral("Shared text")) const
    {
        Clip clip;
        clip.id = newUuid();
        clip.kind = ClipKind::text;
        clip.text = text;
        return clip;
    }

    QList<LoopbackHttpServer::Request> requestsTo(const QByteArray &path) const
    {
        QList<LoopbackHttpServer::Request> found;
        for (const LoopbackHttpServer::Request &request : dropbox.server.requests()) {
            if (request.path() == path)
                found.append(request);
        }
        return found;
    }

    // Member order matters: store is built from folder's path, and hub, declared last, is
    // destroyed before the store, server and lists it uses.
    TempLibrary folder;
    ClipStore store;
    FakeDropboxServer dropbox;
    std::shared_ptr<platform::MemorySecretStore> keyring = std::make_shared<platform::MemorySecretStore>();
    QList<QUrl> opened;
    QList<double> waits;
    bool browserOpens = true;
    QString persisted;
    std::unique_ptr<Integrations> hub;
};

} // namespace ondrel::test
