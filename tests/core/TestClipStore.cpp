/*
 * Runs a ClipStore on real temporary folders and checks what is on disk and in memory after
 * opening, saving, failing and recovering. Most tests prepare files first, since the store reads
 * them in its constructor, then compare bytes, permissions and messages. An edit is visible in
 * memory at once and written later, so tests wait() for the write before they look at its outcome.
 * A store that could not open its library stays in a needs-recovery state that refuses saves until
 * recover() succeeds. AtomicFile::WriteOverride and Clock::Override replace the write call and the
 * time to reach states that are hard to produce otherwise.
 */
#include "StoreTestHelpers.h"
#include "TempLibrary.h"
#include "TestRegistry.h"

#include "io/AtomicFile.h"
#include "store/ClipStore.h"
#include "util/PosixError.h"
#include "util/Clock.h"
#include "util/Errors.h"

#include <QSignalSpy>
#include <QtTest>

#include <cerrno>
#include <memory>

using namespace ondrel;
using namespace ondrel::test;

class TestClipStore : public QObject {
    Q_OBJECT

    static QStringList recoveryFiles(const TempLibrary &lib)
    {
        // Returns bare file names relative to the library folder, which is the form tmp.read() is
        // given later.
        return QDir(lib.path()).entryList({QStringLiteral("library-recovery-*.json")}, QDir::Files);
    }

private slots:
    void firstRunCreatesPrivateFolders()
    {
        TempLibrary tmp;
        // Neither "data" nor the folder inside it exists yet, so the store has to create the whole
        // chain, and the mode checks below include the parent.
        const QString dir = tmp.file(QStringLiteral("data/Ondrel"));
        ClipStore store(dir);
        QVERIFY(!store.needsRecovery());
        QVERIFY(store.error().isNull());
        QVERIFY(store.ownsLibrary());
        QCOMPARE(modeOf(tmp.file(QStringLiteral("data"))), 0700);
        QCOMPARE(modeOf(dir), 0700);
        QCOMPARE(modeOf(dir + QStringLiteral("/Assets")), 0700);
        QCOMPARE(modeOf(dir + QStringLiteral("/library.lock")), 0600);
        QVERIFY(store.clips().isEmpty());
        QCOMPARE(store.snapshot().version, 2);
        // Opening alone writes no library. The file appears with the first save, so a start that
        // changes nothing leaves none behind.
        QVERIFY(!QFile::exists(store.libraryPath()));

        QVERIFY(store.wait(store.save()));
        QCOMPARE(modeOf(store.libraryPath()), 0600);
        // A backup is made from the file being replaced, and the first save had none to replace.
        QVERIFY(!QFile::exists(store.backupPath()));
        QCOMPARE(tmp.read(QStringLiteral("data/Ondrel/library.json")), coding::encodeLibrary(LibrarySnapshot()));
    }

