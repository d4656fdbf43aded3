/*
 * Checks the connections settings view against a real Integrations hub: widgets are found by
 * object name, and their text, visibility and enabled state are compared with what the hub holds.
 * Control runs both ways, as a test either clicks or types in the view and reads the hub, or calls
 * a setter on the hub and reads the view. Each table row or test builds its own HubRig, so no hub
 * state passes between them. Apart from the failed code exchange, checks follow a change without
 * waiting, so they count on the view updating synchronously.
 */
#include "TempLibrary.h"
#include "TestRegistry.h"

#include "connections/Integrations.h"
#include "connections/UpdateOperations.h"
#include "fake/MemorySecretStore.h"
#include "settings/ConnectionsView.h"
#include "store/ClipStore.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// A hub whose build has `buildKey` and uses `keyInUse`, with an in-memory keyring and a browser
// that opens nothing; local services off.
struct HubRig {
    // The key in use is set between making the hub and making the view, so the view is built over
    // a hub that already holds it.
    HubRig(const QString &buildKey, const QString &keyInUse) : store(folder.path())
    {
        Integrations::Options options;
        options.loadLocalServices = false;
        DropboxDependencies deps;
        deps.buildAppKey = buildKey;
        deps.keyring = std::make_shared<platform::MemorySecretStore>();
        deps.open = [](const QUrl &) { return true; };
        // Discards the key it is handed, so nothing outlives the rig through this hook.
        deps.persistKey = [](const QString &) {};
        options.dropbox = deps;
        hub = std::make_unique<Integrations>(store, std::move(options));
        hub->setDropboxAppKey(keyInUse);
        view = std::make_unique<ConnectionsView>(*hub);
        // isVisible() is true only if the widget and its ancestors are shown, so without this
        // shown() would be false even for widgets the view means to show.
        view->show();
    }
    template <typename T>
    T *find(const QString &name) const
    {
        // Gives null when no widget below the view has both this name and type T. The helpers
        // below dereference the result at once, so the names passed must match the object names
        // the view sets.
        return view->findChild<T *>(name);
    }
    QString line(const QString &name) const { return find<QLabel>(name)->text(); }
    bool shown(const QString &name) const { return find<QWidget>(name)->isVisible(); }
    bool enabled(const QString &name) const { return find<QWidget>(name)->isEnabled(); }

    // The order of these members matters: each is built from the one above it, and destruction
    // runs backwards, from the view to the folder.
    TempLibrary folder;
    ClipStore store;
    std::unique_ptr<Integrations> hub;
    std::unique_ptr<ConnectionsView> view;
};

} // namespace

class TestConnectionsView : public QObject {
    Q_OBJECT
private slots:
    // Dropbox is offered only for a build key of 5 to 100 ASCII letters and digits that is the
    // key in use; otherwise the area says why and offers nothing.
    void dropboxArea_data()
    {
        QTest::addColumn<QString>("buildKey");
        QTest::addColumn<QString>("inUse");
        QTest::addColumn<bool>("offered");
        const QString hundred(100, u'k');
        // Both keys are equal in the length rows, so length alone decides: 4 and 101 fail, 5 and
        // 100 pass.
        QTest::newRow("4 bytes") << QStringLiteral("abcd") << QStringLiteral("abcd") << false;
        QTest::newRow("5 bytes") << QStringLiteral("abcd5") << QStringLiteral("abcd5") << true;
        QTest::newRow("100 bytes") << hundred << hundred << true;
        QTest::newRow("101 bytes") << hundred + u'k' << hundred + u'k' << false;
        // These three keys are 5 or 6 characters long and equal on both sides, so only the odd
        // character can rule them out. A Unicode-aware letter test would wrongly accept the é.
        QTest::newRow("a hyphen") << QStringLiteral("abc-de") << QStringLiteral("abc-de") << false;
        QTest::newRow("an underscore") << QStringLiteral("abc_de") << QStringLiteral("abc_de") << false;
        QTest::newRow("non-ASCII letter") << QStringLiteral("abcdé") << QStringLiteral("abcdé") << false;
        // Both keys are well formed, which leaves the mismatch as the only reason to refuse.
        QTest::newRow("another key in use") << QStringLiteral("abcde12345") << QStringLiteral("zyxwv98765") << false;
        // Two empty keys are equal, so equality alone must not be enough.
        QTest::newRow("none") << QString() << QString() << false;
    }
    void dropboxArea()
    {
        QFETCH(QString, buildKey);
        QFETCH(QString, inUse);
        QFETCH(bool, offered);
        HubRig rig(buildKey, inUse);
        QCOMPARE(ConnectionsView::dropboxConfigured(*rig.hub), offered);
        // When Dropbox is offered the view shows the hub's own line; otherwise the view's fixed
        // text takes its place.
        QCOMPARE(rig.line(QStringLiteral("dropbox-state")),
                 offered ? rig.hub->dropboxState() : ConnectionsView::kDropboxUnavailable);
        QCOMPARE(rig.shown(QStringLiteral("dropbox-connect")), offered);
        QCOMPARE(rig.shown(QStringLiteral("dropbox-disconnect")), offered);
        // Hidden in the offered rows too, because no sign-in is pending yet.
        QVERIFY(!rig.shown(QStringLiteral("dropbox-code")));
        // Cloud sync does not depend on the Dropbox key: offered, and off until turned on.
        QCOMPARE(rig.line(QStringLiteral("cloud-state")), QStringLiteral("Cloud sync is off"));
        QVERIFY(rig.enabled(QStringLiteral("cloud-sync-toggle")));
        QVERIFY(!rig.find<QCheckBox>(QStringLiteral("cloud-sync-toggle"))->isChecked());
    }

