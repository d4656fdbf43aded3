/*
 * Gives the sync tests a complete client side in one object, with a temporary library, a fake
 * account layer, an in-memory record store and the real sync service built on them. Tests steer a
 * run through the fake's public fields and read the results from the preferences, the hub's status
 * and the records. A lookup suspends on a timer, so lookups and passes need a running event loop.
 * The records sit behind a shared pointer, so two rigs can be given one server.
 */
#pragma once

#include "AwaitTask.h"
#include "TempLibrary.h"

#include "connections/Integrations.h"
#include "fake/MemorySecretStore.h"
#include "store/ClipStore.h"
#include "sync/CloudSyncService.h"
#include "sync/MemoryDatabase.h"
#include "sync/SyncAccount.h"
#include "sync/SyncIdentity.h"

#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <functional>
#include <memory>

namespace ondrel::test {

// The account layer without a server: the account it confirms, a failure to throw instead, and
// a hook that runs while a lookup waits.
class FakeAccounts final : public SyncAccountLayer {
public:
    std::optional<SyncAccountAddress> account =
        SyncAccountAddress{QUrl(QStringLiteral("https://sync.example.org/ondrel")), QStringLiteral("alice")};
    // Takes precedence over the account and stays set, so each later lookup throws it too.
    std::exception_ptr failure;
    std::function<void()> duringLookup;
    std::shared_ptr<MemoryDatabase> records = std::make_shared<MemoryDatabase>();
    int lookups = 0;

    std::optional<SyncAccountAddress> stored() const override { return account; }
    QCoro::Task<SyncAccountAddress> lookup() override
    {
        // Counted before the wait, so a lookup that fails later is counted as well.
        ++lookups;
        QTimer wait;
        wait.setSingleShot(true);
        wait.start(1);
        // Suspends the lookup so that the caller really has to wait. The hook runs after it and
        // before the two checks, so what it changes decides this same lookup.
        co_await wait;
        if (duringLookup)
            duringLookup();
        if (failure)
            std::rethrow_exception(failure);
        if (!account)
            throw CloudAccountUnavailable(CloudAccountUnavailable::Status::noAccount);
        const SyncAccountAddress confirmed = *account; // co_return would move from the member
        co_return confirmed;
    }
    std::shared_ptr<CloudDatabase> database() override { return records; }
    QCoro::Task<std::optional<QString>> save(QUrl address, QString user, QString password) override
    {
        account = SyncAccountAddress{address, user};
        co_return std::nullopt;
    }
    QCoro::Task<void> remove() override
    {
        account.reset();
        co_return;
    }

    // Needs an account that is set and within the identity limits, as both optionals are
    // dereferenced unchecked.
    QString identity() const { return *syncidentity::identity(account->address, account->user); }
};

// A library, its hub with the fake account layer, and the sync service inside it.
struct SyncRig {
    // The defaults, 4 seconds and one hour, keep the automatic triggers out of a short test; a
    // test of a trigger passes a small value for it.
    explicit SyncRig(bool offered = true, std::chrono::milliseconds debounce = std::chrono::milliseconds(4000),
                     std::chrono::milliseconds interval = std::chrono::milliseconds(3'600'000))
        : store(std::make_unique<ClipStore>(folder.path()))
    {
        Integrations::Options options;
        options.loadLocalServices = false;
        DropboxDependencies dropbox;
        dropbox.keyring = std::make_shared<platform::MemorySecretStore>();
        options.dropbox = dropbox;
        options.cloudSync.accounts = accounts;
        options.cloudSync.offered = offered;
        options.cloudSync.debounce = debounce;
        options.cloudSync.interval = interval;
        hub = std::make_unique<Integrations>(*store, std::move(options));
    }

    CloudSyncService &service() { return hub->cloudSync(); }
    const Preferences &preferences() const { return store->snapshot().preferences; }
    void setPreferences(const std::function<void(Preferences &)> &edit)
    {
        // Returns once the edit is saved. A failed check leaves only this helper, and the test
        // goes on.
        const EditResult result = store->updatePreferences(edit);
        if (result.applied())
            QVERIFY(store->wait(result));
    }
    // Sync on for the fake's account, as a confirmed consent leaves it.
    void consented()
    {
        // Writes the preferences alone and asks for no lookup, so the count stays at 0.
        const QString id = accounts->identity();
        setPreferences([&id](Preferences &p) {
            p.iCloudEnabled = true;
            p.cloudAccountIdentity = id;
            p.cloudAccountNeedsConfirmation = false;
        });
    }
    void addText(const QString &text)
    {
        auto inserted = store->insert(Clip::create(ClipKind::text, text, text, QStringLiteral("Editor"),
                                                   QStringLiteral("org.example.editor")));
        QVERIFY(store->wait(inserted.saved));
    }

    // The order matters: the store opens the folder's path, and the hub refers to the store.
    // Destruction runs backwards, so the hub goes first and the folder last.
    TempLibrary folder;
    std::shared_ptr<FakeAccounts> accounts = std::make_shared<FakeAccounts>();
    std::unique_ptr<ClipStore> store;
    std::unique_ptr<Integrations> hub;
};

} // namespace ondrel::test