    void openingMakesAnExistingFolderPrivate()
    {
        TempLibrary tmp;
        // Both folders start out readable by group and others. The store must tighten them when it
        // opens, not just when it creates them.
        QVERIFY(QDir().mkpath(tmp.file(QStringLiteral("Assets"))));
        QFile::setPermissions(tmp.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                              | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        ::chmod(QFile::encodeName(tmp.file(QStringLiteral("Assets"))).constData(), 0755);
        ClipStore store(tmp.path());
        QCOMPARE(modeOf(tmp.path()), 0700);
        QCOMPARE(modeOf(tmp.file(QStringLiteral("Assets"))), 0700);
    }

    void saveKeepsThePreviousBytesAsBackup()
    {
        TempLibrary tmp;
        // The exact bytes are kept because the backup must be the old file unchanged, not the old
        // library encoded again.
        const QByteArray before = encoded({makeClip(QStringLiteral("one"))});
        tmp.write(QStringLiteral("library.json"), before);
        ::chmod(QFile::encodeName(tmp.file(QStringLiteral("library.json"))).constData(), 0644);

        ClipStore store(tmp.path());
        QVERIFY(!store.needsRecovery());
        QCOMPARE(store.clips().size(), 1);
        // The edit works on a copy of the snapshot, and replaceLibrary() publishes it as a whole.
        LibrarySnapshot next = store.snapshot();
        next.clips.prepend(makeClip(QStringLiteral("two")));
        // The save covers the change published just before it.
        QCOMPARE(store.replaceLibrary(next).status, EditStatus::done);
        QVERIFY(store.wait(store.save()));

        // Still the file from before the edit: the edit and the save led to one replacement. A
        // second one would have pushed the new library into the backup and lost these bytes.
        QCOMPARE(tmp.read(QStringLiteral("library.backup.json")), before);
        // The source file was set to 0644, so a backup that took over its mode would fail here.
        QCOMPARE(modeOf(store.backupPath()), 0600);
        QCOMPARE(modeOf(store.libraryPath()), 0600);
        const LibrarySnapshot written = changejournal::readFolder(tmp.path());
        QCOMPARE(written.clips, next.clips);
        QVERIFY(temporaryFilesIn(tmp.path()).isEmpty());
        // A successful save leaves an earlier message alone.
        store.setError(QStringLiteral("shown"));
        QVERIFY(store.wait(store.save()));
        QCOMPARE(store.error(), QStringLiteral("shown"));
    }

    void unreadableLibraryNeedsRecovery_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("invalid JSON") << QByteArray("{\"clips\": [");
        // A library file of zero bytes counts as damaged, not as an empty library; otherwise the
        // next save would replace it without a word.
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("unsupported version") << QByteArray("{\"version\":3,\"clips\":[]}");
        QTest::newRow("no clips") << QByteArray("{\"version\":2}");
        // The JSON is well formed, but a title must be a string and here it is the number 7. One
        // bad field rejects the whole library.
        QTest::newRow("wrong type") << QByteArray("{\"clips\":[{\"id\":\"6F1C3E0A-1B2C-4D5E-8F90-0A1B2C3D4E5F\","
                                                  "\"kind\":\"text\",\"title\":7}]}");
        // The byte 0xff cannot occur in UTF-8. It sits in a key the other rows do not use, so the
        // encoding is checked for the whole file and not just for the known fields.
        QTest::newRow("not UTF-8") << QByteArray("{\"clips\":[],\"x\":\"\xff\"}");
    }

    void unreadableLibraryNeedsRecovery()
    {
        QFETCH(QByteArray, content);
        TempLibrary tmp;
        tmp.write(QStringLiteral("library.json"), content);
        // No readable library refers to this attachment. A cleanup run now would see it as unused,
        // so it must not run while the library is unreadable.
        tmp.write(QStringLiteral("Assets/6F1C3E0A-1B2C-4D5E-8F90-0A1B2C3D4E5F/photo.png"), "png");

        ClipStore store(tmp.path());
        QVERIFY(store.needsRecovery());
        QVERIFY(store.error().startsWith(ClipStore::kOpenFailedPrefix));
        // The message has to go on after the prefix, so that the user is told a reason.
        QVERIFY(store.error().size() > ClipStore::kOpenFailedPrefix.size());
        QVERIFY(store.clips().isEmpty());

        // The spy is created after the open error was set, so it counts what the refused save
        // does: it fails without raising another message over the first.
        QSignalSpy errors(&store, &ClipStore::errorChanged);
        QVERIFY(!store.wait(store.save()));
        QCOMPARE(errors.count(), 0);
        QCOMPARE(tmp.read(QStringLiteral("library.json")), content);
        QVERIFY(!QFile::exists(store.backupPath()));
        QVERIFY(QFile::exists(tmp.file(QStringLiteral("Assets/6F1C3E0A-1B2C-4D5E-8F90-0A1B2C3D4E5F/photo.png"))));
    }

    void libraryThatIsAFolderNeedsRecovery()
    {
        TempLibrary tmp;
        // The name exists but cannot be read as a file. Treating this as a missing library would
        // lead to an empty start.
        QVERIFY(QDir().mkpath(tmp.file(QStringLiteral("library.json"))));
        ClipStore store(tmp.path());
        QVERIFY(store.needsRecovery());
        QVERIFY(store.error().startsWith(ClipStore::kOpenFailedPrefix));
    }

