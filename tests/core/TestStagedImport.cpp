/*
 * Takes an attachment through its two steps, staging and commit, and checks that a failure at
 * either leaves nothing behind. PreparedAsset::prepare writes the bytes into a private staging
 * folder in the library; stagedImport().commit moves them into Assets and stores the clip, asking
 * a callback and a token whether to go on. The caller still runs cleanup() afterwards, on success
 * as on failure. The tests compare three views: the store's clips in memory, the library on disk,
 * and the folders found by stagingFolders and assetFolders.
 */
#include "StoreTestHelpers.h"
#include "TempLibrary.h"
#include "TestRegistry.h"

#include "io/AssetPaths.h"
#include "io/AtomicFile.h"
#include "store/ClipStore.h"
#include "store/PreparedAsset.h"
#include "store/StagedImport.h"
#include "util/CancellationToken.h"
#include "util/Errors.h"

#include <QtTest>

#include <cerrno>
#include <unistd.h>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// The names begin with a dot, so QDir skips them without the Hidden flag.
QStringList stagingFolders(const TempLibrary &tmp)
{
    return QDir(tmp.path()).entryList({QStringLiteral(".asset-import-*")}, QDir::AllEntries | QDir::Hidden);
}

// NoDotAndDotDot is needed for the isEmpty() checks; in stagingFolders the name filter already
// keeps those two entries out.
QStringList assetFolders(const TempLibrary &tmp)
{
    return QDir(tmp.file(QStringLiteral("Assets"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Equal default bytes give two calls the same fingerprint, which is what the deduplication check
// builds on.
PreparedAsset prepared(const TempLibrary &tmp, const QByteArray &data = QByteArray("image bytes"))
{
    return finish(PreparedAsset::prepare(data, tmp.path(), QStringLiteral("png"), QStringLiteral("shot.png"),
                                         std::nullopt, CancellationToken()));
}

// The kind is what the rule in commitStoresTheClipWithItsAttachment matches. Paths and fingerprint
// are left to commit.
Clip imageClip()
{
    Clip c = makeClip(QStringLiteral("shot.png"));
    c.kind = ClipKind::image;
    return c;
}

const auto kAllowed = [] { return true; };

} // namespace

class TestStagedImport : public QObject {
    Q_OBJECT
private slots:
    void prepareStagesPrivately()
    {
        TempLibrary tmp;
        ClipStore store(tmp.path());
        const PreparedAsset asset = prepared(tmp);
        QVERIFY(QFileInfo(asset.staging).fileName().startsWith(QStringLiteral(".asset-import-")));
        // The path already names the final place in Assets, although the file is still in staging.
        QCOMPARE(asset.relativePath, QStringLiteral("Assets/") + asset.folder + QStringLiteral("/shot.png"));
        QCOMPARE(asset.fingerprint, QString::fromLatin1(QCryptographicHash::hash("image bytes", QCryptographicHash::Sha256).toHex()));
        const QString file = asset.stagedFolderPath() + QStringLiteral("/shot.png");
        // Owner-only rights hold from staging on; committedAttachmentIsPrivate checks that they
        // still hold after the move.
        QCOMPARE(modeOf(asset.staging), 0700);
        QCOMPARE(modeOf(asset.stagedFolderPath()), 0700);
        QCOMPARE(modeOf(file), 0600);
        finish(asset.cleanup());
        QVERIFY(stagingFolders(tmp).isEmpty());
    }

    void prepareRefusals()
    {
        TempLibrary tmp;
        try {
            // One byte over the limit. QFAIL returns from the test and throws nothing, so it
            // cannot land in the handler below.
            finish(PreparedAsset::prepare(QByteArray(qsizetype(AssetPaths::kMaxAttachmentBytes) + 1, 'x'), tmp.path(), QStringLiteral("bin"),
                                          std::nullopt, std::nullopt, CancellationToken()));
            QFAIL("an oversized attachment was staged");
        } catch (const FileError &e) {
            QCOMPARE(e.code(), FileError::Code::fileReadTooLarge);
        }
        try {
            finish(PreparedAsset::prepare(QByteArray("x"), tmp.path(), QStringLiteral("bin"), QStringLiteral(".."),
                                          std::nullopt, CancellationToken()));
            QFAIL("a bad name was staged");
        } catch (const FileError &e) {
            QCOMPARE(e.code(), FileError::Code::fileWriteInvalidFileName);
        }
        CancellationToken cancelled;
        cancelled.cancel();
        QVERIFY_THROWS_EXCEPTION(Cancelled, finish(PreparedAsset::prepare(QByteArray("x"), tmp.path(), QStringLiteral("bin"),
                                                                         std::nullopt, std::nullopt, cancelled)));
        // One check for all three refusals: none of them may leave a staging folder.
        QVERIFY(stagingFolders(tmp).isEmpty());
    }

    void commitStoresTheClipWithItsAttachment()
    {
        TempLibrary tmp;
        ClipStore store(tmp.path());
        // The clip passed to commit is not marked as a favourite here, so the flag checked on the
        // stored one has to come from this rule.
        SmartRule images = SmartRule::create();
        images.kind = ClipKind::image;
        images.favorite = true;
        QVERIFY(store.wait(store.updateRules([&](QList<SmartRule> &rules) { rules = {images}; })));

        const PreparedAsset asset = prepared(tmp);
        Clip clip = imageClip();
        // A path brought along by the caller must be replaced by the asset's own.
        clip.assetPaths = {QStringLiteral("Assets/elsewhere/x.png")};
        const StagedImport::Result first = finish(store.stagedImport().commit(asset, clip, kAllowed, CancellationToken()));
        QCOMPARE(first.id, clip.id);
        QVERIFY(!first.deduplicated);
        const Clip &stored = store.clips().first();
        QCOMPARE(stored.assetPaths, QStringList{asset.relativePath});
        QCOMPARE(stored.fingerprint, std::optional<QString>(asset.fingerprint));
        QVERIFY(stored.favorite);
        QCOMPARE(tmp.read(asset.relativePath), QByteArray("image bytes"));
        QCOMPARE(changejournal::readFolder(tmp.path()).clips, store.clips());
        finish(asset.cleanup());
        QVERIFY(stagingFolders(tmp).isEmpty());

        // The same content again: the stored clip is re-dated and the new folder is an orphan.
        const PreparedAsset repeat = prepared(tmp);
        // The result names the clip already stored and not the one passed in.
        const StagedImport::Result again = finish(store.stagedImport().commit(repeat, imageClip(), kAllowed, CancellationToken()));
        QCOMPARE(again.id, clip.id);
        QVERIFY(again.deduplicated);
        QCOMPARE(store.clips().size(), 1);
        QCOMPARE(assetFolders(tmp), QStringList{asset.folder});
        finish(repeat.cleanup());
        QVERIFY(stagingFolders(tmp).isEmpty());
    }

    void failedCommitsRollBackCompletely_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("save fails") << "save";
        QTest::newRow("authorisation turns false after the move") << "authorisation";
        QTest::newRow("cancelled after the move") << "cancel";
        QTest::newRow("refused before the move") << "refused";
        QTest::newRow("pruned at once") << "pruned";
        QTest::newRow("library needs recovery") << "recovery";
    }

    void failedCommitsRollBackCompletely()
    {
        QFETCH(QString, failure);
        TempLibrary tmp;
        LibrarySnapshot s = snapshotWith({makeClip(QStringLiteral("kept"))});
        if (failure == QLatin1String("pruned")) {
            // 50 pinned clips use up the limit of 50 and cannot be pruned, so the new clip is
            // dropped as soon as it is added. Pruning takes the unpinned clip 51 too, and 50
            // remain.
            s.clips = {};
            for (int i = 0; i < 50; ++i) {
                Clip c = makeClip(QStringLiteral("pinned %1").arg(i));
                c.pinned = true;
                s.clips.append(c);
            }
            // Pruning takes this one as well: a rollback that restored memory would bring it
            // back while the file no longer lists it.
            s.clips.append(makeClip(QStringLiteral("unprotected")));
            s.preferences.limitEnabled = true;
            s.preferences.limit = 50;
        }
        std::unique_ptr<ClipStore> owned;
        if (failure == QLatin1String("recovery")) {
            owned = storeNeedingRecoveryWith(tmp, s);
        } else {
            owned = std::make_unique<ClipStore>(tmp.path());
            QVERIFY(seed(*owned, s));
        }
        ClipStore &store = *owned;
        // Taken after seeding, so that the rollback is compared with the library as the commit
        // found it.
        const QByteArray fileBefore = tmp.read(QStringLiteral("library.json"));
        const QList<Clip> clipsBefore = store.clips().toList();

        const PreparedAsset asset = prepared(tmp);
        CancellationToken token;
        int asked = 0;
        // commit asks once before the move and again after it. Refusing on call 1 stops it before
        // files move; refusing on call 2, or cancelling during call 1 while still agreeing, forces
        // it to take the folder back out of Assets.
        std::function<bool()> authorized = [&] {
            ++asked;
            if (failure == QLatin1String("refused"))
                return false;
            if (asked == 2 && failure == QLatin1String("authorisation"))
                return false;
            if (asked == 1 && failure == QLatin1String("cancel"))
                token.cancel();
            return true;
        };
        // The override works while the object lives. It is made after seeding and staging, so that
        // those steps do not meet the full disk.
        std::unique_ptr<AtomicFile::WriteOverride> full;
        if (failure == QLatin1String("save")) {
            full = std::make_unique<AtomicFile::WriteOverride>([](int, const char *, qint64) -> qint64 {
                errno = ENOSPC;
                return -1;
            });
        }
        const Clip clip = imageClip();
        try {
            finish(store.stagedImport().commit(asset, clip, authorized, token));
            QFAIL("the commit reported success");
        } catch (const Cancelled &) {
            QCOMPARE(failure, QStringLiteral("cancel"));
        } catch (const FileError &e) {
            // A failed write and a clip lost to pruning report fileWriteUnknown; a refusal, early
            // or late, and a library that needs recovery report fileWriteNoPermission.
            const bool unknown = failure == QLatin1String("save") || failure == QLatin1String("pruned");
            QCOMPARE(e.code(), unknown ? FileError::Code::fileWriteUnknown : FileError::Code::fileWriteNoPermission);
        }
        // Writing has to work again before the flush below, or the rollback could not reach the
        // file.
        full.reset();
        // The rollback's own change is written like any other.
        store.flush();

        // Memory and file agree, and neither holds the clip.
        if (failure != QLatin1String("recovery")) {
            const LibrarySnapshot disk = changejournal::readFolder(tmp.path());
            QCOMPARE(disk.clips, store.clips());
            QCOMPARE(disk.tombstones, store.snapshot().tombstones);
        }
        for (const Clip &c : store.clips())
            QVERIFY(c.id != clip.id);
        if (failure == QLatin1String("pruned")) {
            // The first 50 are the pinned clips; the unprotected one at index 50 stays gone.
            QCOMPARE(store.clips(), clipsBefore.mid(0, 50));
        } else {
            QCOMPARE(store.clips(), clipsBefore);
            // The file must match byte for byte, which is stricter than equal clips.
            QCOMPARE(tmp.read(QStringLiteral("library.json")), fileBefore);
        }
        // The attachment is back in staging (or removed by the save's cleanup), and cleanup
        // leaves nothing behind.
        QVERIFY(!assetFolders(tmp).contains(asset.folder));
        finish(asset.cleanup());
        QVERIFY(stagingFolders(tmp).isEmpty());
        QVERIFY(assetFolders(tmp).isEmpty());
        QVERIFY(temporaryFilesIn(tmp.path()).isEmpty());
    }

    // A committed attachment lies in Assets under the name derived from its type, in a private
    // folder of its own, as a private file. (Oversized data and a library that needs recovery
    // are refused by prepareRefusals and failedCommitsRollBackCompletely.)
    void committedAttachmentIsPrivate()
    {
        TempLibrary tmp;
        ClipStore store(tmp.path());
        // Without a file name the stem is Clip, and the type p.n-g loses its dot and dash to give
        // png.
        const PreparedAsset asset = finish(PreparedAsset::prepare(QByteArray("derived"), tmp.path(), QStringLiteral("p.n-g"),
                                                                  std::nullopt, std::nullopt, CancellationToken()));
        finish(store.stagedImport().commit(asset, imageClip(), kAllowed, CancellationToken()));
        const QString path = store.clips().first().assetPaths.first();
        QCOMPARE(path, asset.relativePath);
        QVERIFY(path.startsWith(QStringLiteral("Assets/")));
        QVERIFY(path.endsWith(QStringLiteral("/Clip.png")));
        QCOMPARE(tmp.read(path), QByteArray("derived"));
        QCOMPARE(modeOf(tmp.file(path)), 0600);
        // The first two pieces are Assets and the attachment's own folder, so this is the mode of
        // the folder and not of the file.
        QCOMPARE(modeOf(tmp.file(path.section(u'/', 0, 1))), 0700);
        finish(asset.cleanup());
        QVERIFY(stagingFolders(tmp).isEmpty());
        // Read once more because cleanup() must clear staging without touching the committed file.
        QCOMPARE(tmp.read(path), QByteArray("derived"));
    }
};

ONDREL_TEST(TestStagedImport)
#include "TestStagedImport.moc"
