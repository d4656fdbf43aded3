/*
 * Runs the Dropbox connection against a fake server while its session is kept in the desktop's
 * Secret Service, then checks that the tokens stay out of files. One test signs in with a first
 * hub, lets later hubs on the same store read the result back, and disconnects, asking both the
 * server and the keyring for the outcome. The other starts a bus of its own and runs a separate
 * probe process on it, where a write must be refused. Keyring reads and revocations finish through
 * the event loop, so the checks wait for them.
 */
#include "TestRegistry.h"

#include "AwaitTask.h"
#include "ChildProcess.h"
#include "FakeDropboxServer.h"
#include "SecretStore.h"
#include "TempLibrary.h"
#include "connections/Integrations.h"
#include "store/ClipStore.h"

#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

const QString appKey = QStringLiteral("ondrelDesktopKey");

// Sets only the Dropbox options and leaves the others at their defaults. The callback keeps both
// raw pointers, so the list and the server must outlive the hub; the test declares them before its
// hubs for that reason.
Integrations::Options realKeyring(const FakeDropboxServer &dropbox, QList<QUrl> *opened, FakeDropboxServer *signIn)
{
    DropboxDependencies deps;
    deps.buildAppKey = appKey;
    deps.endpoints = dropbox.endpoints();
    // Takes the place of a browser: the URL is noted and handed to the fake server, and true
    // reports it as opened.
    deps.open = [opened, signIn](const QUrl &url) {
        opened->append(url);
        signIn->signInOpened(url);
        return true;
    };
    Integrations::Options options;
    options.dropbox = std::move(deps);
    return options;
}

bool waitForRead(Integrations &hub) { return QTest::qWaitFor([&hub] { return hub.storedConnectionRead(); }, 20'000); }

// Every file under the folder whose bytes hold the text.
QStringList filesHolding(const QString &folder, const QString &text)
{
    QStringList found;
    // Without the Hidden flag the iterator would pass over dot files, and a token in one would go
    // unnoticed.
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        // The search is for the text's plain UTF-8 bytes, so an encoded copy does not match. A
        // file that cannot be opened is skipped.
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8()))
            found.append(path);
    }
    return found;
}

} // namespace

// The Dropbox connection with the session's real keyring (gnome-keyring on the test's private
// bus, unlocked by the test session).
class TestDesktopKeyring : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // GetNameOwner gives an error when nobody owns the name, and does not start the service;
        // dbus-send then exits with a non-zero code.
        QVERIFY2(QProcess::execute(QStringLiteral("dbus-send"),
                                   {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                    QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                    QStringLiteral("org.freedesktop.DBus.GetNameOwner"), QStringLiteral("string:org.freedesktop.secrets")})
                     == 0,
                 "no Secret Service on the session bus: run the tests through scripts/run-tests.sh");
    }

    // Connect through the fake Dropbox; a new hub reads "Connected" from the keyring; no file
    // of the session holds the token; Disconnect revokes it and leaves no item.
    void connectionLivesInTheKeyring()
    {
        TempLibrary folder;
        ClipStore store(folder.path());
        FakeDropboxServer dropbox;
        QList<QUrl> opened;
        {
            // This hub lives only in the inner block, so the next one cannot take the connection
            // from its memory.
            Integrations hub(store, realKeyring(dropbox, &opened, &dropbox));
            QVERIFY(waitForRead(hub));
            // The keyring belongs to the whole session, so the sign-in starts from a disconnected
            // state whatever it held.
            hub.disconnectDropbox();
            hub.startDropbox();
            QCOMPARE(hub.dropboxState(), QStringLiteral("Paste the code from Dropbox below"));
            hub.setAuthorizationCode(QStringLiteral(" ") + dropbox.expectedCode + QStringLiteral(" "));
            finish(hub.finishDropbox());
            QCOMPARE(hub.dropboxState(), QStringLiteral("Connected"));
            QCOMPARE(dropbox.formErrors, QStringList());
        }

        Integrations again(store, realKeyring(dropbox, &opened, &dropbox));
        // Must come before the wait: until the stored connection has been read, a new hub reports
        // none.
        QCOMPARE(again.dropboxState(), QStringLiteral("Not connected"));
        QVERIFY(waitForRead(again));
        QCOMPARE(again.dropboxState(), QStringLiteral("Connected"));
        QVERIFY(again.canShareDropbox());

        // The session's own folders (the test session points them into its scratch folder).
        for (const char *variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            const QString root = qEnvironmentVariable(variable);
            if (root.isEmpty())
                continue;
            QCOMPARE(filesHolding(root, dropbox.accessToken), QStringList());
            QCOMPARE(filesHolding(root, dropbox.refreshToken), QStringList());
        }
        QCOMPARE(filesHolding(folder.path(), dropbox.accessToken), QStringList());

        again.disconnectDropbox();
        // Comparing the whole list also shows that the disconnect before the sign-in revoked
        // nothing here.
        QTRY_COMPARE(dropbox.revoked, QStringList{dropbox.accessToken});
        const auto keyring = platform::SecretStore::forSession(QString::fromLatin1(Integrations::keyringService));
        // Each retry reads the keyring afresh, without going through a hub.
        QTRY_VERIFY_WITH_TIMEOUT(!finish(keyring->read(QStringLiteral("dropbox-session"))), 10'000);
        Integrations third(store, realKeyring(dropbox, &opened, &dropbox));
        QVERIFY(waitForRead(third));
        QCOMPARE(third.dropboxState(), QStringLiteral("Not connected"));
    }

    // On a session bus without a Secret Service the write is refused, and nothing is written
    // under the home folder instead.
    void noSecretServiceNoFile()
    {
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString config = scratch.filePath(QStringLiteral("bus.conf"));
        QFile conf(config);
        QVERIFY(conf.open(QIODevice::WriteOnly));
        // The configuration names no service directories, so this bus cannot start a Secret
        // Service on demand.
        conf.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\" "
                   "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:tmpdir=" + scratch.path().toUtf8() + "</listen>"
                   "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/><allow own=\"*\"/>"
                   "</policy></busconfig>\n");
        conf.close();
        QProcess bus;
        endWithTest(bus);
        // With --nofork the daemon stays this process's child, so terminate() reaches it; the
        // printed address is the only way to learn the socket's name under tmpdir.
        bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                  QStringLiteral("--print-address")});
        QVERIFY(bus.waitForReadyRead(10'000));
        const QString address = QString::fromUtf8(bus.readLine()).trimmed();
        QVERIFY(!address.isEmpty());

        const QString home = scratch.filePath(QStringLiteral("home"));
        QDir().mkpath(home);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        environment.insert(QStringLiteral("HOME"), home);
        // Without these variables the XDG folders default to places under HOME, which the search
        // below covers.
        for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            environment.remove(QString::fromLatin1(name));
        environment.remove(QStringLiteral("GNOME_KEYRING_CONTROL"));
        QProcess probe;
        endWithTest(probe);
        probe.setProcessEnvironment(environment);
        const QString secret = QStringLiteral("probe-secret-4711");
        probe.start(QStringLiteral(ONDREL_KEYRING_PROBE), {QStringLiteral("dropbox-probe"), secret});
        QVERIFY(probe.waitForFinished(90'000));
        QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(), QStringLiteral("refused"));
        QCOMPARE(filesHolding(home, secret), QStringList());
        bus.terminate();
        bus.waitForFinished(5000);
    }

};

ONDREL_TEST(TestDesktopKeyring)
#include "TestDesktopKeyring.moc"