    void missingLibraryWithGoodBackupNeedsRecovery()
    {
        TempLibrary tmp;
        const Clip kept = makeImageClip(QStringLiteral("6F1C3E0A-1B2C-4D5E-8F90-0A1B2C3D4E5F"));
        const QByteArray backup = encoded({kept});
        tmp.write(QStringLiteral("library.backup.json"), backup);
        tmp.write(kept.assetPaths.first(), "png");

        {
            // A readable backup shows that there was a library, so its absence is a loss and not a
            // first run. The block closes the store before the folder is read from outside.
            ClipStore store(tmp.path());
            QVERIFY(store.needsRecovery());
            QVERIFY(store.error().startsWith(ClipStore::kOpenFailedPrefix));
            QVERIFY(!store.wait(store.save()));
            // Asked twice, because a refused save must not clear the state and let the next one
            // through, which would replace the backup.
            QVERIFY(!store.wait(store.save()));
            QCOMPARE(tmp.read(QStringLiteral("library.backup.json")), backup);
            QVERIFY(QFile::exists(tmp.file(kept.assetPaths.first())));

            // Recovering from the backup brings the library back with its attachment.
            finish(store.recover(store.backupPath()));
            QVERIFY(!store.needsRecovery());
            QCOMPARE(store.clips(), QList<Clip>{kept});
        }
        QCOMPARE(changejournal::readFolder(tmp.path()).clips, QList<Clip>{kept});
        QVERIFY(QFile::exists(tmp.file(kept.assetPaths.first())));
    }

    void missingLibraryWithUnreadableBackupStartsEmpty()
    {
        TempLibrary tmp;
        // A backup that cannot be decoded offers nothing to recover, so this folder is treated
        // like a new one, unlike the case with a good backup.
        tmp.write(QStringLiteral("library.backup.json"), "garbage");
        ClipStore store(tmp.path());
        QVERIFY(!store.needsRecovery());
        QVERIFY(store.clips().isEmpty());
    }

    void libraryReplacedByBadFileIsNotOverwritten()
    {
        TempLibrary tmp;
        ClipStore store(tmp.path());
        QVERIFY(store.wait(store.save()));
        // Despite the name these are the bytes of library.json. The next save moves them into the
        // backup, which gives the folder a known backup before the file is damaged.
        const QByteArray backupBefore = tmp.read(QStringLiteral("library.json"));
        QVERIFY(store.wait(store.save()));
        tmp.write(QStringLiteral("library.json"), "not a library");

        LibrarySnapshot next = store.snapshot();
        next.clips.append(makeClip(QStringLiteral("kept in memory")));
        const EditResult replaced = store.replaceLibrary(next);
        // The two results are separate: the edit itself is accepted and shown, while waiting for
        // its write reports the failure.
        QCOMPARE(replaced.status, EditStatus::done);
        QVERIFY(!store.wait(replaced));
        QVERIFY(store.error().startsWith(ClipStore::kSaveFailedPrefix));
        // The unreadable file is left in place and is not turned into the backup either, since
        // that would destroy the last good copy.
        QCOMPARE(tmp.read(QStringLiteral("library.json")), QByteArray("not a library"));
        QCOMPARE(tmp.read(QStringLiteral("library.backup.json")), backupBefore);
        QCOMPARE(store.clips().size(), 1);
        // A failed save does not put an open store into recovery; its data is still complete in
        // memory.
        QVERIFY(!store.needsRecovery());
    }

    void libraryReplacedByAnotherWriterIsBackedUpAsItIs()
    {
        TempLibrary tmp;
        ClipStore store(tmp.path());
        QVERIFY(store.wait(store.save()));
        // Another writer puts a different, readable library in place; its attachment must survive
        // the cleanup of the save that turns that file into the backup.
        const Clip theirs = makeImageClip(QStringLiteral("6F1C3E0A-1B2C-4D5E-8F90-0A1B2C3D4E5F"));
        const QByteArray replaced = encoded({theirs});
        tmp.write(QStringLiteral("library.json"), replaced);
        tmp.write(theirs.assetPaths.first(), "png");
        // The store does not know this clip. Its attachment is kept because the new backup refers
        // to it, so files named there count as used during cleanup.
        QVERIFY(store.wait(store.save()));
        QCOMPARE(tmp.read(QStringLiteral("library.backup.json")), replaced);
        QVERIFY(QFile::exists(tmp.file(theirs.assetPaths.first())));
    }

