#include "SyncServer.h"
#include "TestRegistry.h"

#include "Journey.h"
#include "JourneySteps.h"
#include "OtherApplication.h"

#include <QDirIterator>
#include <QImage>
#include <QTemporaryDir>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::journey;

namespace {

const QString kPassword = QStringLiteral("apple-pie-42");
const QString kOtherPassword = QStringLiteral("plum-tart-17");

// Files under the folder whose bytes contain the text.
QStringList filesHolding(const QString &folder, const QByteArray &text)
{
    QStringList found;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            found.append(file.fileName());
    }
    return found;
}

// Settings → Connections → "Sync account…": enters the account and saves it.
bool enterAccount(Journey &user, const QString &address, const QString &name, const QString &password)
{
    if (!user.click(named(QStringLiteral("Sync account…"))) || !user.waitFind(named(QStringLiteral("Database address"))))
        return false;
    for (const auto &[field, text] : {std::pair{QStringLiteral("Database address"), address},
                                      std::pair{QStringLiteral("User name"), name},
                                      std::pair{QStringLiteral("Password"), password}}) {
        if (!user.click(named(field)))
            return false;
        user.press(QStringLiteral("Ctrl+A"));
        user.type(text);
    }
    return user.click(named(QStringLiteral("Save")));
}

bool openConnections(Journey &user)
{
    return user.bringToFront(user.process().processId())
           && user.click(named(QStringLiteral("Settings"), QStringLiteral("push button")))
           && user.waitFind(named(QStringLiteral("Connections"))) && user.click(named(QStringLiteral("Connections")))
           && user.waitFind(named(QStringLiteral("Sync account…")));
}

// The live clips the sync server holds for the database (a deleted clip stays as a record
// marked deleted).
int clipsOnServer(test::SyncServer &server, const QString &database)
{
    const auto [status, body] = server.call(
        "GET", database + QStringLiteral("/_all_docs?include_docs=true&startkey=%22clip-%22&endkey=%22clip-%EF%BF%B0%22"), {});
    if (status != 200)
        return -1;
    int live = 0;
    for (const QJsonValue row : QJsonDocument::fromJson(body).object().value(QStringLiteral("rows")).toArray())
        if (row.toObject().value(QStringLiteral("doc")).toObject().value(QStringLiteral("deleted")).toDouble() == 0)
            ++live;
    return live;
}

} // namespace

