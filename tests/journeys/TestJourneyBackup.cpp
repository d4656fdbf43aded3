/*
 * Walks a backup and restore round trip through the running program: one Journey seeds two clips
 * and exports them, then a second Journey that starts with a different clip imports the file. The
 * halves share only the backup path and, in the encrypted rows, the password, so the export has to
 * be complete before the import begins. typePassword serves the password dialogs of both halves,
 * and keysReachTheLibrary ends each half by showing that keys arrive in the library window again.
 */
#include "TestRegistry.h"

#include "JourneySteps.h"

#include <QFileInfo>
#include <QTemporaryDir>

using namespace ondrel;
using namespace ondrel::journey;

namespace {

// With confirm set, the same password goes into two fields and Continue is pressed, as on export;
// without it, one field is filled and Unlock is pressed, as on import. The first field or button
// that can't be clicked ends it with false.
bool typePassword(Journey &user, const QString &password, bool confirm)
{
    for (const QString &name : confirm ? QStringList{QStringLiteral("Backup password"), QStringLiteral("Confirm backup password")}
                                       : QStringList{QStringLiteral("Backup password")}) {
        if (!user.click(named(name)))
            return false;
        user.type(password);
    }
    return user.click(named(confirm ? QStringLiteral("Continue") : QStringLiteral("Unlock"), QStringLiteral("push button")));
}

// After the dialogs, the library answers its keys again: a click on a clip, then Ctrl+A
// selects every clip.
bool keysReachTheLibrary(Journey &user, int clips)
{
    // The click moves the focus from the closed dialogs to a clip, so the clip with this text must
    // exist in the library by now.
    if (!user.click(card(QStringLiteral("worth keeping safe"))))
        return false;
    user.press(QStringLiteral("Ctrl+A"));
    // The button's count is the proof: with 3 clips in the library, Ctrl+A has to bring up "Copy
    // 3". A smaller selection leaves the wait to run out.
    return user.waitFind(named(QStringLiteral("Copy ") + QString::number(clips)), 10000).has_value();
}

} // namespace

// The user backs up the library from File › Export library… (plain or with a password) and
// restores it on a fresh library with File › Import library….
class TestJourneyBackup : public QObject {
    Q_OBJECT
private slots:
    void exportAndImport_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<bool>("encrypted");
        // Two appearances times two kinds of backup make four rows, such as "encrypted dark". Only
        // the row's name is in lower case; the test receives "Dark".
        for (const QString &appearance : {QStringLiteral("Light"), QStringLiteral("Dark")}) {
            QTest::addRow("plain %s", qPrintable(appearance.toLower())) << appearance << false;
            QTest::addRow("encrypted %s", qPrintable(appearance.toLower())) << appearance << true;
        }
    }
    void exportAndImport()
    {
        QFETCH(QString, appearance);
        QFETCH(bool, encrypted);
        const QString password = QStringLiteral("correct horse 42");
        const QString shot = encrypted ? QStringLiteral("backup-encrypted-") : QStringLiteral("backup-plain-");
        // Declared before both Journeys, so the folder with the backup outlives them and is
        // removed when the test function ends.
        QTemporaryDir outside;
        const QString backup = outside.filePath(QStringLiteral("my-clips.ondrel"));
        {
            // The inner block destroys this Journey before the next one is built, so the clips can
            // reach the second library only through the file.
            Journey user(appearance);
            user.seed([](ClipStore &store) {
                addClips(store, {{QStringLiteral("worth keeping safe")}, {QStringLiteral("also worth keeping")}});
            });
            QVERIFY2(user.launch(), user.whyText());
            QVERIFY2(user.choose({QStringLiteral("File"), QStringLiteral("Export library…")}), user.whyText());
            QVERIFY2(user.waitFind(named(QStringLiteral("Encrypt backup"), QStringLiteral("push button"))), user.whyText());
            user.shoot(shot + QStringLiteral("protect"));
            if (encrypted) {
                QVERIFY2(user.click(named(QStringLiteral("Encrypt backup"), QStringLiteral("push button"))), user.whyText());
                QVERIFY2(user.waitFind(named(QStringLiteral("Backup password"))), user.whyText());
                user.shoot(shot + QStringLiteral("password"));
                QVERIFY2(typePassword(user, password, true), user.whyText());
            } else {
                QVERIFY2(user.click(named(QStringLiteral("Export unencrypted"), QStringLiteral("push button"))), user.whyText());
            }
            // Both branches lead to the same save dialog, which must be up before chooseFile looks
            // for its focused name field.
            QVERIFY2(user.waitFind(named(QStringLiteral("Export library"))), user.whyText());
            user.shoot(shot + QStringLiteral("save-dialog"));
            QVERIFY2(chooseFile(user, backup), user.whyText());
            // A new QFileInfo is made for each try, because one object may keep the size it first
            // read. A missing file has size 0 and keeps the wait going.
            QVERIFY2(user.waitUntil([&] { return QFileInfo(backup).size() > 0; }), "no backup was written");
            QVERIFY2(user.waitFind(named(encrypted ? QStringLiteral("Encrypted library exported") : QStringLiteral("Library exported"))),
                     user.whyText());
            user.shoot(shot + QStringLiteral("exported"));
            // The dialogs are gone and the library has its keys again.
            QVERIFY2(keysReachTheLibrary(user, 2), user.whyText());
            QVERIFY2(user.quit(), user.whyText());
        }

        Journey user(appearance);
        user.seed([](ClipStore &store) { addClips(store, {{QStringLiteral("already here")}}); });
        QVERIFY2(user.launch(), user.whyText());
        QVERIFY2(user.choose({QStringLiteral("File"), QStringLiteral("Import library…")}), user.whyText());
        QVERIFY2(user.waitFind(named(QStringLiteral("Import library"))), user.whyText());
        QVERIFY2(chooseFile(user, backup), user.whyText());
        if (encrypted) {
            QVERIFY2(user.waitFind(named(QStringLiteral("Backup password"))), user.whyText());
            user.shoot(shot + QStringLiteral("unlock"));
            QVERIFY2(typePassword(user, password, false), user.whyText());
        }
        QVERIFY2(user.waitUntil([&] {
                     return libraryHolds(user, QStringLiteral("worth keeping safe")) && libraryHolds(user, QStringLiteral("also worth keeping"));
                 }, 20000),
                 "the import added nothing");
        // The import must add to the library rather than replace it, so the clip seeded before it
        // has to survive.
        QVERIFY(libraryHolds(user, QStringLiteral("already here")));
        QVERIFY2(user.waitFind(card(QStringLiteral("worth keeping safe"))), user.whyText());
        user.shoot(shot + QStringLiteral("imported"));
        // One seeded clip and two imported ones make 3.
        QVERIFY2(keysReachTheLibrary(user, 3), user.whyText());
        QVERIFY2(user.quit(), user.whyText());
    }
};

ONDREL_TEST(TestJourneyBackup)
#include "TestJourneyBackup.moc"
