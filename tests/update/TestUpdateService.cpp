/*
 * Drives update checks and downloads through the hub, with a real UpdateService behind it and a
 * feed, archive and signing key made on the spot. A Rig installs a 1.0 bundle in a temporary
 * folder and ties the service to the hub; publish() puts a signed feed and its archive on the
 * loopback server. The tests then start a check or a download on the hub, wait for it with
 * finish(), and read back the state text, the offer and the busy flag. Publishing comes before the
 * check, and the check before the download, which works from the offer the check left.
 */
#include "TestRegistry.h"

#include "AwaitTask.h"
#include "LoopbackHttpsServer.h"
#include "TempLibrary.h"
#include "UpdateFixtures.h"
#include "UpdateServiceTestAccess.h"
#include "net/IntegrationError.h"
#include "connections/Integrations.h"
#include "store/ClipStore.h"
#include "update/UpdateFeed.h"
#include "update/UpdatePreparation.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;
using namespace ondrel::update;

namespace {

Integrations::Options offline()
{
    Integrations::Options options;
    options.loadLocalServices = false;
    return options;
}

// A directory install of 1.0 in a temporary folder, its hub, and a signed feed on a local
// HTTPS server whose authority only this service trusts.
struct Rig {
    // The order of the members matters. Later ones are built from earlier ones (store from
    // library, hub from store, current from dir), and the service, which is given references to
    // hub and store, is destroyed before both.
    QTemporaryDir dir;
    TempLibrary library;
    ClipStore store{library.path()};
    Integrations hub{store, offline()};
    LoopbackHttpsServer server;
    release::ReleaseKey key = release::ReleaseKey::generate();
    QString current = dir.filePath(QStringLiteral("apps/Ondrel"));
    std::unique_ptr<UpdateService> service;
    int quitRequests = 0;

    // An empty feedUrl means the feed on this Rig's own server; a test passes another address only
    // to see it refused.
    explicit Rig(const QString &feedUrl = {})
    {
        makeBundle(current, QStringLiteral("1.0"));
        InstallLocation location;
        location.kind = InstallLocation::Kind::directory;
        location.bundle = current;
        // Dereferenced without a check, so makeBundle() has to run first. The installed version is
        // then the one read from disk, "1.0", and not a second copy of the literal.
        location.info = *readBundleInfo(current);
        location.version = location.info.shortVersion;
        // Quitting is only counted; the test process keeps running, which to the service looks
        // like a quit that was refused. The lambda holds this, so a Rig must stay where it was
        // built.
        UpdateService::Deps deps{.hub = hub, .store = store, .requestQuit = [this] { ++quitRequests; }};
        deps.location = location;
        deps.dataFolder = dir.filePath(QStringLiteral("data"));
        deps.cacheFolder = dir.filePath(QStringLiteral("cache"));
        deps.writable = [](const QString &) { return true; };
        service = UpdateServiceTestAccess::withFeed(std::move(deps), feedUrl.isEmpty() ? server.url(QStringLiteral("/feed.json")) : feedUrl,
                                                    QString::fromLatin1(key.publicKey().toBase64()), server.authority());
    }

    // Signs a manifest that names the archive by the hex of its SHA-256, then serves both. A test
    // can break one link afterwards by setting either path again; the manifest is returned so that
    // a feed can be rebuilt from the same content.
    QByteArray publish(const QString &version, const QByteArray &archive = "archive")
    {
        const QByteArray manifest = release::manifestJson(
            version, server.url(QStringLiteral("/Ondrel.zip")),
            QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex()), QStringLiteral("ONDREL"));
        server.set(QStringLiteral("/feed.json"), {200, release::feedDocument(manifest, key)});
        server.set(QStringLiteral("/Ondrel.zip"), {200, archive});
        return manifest;
    }
};

} // namespace

