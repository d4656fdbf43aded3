/*
 * Runs round trips of a library backup: one store exports its clips and attachments to a single
 * file, and another store imports that file. SourceLibrary and TargetLibrary build such stores in
 * temporary folders, so each test starts from its own libraries. The helpers exportTo and
 * importFrom wait for the asynchronous work to end, while tests that must act in the middle start
 * the task themselves and finish it later. Failure tests turn the outcome into text with outcomeOf
 * and then check that the earlier backup, or the LibraryState taken beforehand, is unchanged. Data
 * slots name a failure by a string, and the test of the same name sets up that fault before it
 * starts the work.
 */
#include "ArchiveFixture.h"
#include "PoolHold.h"
#include "StoreTestHelpers.h"
#include "TestRegistry.h"

#include "archive/ArchiveEncryption.h"
#include "archive/ArchivePreparation.h"
#include "archive/SharePackage.h"
#include "model/LibraryCoding.h"
#include "io/AtomicFile.h"
#include "store/ClipStore.h"
#include "store/LibraryBackup.h"
#include "util/CancellationToken.h"
#include "util/Clock.h"
#include "util/Errors.h"
#include "util/PosixError.h"

#include <QThreadPool>
#include <QtTest>

#include <cerrno>
#include <functional>
#include <optional>
#include <unistd.h>

using namespace ondrel;
using namespace ondrel::test;

namespace {

const QString kPassword = QStringLiteral("correct horse battery");

// Every file under a library's Assets folder with its bytes.
QMap<QString, QByteArray> assetsOf(const QString &libraryFolder)
{
    // Keys are relative to Assets, so the map doesn't depend on where the library lies. A file
    // that can't be opened gets no entry, and a comparison then shows it as missing instead of
    // empty.
    QMap<QString, QByteArray> out;
    const QString assets = libraryFolder + QStringLiteral("/Assets");
    for (const QString &relative : filesBelow(assets)) {
        QFile f(assets + u'/' + relative);
        if (f.open(QIODevice::ReadOnly))
            out.insert(relative, f.readAll());
    }
    return out;
}

// A missing or unreadable file gives the same empty array as an empty file. Checks against known,
// non-empty bytes therefore also prove that the file exists.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Everything a failed or cancelled import must leave as it was.
struct LibraryState {
    // The library as memory holds it, in encoded form. It is kept apart from libraryFile, the
    // bytes on disk, because a failed import could change one without the other.
    QByteArray snapshot;
    QByteArray libraryFile;
    QMap<QString, QByteArray> assets;
    // Names directly in the library folder, hidden ones included, so a leftover temporary file or
    // folder shows up even when no clip refers to it.
    QStringList entries;

    static LibraryState of(const ClipStore &store)
    {
        LibraryState s;
        s.snapshot = coding::encodeLibrary(store.snapshot());
        s.libraryFile = fileBytes(store.libraryPath());
        s.assets = assetsOf(store.directory());
        s.entries = QDir(store.directory()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        s.entries.removeAll(ClipStore::kBackupFileName); // a failed save may have renewed the backup copy
        return s;
    }
    // The defaulted operator compares every field, so a field added here joins all the
    // before-and-after checks without further work.
    friend bool operator==(const LibraryState &, const LibraryState &) = default;
};

// A clip's own attachment paths followed by its parts' paths, each once.
QStringList referenced(const Clip &clip)
{
    // Order of first appearance is kept. Own paths {a, b} with parts {b} and {c} give {a, b, c}:
    // the second b is dropped, and c comes last.
    QStringList out;
    auto add = [&](const QStringList &paths) {
        for (const QString &p : paths)
            if (!out.contains(p))
                out.append(p);
    };
    add(clip.assetPaths);
    if (clip.parts)
        for (const CombinedPart &part : *clip.parts)
            add(part.assetPaths);
    return out;
}

// Compares attachments by content, since an imported clip may store the same bytes under another
// path. The result has one entry per path in the same order; a path the store can't resolve gives
// a marker, so the list keeps its length.
QList<QByteArray> bytesOf(const ClipStore &store, const QStringList &paths)
{
    QList<QByteArray> out;
    for (const QString &p : paths) {
        const auto url = store.assetURL(p);
        out.append(url ? fileBytes(url->toLocalFile()) : QByteArray("<unresolved>"));
    }
    return out;
}

// The library of the fixture, saved by a store of its own folder.
struct SourceLibrary {
    // The fixture must be declared before the store: members are built in this order, and the
    // store needs the fixture's folder. They are destroyed in reverse, so the store goes before
    // its folder.
    ArchiveFixture fixture;
    ClipStore store{fixture.dir.path()};

