/*
 * Checks what the Integrations hub reports and refuses around Dropbox and the writing tools,
 * without an account or a model server. The tests build a ClipStore on a temporary folder and a
 * hub over it, with options from withBuildKey(). State is read through the hub's getters and
 * signal spies. The asynchronous write() and share() are run to their end with finish(), and a
 * refusal arrives as a thrown IntegrationError. App keys and links are also checked directly
 * through static functions.
 */
#include "TestRegistry.h"

#include "AwaitTask.h"
#include "WritingFakes.h"
#include "TempLibrary.h"
#include "net/IntegrationError.h"
#include "connections/Integrations.h"
#include "store/ClipStore.h"
#include "util/Uuid.h"

#include <QSignalSpy>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// The key goes in as the build's own, in contrast to one set later with setDropboxAppKey(), which
// has to equal it for Dropbox to stay configured.
Integrations::Options withBuildKey(const QString &key, bool loadLocalServices = true)
{
    Integrations::Options options;
    options.loadLocalServices = loadLocalServices;
    options.dropbox = DropboxDependencies{key};
    // Nothing answers there, whatever else runs on this computer.
    options.localModelServer = deadLoopbackServer();
    return options;
}

// Sets what the sharing test needs and no more: an id of its own, the kind and the text.
Clip textClip(const QString &text)
{
    Clip clip;
    clip.id = newUuid();
    clip.kind = ClipKind::text;
    clip.text = text;
    return clip;
}

} // namespace

class TestIntegrations : public QObject {
    Q_OBJECT

private slots:
    void startsWithTheLinuxStateLines()
    {
        // Folder, store and hub are declared in this order in each test: the hub works on the
        // store and the store on the folder, and they are destroyed the other way round.
        TempLibrary folder;
        ClipStore store(folder.path());
        Integrations hub(store, withBuildKey(QStringLiteral("abcde12345")));
        QCOMPARE(hub.cloudState(), QStringLiteral("Cloud sync is off"));
        QCOMPARE(hub.cloudChecking(), false);
        QCOMPARE(hub.cloudAccountConfirmationRequired(), false);
        QCOMPARE(hub.dropboxState(), QStringLiteral("Not connected"));
        QCOMPARE(hub.dropboxConnected(), false);
        QCOMPARE(hub.updateState(), QStringLiteral("Local development build"));
        QCOMPARE(hub.busy(), false);
        QCOMPARE(hub.authorizationCode(), QString());
        QVERIFY(!hub.verifier());
        // The build's key is the key in use, and with a valid key Dropbox is configured.
        QCOMPARE(hub.dropboxAppKey(), QStringLiteral("abcde12345"));
        QVERIFY(hub.dropboxConfigured());
        // Configured is not yet shareable: the valid key is there, but without an account a reason
        // for being unavailable remains.
        QVERIFY(!hub.canShareDropbox());
        QCOMPARE(hub.dropboxUnavailableReason(), QStringLiteral("Connect your Dropbox account in Settings → Connections"));
        // Without a local model server the writing tools say what they need, once it is asked.
        QCOMPARE(hub.aiAvailable(), false);
        // This text appears after the server has been tried in the background, so a plain
        // comparison could come too early. QTRY_COMPARE repeats it while the event loop runs, for
        // 5 s by default.
        QTRY_COMPARE(hub.aiState(), QStringLiteral("Writing tools need a local model server on this computer."));
    }

    void withoutLocalServicesNothingIsConfigured()
    {
        TempLibrary folder;
        ClipStore store(folder.path());
        Integrations hub(store, withBuildKey(QStringLiteral("abcde12345"), false));
        QCOMPARE(hub.aiState(), QStringLiteral("Local services are off"));
        // The options do carry a valid key, so the empty answer shows that it is not taken over
        // while local services are off.
        QCOMPARE(hub.dropboxAppKey(), QString());
        QVERIFY(!hub.dropboxConfigured());
        QCOMPARE(hub.dropboxUnavailableReason(),
                 QStringLiteral("Dropbox sharing isn’t configured for this build. Open Settings → Connections."));
    }