// Cloud sync as a person sets it up on two computers (two homes, one sync server on
// 127.0.0.1): Settings → Connections → "Sync account…" refuses an http address to another
// computer and takes the user's own database; "Sync my library" binds the library and syncs
// it; a text and a picture copied on the first computer reach the second, and a deletion on
// the second reaches the first; switching sync off says so; the password is in no file. Both
// run on the test's one session bus and keyring, signed in as the same user.
class TestJourneyCloudSync : public QObject {
    Q_OBJECT
private slots:
    void setUpAndSync_data() { appearanceRows(); }
    void setUpAndSync()
    {
        QFETCH(QString, appearance);
        test::SyncServer server;
        if (!server.problem().isEmpty())
            QSKIP(qPrintable(server.problem()));
        const QString database = QStringLiteral("alice-clips-") + appearance.toLower();
        const QUrl address = server.createUserDatabase(database, QStringLiteral("alice"), kPassword);

        Journey user(appearance);
        user.seed([](ClipStore &store) { addClips(store, {{QStringLiteral("a note for my other computer")}}); });
        QVERIFY2(user.launch(), user.whyText());
        QVERIFY2(user.waitFind(card(QStringLiteral("a note for my other computer"))), user.whyText());

        user.press(QStringLiteral("Ctrl+,"));
        QVERIFY2(user.waitFind(named(QStringLiteral("Connections"))), user.whyText());
        QVERIFY2(user.click(named(QStringLiteral("Connections"))), user.whyText());
        QVERIFY2(user.waitFind(named(QStringLiteral("Cloud sync is off"))), user.whyText());
        QVERIFY2(user.click(named(QStringLiteral("Sync account…"))), user.whyText());
        QVERIFY2(user.waitFind(named(QStringLiteral("Database address"))), user.whyText());

        // An http address to another computer is refused, with the reason.
        QVERIFY2(user.click(named(QStringLiteral("Database address"))), user.whyText());
        user.type(QStringLiteral("http://sync.example.org/alice-clips"));
        QVERIFY2(user.click(named(QStringLiteral("User name"))), user.whyText());
        user.type(QStringLiteral("alice"));
        QVERIFY2(user.click(named(QStringLiteral("Password"))), user.whyText());
        user.type(kPassword);
        QVERIFY2(user.click(named(QStringLiteral("Save"))), user.whyText());
        QVERIFY2(user.waitFind(named(QStringLiteral("The sync server’s address must start with https://"))), user.whyText());
        user.shoot(QStringLiteral("cloud-sync-account-refused"));

        // The user's own database on the server (on this computer, so http is allowed).
        QVERIFY2(user.click(named(QStringLiteral("Database address"))), user.whyText());
        user.press(QStringLiteral("Ctrl+A"));
        user.type(address.toString());
        QVERIFY2(user.click(named(QStringLiteral("Save"))), user.whyText());
        QVERIFY2(user.waitGone(named(QStringLiteral("Database address"))), user.whyText());

        QVERIFY2(user.click(named(QStringLiteral("Sync my library"), QStringLiteral("check box"))), user.whyText());
        QVERIFY2(user.waitFind(named(QStringLiteral("Synced just now")), 30000), user.whyText());
        QCOMPARE(clipsOnServer(server, database), 1);
        user.shoot(QStringLiteral("cloud-sync-on"));

        // A copy from another application reaches the server on "Sync now".
        OtherApplication editor(OtherApplication::Kind::copier);
        QVERIFY(editor.start());
        QVERIFY2(user.bringToFront(editor.pid()), user.whyText());
        QVERIFY(editor.copy({{QStringLiteral("text/plain"), "copied on this computer"}}));
        QVERIFY2(user.waitUntil([&] { return libraryHolds(user, QStringLiteral("copied on this computer")); }),
                 "the copy was not saved");
        // And a picture, whose attachment travels with it.
        QTemporaryDir files;
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(QColor(0x2e, 0x86, 0xde));
        const QString picturePath = files.filePath(QStringLiteral("sky.png"));
        QVERIFY(picture.save(picturePath));
        const qsizetype before = user.clips().size();
        QVERIFY(editor.copy({{QStringLiteral("image/png"), "@" + picturePath.toUtf8()}}));
        QVERIFY2(user.waitUntil([&] { return user.clips().size() == before + 1; }), "the picture was not saved");
        const QString asset = user.clips().first().toObject().value(QStringLiteral("assetPaths")).toArray().first().toString();
        QFile original(user.folder(asset));
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray pictureBytes = original.readAll();
        QVERIFY(!pictureBytes.isEmpty());

        QVERIFY2(user.bringToFront(user.process().processId()), user.whyText());
        QVERIFY2(user.click(named(QStringLiteral("Sync now"))), user.whyText());
        QVERIFY2(user.waitUntil([&] { return clipsOnServer(server, database) == 3; }, 30000), "the copies did not reach the server");

        // The second computer: the same account, and the first computer's clips arrive.
        Journey other(appearance, Journey::Tray::none);
        other.seed();
        QVERIFY2(other.launch(), other.whyText());
        // Both run on this one desktop, so the first holds the global shortcuts: the second
        // says so once.
        if (other.waitFind(named(QStringLiteral("OK"), QStringLiteral("push button")), 5000))
            QVERIFY2(other.click(named(QStringLiteral("OK"), QStringLiteral("push button"))), other.whyText());
        QVERIFY2(openConnections(other), other.whyText());
        QVERIFY2(enterAccount(other, address.toString(), QStringLiteral("alice"), kPassword), other.whyText());
        QVERIFY2(other.waitGone(named(QStringLiteral("Database address"))), other.whyText());
        QVERIFY2(other.click(named(QStringLiteral("Sync my library"), QStringLiteral("check box"))), other.whyText());
        QVERIFY2(other.waitFind(named(QStringLiteral("Synced just now")), 30000), other.whyText());
        QVERIFY2(other.waitUntil([&] { return libraryHolds(other, QStringLiteral("copied on this computer")); }),
                 "the copy did not reach the other computer");
        QVERIFY(libraryHolds(other, QStringLiteral("a note for my other computer")));
        QJsonObject arrived;
        for (const QJsonValue value : other.clips())
            if (value.toObject().value(QStringLiteral("kind")).toString() == u"image")
                arrived = value.toObject();
        const QJsonArray arrivedAssets = arrived.value(QStringLiteral("assetPaths")).toArray();
        QCOMPARE(arrivedAssets.size(), 1);
        QFile received(other.folder(arrivedAssets.first().toString()));
        QVERIFY(received.open(QIODevice::ReadOnly));
        QCOMPARE(received.readAll(), pictureBytes);

        // Deleted there, gone here after the next pass.
        QVERIFY2(other.click(named(QStringLiteral("Done"))), other.whyText());
        QVERIFY2(other.waitGone(named(QStringLiteral("Sync account…"))), other.whyText());
        const int liveAfterDeletion = clipsOnServer(server, database) - 1;
        QVERIFY2(other.click(card(QStringLiteral("copied on this computer"))), other.whyText());
        other.press(QStringLiteral("Delete"));
        QVERIFY2(other.waitFind(named(QStringLiteral("Delete 1"), QStringLiteral("push button"))), other.whyText());
        QVERIFY2(other.click(named(QStringLiteral("Delete 1"), QStringLiteral("push button"))), other.whyText());
        QVERIFY2(other.waitUntil([&] { return clipsOnServer(server, database) == liveAfterDeletion; }, 30000),
                 "the deletion did not reach the server");

        QVERIFY2(other.quit(), other.whyText());
        QVERIFY2(user.bringToFront(user.process().processId()), user.whyText());
        QVERIFY2(user.click(named(QStringLiteral("Sync now"))), user.whyText());
        QVERIFY2(user.waitUntil([&] { return !libraryHolds(user, QStringLiteral("copied on this computer")); }, 30000),
                 "the deletion did not reach this computer");
        QVERIFY(libraryHolds(user, QStringLiteral("a note for my other computer")));
        QCOMPARE(filesHolding(other.folder(QStringLiteral("../..")), kPassword.toUtf8()), QStringList());

        QVERIFY2(user.click(named(QStringLiteral("Sync my library"), QStringLiteral("check box"))), user.whyText());
        QVERIFY2(user.waitFind(named(QStringLiteral("Cloud sync is off"))), user.whyText());

        QVERIFY2(user.quit(), user.whyText());
        QCOMPARE(filesHolding(user.folder(QStringLiteral("../..")), kPassword.toUtf8()), QStringList());
    }