    SourceLibrary()
    {
        // QVERIFY would merely return from this constructor and let the test go on with an unsaved
        // library, so a failure here ends the whole run.
        if (!seed(store, fixture.library))
            qFatal("the fixture library could not be saved");
    }
};

// A library holding one image clip of its own.
struct TargetLibrary {
    // The order of these members matters as well: the store is opened on dir, which has to exist
    // first and outlive it.
    TempLibrary dir;
    ClipStore store{dir.path()};
    QString ownPath = QStringLiteral("Assets/") + uuidText(newUuid()) + QStringLiteral("/own.png");

    explicit TargetLibrary(bool withClip = true)
    {
        // Without the clip nothing is seeded, and ownPath names a file that doesn't exist. Tests
        // that compare clips by index use this form, so that imported clips start at index 0.
        if (!withClip)
            return;
        // The attachment is written before the clip that refers to it is saved.
        // importKeepsTheLibrarysOwnClips builds the same bytes again from the arguments 900 and 3,
        // so both places must change together.
        dir.write(ownPath, ArchiveFixture::pngLike(900, 3));
        Clip own = makeClip(QStringLiteral("own picture"));
        own.kind = ClipKind::image;
        own.assetPaths = {ownPath};
        if (!seed(store, {own}))
            qFatal("the target library could not be saved");
    }
};

void exportTo(ClipStore &store, const QString &destination, const std::optional<QString> &password,
              CancellationToken token = CancellationToken())
{
    finish(store.backup().exportTo(destination, password, token));
}

// The hook, when given, is run by the import between preparing the backup and committing it. The
// default is an empty function, which means no hook.
void importFrom(ClipStore &store, const QString &source, const std::optional<QString> &password,
                CancellationToken token = CancellationToken(),
                std::function<QCoro::Task<void>()> afterPreparation = {})
{
    finish(store.backup().importFrom(source, password, token, std::move(afterPreparation)));
}

// The FileError code, the PosixError number (negated), or a marker for other outcomes.
QString outcomeOf(const std::function<void()> &f)
{
    // The first matching handler wins, so the general Error comes last; placed earlier it would
    // take any of the types derived from it and hide their details. The error number is inserted
    // as errnum() gives it, so ENOENT, which is 2, reads "posix:2". Exceptions outside this list
    // pass through to the test.
    try {
        f();
    } catch (const FileError &e) {
        return QStringLiteral("file:%1").arg(int(e.code()));
    } catch (const PosixError &e) {
        return QStringLiteral("posix:%1").arg(e.errnum());
    } catch (const Cancelled &) {
        return QStringLiteral("cancelled");
    } catch (const ArchiveEncryptionError &e) {
        return QStringLiteral("envelope:") + e.description();
    } catch (const Error &) {
        return QStringLiteral("other");
    }
    return QStringLiteral("success");
}

// Must build the same text as the FileError handler in outcomeOf, because data rows compare the
// two as strings.
QString fileCode(FileError::Code code) { return QStringLiteral("file:%1").arg(int(code)); }

} // namespace

class TestLibraryBackup : public QObject {
    Q_OBJECT
private slots:
    void exportAndImportIntoAnEmptyLibrary_data()
    {
        QTest::addColumn<bool>("sealed");
        QTest::newRow("plain") << false;
        QTest::newRow("with a password") << true;
    }

    void exportAndImportIntoAnEmptyLibrary()
    {
        QFETCH(bool, sealed);
        SourceLibrary source;
        TempLibrary out;
        const QString destination = out.file(QStringLiteral("library.ondrel"));
        // An older file at the destination makes the export replace something. The checks below
        // then cover the mode of the new file and that no temporary file stays beside it.
        out.write(QStringLiteral("library.ondrel"), "an older backup");
        const std::optional<QString> password = sealed ? std::optional<QString>(kPassword) : std::nullopt;

        exportTo(source.store, destination, password);
        QCOMPARE(permissionsOf(destination), 0600);
        QCOMPARE(ArchiveEncryption::isEncrypted(fileBytes(destination)), sealed);
        QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("library.ondrel")});

