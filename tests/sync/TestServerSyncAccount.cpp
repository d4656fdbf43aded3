#include "AwaitTask.h"
#include "LoopbackHttpServer.h"
#include "SyncServer.h"
#include "TempLibrary.h"
#include "TestRegistry.h"

#include "fake/MemorySecretStore.h"
#include "sync/SyncAccount.h"

#include <QSettings>
#include <QtTest>

#include <sys/stat.h>

using namespace ondrel;
using namespace ondrel::test;

namespace {

struct AccountRig {
    AccountRig()
    {
        QSettings().clear();
        account = std::make_unique<ServerSyncAccount>(keyring, downloads.path());
    }
    std::shared_ptr<platform::MemorySecretStore> keyring = std::make_shared<platform::MemorySecretStore>();
    TempLibrary downloads;
    std::unique_ptr<ServerSyncAccount> account;
};

} // namespace

class TestServerSyncAccount : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("ondrel-tests"));
        QCoreApplication::setApplicationName(QStringLiteral("sync-account"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
    }

    // The server's word on the stored account: its session must name the stored user.
    void lookup_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("right password") << QStringLiteral("alice") << QStringLiteral("apple-pie") << QStringLiteral("alice");
        QTest::newRow("wrong password") << QStringLiteral("alice") << QStringLiteral("wrong") << QStringLiteral("no account");
        QTest::newRow("unknown user") << QStringLiteral("zoe") << QStringLiteral("apple-pie") << QStringLiteral("no account");
        QTest::newRow("no password stored") << QStringLiteral("alice") << QString() << QStringLiteral("no account");
    }
    void lookup()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, outcome);
        if (!m_server)
            m_server = std::make_unique<SyncServer>();
        if (!m_server->problem().isEmpty())
            QSKIP(qPrintable(m_server->problem()));
        const QUrl database = m_server->createUserDatabase(QStringLiteral("alice-library"), QStringLiteral("alice"),
                                                           QStringLiteral("apple-pie"));
        AccountRig rig;
        QSettings().setValue(ServerSyncAccount::kAddressKey, database.toString());
        QSettings().setValue(ServerSyncAccount::kUserKey, user);
        if (!password.isEmpty())
            rig.keyring->items.insert(ServerSyncAccount::kKeyringItem, password);
        try {
            const SyncAccountAddress confirmed = finish(rig.account->lookup());
            QCOMPARE(confirmed.user, outcome);
            QCOMPARE(confirmed.address, database);
            QVERIFY(rig.account->database() != nullptr);
        } catch (const CloudAccountUnavailable &e) {
            QCOMPARE(QStringLiteral("no account"), outcome);
            QCOMPARE(e.status(), CloudAccountUnavailable::Status::noAccount);
            QVERIFY(rig.account->database() == nullptr);
        }
    }

    // A server that cannot be asked is a network failure, not an account status; an answer that
    // names nobody, or sends the request elsewhere, is not a confirmation.
    void unusualAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("anonymous session") << 200 << QByteArray(R"({"ok":true,"userCtx":{"name":null}})")
                                           << QStringLiteral("Sign in to your sync server in Settings → Connections.");
        QTest::newRow("another user") << 200 << QByteArray(R"({"ok":true,"userCtx":{"name":"bob"}})")
                                      << QStringLiteral("Sign in to your sync server in Settings → Connections.");
        QTest::newRow("forbidden") << 403 << QByteArray("{}")
                                   << QStringLiteral("Your sync server doesn’t allow this account to sync.");
        QTest::newRow("redirect") << 302 << QByteArray()
                                  << QStringLiteral("Your sync server sent Ondrel elsewhere; check the server’s address");
        QTest::newRow("busy") << 503 << QByteArray() << QStringLiteral("Your sync server is busy");
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << QStringLiteral("The service returned an invalid response.");
    }
    void unusualAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        LoopbackHttpServer server([&](const LoopbackHttpServer::Request &request) {
            std::optional<LoopbackHttpServer::Response> response = LoopbackHttpServer::json(status, body);
            if (status == 302)
                response->headers.append({QByteArrayLiteral("Location"), QByteArrayLiteral("http://127.0.0.1:1/_session")});
            if (request.path() != "/_session")
                response->status = 404;
            return response;
        });
        AccountRig rig;
        QSettings().setValue(ServerSyncAccount::kAddressKey, QString::fromLatin1(server.base() + "/library"));
        QSettings().setValue(ServerSyncAccount::kUserKey, QStringLiteral("alice"));
        rig.keyring->items.insert(ServerSyncAccount::kKeyringItem, QStringLiteral("pw"));
        try {
            finish(rig.account->lookup());
            QFAIL("the lookup confirmed an account");
        } catch (const Error &e) {
            QCOMPARE(e.description(), error);
        }
        QCOMPARE(server.requests().size(), 1);
    }

    void serverDown()
    {
        AccountRig rig;
        QSettings().setValue(ServerSyncAccount::kAddressKey, QStringLiteral("http://127.0.0.1:9/library"));
        QSettings().setValue(ServerSyncAccount::kUserKey, QStringLiteral("alice"));
        rig.keyring->items.insert(ServerSyncAccount::kKeyringItem, QStringLiteral("pw"));
        try {
            finish(rig.account->lookup());
            QFAIL("the lookup confirmed an account");
        } catch (const CloudError &e) {
            QCOMPARE(e.code(), CloudCode::networkUnavailable);
        }
    }

    // Saving: the address and user go to the settings, the password only to the keyring;
    // refused entries change nothing; another account announces the change.
    void save_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("https") << QStringLiteral("https://sync.example.org/lib") << QStringLiteral("alice")
                               << QStringLiteral("s3cret") << QString();
        QTest::newRow("http to loopback") << QStringLiteral("http://127.0.0.1:5984/lib") << QStringLiteral("alice")
                                          << QStringLiteral("s3cret") << QString();
        QTest::newRow("http to another host") << QStringLiteral("http://sync.example.org/lib") << QStringLiteral("alice")
                                              << QStringLiteral("s3cret")
                                              << QStringLiteral("The sync server’s address must start with https://");
        QTest::newRow("credentials in the address")
            << QStringLiteral("https://alice:s3cret@sync.example.org/lib") << QStringLiteral("alice") << QStringLiteral("s3cret")
            << QStringLiteral("The sync server’s address may not contain a user name or password");
        QTest::newRow("user with a space") << QStringLiteral("https://sync.example.org/lib") << QStringLiteral("al ice")
                                           << QStringLiteral("s3cret")
                                           << QStringLiteral("The user name must be 1 to 255 letters, digits or signs, without spaces.");
        QTest::newRow("no password") << QStringLiteral("https://sync.example.org/lib") << QStringLiteral("alice") << QString()
                                     << QStringLiteral("Enter the password of this account.");
    }
    void save()
    {
        QFETCH(QString, address);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, refusal);
        AccountRig rig;
        const std::optional<QString> refused = finish(rig.account->save(QUrl(address), user, password));
        QCOMPARE(refused.value_or(QString()), refusal);
        QSettings settings;
        settings.sync();
        if (!refusal.isEmpty()) {
            QVERIFY(!rig.account->stored());
            QVERIFY(rig.keyring->items.isEmpty());
            return;
        }
        QCOMPARE(rig.account->stored()->user, user);
        QCOMPARE(rig.keyring->items.value(ServerSyncAccount::kKeyringItem), password);
        // The password is nowhere in the settings file, and only this user reads the address.
        QFile file(settings.fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains(password.toUtf8()));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(settings.fileName()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
    }

    void changeIsAnnounced()
    {
        AccountRig rig;
        QSignalSpy changed(rig.account.get(), &SyncAccountLayer::accountChanged);
        QVERIFY(!finish(rig.account->save(QUrl(QStringLiteral("https://a.example.org/lib")), QStringLiteral("alice"),
                                          QStringLiteral("one"))));
        QCOMPARE(changed.count(), 0); // a first account replaces nothing
        QVERIFY(!finish(rig.account->save(QUrl(QStringLiteral("https://A.example.org/lib/")), QStringLiteral("alice"),
                                          QString())));
        QCOMPARE(changed.count(), 0); // the same account, password kept
        QCOMPARE(rig.keyring->items.value(ServerSyncAccount::kKeyringItem), QStringLiteral("one"));
        QVERIFY(!finish(rig.account->save(QUrl(QStringLiteral("https://a.example.org/lib")), QStringLiteral("bob"),
                                          QStringLiteral("two"))));
        QCOMPARE(changed.count(), 1);
        finish(rig.account->remove());
        QCOMPARE(changed.count(), 2);
        QVERIFY(!rig.account->stored());
        QVERIFY(rig.keyring->items.isEmpty());
        rig.keyring->failWrites = true;
        QCOMPARE(finish(rig.account->save(QUrl(QStringLiteral("https://a.example.org/lib")), QStringLiteral("alice"),
                                          QStringLiteral("three"))),
                 std::optional<QString>(ServerSyncAccount::kKeyringFailure));
        QVERIFY(!rig.account->stored());
    }

private:
    QTemporaryDir m_settings;
    std::unique_ptr<SyncServer> m_server;
};

ONDREL_TEST(TestServerSyncAccount)
#include "TestServerSyncAccount.moc"