    void appKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("valid");
        // Valid keys are 5 to 100 ASCII letters and digits, and the first four rows stand on both
        // sides of the two limits. The next four are six characters long, so it is the one odd
        // character that fails them, not the length.
        QTest::newRow("4 characters") << QStringLiteral("abc1") << false;
        QTest::newRow("5 characters") << QStringLiteral("abc12") << true;
        QTest::newRow("100 characters") << QString(100, QLatin1Char('Z')) << true;
        QTest::newRow("101 characters") << QString(101, QLatin1Char('Z')) << false;
        QTest::newRow("underscore") << QStringLiteral("abc_12") << false;
        QTest::newRow("hyphen") << QStringLiteral("abc-12") << false;
        QTest::newRow("space") << QStringLiteral("abc 12") << false;
        QTest::newRow("non-ASCII letter") << QStringLiteral("abcé12") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void appKeys()
    {
        QFETCH(QString, key);
        QFETCH(bool, valid);
        QCOMPARE(Integrations::validDropboxAppKey(key), valid);
        TempLibrary folder;
        ClipStore store(folder.path());
        // The hub has to reach the same verdict as the static check when it gets the key from the
        // build.
        Integrations hub(store, withBuildKey(key));
        QCOMPARE(hub.dropboxConfigured(), valid);
        if (!valid)
            QCOMPARE(hub.dropboxUnavailableReason(), Integrations::notConfiguredText());
    }

    // A key other than the build's leaves Dropbox unconfigured and resets the connection;
    // the same key again changes nothing.
    void changingTheAppKey()
    {
        TempLibrary folder;
        ClipStore store(folder.path());
        Integrations hub(store, withBuildKey(QStringLiteral("abcde12345")));
        QSignalSpy availability(&hub, &Integrations::dropboxAvailabilityChanged);
        QSignalSpy key(&hub, &Integrations::dropboxAppKeyChanged);
        hub.setDropboxAppKey(QStringLiteral("abcde12345"));
        QCOMPARE(key.count(), 0);
        hub.setAuthorizationCode(QStringLiteral("pasted-code"));
        // This key has a valid form, ten letters and digits, so Dropbox becomes unconfigured
        // because it is not the build's key. The code was pasted before, to show that the reset
        // clears it.
        hub.setDropboxAppKey(QStringLiteral("otherkey99"));
        QCOMPARE(key.count(), 1);
        // At least one, since the number of availability notices is left open; the key's own
        // signal must come exactly once.
        QVERIFY(availability.count() >= 1);
        QVERIFY(!hub.dropboxConfigured());
        QCOMPARE(hub.authorizationCode(), QString());
        QCOMPARE(hub.dropboxState(), QStringLiteral("Not connected"));
    }

    // A reset while another long operation holds `busy` leaves the flag alone.
    void keyChangeKeepsAnotherOperationsBusyFlag()
    {
        TempLibrary folder;
        ClipStore store(folder.path());
        Integrations hub(store, withBuildKey(QStringLiteral("abcde12345")));
        // Plays the part of the other operation. If the reset cleared the flag, the hub would look
        // idle while that operation still ran.
        hub.setBusy(true);
        hub.setDropboxAppKey(QStringLiteral("otherkey99"));
        QVERIFY(hub.busy());
    }

    void writingWithoutAServerFailsWithItsText()
    {
        TempLibrary folder;
        ClipStore store(folder.path());
        Integrations hub(store, withBuildKey(QString()));
        try {
            finish(hub.write(QStringLiteral("Some text"), QStringLiteral("Rewrite")));
            // Reached when nothing was thrown. QFAIL returns from the test, so an unexpected
            // success cannot pass unnoticed.
            QFAIL("writing succeeded without a model");
        } catch (const IntegrationError &error) {
            QCOMPARE(error.kind(), IntegrationError::Kind::setup);
            QCOMPARE(error.description(), QStringLiteral("Writing tools need a local model server on this computer."));
        }
    }