    // The lines are the hub's, word for word, and follow it.
    void followsTheHub()
    {
        HubRig rig(QStringLiteral("abcde12345"), QStringLiteral("abcde12345"));
        QCOMPARE(rig.line(QStringLiteral("dropbox-state")), QStringLiteral("Not connected"));
        QVERIFY(!rig.enabled(QStringLiteral("dropbox-disconnect")));
        QVERIFY(rig.enabled(QStringLiteral("dropbox-connect")));
        QCOMPARE(rig.line(QStringLiteral("model-state")), rig.hub->aiState());
        QCOMPARE(rig.line(QStringLiteral("update-state")), QStringLiteral("Local development build"));

        // A pending sign-in shows the code entry, bound both ways.
        rig.find<QPushButton>(QStringLiteral("dropbox-connect"))->click();
        // A verifier in the hub shows that the click began a sign-in. click() runs its handlers
        // before returning, so no wait is needed.
        QVERIFY(rig.hub->verifier());
        QCOMPARE(rig.line(QStringLiteral("dropbox-state")), QStringLiteral("Paste the code from Dropbox below"));
        QVERIFY(rig.shown(QStringLiteral("dropbox-code")));
        QVERIFY(rig.shown(QStringLiteral("dropbox-complete")));
        // Typing goes through the field's own edit signals to the hub. The setter call after it
        // tests the other direction and must replace the text, not add to it.
        QTest::keyClicks(rig.find<QLineEdit>(QStringLiteral("dropbox-code")), QStringLiteral("short"));
        QCOMPARE(rig.hub->authorizationCode(), QStringLiteral("short"));
        rig.hub->setAuthorizationCode(QStringLiteral("fromthehub"));
        QCOMPARE(rig.find<QLineEdit>(QStringLiteral("dropbox-code"))->text(), QStringLiteral("fromthehub"));

        // Busy (an exchange or an update download): neither a new sign-in nor an exchange starts.
        rig.hub->setBusy(true);
        QVERIFY(!rig.enabled(QStringLiteral("dropbox-connect")));
        QVERIFY(!rig.enabled(QStringLiteral("dropbox-complete")));
        rig.hub->setBusy(false);
        // The sign-in is still pending, so the button comes back as soon as busy ends.
        QVERIFY(rig.enabled(QStringLiteral("dropbox-complete")));

        // A code that cannot be right: the hub says so, the view shows it.
        rig.hub->setAuthorizationCode(QStringLiteral("bad"));
        rig.find<QPushButton>(QStringLiteral("dropbox-complete"))->click();
        // The result may arrive after click() returns, so this keeps running the event loop until
        // the text matches or the timeout passes.
        QTRY_COMPARE(rig.line(QStringLiteral("dropbox-state")),
                     QStringLiteral("That code doesn’t look right. Copy the whole code from Dropbox."));

        rig.find<QPushButton>(QStringLiteral("update-check"))->click();
        QCOMPARE(rig.line(QStringLiteral("update-state")), QStringLiteral("A signed update feed hasn’t been configured"));
        rig.hub->setUpdateState(QStringLiteral("Version 9.0 is available"));
        QCOMPARE(rig.line(QStringLiteral("update-state")), QStringLiteral("Version 9.0 is available"));

        rig.find<QPushButton>(QStringLiteral("model-check"))->click();
        QCOMPARE(rig.line(QStringLiteral("model-state")), rig.hub->aiState());
    }

    // The two update buttons show only while a check has an offer, and start the download.
    void updateOffer()
    {
        // Notes the install flag of each download request. A QCoro task starts running when called
        // and these bodies never suspend, so the flag is recorded before click() returns.
        struct RecordingOperations : UpdateOperations {
            QList<bool> downloads;
            QCoro::Task<void> check(Integrations &) override { co_return; }
            QCoro::Task<void> download(Integrations &, bool install) override
            {
                downloads.append(install);
                co_return;
            }
        } operations;
        HubRig rig(QStringLiteral("abcde12345"), QStringLiteral("abcde12345"));
        // The hub gets the address of a local. operations is declared before rig and so outlives
        // it, even when a failed check returns before the reset at the end.
        rig.hub->setUpdateOperations(&operations);
        QVERIFY(!rig.shown(QStringLiteral("update-install")));
        QVERIFY(!rig.shown(QStringLiteral("update-download")));

        rig.hub->setUpdate(UpdateManifest{QStringLiteral("9.0"), QUrl(QStringLiteral("https://updates.invalid/Ondrel.zip")),
                                          QString(64, QLatin1Char('a')), QStringLiteral("team")});
        QVERIFY(rig.shown(QStringLiteral("update-install")));
        QVERIFY(rig.shown(QStringLiteral("update-download")));
        rig.find<QPushButton>(QStringLiteral("update-install"))->click();
        rig.find<QPushButton>(QStringLiteral("update-download"))->click();
        // Install must pass true and download false, in click order; a button wired twice would
        // make the list longer. The extra parentheses keep the comma inside the braces from
        // splitting the macro's arguments.
        QCOMPARE(operations.downloads, (QList<bool>{true, false}));

        // A later check that finds nothing newer takes the offer away.
        rig.hub->setUpdate(std::nullopt);
        QVERIFY(!rig.shown(QStringLiteral("update-install")));
        QVERIFY(!rig.shown(QStringLiteral("update-download")));
        rig.hub->setUpdateOperations(nullptr);
    }
};

// Q_OBJECT is used in a .cpp here, so the .moc include below must follow the class for its
// meta-object code to compile.
ONDREL_TEST(TestConnectionsView)
#include "TestConnectionsView.moc"
