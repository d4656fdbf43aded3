#include "DesktopEntryFile.h"
#include "TestRegistry.h"

#include "Journey.h"
#include "JourneySteps.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::journey;

namespace {

QByteArray digestOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

} // namespace

// The settings as a person uses them: Ctrl+, opens them on General; every tab is there;
// "Launch at login" puts an autostart entry that starts this very program and takes it away
// again; closing the sheet without changing a preference leaves the library file as it was.
class TestJourneySettings : public QObject {
    Q_OBJECT
private slots:
    void openLaunchAtLoginAndClose_data() { appearanceRows(); }
    void openLaunchAtLoginAndClose()
    {
        QFETCH(QString, appearance);
        Journey user(appearance);
        user.seed([](ClipStore &store) { addClips(store, {{QStringLiteral("kept as it was")}}); });
        QVERIFY2(user.launch(), user.whyText());
        QVERIFY2(user.waitFind(card(QStringLiteral("kept as it was"))), user.whyText());
        const QString library = user.folder(QStringLiteral("library.json"));
        const QByteArray before = digestOf(library);
        const QDateTime modified = QFileInfo(library).lastModified();
        QVERIFY(!before.isEmpty());

        // The keys go to the active window: wait until the library window is the one.
        QVERIFY2(user.waitUntil([&] { return user.desktop().activeProcess() == user.process().processId(); }, 30000),
                 "the library window never became the active window");
        user.press(QStringLiteral("Ctrl+,"));
        QVERIFY2(user.waitFind(named(QStringLiteral("Make room for good ideas."))), user.whyText());
        QVERIFY2(user.find(named(QStringLiteral("Close settings"))), user.whyText());
        user.shoot(QStringLiteral("settings-general"));

        // Launch at login: on writes the entry starting this program, off removes it.
        const QString entry = user.folder(QStringLiteral("../../config/autostart/ondrel.desktop"));
        QVERIFY2(user.click(named(QStringLiteral("Launch at login"), QStringLiteral("check box"))), user.whyText());
        QVERIFY2(user.waitUntil([&] { return QFileInfo::exists(entry); }), "no autostart entry was written");
        const QString program = QFileInfo(user.process().program()).absoluteFilePath();
        const QString exec = test::desktopEntryValue(entry, "Exec");
        QVERIFY2(exec == program || exec == u'"' + program + u'"', qPrintable(exec));
        QCOMPARE(QFileInfo(entry).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFile::Permissions());
        QVERIFY2(user.click(named(QStringLiteral("Launch at login"), QStringLiteral("check box"))), user.whyText());
        QVERIFY2(user.waitUntil([&] { return !QFileInfo::exists(entry); }), "the autostart entry stayed");

        // Every tab, looked at.
        const QList<QPair<QString, QString>> tabs = {
            {QStringLiteral("Appearance"), QStringLiteral("A little more your own.")},
            {QStringLiteral("Shortcuts"), QStringLiteral("Keep your hands on the keys.")},
            {QStringLiteral("Privacy"), QStringLiteral("Your clipboard stays yours.")},
            {QStringLiteral("Smart rules"), QStringLiteral("Let clips find their place.")},
            {QStringLiteral("Connections"), QStringLiteral("Dropbox sharing isn’t available in this build.")},
        };
        for (const auto &[tab, heading] : tabs) {
            QVERIFY2(user.click(named(tab)), user.whyText());
            QVERIFY2(user.waitFind(named(heading)), qPrintable(tab + QStringLiteral(": ") + user.why()));
            user.shoot(QStringLiteral("settings-") + tab.toLower().replace(u' ', u'-'));
        }

        // Done closes; nothing was changed, so nothing was written.
        user.press(QStringLiteral("Return"));
        QVERIFY2(user.waitGone(named(QStringLiteral("Close settings"))), user.whyText());
        QTest::qWait(500);
        QCOMPARE(digestOf(library), before);
        QCOMPARE(QFileInfo(library).lastModified(), modified);

        // Opened again, on General.
        user.press(QStringLiteral("Ctrl+,"));
        QVERIFY2(user.waitFind(named(QStringLiteral("Make room for good ideas."))), user.whyText());
        user.press(QStringLiteral("Escape"));
        QVERIFY2(user.waitGone(named(QStringLiteral("Close settings"))), user.whyText());
        QVERIFY2(user.quit(), user.whyText());
    }
};

ONDREL_TEST(TestJourneySettings)
#include "TestJourneySettings.moc"