        TargetLibrary target(false);
        const Date now(8.5e8);
        {
            // The fixed time holds until the end of this block, which covers the whole import. It
            // lets the loop below expect exactly this value as each clip's modification time.
            Clock::Override clock(now);
            importFrom(target.store, destination, password);
        }
        QCOMPARE(target.store.toast(), QStringLiteral("Imported 4 clips"));
        QVERIFY(entriesWithPrefix(target.dir.path(), ArchivePreparation::importPrefix()).isEmpty());

        const LibrarySnapshot &got = target.store.snapshot();
        const LibrarySnapshot &sent = source.fixture.library;
        QCOMPARE(got.clips.size(), sent.clips.size());
        QCOMPARE(got.collections.size(), 1);
        const ClipCollection &collection = got.collections.first();
        QCOMPARE(collection.name, QStringLiteral("Projects"));
        QCOMPARE(collection.columns, sent.collections.first().columns);
        QVERIFY(collection.id != sent.collections.first().id);
        // The target's own settings stay; the backup carries none.
        QCOMPARE(got.preferences, Preferences());

        // Holds the ids of all sent clips, so an imported clip is refused for reusing any of them
        // and not just that of its counterpart.
        QSet<QUuid> sentIDs;
        for (const Clip &c : sent.clips)
            sentIDs.insert(c.id);
        for (qsizetype i = 0; i < sent.clips.size(); ++i) {
            const Clip &a = sent.clips.at(i);
            const Clip &b = got.clips.at(i);
            QVERIFY(!sentIDs.contains(b.id));
            QCOMPARE(b.kind, a.kind);
            QCOMPARE(b.title, a.title);
            QCOMPARE(b.text, a.text);
            QCOMPARE(b.richText, a.richText);
            QCOMPARE(b.modifiedAt, now);
            // The imported clip's own list is expected to include its parts' attachments too. Sent
            // own paths {x} with a part {y} must arrive as the contents of x, then y.
            QCOMPARE(bytesOf(target.store, b.assetPaths), bytesOf(source.store, referenced(a)));
            // Checked before the parts are read: a failing QCOMPARE returns from the test, so the
            // dereferences below can't reach an empty optional.
            QCOMPARE(b.parts.has_value(), a.parts.has_value());
            if (a.parts) {
                QCOMPARE(b.parts->size(), a.parts->size());
                for (qsizetype p = 0; p < a.parts->size(); ++p) {
                    QCOMPARE(b.parts->at(p).text, a.parts->at(p).text);
                    QCOMPARE(bytesOf(target.store, b.parts->at(p).assetPaths),
                             bytesOf(source.store, a.parts->at(p).assetPaths));
                }
            }
            QCOMPARE(b.collectionID.has_value(), a.collectionID.has_value());
            if (a.collectionID) {
                // The collection got a new id on import, so the clip must point to that one; the
                // id it had in the source would refer to nothing here.
                QCOMPARE(*b.collectionID, collection.id);
                QCOMPARE(b.column, a.column);
            }
            // Shortcut, trigger, reminders and the demo mark must be empty after an import,
            // whatever the sent clip held.
            QVERIFY(!b.customShortcut);
            QVERIFY(b.trigger.isEmpty());
            QVERIFY(!b.reminder);
            QVERIFY(!b.remindOnReturn);
            QVERIFY(!b.isDemo);
            for (const QString &p : b.assetPaths)
                QCOMPARE(permissionsOf(target.store.assetURL(p)->toLocalFile()), 0600);
        }
        // The import is saved: the file on disk holds what memory holds.
        QCOMPARE(fileBytes(target.store.libraryPath()), coding::encodeLibrary(got));
        // The source is untouched by its export.
        QCOMPARE(assetsOf(source.fixture.dir.path()).size(), 3);
    }

    void exportTakesTheLibraryAsItWasAtTheStart()
    {
        SourceLibrary source;
        TempLibrary out;
        const QString destination = out.file(QStringLiteral("b.ondrel"));
        // A QCoro task starts running at the call, up to its first suspension. The library is then
        // changed before the task is finished, so the export has to hold on to the state it saw at
        // the call.
        QCoro::Task<void> running = source.store.backup().exportTo(destination, std::nullopt);
        LibrarySnapshot changed = source.store.snapshot();
        // One clip goes and another takes its place at the front, so the count stays the same.
        // Just the titles can tell which state was exported.
        changed.clips.removeAt(0);
        changed.clips.prepend(makeClip(QStringLiteral("added later")));
        QCOMPARE(source.store.replaceLibrary(changed).status, EditStatus::done);
        finish(std::move(running));

        TargetLibrary target(false);
        importFrom(target.store, destination, std::nullopt);
        QStringList titles;
        for (const Clip &c : target.store.snapshot().clips)
            titles.append(c.title);
        QStringList expected;
        for (const Clip &c : source.fixture.library.clips)
            expected.append(c.title);
        QCOMPARE(titles, expected);
    }

    void importKeepsTheLibrarysOwnClips()
    {
        SourceLibrary source;
        TempLibrary out;
        const QString destination = out.file(QStringLiteral("b.ondrel"));
        exportTo(source.store, destination, std::nullopt);
        TargetLibrary target;
        // A copy, not a reference into the snapshot, because the import changes the library before
        // the comparison.
        const Clip own = target.store.snapshot().clips.first();
        importFrom(target.store, destination, std::nullopt);
        // One clip of its own plus the four from the fixture. The next check requires that the own
        // clip stays first and is equal in every compared field, its attachment path included.
        QCOMPARE(target.store.snapshot().clips.size(), 5);
        QCOMPARE(target.store.snapshot().clips.first(), own);
        QCOMPARE(bytesOf(target.store, own.assetPaths), QList<QByteArray>{ArchiveFixture::pngLike(900, 3)});
    }

    void importWithoutTheRightPassword_data()
    {
        // A null text stands for no password.
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("wrong password")
            << QStringLiteral("wrong horse battery")
            << QStringLiteral("envelope:The password is incorrect, or the encrypted backup was changed or damaged.");
        QTest::newRow("no password") << QString()
                                     << QStringLiteral("envelope:Enter the password used to encrypt this backup.");
    }

    void importWithoutTheRightPassword()
    {
        QFETCH(QString, given);
        QFETCH(QString, outcome);
        const std::optional<QString> password = given.isNull() ? std::nullopt : std::optional<QString>(given);
        SourceLibrary source;
        TempLibrary out;
        const QString destination = out.file(QStringLiteral("sealed.ondrel"));
        exportTo(source.store, destination, kPassword);

        TargetLibrary target;
        // Taken right before the import, so any difference afterwards comes from the failed
        // attempt.
        const LibraryState before = LibraryState::of(target.store);
        QCOMPARE(outcomeOf([&] { importFrom(target.store, destination, password); }), outcome);
        QCOMPARE(LibraryState::of(target.store), before);
        QVERIFY(target.store.toast().isNull());
    }

    void failedExportsLeaveNothingBehind_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("attachment missing") << "missing attachment" << QStringLiteral("posix:%1").arg(ENOENT);
        QTest::newRow("cancelled before the start") << "cancelled before" << "cancelled";
        QTest::newRow("cancelled while running") << "cancelled while running" << "cancelled";
        QTest::newRow("library needs recovery") << "needs recovery" << fileCode(FileError::Code::fileWriteNoPermission);
        QTest::newRow("short password") << "short password"
                                        << QStringLiteral("envelope:") +
                                               ArchiveEncryptionError(ArchiveEncryptionError::Code::invalidPassword)
                                                   .description();
    }

    void failedExportsLeaveNothingBehind()
    {
        QFETCH(QString, failure);
        QFETCH(QString, outcome);
        SourceLibrary source;
        TempLibrary out;
        const QString destination = out.file(QStringLiteral("library.ondrel"));
        out.write(QStringLiteral("library.ondrel"), "the previous backup");

        // Every row starts from a valid password, so rows with another fault fail for that fault
        // while a sealed export is requested.
        std::optional<QString> password = kPassword;
        CancellationToken token;
        std::unique_ptr<ClipStore> second;
        ClipStore *store = &source.store;
        if (failure == u"missing attachment") {
            // Removed after the library was saved, so a clip still refers to the file and the
            // export first meets the gap when it needs the bytes.
            QVERIFY(QFile::remove(source.fixture.dir.file(source.fixture.notePath)));
        } else if (failure == u"cancelled before") {
            token.cancel();
        } else if (failure == u"needs recovery") {
            // Another store of the same folder finds the library locked and waits for recovery.
            second = std::make_unique<ClipStore>(source.fixture.dir.path());
            QVERIFY(second->needsRecovery());
            store = second.get();
        } else if (failure == u"short password") {
            password = QStringLiteral("short");
        }

        // The preparation waits in the queue until the call has returned: a quick one could
        // otherwise be done within the call, and the export past its checks of the token before
        // it is cancelled. Let go, it runs while the token is cancelled.
        std::optional<PoolHold> workers;
        if (failure == u"cancelled while running") {
            workers.emplace(*QThreadPool::globalInstance());
            QVERIFY(workers->isHeld());
        }
        const QString got = outcomeOf([&] {
            // Called directly, not through the helper, because the release and the cancel must
            // fall between start and finish. The workers have to be let go before finish, which
            // would otherwise wait for a preparation that can't run.
            QCoro::Task<void> running = store->backup().exportTo(destination, password, token);
            if (failure == u"cancelled while running") {
                workers->release();
                token.cancel();
            }
            finish(std::move(running));
        });
        QCOMPARE(got, outcome);
        // The old bytes prove that the destination wasn't truncated or partly overwritten; the
        // folder listing then rules out an unfinished file under another name.
        QCOMPARE(fileBytes(destination), QByteArray("the previous backup"));
        QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("library.ondrel")});
    }

    void exportIntoAMissingFolderFails()
    {
        SourceLibrary source;
        TempLibrary out;
        const QString destination = out.file(QStringLiteral("gone/library.ondrel"));
        // Any failure will do here, as the exact error isn't part of the check. The missing folder
        // must not be created along the way either.
        QVERIFY(outcomeOf([&] { exportTo(source.store, destination, std::nullopt); }) != u"success");
        QVERIFY(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }

    void failedImportsLeaveTheLibraryAsItWas_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("save fails") << "save fails" << fileCode(FileError::Code::fileWriteUnknown);
        QTest::newRow("cancelled before the start") << "cancelled before" << "cancelled";
        QTest::newRow("cancelled while preparing") << "cancelled while running" << "cancelled";
        QTest::newRow("cancelled before the commit") << "cancelled in hook" << "cancelled";
        QTest::newRow("library needs recovery") << "needs recovery" << fileCode(FileError::Code::fileWriteNoPermission);
        QTest::newRow("backup missing") << "missing backup" << QStringLiteral("posix:%1").arg(ENOENT);
        QTest::newRow("damaged backup") << "damaged backup" << "other";
    }

    void failedImportsLeaveTheLibraryAsItWas()
    {
        QFETCH(QString, failure);
        QFETCH(QString, outcome);
        SourceLibrary source;
        TempLibrary out;
        QString backup = out.file(QStringLiteral("library.ondrel"));
        // The backup is written before any fault is set up, so the rows below disturb the import
        // alone.
        exportTo(source.store, backup, std::nullopt);

        TargetLibrary target;
        const LibraryState before = LibraryState::of(target.store);
        CancellationToken token;
        std::function<QCoro::Task<void>()> hook;
        std::unique_ptr<AtomicFile::WriteOverride> diskFull;
        std::unique_ptr<ClipStore> second;
        ClipStore *store = &target.store;
        if (failure == u"save fails") {
            // Imitates a full disk: like write(2), it returns -1 and sets errno. The override
            // lasts as long as this object, so it covers the import and the save within it.
            diskFull = std::make_unique<AtomicFile::WriteOverride>([](int, const char *, qint64) -> qint64 {
                errno = ENOSPC;
                return -1;
            });
        } else if (failure == u"cancelled before") {
            token.cancel();
        } else if (failure == u"cancelled in hook") {
            // Token copies share one cancelled state, so cancelling the captured copy also reaches
            // the token given to the import. Lambda captures live in the closure and not in the
            // coroutine frame, so the function object must outlive the coroutine it starts.
            hook = [token]() -> QCoro::Task<void> {
                token.cancel();
                co_return;
            };
        } else if (failure == u"needs recovery") {
            second = std::make_unique<ClipStore>(target.dir.path());
            QVERIFY(second->needsRecovery());
            store = second.get();
        } else if (failure == u"missing backup") {
            backup = out.file(QStringLiteral("nothing.ondrel"));
        } else if (failure == u"damaged backup") {
            // The bytes are read in full before write is called, so the file can be replaced by
            // its own shortened content. Losing the last 20 bytes must give an Error that none of
            // the more specific handlers in outcomeOf takes.
            out.write(QStringLiteral("library.ondrel"), fileBytes(backup).chopped(20));
        }

        // The preparation waits in the queue until the call has returned: a quick one could
        // otherwise be done within the call, and the import past its checks of the token before
        // it is cancelled. Let go, it runs while the token is cancelled.
        std::optional<PoolHold> workers;
        if (failure == u"cancelled while running") {
            workers.emplace(*QThreadPool::globalInstance());
            QVERIFY(workers->isHeld());
        }
        const QString got = outcomeOf([&] {
            QCoro::Task<void> running = store->backup().importFrom(backup, std::nullopt, token, hook);
            if (failure == u"cancelled while running") {
                workers->release();
                token.cancel();
            }
            finish(std::move(running));
        });
        QCOMPARE(got, outcome);
        // Real writes must be back before the save further down, which is expected to succeed.
        diskFull.reset();
        QCOMPARE(LibraryState::of(target.store), before);
        QVERIFY(entriesWithPrefix(target.dir.path(), ArchivePreparation::importPrefix()).isEmpty());
        QVERIFY(target.store.toast().isNull());
        if (failure == u"save fails")
            QVERIFY(target.store.error().startsWith(ClipStore::kSaveFailedPrefix));
        // The library still saves normally afterwards and keeps its own attachment.
        if (!second) {
            QVERIFY(target.store.wait(target.store.save()));
            QCOMPARE(assetsOf(target.dir.path()), before.assets);
        }
    }

    void backupsOverTheClipLimitAreRefusedAtCommit()
    {
        TempLibrary from;
        ClipStore small(from.path());
        QVERIFY(seed(small, {makeClip(QStringLiteral("one")), makeClip(QStringLiteral("two"))}));
        TempLibrary out;
        const QString backup = out.file(QStringLiteral("two.ondrel"));
        exportTo(small, backup, std::nullopt);

        TargetLibrary target(false);
        QList<Clip> many;
        // One clip below the limit, so adding the two from the backup gives maxClips + 1, the
        // smallest excess. A single clip would just fit, which makes this the boundary, and it
        // depends on the target's clips as well as on the backup.
        many.reserve(ArchivePreparation::maxClips - 1);
        for (qsizetype i = 0; i < ArchivePreparation::maxClips - 1; ++i)
            many.append(makeClip(QStringLiteral("clip %1").arg(i)));
        QVERIFY(seed(target.store, many));
        const LibraryState before = LibraryState::of(target.store);
        QCOMPARE(outcomeOf([&] { importFrom(target.store, backup, std::nullopt); }),
                 fileCode(FileError::Code::fileReadTooLarge));
        // The import is all or nothing: the first of the two clips would still fit, but it must
        // not be added alone.
        QCOMPARE(LibraryState::of(target.store), before);
        QVERIFY(entriesWithPrefix(target.dir.path(), ArchivePreparation::importPrefix()).isEmpty());
    }

    void asynchronousPreparations()
    {
        SourceLibrary source;
        TempLibrary out;
        const QString plain = out.file(QStringLiteral("plain.ondrel"));
        const QString sealed = out.file(QStringLiteral("sealed.ondrel"));
        exportTo(source.store, plain, std::nullopt);
        exportTo(source.store, sealed, kPassword);
        QCOMPARE(finish(ArchivePreparation::needsPasswordAsync(plain, CancellationToken())), false);
        QCOMPARE(finish(ArchivePreparation::needsPasswordAsync(sealed, CancellationToken())), true);

        const Clip combined = source.fixture.library.clips.at(1);
        const QString assetFolder = source.store.assetsPath();
        // The direct and the asynchronous call must agree on name and bytes. This holds as long as
        // packaging the same clip twice gives identical data, so nothing that varies between calls
        // may enter the package.
        const SharePackage::Output direct = SharePackage::make(combined, assetFolder);
        const SharePackage::Output prepared = finish(SharePackage::prepare(combined, assetFolder, CancellationToken()));
        QCOMPARE(prepared.filename, direct.filename);
        QCOMPARE(prepared.data, direct.data);

        // Cancelled before the work could finish (cancelling after a fast package may rightly
        // still deliver it, so the token is cancelled first).
        CancellationToken token;
        token.cancel();
        // Started outside outcomeOf, so the cancellation must come out when the task is finished
        // and not as an exception from the call itself.
        QCoro::Task<SharePackage::Output> running = SharePackage::prepare(combined, assetFolder, token);
        QCOMPARE(outcomeOf([&] { finish(std::move(running)); }), QStringLiteral("cancelled"));
    }
};

// The moc include after this line is needed because a Q_OBJECT class is defined in a source file,
// not in a header.
ONDREL_TEST(TestLibraryBackup)
#include "TestLibraryBackup.moc"