    void writingUsesTheGivenGenerator()
    {
        TempLibrary folder;
        ClipStore store(folder.path());
        Integrations::Options options = withBuildKey(QString());
        // The strings are taken by value, because a coroutine keeps its own copies of such
        // parameters while a reference could dangle after a suspension. The answer joins mode and
        // text, so it also shows that write(text, mode) passes them on in the right places.
        options.writingGeneration = [](QString text, QString mode, CancellationToken) -> QCoro::Task<QString> {
            co_return mode + QLatin1Char(':') + text;
        };
        Integrations hub(store, std::move(options));
        QCOMPARE(finish(hub.write(QStringLiteral("abc"), QStringLiteral("Summary"))), QStringLiteral("Summary:abc"));
    }

    void sharingIsRefusedWithTheReason_data()
    {
        QTest::addColumn<QString>("buildKey");
        QTest::addColumn<QString>("reason");
        // Neither a key nor a connection is there, and the missing key is the reason given, as
        // connecting would not help without it.
        QTest::newRow("no key in this build") << QString() << Integrations::notConfiguredText();
        // In this same state dropboxUnavailableReason() has another wording, so the two texts are
        // not interchangeable.
        QTest::newRow("configured, not connected") << QStringLiteral("abcde12345") << QStringLiteral("Connect Dropbox in Settings first.");
    }

    void sharingIsRefusedWithTheReason()
    {
        QFETCH(QString, buildKey);
        QFETCH(QString, reason);
        TempLibrary folder;
        ClipStore store(folder.path());
        Integrations hub(store, withBuildKey(buildKey));
        try {
            finish(hub.share(textClip(QStringLiteral("hello"))));
            QFAIL("sharing succeeded");
        } catch (const IntegrationError &error) {
            QCOMPARE(error.description(), reason);
        }
    }

    void openableLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("openable");
        // Accepted are https, no port or 443 written out, no user name, and the domain itself or a
        // host below it. QUrl lower-cases scheme and host when it parses, so capitals make no
        // difference.
        QTest::newRow("https on the domain") << QStringLiteral("https://www.dropbox.com/s/abc/x.txt?dl=0") << true;
        QTest::newRow("upper-case scheme and host") << QStringLiteral("HTTPS://DL.DROPBOX.COM/s/abc") << true;
        QTest::newRow("port 443") << QStringLiteral("https://dropbox.com:443/s/abc") << true;
        QTest::newRow("http") << QStringLiteral("http://www.dropbox.com/s/abc") << false;
        QTest::newRow("another port") << QStringLiteral("https://www.dropbox.com:8443/s/abc") << false;
        QTest::newRow("user name") << QStringLiteral("https://me@www.dropbox.com/s/abc") << false;
        // The domain has to begin the host or follow a dot: a plain endsWith() on the name would
        // accept this host, and a plain contains() the one in the next row.
        QTest::newRow("host merely ending in the name") << QStringLiteral("https://evildropbox.com/s/abc") << false;
        QTest::newRow("the name inside another host") << QStringLiteral("https://dropbox.com.example.org/s") << false;
        QTest::newRow("a file") << QStringLiteral("file:///etc/passwd") << false;
    }

    void openableLinks()
    {
        QFETCH(QString, link);
        QFETCH(bool, openable);
        QCOMPARE(Integrations::isOpenableDropboxLink(QUrl(link)), openable);
    }

    void integrationErrorTexts()
    {
        QCOMPARE(IntegrationError::http(503).description(),
                 QStringLiteral("The service returned HTTP 503. Try again or reconnect."));
        // Four digits show that no thousands separator gets into the number: 1200, not 1,200.
        QCOMPARE(IntegrationError::http(1200).description(),
                 QStringLiteral("The service returned HTTP 1200. Try again or reconnect."));
        QCOMPARE(IntegrationError::invalidResponse().description(),
                 QStringLiteral("The service returned an invalid response."));
        // A setup error carries the given text unchanged, which is how a reason reaches the tests
        // above word for word.
        QCOMPARE(IntegrationError::setup(QStringLiteral("Say this.")).description(), QStringLiteral("Say this."));
    }
};

ONDREL_TEST(TestIntegrations)
#include "TestIntegrations.moc"
