/*
 * Opens a clip store on temporary folders that have been tampered with and checks that it refuses
 * them without touching anything elsewhere. A second temporary folder plays the outside world:
 * links lead into it, or an unsuitable recovery source is taken from it. Links are placed either
 * before the store opens, which must put it into recovery, or while it runs. Afterwards contents,
 * and in one test permissions, are compared with what was there before.
 */
#include "FifoReleaser.h"
#include "StoreTestHelpers.h"
#include "TempLibrary.h"
#include "TestRegistry.h"

#include "store/ClipStore.h"
#include "util/Errors.h"
#include "util/PosixError.h"

#include <QtTest>

#include <sys/stat.h>

using namespace ondrel;
using namespace ondrel::test;

namespace {

const QString kFolder = QStringLiteral("6F1C3E0A-1B2C-4D5E-8F90-0A1B2C3D4E5F");

} // namespace

// The store works only on what is really inside its folder: a link in place of one of its own
// entries is refused, never followed, and nothing it removes lies outside.
class TestLibraryFolderSafety : public QObject {
    Q_OBJECT
private slots:
    void linkedEntryNeedsRecovery_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("target");
        QTest::newRow("Assets linked to a folder") << QStringLiteral("Assets") << QStringLiteral("elsewhere");
        QTest::newRow("library linked to a file") << QStringLiteral("library.json")
                                                  << QStringLiteral("elsewhere/library.json");
    }

    void linkedEntryNeedsRecovery()
    {
        QFETCH(QString, entry);
        QFETCH(QString, target);
        TempLibrary tmp;
        TempLibrary outside;
        const QByteArray library = encoded({makeImageClip(kFolder)});
        outside.write(QStringLiteral("elsewhere/library.json"), library);
        outside.write(QStringLiteral("elsewhere/stray.txt"), "stray");
        const QString elsewhere = outside.file(QStringLiteral("elsewhere"));
        // Sets the mode outright so that the umask plays no part. A mode changed through the link
        // would then show in the checks at the end.
        QCOMPARE(::chmod(QFile::encodeName(elsewhere).constData(), 0755), 0);
        const QString outsideLibrary = outside.file(QStringLiteral("elsewhere/library.json"));
        QCOMPARE(::chmod(QFile::encodeName(outsideLibrary).constData(), 0644), 0);
        // When library.json is itself the linked entry its name must stay free, because
        // QFile::link does not replace an existing file.
        if (entry != u"library.json")
            tmp.write(QStringLiteral("library.json"), library);
        QVERIFY(QFile::link(outside.file(target), tmp.file(entry)));

        ClipStore store(tmp.path());
        QVERIFY(store.needsRecovery());
        QVERIFY(store.error().startsWith(ClipStore::kOpenFailedPrefix));
        // While recovery is needed a save must fail, or it could write through the link or replace
        // it.
        QVERIFY(!store.wait(store.save()));
        QCOMPARE(modeOf(elsewhere), 0755);
        QCOMPARE(modeOf(outsideLibrary), 0644);
        QCOMPARE(outside.read(QStringLiteral("elsewhere/stray.txt")), QByteArray("stray"));
        QCOMPARE(outside.read(QStringLiteral("elsewhere/library.json")), library);
        QVERIFY(QFileInfo(tmp.file(entry)).isSymLink());
    }

    // Assets replaced by a link while the store runs: the next save's cleanup removes nothing,
    // here or there.
    void orphanCleanupNeverFollowsALinkedAssetsFolder()
    {
        TempLibrary tmp;
        TempLibrary outside;
        outside.write(QStringLiteral("elsewhere/unrelated.txt"), "keep me");
        // The folder outside has a UUID name like an asset folder, so a cleanup that followed the
        // link would find something that looks like its own.
        outside.write(QStringLiteral("elsewhere/") + kFolder + QStringLiteral("/photo.png"), "png");
        ClipStore store(tmp.path());
        QVERIFY(!store.needsRecovery());
        QVERIFY(store.wait(store.insert(makeClip(QStringLiteral("first"))).saved));

        // The first insert has been saved by now, and the rename needs the Assets folder to exist.
        // It is moved aside to free its name for the link.
        QVERIFY(QDir(tmp.path()).rename(QStringLiteral("Assets"), QStringLiteral("Assets.real")));
        QVERIFY(QFile::link(outside.file(QStringLiteral("elsewhere")), tmp.file(QStringLiteral("Assets"))));
        // The result of this save is deliberately left open; what counts is that the files outside
        // survive it.
        store.wait(store.insert(makeClip(QStringLiteral("second"))).saved);

        QCOMPARE(outside.read(QStringLiteral("elsewhere/unrelated.txt")), QByteArray("keep me"));
        QCOMPARE(outside.read(QStringLiteral("elsewhere/") + kFolder + QStringLiteral("/photo.png")), QByteArray("png"));
    }

    // A file picked for recovery that is no regular file is refused at once, never waited on.
    void recoveryRefusesWhatIsNoRegularFile_data()
    {
        // Holds either a keyword, for which the test creates the object, or a path that is used as
        // it stands.
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << QStringLiteral("fifo");
        QTest::newRow("device") << QStringLiteral("/dev/zero");
        QTest::newRow("folder") << QStringLiteral("folder");
    }

    void recoveryRefusesWhatIsNoRegularFile()
    {
        QFETCH(QString, kind);
        TempLibrary tmp;
        TempLibrary picked;
        // An unreadable library puts the store into recovery, the state in which recover is tried
        // here.
        tmp.write(QStringLiteral("library.json"), "not json");
        ClipStore store(tmp.path());
        QVERIFY(store.needsRecovery());

        QString path = kind;
        if (kind == u"fifo") {
            path = picked.file(QStringLiteral("pipe.json"));
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == u"folder") {
            path = picked.path();
        }
        // Opening a FIFO for reading normally blocks until a writer appears. The releaser is
        // created for that row alone and outlives the recover call. /dev/zero is a different trap:
        // it never reaches an end.
        std::optional<FifoReleaser> releaser;
        if (kind == u"fifo")
            releaser.emplace(path);
        try {
            finish(store.recover(path));
            QFAIL("recovered from something that is no file");
        } catch (const FileError &e) {
            QCOMPARE(e.code(), FileError::Code::fileReadCorruptFile);
        }
        // A refused source must leave the store waiting for recovery and the damaged library as it
        // was, so another file can still be tried.
        QVERIFY(store.needsRecovery());
        QCOMPARE(tmp.read(QStringLiteral("library.json")), QByteArray("not json"));
    }
};

ONDREL_TEST(TestLibraryFolderSafety)
#include "TestLibraryFolderSafety.moc"