    // One computer and its mistakes: a mistyped password is refused with the way out and merges
    // nothing; another user on the same server switches sync off, and turning it on again asks
    // before anything merges (Cancel keeps the library as it is). Alone on the session's one
    // keyring, so that no other program's passes read the passwords typed here.
    void accountMistakes_data() { appearanceRows(); }
    void accountMistakes()
    {
        QFETCH(QString, appearance);
        test::SyncServer server;
        if (!server.problem().isEmpty())
            QSKIP(qPrintable(server.problem()));
        const QString database = QStringLiteral("carol-clips-") + appearance.toLower();
        const QUrl address = server.createUserDatabase(database, QStringLiteral("carol"), kPassword);
        server.createUserDatabase(QStringLiteral("dave-clips-") + appearance.toLower(), QStringLiteral("dave"),
                                  kOtherPassword);

        Journey user(appearance);
        user.seed([](ClipStore &store) { addClips(store, {{QStringLiteral("kept on this computer")}}); });
        QVERIFY2(user.launch(), user.whyText());
        QVERIFY2(openConnections(user), user.whyText());

        QVERIFY2(enterAccount(user, address.toString(), QStringLiteral("carol"), QStringLiteral("apple-pie-24")),
                 user.whyText());
        QVERIFY2(user.waitGone(named(QStringLiteral("Database address"))), user.whyText());
        QVERIFY2(user.click(named(QStringLiteral("Sync my library"), QStringLiteral("check box"))), user.whyText());
        QVERIFY2(user.waitFind(named(QStringLiteral("Sync is off · Sign in to your sync server in Settings → Connections.")),
                               30000),
                 user.whyText());
        QCOMPARE(clipsOnServer(server, database), 0);

        QVERIFY2(enterAccount(user, address.toString(), QStringLiteral("carol"), kPassword), user.whyText());
        QVERIFY2(user.waitGone(named(QStringLiteral("Database address"))), user.whyText());
        QVERIFY2(user.click(named(QStringLiteral("Sync my library"), QStringLiteral("check box"))), user.whyText());
        QVERIFY2(user.waitFind(named(QStringLiteral("Synced just now")), 30000), user.whyText());
        QCOMPARE(clipsOnServer(server, database), 1);

        // The other user can sign in to the same server, but is not the account this library
        // merged with.
        QVERIFY2(enterAccount(user, address.toString(), QStringLiteral("dave"), kOtherPassword), user.whyText());
        QVERIFY2(user.waitFind(named(QStringLiteral("Sync account changed · enable sync again to confirm your account"))),
                 user.whyText());
        QVERIFY2(user.click(named(QStringLiteral("Sync my library"), QStringLiteral("check box"))), user.whyText());
        QVERIFY2(user.waitFind(named(QStringLiteral("Use this account"), QStringLiteral("push button")), 30000),
                 user.whyText());
        user.shoot(QStringLiteral("cloud-sync-confirm-account"));
        QVERIFY2(user.click(named(QStringLiteral("Cancel"), QStringLiteral("push button"))), user.whyText());
        QVERIFY2(user.waitFind(named(QStringLiteral("Cloud sync is off · local history is unchanged"))), user.whyText());
        QCOMPARE(user.clips().size(), 1);
        QCOMPARE(clipsOnServer(server, database), 1);

        QVERIFY2(user.quit(), user.whyText());
        for (const QString &password : {kPassword, kOtherPassword})
            QCOMPARE(filesHolding(user.folder(QStringLiteral("../..")), password.toUtf8()), QStringList());
    }
};

ONDREL_TEST(TestJourneyCloudSync)
#include "TestJourneyCloudSync.moc"
