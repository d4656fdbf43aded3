/*
 * Runs whole sync passes against the in-memory records and checks what stops them, how they end
 * and what starts them. Most tests give consent, add a clip, then either call sync and wait for it
 * or let the automatic triggers do so. Counts of lookups and database calls show how far a pass
 * came, and hooks on those calls change the library or the account in the middle of one. The
 * digest of the last clean pass links the tests, since it decides whether a later change needs a
 * new pass.
 */
#include "SyncRig.h"
#include "TestRegistry.h"

#include "sync/CloudRecordFormat.h"

#include <QSignalSpy>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

// Status texts are compared in full where they are fixed, and by their beginning where a report of
// issues or a pause goes on with more words.
class TestCloudSyncPass : public QObject {
    Q_OBJECT
private slots:
    // The guards end a pass before it asks the server; `busy` and sync off change nothing,
    // not even the status line.
    void guards_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("flagged");
        // The word before is a marker the test sets as the status, so finding it again shows that
        // the pass wrote no status.
        QTest::newRow("sync off") << QStringLiteral("off") << QStringLiteral("before") << false;
        QTest::newRow("busy") << QStringLiteral("busy") << QStringLiteral("before") << false;
        // A missing identity is handled like a set flag: sync is switched off and the account has
        // to be confirmed again.
        QTest::newRow("no identity") << QStringLiteral("no identity") << CloudSyncService::kConfirmAgain << true;
        QTest::newRow("confirmation flag") << QStringLiteral("flag") << CloudSyncService::kConfirmAgain << true;
        QTest::newRow("not configured") << QStringLiteral("not offered") << CloudSyncService::kNotConfigured << false;
    }
    void guards()
    {
        QFETCH(QString, setup);
        QFETCH(QString, state);
        QFETCH(bool, flagged);
        SyncRig rig(setup != u"not offered");
        // Starts from a state in which a pass would run; each row then spoils one condition, so
        // the result can be traced to that guard.
        rig.consented();
        if (setup == u"off")
            rig.setPreferences([](Preferences &p) { p.iCloudEnabled = false; });
        else if (setup == u"busy")
            rig.hub->setBusy(true);
        else if (setup == u"no identity")
            rig.setPreferences([](Preferences &p) { p.cloudAccountIdentity.reset(); });
        else if (setup == u"flag")
            rig.setPreferences([](Preferences &p) { p.cloudAccountNeedsConfirmation = true; });
        // Set after the preparation, so nothing done above can overwrite the marker.
        rig.hub->setCloudState(QStringLiteral("before"));
        // Created after the busy row has called setBusy, so the count covers the pass alone and
        // must stay at 0.
        QSignalSpy busy(rig.hub.get(), &Integrations::busyChanged);
        finish(rig.hub->sync());
        QCOMPARE(rig.hub->cloudState(), state);
        QCOMPARE(busy.count(), 0);
        // The guards come before the account lookup, not just before the first query.
        QCOMPARE(rig.accounts->lookups, 0);
        QCOMPARE(rig.preferences().cloudAccountNeedsConfirmation, flagged);
        if (flagged)
            QCOMPARE(rig.preferences().iCloudEnabled, false);
    }

    // A library that needs recovery is not synced.
    void recovery()
    {
        // Declared before the rig, so the folder outlives the store that is opened on it.
        TempLibrary folder;
        // The broken file has to be in place before the store is created on this folder.
        folder.write(ClipStore::kLibraryFileName, QByteArrayLiteral("{ not a library"));
        SyncRig rig;
        rig.store = std::make_unique<ClipStore>(folder.path());
        Integrations::Options options;
        options.loadLocalServices = false;
        DropboxDependencies dropbox;
        dropbox.keyring = std::make_shared<platform::MemorySecretStore>();
        options.dropbox = dropbox;
        options.cloudSync.accounts = rig.accounts;
        options.cloudSync.offered = true;
        rig.hub = std::make_unique<Integrations>(*rig.store, std::move(options));
        QVERIFY(rig.store->needsRecovery());
        // Switches sync on and gives it an identity, so neither an off switch nor a missing
        // identity can be what ends the pass.
        rig.store->updatePreferencesUnwritten([&rig](Preferences &p) {
            p.iCloudEnabled = true;
            p.cloudAccountIdentity = rig.accounts->identity();
        });
        finish(rig.hub->sync());
        QCOMPARE(rig.hub->cloudState(), CloudSyncService::kRecoverFirst);
        QCOMPARE(rig.accounts->lookups, 0);
        finish(rig.hub->requestCloudSyncEnable());
        // Enabling is refused as well, with a text of its own that differs from the one for a
        // pass.
        QCOMPARE(rig.hub->cloudState(), CloudSyncService::kRecoverBeforeEnabling);
    }

    // How a pass ends: clean, with the server failing in one of its ways, or with another
    // account than the confirmed one.
    void outcome_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("stillOn");
        QTest::addColumn<bool>("uploaded");
        // The last two columns tell whether the switch is still on after the pass and whether the
        // clip reached the server.
        QTest::newRow("clean") << QString() << QStringLiteral("Synced just now") << true << true;
        QTest::newRow("not authenticated in a phase")
            << QStringLiteral("code 9") << CloudSyncService::kUnavailable << false << false;
        QTest::newRow("account temporarily unavailable in a phase")
            << QStringLiteral("code 36") << CloudSyncService::kUnavailable << false << false;
        // Being offline is temporary, so consent stays and the pass can be repeated. The account
        // errors around it switch sync off.
        QTest::newRow("offline") << QStringLiteral("offline") << QStringLiteral("Sync paused · You’re offline · sync will retry")
                                 << true << false;
        QTest::newRow("lookup finds no account")
            << QStringLiteral("no account") << CloudSyncService::kUnavailable << false << false;
        QTest::newRow("lookup finds another user")
            << QStringLiteral("another user") << CloudSyncService::kAccountChanged << false << false;
        // The library holds a single clip, so when its record is refused nothing is uploaded,
        // although the pass itself runs to its end.
        QTest::newRow("one record refused") << QStringLiteral("record") << QStringLiteral("Synced with 1 issue") << true
                                            << false;
    }
    void outcome()
    {
        QFETCH(QString, fault);
        QFETCH(QString, state);
        QFETCH(bool, stillOn);
        QFETCH(bool, uploaded);
        SyncRig rig;
        rig.consented();
        rig.addText(QStringLiteral("hello"));
        MemoryDatabase &db = *rig.accounts->records;
        // Fails a single database call. The lookup does not go through the database, so the
        // account is still confirmed and the error comes up inside the pass.
        if (fault == u"code 9")
            db.failNextCalls(1, CloudCode::notAuthenticated);
        else if (fault == u"code 36")
            db.failNextCalls(1, CloudCode::accountTemporarilyUnavailable);
        else if (fault == u"offline")
            db.failNextCalls(1, CloudCode::networkUnavailable);
        else if (fault == u"no account")
            rig.accounts->failure = std::make_exception_ptr(CloudAccountUnavailable(CloudAccountUnavailable::Status::noAccount));
        else if (fault == u"another user")
            rig.accounts->account->user = QStringLiteral("mallory");
        else if (fault == u"record")
            db.setOnCall([&db, &rig](const QString &kind) {
                // Names the clip's record as refused when a modify call comes in. The call itself
                // is not failed, so the pass reports one issue and sync stays on.
                if (kind == u"modify")
                    for (const Clip &c : rig.store->clips())
                        db.failRecord(CloudSync::recordName(CloudSync::kClipCategory, c.id), CloudCode::invalidArguments);
            });
        finish(rig.hub->sync());
        QVERIFY2(rig.hub->cloudState().startsWith(state), qPrintable(rig.hub->cloudState()));
        QCOMPARE(rig.preferences().iCloudEnabled, stillOn);
        // An outcome that switches sync off also demands a new confirmation; the others leave both
        // settings alone.
        QCOMPARE(rig.preferences().cloudAccountNeedsConfirmation, !stillOn);
        QCOMPARE(rig.hub->busy(), false);
        QCOMPARE(!db.records().isEmpty(), uploaded);
        // Only the clean row keeps a digest. After an error or an issue it is empty, so the next
        // change of any kind can start another pass.
        QCOMPARE(rig.service().lastSyncDigest().isEmpty(), fault != QString());
        // The account is compared before anything is read, so the other user's records are never
        // queried.
        if (fault == u"another user")
            QCOMPARE(db.calls(QStringLiteral("query")), 0);
    }

    // Sync switched off, or the account changed, while a pass runs: the pass stops at its next
    // check, leaves the status the change set and sends nothing.
    void stoppedMidPass_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("state");
        QTest::newRow("switched off") << QStringLiteral("off") << CloudSyncService::kOff;
        QTest::newRow("account changed") << QStringLiteral("account") << CloudSyncService::kAccountSettingsChanged;
    }
    void stoppedMidPass()
    {
        QFETCH(QString, change);
        QFETCH(QString, state);
        SyncRig rig;
        // Started while sync is still off, and with the default debounce of 4 seconds, so the pass
        // under test is the one called by hand below.
        rig.service().startAutomaticSync();
        rig.consented();
        rig.addText(QStringLiteral("hello"));
        MemoryDatabase &db = *rig.accounts->records;
        db.setOnCall([&](const QString &kind) {
            // A query belongs to the reading part of a pass. Making the change there leaves the
            // sending part still to come, and that part must then not happen.
            if (kind != u"query")
                return;
            if (change == u"off")
                rig.hub->disableCloudSync(CloudSyncService::kOff, false);
            else
                emit rig.accounts->accountChanged();
        });
        finish(rig.hub->sync());
        // The pass that was stopped must not put its own result over the status written by the
        // change.
        QCOMPARE(rig.hub->cloudState(), state);
        QCOMPARE(rig.hub->busy(), false);
        QCOMPARE(rig.preferences().iCloudEnabled, false);
        QCOMPARE(db.calls(QStringLiteral("modify")), 0);
        QVERIFY(db.records().isEmpty());
    }

    // A clip the server holds with a date its payload contradicts is refused once: later passes
    // neither fetch it nor report it, until the record changes on the server.
    void refusedRecordIsRememberedBetweenPasses()
    {
        SyncRig rig;
        rig.consented();
        rig.addText(QStringLiteral("hello"));
        // Uploads the clip, so the server has a valid record to alter.
        finish(rig.hub->sync());
        QCOMPARE(rig.hub->cloudState(), CloudSyncText::syncedNow);
        MemoryDatabase &db = *rig.accounts->records;
        // A copy taken after the upload; its date is the reference for both rewrites and for the
        // last check on the local clip.
        const Clip clip = rig.store->clips().constFirst();
        const QString name = CloudSync::recordName(CloudSync::kClipCategory, clip.id);
        const auto redate = [&](double seconds) {
            CloudRecord r = *db.read(name);
            // Moves the date field alone and leaves the payload, so the two disagree. Both calls
            // count from the clip's own date, so 50 and then 80 seconds give two different
            // records.
            r.set(CloudSync::Field::changed, clip.modifiedAt.addingSeconds(seconds));
            finish(db.modify({r}));
        };
        redate(50);

        const QString refused = QStringLiteral("Synced with 1 issue");
        finish(rig.hub->sync());
        QVERIFY2(rig.hub->cloudState().startsWith(refused), qPrintable(rig.hub->cloudState()));
        // Taken after the pass that fetched and refused the record, so a further fetch in the loop
        // would raise it.
        int fetches = db.calls(QStringLiteral("fetch"));
        // Two passes, because the first clean one must not forget the refusal: if it did, the
        // second would fetch the record again.
        for (int pass = 0; pass < 2; ++pass) {
            finish(rig.hub->sync());
            QCOMPARE(rig.hub->cloudState(), CloudSyncText::syncedNow);
            QCOMPARE(db.calls(QStringLiteral("fetch")), fetches);
        }
        // The local clip keeps its date; nothing of the refused record was taken over.
        QCOMPARE(rig.store->clip(clip.id)->modifiedAt, clip.modifiedAt);

        // Written again on the server: fetched (and, still contradicted, refused) again.
        redate(80);
        finish(rig.hub->sync());
        QVERIFY2(rig.hub->cloudState().startsWith(refused), qPrintable(rig.hub->cloudState()));
        // The refusal holds for one state of the record, not for its name, so a new write on the
        // server opens it again.
        QVERIFY(db.calls(QStringLiteral("fetch")) > fetches);
        fetches = db.calls(QStringLiteral("fetch"));
        // The new state is remembered in turn, and the next pass is clean without a fetch.
        finish(rig.hub->sync());
        QCOMPARE(rig.hub->cloudState(), CloudSyncText::syncedNow);
        QCOMPARE(db.calls(QStringLiteral("fetch")), fetches);
    }

    // The triggers: after a clean pass a change of settings only starts nothing; after a pass
    // with issues any change starts one; the timer runs passes whatever the digest; a second
    // start installs nothing more.
    void triggers()
    {
        using namespace std::chrono_literals;
        // A debounce of 30 ms lets changes act quickly, while the timer's hour is too long to
        // start a pass during the test.
        SyncRig rig(true, 30ms, 3'600'000ms);
        rig.consented();
        rig.service().startAutomaticSync();
        QTRY_COMPARE(rig.hub->cloudState(), QStringLiteral("Synced just now"));
        // The test has not called sync, so this one lookup comes from the automatic start.
        QCOMPARE(rig.accounts->lookups, 1);
        // A doubled set of timers would show in this count, and would later start passes twice.
        const int timers = rig.service().findChildren<QTimer *>().size();
        rig.service().startAutomaticSync();
        QCOMPARE(rig.service().findChildren<QTimer *>().size(), timers);

        rig.setPreferences([](Preferences &p) { p.captureSound = true; });
        // Ten times the debounce, so a pass caused by the settings change would have begun by now.
        QTest::qWait(300);
        QCOMPARE(rig.accounts->lookups, 1);

        rig.addText(QStringLiteral("new"));
        QTRY_COMPARE(rig.accounts->lookups, 2);
        // The lookup is counted early in a pass. The records are complete only once the hub is no
        // longer busy.
        QTRY_COMPARE(rig.hub->busy(), false);
        QCOMPARE(rig.accounts->records->records().size(), 1);

        // A change made while a pass sends goes with a pass of its own, not with the next
        // timer's.
        bool once = true;
        rig.accounts->records->setOnCall([&](const QString &kind) {
            // The exchange lets the clip be added only once. Otherwise each sending pass would
            // create a new change and the passes would not come to an end.
            if (kind == u"modify" && std::exchange(once, false))
                rig.addText(QStringLiteral("copied while sending"));
        });
        rig.addText(QStringLiteral("sent"));
        // One record from before, the clip sent and the one copied during sending make three. The
        // timer is an hour away, so the third can only come from a pass started by its own change.
        QTRY_COMPARE(rig.accounts->records->records().size(), 3);
        QTRY_COMPARE(rig.hub->busy(), false);
        // Removed here because the hook refers to a local variable of this test.
        rig.accounts->records->setOnCall({});
        // The number of passes up to here may vary, so the next checks count from this value.
        const int lookups = rig.accounts->lookups;

        // A pass that ends with an error forgets the digest: the next settings change syncs.
        rig.accounts->records->failNextCalls(1, CloudCode::networkUnavailable);
        rig.addText(QStringLiteral("newer"));
        QTRY_COMPARE(rig.accounts->lookups, lookups + 1);
        QTRY_VERIFY(rig.hub->cloudState().startsWith(QStringLiteral("Sync paused")));
        rig.setPreferences([](Preferences &p) { p.captureSound = false; });
        // Earlier a settings change after a clean pass started nothing. Here it starts the second
        // lookup, because the failed pass left no digest to compare with.
        QTRY_COMPARE(rig.accounts->lookups, lookups + 2);
        QTRY_COMPARE(rig.hub->cloudState(), QStringLiteral("Synced just now"));
    }

    // The digest a clean pass keeps is of the library it sent: what it downloaded and what was
    // copied while it read the server are in it; a copy made while it sends is not.
    void passDigest_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("current");
        QTest::addColumn<bool>("asBefore");
        // The column current asks whether the kept digest matches the library after the pass, and
        // asBefore whether it matches the one before. With no change both hold.
        QTest::newRow("nothing else") << QString() << true << true;
        QTest::newRow("downloaded") << QStringLiteral("download") << true << false;
        QTest::newRow("copied while reading") << QStringLiteral("query") << true << false;
        // The new clip was not part of what was sent, so the digest still matches the old library
        // and not the present one. That difference is what makes the clip start a pass of its own.
        QTest::newRow("copied while sending") << QStringLiteral("modify") << false << true;
    }
    void passDigest()
    {
        QFETCH(QString, change);
        QFETCH(bool, current);
        QFETCH(bool, asBefore);
        SyncRig rig;
        rig.consented();
        rig.addText(QStringLiteral("here"));
        // Taken before the pass and before the other computer uploads, as the reference for the
        // column asBefore.
        const QString before = finish(CloudSyncService::digest(rig.store->snapshot()));
        std::unique_ptr<SyncRig> other;
        bool once = true;
        if (change == u"download") {
            other = std::make_unique<SyncRig>();
            // Both rigs now use one set of records and the same account, so the second acts as
            // another computer of the same user.
            other->accounts->records = rig.accounts->records;
            other->consented();
            other->addText(QStringLiteral("from the other computer"));
            finish(other->hub->sync());
            QCOMPARE(other->hub->cloudState(), QStringLiteral("Synced just now"));
        } else if (!change.isEmpty()) {
            rig.accounts->records->setOnCall([&rig, &once, change](const QString &kind) {
                // Adds the clip on the first call of the chosen kind only, so later calls in the
                // same pass do not alter the library again.
                if (kind == change && std::exchange(once, false))
                    rig.addText(QStringLiteral("copied meanwhile"));
            });
        }
        finish(rig.hub->sync());
        rig.accounts->records->setOnCall({});
        QCOMPARE(rig.hub->cloudState(), QStringLiteral("Synced just now"));
        // Computed after the pass, so it includes a downloaded clip or one added by the hook.
        const QString now = finish(CloudSyncService::digest(rig.store->snapshot()));
        QCOMPARE(rig.service().lastSyncDigest() == now, current);
        QCOMPARE(rig.service().lastSyncDigest() == before, asBefore);
    }

    // The timer starts passes without any change in the library, and stops doing so when sync is
    // switched off.
    void timer()
    {
        using namespace std::chrono_literals;
        // The reverse of the triggers test: changes would wait an hour, and the timer fires every
        // 50 ms.
        SyncRig rig(true, 3'600'000ms, 50ms);
        rig.consented();
        rig.service().startAutomaticSync();
        // At least three lookups show that the timer goes on after a clean pass, though the
        // library is still the same.
        QTRY_VERIFY(rig.accounts->lookups >= 3);
        rig.hub->disableCloudSync(CloudSyncService::kOff, false);
        // A pass may be under way at the moment of switching off. It has to end before the count
        // is taken, or its lookup could be mistaken for a new one.
        QTRY_COMPARE(rig.hub->busy(), false);
        const int lookups = rig.accounts->lookups;
        // Four intervals of the timer, enough for another pass to show if one were still being
        // started.
        QTest::qWait(200);
        QCOMPARE(rig.accounts->lookups, lookups);
    }
};

ONDREL_TEST(TestCloudSyncPass)
#include "TestCloudSyncPass.moc"