    void assetsFolderThatCannotBeMadeNeedsRecovery()
    {
        TempLibrary tmp;
        // A plain file with this name prevents the folder from being created. The store must
        // report it and not delete the file to make room.
        tmp.write(QStringLiteral("Assets"), "a file in the folder's place");
        ClipStore store(tmp.path());
        QVERIFY(store.needsRecovery());
        QVERIFY(store.error().startsWith(ClipStore::kOpenFailedPrefix));
        QVERIFY(!store.wait(store.save()));
        QCOMPARE(tmp.read(QStringLiteral("Assets")), QByteArray("a file in the folder's place"));
    }

    void writeFailingPartWayKeepsThePreviousLibrary()
    {
        TempLibrary tmp;
        ClipStore store(tmp.path());
        QVERIFY(seed(store, {makeClip(QStringLiteral("saved"))}));
        const QByteArray saved = tmp.read(QStringLiteral("library.json"));

        bool ok = true;
        {
            // The disk fills up after a few bytes of every write.
            AtomicFile::WriteOverride full([](int fd, const char *data, qint64 size) -> qint64 {
                // A short write is legal for write(), so the caller has to continue with the rest.
                // A 40-byte buffer would go 16, 16, and then fail with 8 left, which leaves a
                // partial temporary file to clean up.
                if (size > 16) {
                    return qint64(::write(fd, data, 16));
                }
                errno = ENOSPC;
                return -1;
            });
            // The wait has to be inside the block: the write happens after replaceLibrary()
            // returns, and the override ends with the block.
            ok = store.wait(store.replaceLibrary(
                snapshotWith({makeClip(QStringLiteral("never written")), makeClip(QStringLiteral("x"))})));
        }
        QVERIFY(!ok);
        // ENOSPC must arrive as its own message about space, not as a general write error, so the
        // error number has to survive up to the store.
        QCOMPARE(store.error(),
                 ClipStore::kSaveFailedPrefix + FileError::defaultDescription(FileError::Code::fileWriteOutOfSpace));
        // The old file is untouched because the new one is written beside it first. Memory already
        // holds the two new clips, so disk and memory differ until a save succeeds.
        QCOMPARE(tmp.read(QStringLiteral("library.json")), saved);
        QCOMPARE(coding::decodeLibrary(saved).clips.first().text, QStringLiteral("saved"));
        QVERIFY(temporaryFilesIn(tmp.path()).isEmpty());
        QCOMPARE(store.clips().size(), 2);

        // Once there is space again the next save writes the library.
        QVERIFY(store.wait(store.save()));
        QCOMPARE(changejournal::readFolder(tmp.path()).clips, store.clips());
    }

    void nonFiniteNumberIsNotWritten()
    {
        TempLibrary tmp;
        ClipStore store(tmp.path());
        QVERIFY(store.wait(store.save()));
        const QByteArray saved = tmp.read(QStringLiteral("library.json"));
        Clip c = makeClip(QStringLiteral("bad"));
        // JSON has no form for infinity. The encoding has to fail before any file is replaced,
        // since a library written with such a value could not be read back.
        c.manualOrder = std::numeric_limits<double>::infinity();
        QVERIFY(!store.wait(store.replaceLibrary(snapshotWith({c}))));
        QVERIFY(store.error().startsWith(ClipStore::kSaveFailedPrefix));
        QCOMPARE(tmp.read(QStringLiteral("library.json")), saved);
    }

    void secondCopyCannotOpenTheLibrary()
    {
        TempLibrary tmp;
        tmp.write(QStringLiteral("library.json"), encoded({makeClip(QStringLiteral("mine"))}));
        // Held by pointer so that it can be closed in mid-test; the lock lasts as long as the
        // store does.
        auto first = std::make_unique<ClipStore>(tmp.path());
        QVERIFY(first->ownsLibrary());
        {
            ClipStore second(tmp.path());
            QVERIFY(!second.ownsLibrary());
            QVERIFY(second.needsRecovery());
            QCOMPARE(second.error(), ClipStore::kOpenElsewhereMessage);
            QVERIFY(!second.wait(second.save()));
            // Recovery would replace files that the first store is using, so without the lock it
            // is refused before even the marker is written.
            QVERIFY_THROWS_EXCEPTION(FileError, finish(second.recover(tmp.file(QStringLiteral("library.json")))));
            QVERIFY(!QFile::exists(tmp.file(ClipStore::kRecoveryMarkerName)));
        }
        // The second copy did not take the lock away from the first.
        QVERIFY(first->wait(first->save()));
        // Closing the first store releases the lock, and a third one then opens the same folder
        // normally.
        first.reset();
        ClipStore third(tmp.path());
        QVERIFY(third.ownsLibrary());
        QVERIFY(!third.needsRecovery());
        QCOMPARE(third.clips().size(), 1);
    }

