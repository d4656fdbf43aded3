#include "StoreTestHelpers.h"
#include "TempLibrary.h"
#include "TestRegistry.h"

#include "store/ClipStore.h"
#include "store/StoreLeftovers.h"

#include <QLockFile>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace ondrel;
using namespace ondrel::test;

namespace {

const QString kId = QStringLiteral("6F1C3E0A-1B2C-4D5E-8F90-0A1B2C3D4E5F");
const QString kOtherId = QStringLiteral("0A1B2C3D-4E5F-4A6B-9C7D-8E9F0A1B2C3D");

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A library folder as a save, an attachment import and a backup import interrupted by a
// kill leave it, next to names that only look like theirs.
struct CrashedLibrary {
    TempLibrary dir;
    TempLibrary outside;
    QStringList leftovers;
    QStringList kept;

    CrashedLibrary()
    {
        dir.write(QStringLiteral("library.json"), encoded({makeClip(QStringLiteral("kept"))}));
        // Killed between linking the backup and renaming the link into place.
        const QString backupLink = QStringLiteral(".library.backup.json.tmp-") + kId;
        ::link(QFile::encodeName(dir.file(QStringLiteral("library.json"))).constData(),
               QFile::encodeName(dir.file(backupLink)).constData());
        dir.write(QStringLiteral(".library.json.tmp-") + kOtherId, "half a libr");
        dir.write(QStringLiteral(".library.backup.json.tmp-") + kOtherId, "half a backup");
        dir.write(QStringLiteral(".recovery-assets-preserved.tmp-") + kId, "");
        dir.write(QStringLiteral(".asset-import-") + kId + QStringLiteral("/") + kOtherId + QStringLiteral("/a.png"),
                  "png");
        dir.write(QStringLiteral(".archive-import-") + kOtherId + QStringLiteral("/Assets/x/y.png"), "png");
        // A leftover name that is a link: the link goes, never what it points to.
        outside.write(QStringLiteral("target/file.txt"), "outside");
        QFile::link(outside.file(QStringLiteral("target")), dir.file(QStringLiteral(".asset-import-") + kOtherId));
        leftovers = entriesOf(dir.path());
        leftovers.removeAll(QStringLiteral("library.json"));

        dir.write(QStringLiteral("library.backup.json"), encoded({}));
        dir.write(QStringLiteral("recovery-assets-preserved"), "marker");
        dir.write(QStringLiteral("library-recovery-") + kId + QStringLiteral(".json"), "{}");
        dir.write(QStringLiteral("notes.txt"), "user file");
        dir.write(QStringLiteral(".library.json.tmp-") + kId.toLower(), "lower case");
        dir.write(QStringLiteral(".library.json.tmp-") + kId + QStringLiteral("x"), "suffix");
        dir.write(QStringLiteral(".library.json.tmp-") + kId.left(35), "short");
        dir.write(QStringLiteral(".library.json.tmp-not-a-uuid"), "not a uuid");
        dir.write(QStringLiteral(".library.json.tmp-"), "no uuid");
        dir.write(QStringLiteral("library.json.tmp-") + kId, "no dot");
        dir.write(QStringLiteral(".notes.txt.tmp-") + kId, "another file's");
        dir.write(QStringLiteral(".asset-import-{") + kId + QStringLiteral("}/f"), "braces");
        dir.write(QStringLiteral(".asset-import-") + kId + QStringLiteral(".bak/f"), "suffix");
        dir.write(QStringLiteral(".Ondrel-export-") + kId, "not the library's");
        dir.write(QStringLiteral("x.archive-import-") + kId + QStringLiteral("/f"), "prefix");
        // Only the library folder's own entries: names inside Assets are not looked at.
        dir.write(QStringLiteral("Assets/.asset-import-") + kId + QStringLiteral("/f"), "inside");
        kept = entriesOf(dir.path());
        for (const QString &name : std::as_const(leftovers))
            kept.removeAll(name);
    }
};

} // namespace

class TestStoreLeftovers : public QObject {
    Q_OBJECT
private slots:
    void removesExactlyTheStoresTemporaryNames()
    {
        CrashedLibrary lib;
        QCOMPARE(lib.leftovers.size(), 7);
        StoreLeftovers::removeStale(lib.dir.path());
        QCOMPARE(entriesOf(lib.dir.path()), lib.kept);
        QCOMPARE(lib.outside.read(QStringLiteral("target/file.txt")), QByteArray("outside"));
        QCOMPARE(lib.dir.read(QStringLiteral("Assets/.asset-import-") + kId + QStringLiteral("/f")),
                 QByteArray("inside"));
    }

    // The store that takes the lock clears them as it opens, and its library is intact.
    void openingTheLibraryClearsThem()
    {
        CrashedLibrary lib;
        ClipStore store(lib.dir.path());
        QVERIFY(!store.needsRecovery());
        QCOMPARE(store.clips().size(), 1);
        QStringList expected = lib.kept;
        expected.append(ClipStore::kLockFileName);
        expected.sort();
        QCOMPARE(entriesOf(lib.dir.path()), expected);
    }

    // While another copy holds the lock, its temporary files may be in use: they all stay.
    void nothingIsRemovedWithoutTheLock()
    {
        CrashedLibrary lib;
        QLockFile other(lib.dir.file(ClipStore::kLockFileName));
        QVERIFY(other.tryLock(0));
        const QStringList before = entriesOf(lib.dir.path());
        ClipStore store(lib.dir.path());
        QVERIFY(store.needsRecovery());
        QCOMPARE(entriesOf(lib.dir.path()), before);
    }
};

ONDREL_TEST(TestStoreLeftovers)
#include "TestStoreLeftovers.moc"