class TestUpdateService : public QObject {
    Q_OBJECT

private slots:
    void checksCompareTheSignedVersion_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("offer");
        QTest::newRow("newer") << "1.10" << "Version 1.10 is available" << true;
        QTest::newRow("equal") << "1.0" << "You’re up to date" << false;
        QTest::newRow("older") << "0.9" << "You’re up to date" << false;
    }
    void checksCompareTheSignedVersion()
    {
        QFETCH(QString, offered);
        QFETCH(QString, state);
        QFETCH(bool, offer);
        Rig rig;
        // An earlier offer is replaced, or cleared when nothing is newer.
        rig.hub.setUpdate(UpdateManifest{QStringLiteral("0.5"), QUrl(), QString(), QString()});
        rig.publish(offered);
        finish(rig.hub.checkForUpdates());
        QCOMPARE(rig.hub.updateState(), state);
        // In the equal and older rows this proves that the 0.5 set above was cleared, not just
        // that nothing new was added.
        QCOMPARE(rig.hub.update().has_value(), offer);
        if (offer)
            QCOMPARE(rig.hub.update()->version, offered);
        QVERIFY(!rig.hub.busy());
    }

    void badFeedsKeepTheEarlierOffer_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("state");
        QTest::newRow("payload re-encoded") << "re-encoded" << signatureFailedText();
        QTest::newRow("feed over 64 KiB") << "large" << IntegrationError::invalidResponse().description();
        QTest::newRow("not found") << "404" << IntegrationError::http(404).description();
        QTest::newRow("plain http feed") << "http" << notConfiguredText();
    }
    void badFeedsKeepTheEarlierOffer()
    {
        QFETCH(QString, fault);
        QFETCH(QString, state);
        // The plain http address replaces the Rig's own feed. The loopback server still publishes
        // 2.0, so the request count at the end shows that the service did not turn to it instead.
        Rig rig(fault == QLatin1String("http") ? QStringLiteral("http://127.0.0.1:1/feed.json") : QString());
        // Version 1.5 lies between the installed 1.0 and the published 2.0. Had a bad feed been
        // believed, 2.0 would stand in its place; had the failure cleared the offer, the
        // comparison would find nothing.
        const UpdateManifest earlier{QStringLiteral("1.5"), QUrl(QStringLiteral("https://127.0.0.1/x.zip")), QString(64, u'a'),
                                     QStringLiteral("ONDREL")};
        rig.hub.setUpdate(earlier);
        const QByteArray manifest = rig.publish(QStringLiteral("2.0"));
        if (fault == QLatin1String("re-encoded")) {
            // The payload is parsed and written again with indentation while the rest of the feed,
            // signature included, stays. The values are the same, so a check that compared the
            // parsed content instead of the signed bytes would let this pass.
            QJsonObject feed = QJsonDocument::fromJson(release::feedDocument(manifest, rig.key)).object();
            feed.insert(QStringLiteral("payload"),
                        QString::fromLatin1(QJsonDocument::fromJson(manifest).toJson(QJsonDocument::Indented).toBase64()));
            rig.server.set(QStringLiteral("/feed.json"), {200, QJsonDocument(feed).toJson()});
        } else if (fault == QLatin1String("large")) {
            // 65,537 bytes, one more than the 64 KiB a feed may have.
            rig.server.set(QStringLiteral("/feed.json"), {200, QByteArray(64 * 1024 + 1, ' ')});
        } else if (fault == QLatin1String("404")) {
            rig.server.set(QStringLiteral("/feed.json"), {404, "gone"});
        }
        finish(rig.hub.checkForUpdates());
        QCOMPARE(rig.hub.updateState(), state);
        QCOMPARE(rig.hub.update(), std::optional<UpdateManifest>(earlier));
        // The address has to be turned down before any request is made.
        if (fault == QLatin1String("http"))
            QCOMPARE(rig.server.requests(QStringLiteral("/feed.json")), 0);
    }

    // The whole chain in this process up to the swap: a quit that is refused gives its text,
    // keeps the offer and frees the hub; the script, left waiting for us, gives up and clears
    // the staging.
    void aRefusedQuitShowsItsTextAndKeepsTheOffer()
    {
        Rig rig;
        const QString release = rig.dir.filePath(QStringLiteral("release/Ondrel"));
        makeBundle(release, QStringLiteral("1.1"));
        // Signing comes after the bundle is complete and before it is packed, so that the archive
        // carries the signature. The key is the Rig's, whose public half the service was given.
        release::signBundle(release, QStringLiteral("ONDREL"), rig.key);
        const QString zip = rig.dir.filePath(QStringLiteral("release/Ondrel.zip"));
        release::makeArchive(release, zip);
        QFile file(zip);
        QVERIFY(file.open(QIODevice::ReadOnly));
        rig.publish(QStringLiteral("1.1"), file.readAll());
        finish(rig.hub.checkForUpdates());
        QCOMPARE(rig.hub.updateState(), QStringLiteral("Version 1.1 is available"));

        // Both sides wait briefly to keep the test short: the service 300 ms for the quit, the
        // script three ticks for this process to end. Neither wait can succeed, as requestQuit
        // only counts.
        rig.service->setQuitWaitMs(300);
        SwapTiming timing;
        timing.waitTicks = 3;
        timing.interval = QStringLiteral("0.05");
        rig.service->setSwapTiming(timing);
        QStringList states;
        // Connected after the check, so the list starts with the download and its texts can be
        // compared in full, order included.
        connect(&rig.hub, &Integrations::updateStateChanged, this, [&] { states.append(rig.hub.updateState()); });
        finish(rig.hub.downloadUpdate(true));
        QCOMPARE(states,
                 (QStringList{QStringLiteral("Downloading update…"), QStringLiteral("Verifying update…"),
                              QStringLiteral("Preparing update…"),
                              QStringLiteral("Ondrel couldn’t quit to install the update. Your installed app is unchanged.")}));
        QCOMPARE(rig.quitRequests, 1);
        QVERIFY(!rig.hub.busy());
        QCOMPARE(rig.hub.update()->version, QStringLiteral("1.1"));
        // The script saw this process still running and removed what was staged.
        const QString apps = QFileInfo(rig.current).path();
        // Polled, because the script is a process of its own and may still be clearing up when the
        // download task has finished. Hidden entries are listed too, so staging under a dot name
        // would show.
        QTRY_COMPARE_WITH_TIMEOUT(QDir(apps).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                                  QStringList{QStringLiteral("Ondrel")}, 10'000);
        QCOMPARE(readBundleInfo(rig.current)->shortVersion, QStringLiteral("1.0"));
        // Nothing may stay in the data folder either; a receipt left there would speak of a swap
        // that did not take place.
        QTRY_COMPARE(QDir(rig.dir.filePath(QStringLiteral("data"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList());
    }

    void aChecksumMismatchInstallsNothing()
    {
        Rig rig;
        rig.publish(QStringLiteral("1.1"));
        finish(rig.hub.checkForUpdates());
        // Swapped after the check: the offer still carries the hash of "archive", while the server
        // now sends other bytes. The signed feed is untouched, so only the checksum can catch
        // this.
        rig.server.set(QStringLiteral("/Ondrel.zip"), {200, "another archive"});
        finish(rig.hub.downloadUpdate(true));
        QCOMPARE(rig.hub.updateState(), UpdatePreparation::checksumText());
        QVERIFY(!rig.hub.busy());
        // The offer stays, so the download can be tried again, and no quit was requested: the
        // archive is checked before the program is asked to end.
        QVERIFY(rig.hub.update().has_value());
        QCOMPARE(rig.quitRequests, 0);
        QCOMPARE(QDir(QFileInfo(rig.current).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("Ondrel")});
    }
};

ONDREL_TEST(TestUpdateService)
#include "TestUpdateService.moc"