    void recoveryRefusesBadDocuments_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("missingFile");
        const Clip a = makeClip(QStringLiteral("a"));
        Clip b = makeClip(QStringLiteral("b"));
        QByteArray duplicate = encoded({a, b});
        // Both identifiers have the same length in text form, so replacing one by the other in the
        // encoded bytes keeps the JSON valid and leaves two clips with one identifier.
        duplicate.replace(uuidText(b.id).toUtf8(), uuidText(a.id).toUtf8());
        Clip escaping = makeClip(QStringLiteral("escaping"));
        // The path starts with the right folder name but leaves it through "..", so looking at the
        // prefix alone would accept it.
        escaping.assetPaths = {QStringLiteral("Assets/../library.json")};
        QTest::newRow("duplicate clip identifiers") << duplicate << false;
        QTest::newRow("attachment path outside") << encoded({escaping}) << false;
        QTest::newRow("invalid JSON") << QByteArray("[") << false;
        QTest::newRow("unsupported version") << QByteArray("{\"version\":0,\"clips\":[]}") << false;
        QTest::newRow("missing file") << QByteArray() << true;
    }

    void recoveryRefusesBadDocuments()
    {
        QFETCH(QByteArray, document);
        QFETCH(bool, missingFile);
        TempLibrary tmp;
        tmp.write(QStringLiteral("library.json"), "broken");
        if (!missingFile)
            tmp.write(QStringLiteral("chosen.json"), document);
        ClipStore store(tmp.path());
        QVERIFY(store.needsRecovery());
        const QString errorBefore = store.error();

        // The chosen document is checked completely before anything in the folder changes. That is
        // why the checks below expect the same message, no marker, nothing moved aside and the
        // broken library still in place.
        QVERIFY_THROWS_EXCEPTION(Error, finish(store.recover(tmp.file(QStringLiteral("chosen.json")))));
        QVERIFY(store.needsRecovery());
        QCOMPARE(store.error(), errorBefore);
        QVERIFY(!QFile::exists(tmp.file(ClipStore::kRecoveryMarkerName)));
        QVERIFY(recoveryFiles(tmp).isEmpty());
        QCOMPARE(tmp.read(QStringLiteral("library.json")), QByteArray("broken"));
    }

    void recoveryRefusesAnEscapingPathWithTheCorruptFileCode()
    {
        TempLibrary tmp;
        Clip escaping = makeClip(QStringLiteral("escaping"));
        escaping.assetPaths = {QStringLiteral("/etc/passwd")};
        tmp.write(QStringLiteral("chosen.json"), encoded({escaping}));
        ClipStore store(tmp.path());
        // A plain exception check would accept any code, so the exception is caught here to look
        // at it. Reaching the line after finish() means the path was accepted.
        try {
            finish(store.recover(tmp.file(QStringLiteral("chosen.json"))));
            QFAIL("recovery accepted a path outside the attachment folder");
        } catch (const FileError &e) {
            QCOMPARE(e.code(), FileError::Code::fileReadCorruptFile);
        }
    }

    void recoveryMovesTheBrokenLibraryAside()
    {
        TempLibrary tmp;
        tmp.write(QStringLiteral("library.json"), "broken bytes");
        const Clip chosenClip = makeImageClip(QStringLiteral("6F1C3E0A-1B2C-4D5E-8F90-0A1B2C3D4E5F"));
        tmp.write(QStringLiteral("chosen.json"), encoded({chosenClip}));
        ClipStore store(tmp.path());
        QVERIFY(store.needsRecovery());
        // Counts the changes so that a recovery which leaves the state, re-enters it and leaves
        // again would be noticed.
        QSignalSpy recovery(&store, &ClipStore::needsRecoveryChanged);

        finish(store.recover(tmp.file(QStringLiteral("chosen.json"))));
        QVERIFY(!store.needsRecovery());
        QCOMPARE(recovery.count(), 1);
        QVERIFY(store.error().isNull());
        QCOMPARE(store.toast(), ClipStore::kRecoveredToast);
        QCOMPARE(store.clips(), QList<Clip>{chosenClip});

        // The broken file is kept under a new name with its bytes intact, so nothing is lost if
        // the chosen document turns out to be the wrong one.
        const QStringList moved = recoveryFiles(tmp);
        QCOMPARE(moved.size(), 1);
        // The name has a full identifier in upper-case hex, which keeps a later recovery from
        // overwriting the file of an earlier one.
        QVERIFY(QRegularExpression(QStringLiteral("^library-recovery-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                                  "[0-9A-F]{12}\\.json$"))
                    .match(moved.first())
                    .hasMatch());
        QCOMPARE(tmp.read(moved.first()), QByteArray("broken bytes"));
        QCOMPARE(tmp.read(ClipStore::kRecoveryMarkerName), ClipStore::kRecoveryMarkerText.toUtf8());
        QCOMPARE(modeOf(tmp.file(ClipStore::kRecoveryMarkerName)), 0600);
        QCOMPARE(changejournal::readFolder(tmp.path()).clips, QList<Clip>{chosenClip});
        // No backup of the broken file: it was moved aside before the save.
        QVERIFY(!QFile::exists(store.backupPath()));
    }

    void recoveryWithoutLibraryFile()
    {
        TempLibrary tmp;
        tmp.write(QStringLiteral("chosen.json"), encoded({makeClip(QStringLiteral("back"))}));
        ClipStore store(tmp.path());
        // Without a library and a backup the store starts empty and usable. Recovery is still
        // allowed then, to bring in a chosen document.
        QVERIFY(!store.needsRecovery());
        // Just local files can be read, so a web address is refused with an error, and the store
        // remains able to run the next recovery.
        QVERIFY_THROWS_EXCEPTION(PosixError, finish(store.recover(QUrl(QStringLiteral("https://example.com/chosen.json")))));
        finish(store.recover(QUrl::fromLocalFile(tmp.file(QStringLiteral("chosen.json")))));
        // There was no library.json to move aside, and that must not make the recovery fail; the
        // marker is written all the same.
        QVERIFY(recoveryFiles(tmp).isEmpty());
        QVERIFY(QFile::exists(tmp.file(ClipStore::kRecoveryMarkerName)));
        QCOMPARE(store.toast(), ClipStore::kRecoveredToast);
        QCOMPARE(store.clips().size(), 1);
        QVERIFY(QFile::exists(store.libraryPath()));
    }

    void recoveryWhoseMarkerCannotBeWritten()
    {
        TempLibrary tmp;
        tmp.write(QStringLiteral("library.json"), "broken");
        tmp.write(QStringLiteral("chosen.json"), encoded({makeClip(QStringLiteral("x"))}));
        // A folder in the marker's place makes its write fail.
        QVERIFY(QDir().mkpath(tmp.file(ClipStore::kRecoveryMarkerName)));
        ClipStore store(tmp.path());
        // The marker is written before the library is moved, so a failure at this point finds the
        // folder as it was: broken file in place, no renamed copy, no temporary files.
        QVERIFY_THROWS_EXCEPTION(Error, finish(store.recover(tmp.file(QStringLiteral("chosen.json")))));
        QVERIFY(store.needsRecovery());
        QVERIFY(store.clips().isEmpty());
        QCOMPARE(tmp.read(QStringLiteral("library.json")), QByteArray("broken"));
        QVERIFY(recoveryFiles(tmp).isEmpty());
        QVERIFY(temporaryFilesIn(tmp.path()).isEmpty());
    }

    void recoveryWhoseSaveFails()
    {
        TempLibrary tmp;
        tmp.write(QStringLiteral("library.json"), "broken");
        const Clip chosenClip = makeClip(QStringLiteral("chosen"));
        tmp.write(QStringLiteral("chosen.json"), encoded({chosenClip}));
        ClipStore store(tmp.path());

        int writes = 0;
        // The first write call belongs to the marker and goes through in full. Those after it
        // belong to the library and fail with EIO, so the recovery stops after the broken file was
        // moved aside.
        AtomicFile::WriteOverride failAfterMarker([&writes](int fd, const char *data, qint64 size) -> qint64 {
            if (++writes == 1)
                return qint64(::write(fd, data, size_t(size)));
            errno = EIO;
            return -1;
        });
        try {
            finish(store.recover(tmp.file(QStringLiteral("chosen.json"))));
            QFAIL("recovery reported success");
        } catch (const FileError &e) {
            QCOMPARE(e.code(), FileError::Code::fileWriteUnknown);
        }
        // The folder now has no library, so the store must go on asking for recovery. The chosen
        // clips stay in memory, the old bytes stay under the recovery name, and no success message
        // is shown.
        QVERIFY(store.needsRecovery());
        QVERIFY(store.error().startsWith(ClipStore::kSaveFailedPrefix));
        QCOMPARE(store.clips(), QList<Clip>{chosenClip});
        QVERIFY(QFile::exists(tmp.file(ClipStore::kRecoveryMarkerName)));
        QCOMPARE(recoveryFiles(tmp).size(), 1);
        QVERIFY(!QFile::exists(store.libraryPath()));
        QVERIFY(store.toast().isNull());
    }

    void openingPrunesOnlyInMemory()
    {
        TempLibrary tmp;
        Clock::Override clock(Date(8.0e8));
        LibrarySnapshot s;
        s.preferences.retentionDays = 1;
        // With the clock fixed at 8.0e8, the first clip is 10 behind it and the second 7.0e8, far
        // past the one day of retention. A real clock would make both old.
        s.clips = {makeClip(QStringLiteral("fresh"), Date(8.0e8 - 10)), makeClip(QStringLiteral("old"), Date(1.0e8))};
        const QByteArray bytes = coding::encodeLibrary(s);
        tmp.write(QStringLiteral("library.json"), bytes);

        ClipStore store(tmp.path());
        QCOMPARE(store.clips().size(), 1);
        QCOMPARE(store.clips().first().text, QStringLiteral("fresh"));
        // The removed clip leaves a tombstone dated with the current time, not with the clip's own
        // date.
        QCOMPARE(store.snapshot().tombstones.value(s.clips.at(1).id), Date(8.0e8));
        // Opening drops the clip from memory but does not write; the file changes with the next
        // save.
        QCOMPARE(tmp.read(QStringLiteral("library.json")), bytes);
        QVERIFY(store.wait(store.save()));
        QCOMPARE(changejournal::readFolder(tmp.path()).clips.size(), 1);
    }

    void subscribersGetTheCurrentSnapshotAtOnce()
    {
        TempLibrary tmp;
        ClipStore store(tmp.path());
        QVERIFY(seed(store, {makeClip(QStringLiteral("first"))}));
        const QByteArray written = tmp.read(QStringLiteral("library.json"));
        QObject receiver;
        QList<LibrarySnapshot> seen;
        // The callback runs once within subscribe(), so a subscriber needs no separate first read.
        // The receiver object is declared before the store's later edits and outlives them.
        store.subscribe(&receiver, [&seen](const LibrarySnapshot &s) { seen.append(s); });
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.first().clips.first().text, QStringLiteral("first"));

        const EditResult replaced = store.replaceLibrary(snapshotWith({makeClip(QStringLiteral("second"))}));
        // The second call has happened by the time replaceLibrary() returns, with no event loop in
        // between.
        QCOMPARE(seen.size(), 2);
        // Subscribers hold the same clip list, not a copy of it.
        QVERIFY(seen.last().clips.refs().isSharedWith(store.clips().refs()));
        // Published at once; the write comes afterwards.
        QCOMPARE(tmp.read(QStringLiteral("library.json")), written);
        QVERIFY(store.wait(replaced));
        QCOMPARE(changejournal::readFolder(tmp.path()).clips, store.clips());
    }

    void messagesAnnounceTheirChanges()
    {
        TempLibrary tmp;
        ClipStore store(tmp.path());
        QSignalSpy toasts(&store, &ClipStore::toastChanged);
        store.setToast(QStringLiteral("Copied"));
        store.setToast(QStringLiteral("Copied"));
        store.clearToast();
        // Three calls but two signals: setting the same text again changes nothing and stays
        // silent, then clearing it counts as a change.
        QCOMPARE(toasts.count(), 2);
        QVERIFY(store.toast().isNull());
        // setProperty() returns true just for a property declared in the class, so this also
        // proves that "error" can be written through the meta-object system.
        QVERIFY(store.setProperty("error", QStringLiteral("Something failed")));
        QCOMPARE(store.error(), QStringLiteral("Something failed"));
    }
};

ONDREL_TEST(TestClipStore)
#include "TestClipStore.moc"
