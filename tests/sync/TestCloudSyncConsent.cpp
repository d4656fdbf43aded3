/*
 * Checks when sync may be switched on and which account a library is bound to. The first tests
 * cover the identity string itself; the others build a fresh SyncRig, put it in a starting state,
 * run a request or a confirmation to its end and compare the hub's status with the stored
 * preferences. Where consent is withheld or lost, several tests also check that the library file,
 * the records or the number of queries did not change.
 */
#include "SyncRig.h"
#include "TestRegistry.h"

#include "io/AtomicFile.h"
#include "sync/CloudAccountPolicy.h"

#include <QSignalSpy>
#include <QtTest>

#include <cerrno>

using namespace ondrel;
using namespace ondrel::test;

// Each test with a rig builds its own, so no preference, record or lookup count passes from one
// row to the next.
class TestCloudSyncConsent : public QObject {
    Q_OBJECT
private slots:
    // The identity binds the normalised address and the user the server confirmed, within
    // their limits.
    void identityLimits_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("valid");
        const QString prefix = QStringLiteral("https://sync.example.org/");
        // The prefix has 25 characters, so 185 times d fill it up to 210. All of it is ASCII,
        // which makes characters and bytes the same count, and one more d gives the first refused
        // length.
        const QString address210 = prefix + QString(210 - prefix.size(), u'd');
        QTest::newRow("address of 210 bytes") << address210 << QStringLiteral("alice") << true;
        QTest::newRow("address of 211 bytes") << address210 + u'd' << QStringLiteral("alice") << false;
        QTest::newRow("user of 255 bytes") << prefix + u'd' << QString(255, u'u') << true;
        QTest::newRow("user of 256 bytes") << prefix + u'd' << QString(256, u'u') << false;
        // Each row from here on keeps a short, valid address, so the user alone decides the
        // result.
        QTest::newRow("empty user") << prefix + u'd' << QString() << false;
        QTest::newRow("a space") << prefix + u'd' << QStringLiteral("al ice") << false;
        QTest::newRow("0x7F") << prefix + u'd' << QStringLiteral("al\x7f" "ice") << false;
        QTest::newRow("non-ASCII") << prefix + u'd' << QStringLiteral("alicé") << false;
        QTest::newRow("signs") << prefix + u'd' << QStringLiteral("a!~@.b") << true;
    }
    void identityLimits()
    {
        QFETCH(QString, address);
        QFETCH(QString, user);
        QFETCH(bool, valid);
        const std::optional<QString> id = syncidentity::identity(QUrl(address), user);
        QCOMPARE(id.has_value(), valid);
        // What the identity function accepts must also pass the policy's own check, or a consent
        // could be stored that the policy then rejects.
        if (id)
            QVERIFY(CloudAccountPolicy::validIdentity(*id));
    }

    // Spellings of one address give one identity; the NUL keeps address and user apart.
    void identityNormalisation()
    {
        const auto id = [](const QString &address, const QString &user) {
            // A refused spelling becomes an empty string, so it shows up as a mismatch with the
            // base instead of a read of an empty optional.
            return syncidentity::identity(QUrl(address), user).value_or(QString());
        };
        const QString base = id(QStringLiteral("https://sync.example.org/lib"), QStringLiteral("alice"));
        // The case of the scheme and the host and a slash at the end make no difference.
        QCOMPARE(id(QStringLiteral("HTTPS://Sync.Example.ORG/lib/"), QStringLiteral("alice")), base);
        // The name and password inside the address, the query and the fragment are dropped. The
        // bob in the address does not replace the user alice that is passed beside it.
        QCOMPARE(id(QStringLiteral("https://bob:pw@sync.example.org/lib?x=1#top"), QStringLiteral("alice")), base);
        // The path keeps its case, as does the user on the next line: Lib and lib, or Alice and
        // alice, are different accounts.
        QVERIFY(id(QStringLiteral("https://sync.example.org/Lib"), QStringLiteral("alice")) != base);
        QVERIFY(id(QStringLiteral("https://sync.example.org/lib"), QStringLiteral("Alice")) != base);
        QVERIFY(syncidentity::identity(QStringLiteral("https://sync.example.org/li"), QStringLiteral("balice"))
                != syncidentity::identity(QStringLiteral("https://sync.example.org/lib"), QStringLiteral("alice")));
    }

    // Switching on: consent applies at once for a first or the same account, and asks (saving
    // nothing) for another account or a stored confirmation flag.
    void switchOn_data()
    {
        QTest::addColumn<QString>("storedUser");
        QTest::addColumn<bool>("flag");
        QTest::addColumn<bool>("asks");
        // An empty user stands for a library with no stored identity. The fake confirms alice, so
        // alice is the same account in the rows below and bob another one.
        QTest::newRow("never enabled") << QString() << false << false;
        QTest::newRow("same identity") << QStringLiteral("alice") << false << false;
        QTest::newRow("another identity") << QStringLiteral("bob") << false << true;
        // The flag alone is enough to ask, even though the identity matches.
        QTest::newRow("confirmation flag, same identity") << QStringLiteral("alice") << true << true;
    }
    void switchOn()
    {
        QFETCH(QString, storedUser);
        QFETCH(bool, flag);
        QFETCH(bool, asks);
        SyncRig rig;
        std::optional<QString> stored;
        // Built from the fake's own address, so a stored bob differs from the confirmed account in
        // the user only.
        if (!storedUser.isEmpty())
            stored = syncidentity::identity(rig.accounts->account->address, storedUser);
        rig.setPreferences([&](Preferences &p) {
            p.cloudAccountIdentity = stored;
            p.cloudAccountNeedsConfirmation = flag;
        });
        // The prepared preferences must be on disk before the file is read, or their own late
        // write would look like a change made by the request.
        QVERIFY(rig.store->flush());
        const QByteArray before = rig.folder.read(ClipStore::kLibraryFileName);
        finish(rig.hub->requestCloudSyncEnable());
        QCOMPARE(rig.hub->cloudChecking(), false);
        if (asks) {
            // The question leaves the library as it was: sync stays off and the old identity stays
            // stored, while the account the lookup found waits in the service as pending.
            QCOMPARE(rig.hub->cloudAccountConfirmationRequired(), true);
            QCOMPARE(rig.hub->cloudState(), CloudSyncService::kConfirm);
            QCOMPARE(rig.preferences().iCloudEnabled, false);
            QCOMPARE(rig.preferences().cloudAccountIdentity, stored);
            QCOMPARE(rig.service().pendingAccount()->second, rig.accounts->identity());
            // A second flush brings out any write still waiting, so equal bytes show that asking
            // saved nothing.
            QVERIFY(rig.store->flush());
            QCOMPARE(rig.folder.read(ClipStore::kLibraryFileName), before);
            // No query may reach the database before the user has agreed to the account.
            QCOMPARE(rig.accounts->records->calls(QStringLiteral("query")), 0);
        } else {
            QCOMPARE(rig.hub->cloudAccountConfirmationRequired(), false);
            QCOMPARE(rig.preferences().iCloudEnabled, true);
            QCOMPARE(rig.preferences().cloudAccountIdentity, rig.accounts->identity());
            // Switching on includes a first pass, so the status is already that of a finished sync
            // when the request ends.
            QCOMPARE(rig.hub->cloudState(), QStringLiteral("Synced just now"));
        }
    }

    // Confirming: a fresh lookup of the same account binds the library to it and syncs; a
    // moved generation, another account at the fresh lookup or a failed lookup never merge.
    void confirm_data()
    {
        QTest::addColumn<QString>("between");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("confirmed") << QString() << QStringLiteral("Synced just now") << true;
        // The three refusals leave sync off, each with a status of its own that tells the user
        // why.
        QTest::newRow("generation moved") << QStringLiteral("account changed") << CloudSyncService::kOffUnchanged << false;
        QTest::newRow("another account at the lookup")
            << QStringLiteral("user changed") << CloudSyncService::kAccountChangedAgain << false;
        QTest::newRow("lookup failed") << QStringLiteral("offline")
                                       << QStringLiteral("Sync is off · You’re offline · sync will retry") << false;
    }
    void confirm()
    {
        QFETCH(QString, between);
        QFETCH(QString, state);
        QFETCH(bool, enabled);
        SyncRig rig;
        rig.service().startAutomaticSync();
        // Gives a pass something to upload. Without a clip the records would be empty after a
        // successful confirmation too, and the check on them below would tell nothing.
        rig.addText(QStringLiteral("local history"));
        rig.setPreferences([&](Preferences &p) {
            // The library is bound to bob while the fake confirms alice, which makes the request
            // stop at the question.
            p.cloudAccountIdentity = syncidentity::identity(rig.accounts->account->address, QStringLiteral("bob"));
        });
        finish(rig.hub->requestCloudSyncEnable());
        QVERIFY(rig.hub->cloudAccountConfirmationRequired());
        // The change falls between the question and the answer. The first case only sends the
        // signal and keeps alice, so a matching account is not enough. The second changes the user
        // without a signal, so only the fresh lookup can notice it. The third makes that lookup
        // throw.
        if (between == u"account changed")
            emit rig.accounts->accountChanged();
        else if (between == u"user changed")
            rig.accounts->account->user = QStringLiteral("carol");
        else if (between == u"offline")
            rig.accounts->failure = std::make_exception_ptr(CloudError(CloudCode::networkUnavailable, QString()));
        finish(rig.hub->confirmCloudSyncAccountChange());
        QCOMPARE(rig.hub->cloudState(), state);
        QCOMPARE(rig.preferences().iCloudEnabled, enabled);
        QCOMPARE(rig.hub->cloudChecking(), false);
        // The question is closed in the refused cases as well, so the user has to start again with
        // a new request.
        QCOMPARE(rig.hub->cloudAccountConfirmationRequired(), false);
        // The local clip reaches the server exactly when the confirmation succeeded.
        QCOMPARE(rig.accounts->records->records().isEmpty(), !enabled);
        // The stored identity has moved from bob to alice.
        if (enabled)
            QCOMPARE(rig.preferences().cloudAccountIdentity, rig.accounts->identity());
    }

    // A consent the library file cannot keep leaves sync off, with the earlier consent.
    void failedSave()
    {
        SyncRig rig;
        {
            // Makes writes fail as on a full disk. The inner block limits this to the request, and
            // the checks below run with the override gone.
            AtomicFile::WriteOverride full([](int, const char *, qint64) -> qint64 {
                errno = ENOSPC;
                return -1;
            });
            finish(rig.hub->requestCloudSyncEnable());
        }
        QCOMPARE(rig.hub->cloudState(), CloudSyncService::kConsentNotSaved);
        QCOMPARE(rig.preferences().iCloudEnabled, false);
        // No consent had been given before, so going back to the earlier one means no identity at
        // all, both in the preferences and in the service.
        QCOMPARE(rig.preferences().cloudAccountIdentity, std::optional<QString>());
        QCOMPARE(rig.service().currentIdentity(), std::optional<QString>());
        // The pass must wait for the saved consent: had it begun first, a query would have been
        // counted.
        QCOMPARE(rig.accounts->records->calls(QStringLiteral("query")), 0);
    }

    // A changed account switches sync off and asks for confirmation, even if sync was never
    // on; turning the switch off keeps the identity, and the same account comes back without
    // a question.
    void accountChangeAndSwitchOff()
    {
        SyncRig rig;
        rig.service().startAutomaticSync();
        // Sync is off and no identity is stored here, yet the signal still sets the flag.
        emit rig.accounts->accountChanged();
        QCOMPARE(rig.hub->cloudState(), CloudSyncService::kAccountSettingsChanged);
        QVERIFY(rig.preferences().cloudAccountNeedsConfirmation);
        QVERIFY(rig.store->flush());

        // Cleared by hand, because with the flag set the next request would stop at the question
        // instead of switching on.
        rig.setPreferences([](Preferences &p) { p.cloudAccountNeedsConfirmation = false; });
        finish(rig.hub->requestCloudSyncEnable());
        QVERIFY(rig.preferences().iCloudEnabled);
        rig.hub->disableCloudSync(CloudSyncService::kOff, false);
        QCOMPARE(rig.preferences().iCloudEnabled, false);
        // The identity outlives the switch, and this is what lets the request below recognise the
        // account and go through without asking.
        QCOMPARE(rig.preferences().cloudAccountIdentity, rig.accounts->identity());
        finish(rig.hub->requestCloudSyncEnable());
        QCOMPARE(rig.hub->cloudAccountConfirmationRequired(), false);
        QVERIFY(rig.preferences().iCloudEnabled);
    }

    // Wrong credentials or a build without cloud sync leave it off with the reason.
    void switchOnRefused_data()
    {
        QTest::addColumn<bool>("offered");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("state");
        // The lookup itself refuses here. In the next row the account is fine and the build alone
        // is the reason.
        QTest::newRow("not signed in") << true << false
                                       << QStringLiteral("Sync is off · Sign in to your sync server in Settings → Connections.");
        QTest::newRow("not offered") << false << true << CloudSyncService::kNotConfigured;
    }
    void switchOnRefused()
    {
        QFETCH(bool, offered);
        QFETCH(bool, signedIn);
        QFETCH(QString, state);
        SyncRig rig(offered);
        // The same error a lookup throws when no account is set, but the fake's account field
        // stays filled.
        if (!signedIn)
            rig.accounts->failure = std::make_exception_ptr(CloudAccountUnavailable(CloudAccountUnavailable::Status::noAccount));
        finish(rig.hub->requestCloudSyncEnable());
        QCOMPARE(rig.hub->cloudState(), state);
        QCOMPARE(rig.preferences().iCloudEnabled, false);
        // A refused request must not leave the hub showing a check that is still running.
        QCOMPARE(rig.hub->cloudChecking(), false);
    }
};

ONDREL_TEST(TestCloudSyncConsent)
#include "TestCloudSyncConsent.moc"
