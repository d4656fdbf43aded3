// The store as an engine: what each change publishes, and how its writes on the writer's thread
// are coalesced, fail, recover and reach the disk.
#include "StoreTestHelpers.h"
#include "TempLibrary.h"
#include "TestRegistry.h"

#include "io/AtomicFile.h"
#include "store/ClipStore.h"
#include "util/Errors.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <cerrno>
#include <functional>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// The library sits in a subfolder of the temporary directory, so tests that write or read files
// directly use paths such as "library/library.json".
QString libraryFolder(const TempLibrary &tmp) { return tmp.file(QStringLiteral("library")); }

// Every change published by the store, with its description.
struct Published {
    // Recording starts here, so a test builds this after its setup, or the setup's own changes
    // would be counted too. The lambda holds `this`; the connection is tied to `receiver` and ends
    // when that member is destroyed.
    explicit Published(ClipStore &store)
    {
        QObject::connect(&store, &ClipStore::snapshotChanged, &receiver,
                         [this](const LibrarySnapshot &, const LibraryChange &change) { changes.append(change); });
    }
    QObject receiver;
    QList<LibraryChange> changes;
};

// A store whose library holds `clips` (the first is the top), written to disk.
std::unique_ptr<ClipStore> storeWith(const TempLibrary &tmp, const QList<Clip> &clips,
                                     const std::function<void(Preferences &)> &preferences = {})
{
    // The write is waited for, so a test starts with its library on disk, and a spy created
    // afterwards counts only the test's own writes.
    auto store = std::make_unique<ClipStore>(libraryFolder(tmp));
    LibrarySnapshot library = snapshotWith(clips);
    // An empty function tests false, which leaves the preferences as snapshotWith made them.
    if (preferences)
        preferences(library.preferences);
    // QVERIFY only returns from a void function, so this helper, which returns a value, aborts the
    // run instead.
    if (!store->wait(store->replaceLibrary(std::move(library))))
        qFatal("could not write the library");
    return store;
}

// The library the folder holds: library.json with the journal applied.
QStringList textsOnDisk(const ClipStore &store)
{
    // A folder with only a journal still counts as a library. The marker keeps "no files at all"
    // apart from an empty list, which means a library without clips.
    if (!QFile::exists(store.libraryPath()) && !QFile::exists(store.journalPath()))
        return {QStringLiteral("<missing>")};
    QStringList texts;
    // This reads the folder and not the store's memory, so a change that was never saved does not
    // show up here.
    for (const Clip &c : changejournal::readFolder(store.directory()).clips)
        texts.append(c.text);
    return texts;
}

// Turns a list into a set so that comparisons check which identifiers are present, not their
// order.
QSet<QUuid> setOf(const QList<QUuid> &ids) { return QSet<QUuid>(ids.cbegin(), ids.cend()); }

// Holds the writer inside its next write of the library file until released.
class BlockedWriter {
public:
    // Installs the override at once, so create this before the change whose write should be held.
    // Call release() before it goes out of scope, because the waiting write uses its semaphore.
    BlockedWriter()
        : m_override([this](int fd, const char *data, qint64 size) {
              // exchange() returns false only to the first call, so just that one waits. If the
              // file is written in several pieces, the later pieces pass straight through.
              if (!m_entered.exchange(true))
                  m_release.acquire();
              // The real result is handed back, so short writes and errors reach the caller as
              // usual.
              return qint64(::write(fd, data, size_t(size)));
          })
    {
    }
    // Stays true after the release: it tells that a write has arrived, not that one is still
    // waiting.
    bool isInside() const { return m_entered.load(); }
    void release() { m_release.release(); }

private:
    // Members are built in this order and destroyed in reverse. The override comes last, so the
    // semaphore and the flag its lambda uses exist before it and outlive it.
    QSemaphore m_release;
    std::atomic<bool> m_entered{false};
    AtomicFile::WriteOverride m_override;
};

} // namespace

// Each test has its own temporary folder and waits on save tickets or flush() before it looks at
// the disk, so the results do not depend on how fast the writer's thread runs.
class TestStoreWriter : public QObject {
    Q_OBJECT
private slots:
    // Each change is published once, with a description a list can apply.
    void changeIsPublishedWithItsDescription_data()
    {
        // The rows name clips by text, because identifiers are only known once the store exists.
        // The test function maps the texts to identifiers and picks the call to make from
        // `action`.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("inserted");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QStringList>("updated");
        QTest::addColumn<QStringList>("moved");
        QTest::newRow("insert") << "insert" << QStringList{QStringLiteral("new")} << QStringList() << QStringList()
                                << QStringList();
        // The library holds c0 (top) to c49 (bottom) with a limit of 50, so a 51st clip pushes out
        // c49, and both effects belong to one change.
        QTest::newRow("insert that prunes the bottom clip")
            << "insert at the limit" << QStringList{QStringLiteral("new")} << QStringList{QStringLiteral("c49")}
            << QStringList() << QStringList();
        // Copying a text that is already there inserts nothing: the existing c7 keeps its
        // identifier and is reported both as updated and as moved.
        QTest::newRow("repeated copy moves to the top")
            << "insert c7 again" << QStringList() << QStringList() << QStringList{QStringLiteral("c7")}
            << QStringList{QStringLiteral("c7")};
        QTest::newRow("favourite") << "favorite c3" << QStringList() << QStringList() << QStringList{QStringLiteral("c3")}
                                   << QStringList();
        QTest::newRow("use marks") << "use c1 c2" << QStringList() << QStringList()
                                   << QStringList{QStringLiteral("c1"), QStringLiteral("c2")} << QStringList();
        QTest::newRow("delete") << "delete c4 c5" << QStringList() << QStringList{QStringLiteral("c4"), QStringLiteral("c5")}
                                << QStringList() << QStringList();
        // Restored clips count as inserted. Their expected identifiers are noted before the
        // deletion, so the row passes only if undo brings back the original ones.
        QTest::newRow("undo") << "undo" << QStringList{QStringLiteral("c4"), QStringLiteral("c5")} << QStringList()
                              << QStringList() << QStringList();
    }
    void changeIsPublishedWithItsDescription()
    {
        QFETCH(QString, action);
        QFETCH(QStringList, inserted);
        QFETCH(QStringList, removed);
        QFETCH(QStringList, updated);
        QFETCH(QStringList, moved);
        TempLibrary tmp;
        QList<Clip> clips;
        for (int i = 0; i < 50; ++i)
            clips.append(makeClip(QStringLiteral("c%1").arg(i)));
        auto store = storeWith(tmp, clips, [&](Preferences &p) {
            // The 50 clips already fill the limit, so it is enabled for one row only; otherwise
            // the plain insert would prune c49 as well.
            p.limit = 50;
            p.limitEnabled = action == QLatin1String("insert at the limit");
        });
        QHash<QString, QUuid> ids;
        for (const Clip &c : store->clips())
            ids.insert(c.text, c.id);
        // The deletion happens before `published` exists, so only the undo is recorded. Both clips
        // go in one call, and one undo restores both.
        if (action == QLatin1String("undo"))
            QVERIFY(store->wait(store->remove({ids[QStringLiteral("c4")], ids[QStringLiteral("c5")]})));

        Published published(*store);
        SaveTicket ticket;
        // This test has to come before the general "insert" one, which would also match "insert c7
        // again" and add a clip called "new".
        if (action.startsWith(QLatin1String("insert c7"))) {
            ticket = store->insert(makeClip(QStringLiteral("c7"))).saved;
        } else if (action.startsWith(QLatin1String("insert"))) {
            const auto result = store->insert(makeClip(QStringLiteral("new")));
            // The new clip was not in the library when `ids` was filled, so it is added here for
            // the lookup by name below.
            ids.insert(QStringLiteral("new"), *result.id);
            ticket = result.saved;
        } else if (action == QLatin1String("favorite c3")) {
            ticket = store->toggleFavorite(ids[QStringLiteral("c3")]).saved;
        } else if (action == QLatin1String("use c1 c2")) {
            ticket = store->usedBatch({ids[QStringLiteral("c1")], ids[QStringLiteral("c2")]}, Date(8.0e8)).saved;
        } else if (action == QLatin1String("delete c4 c5")) {
            ticket = store->remove({ids[QStringLiteral("c4")], ids[QStringLiteral("c5")]}).saved;
        } else {
            ticket = store->undoDeletion().saved;
        }
        // The disk is compared further down, so the save has to be finished first.
        QVERIFY(store->wait(ticket));

        QCOMPARE(published.changes.size(), 1);
        const LibraryChange &change = published.changes.constFirst();
        // A text missing from `ids` gives a null identifier, so a mistyped name in a row makes the
        // comparison fail instead of being skipped.
        const auto named = [&](const QStringList &names) {
            QSet<QUuid> out;
            for (const QString &n : names)
                out.insert(ids.value(n));
            return out;
        };
        QCOMPARE(setOf(change.inserted), named(inserted));
        QCOMPARE(setOf(change.removed), named(removed));
        QCOMPARE(setOf(change.updated), named(updated));
        QCOMPARE(setOf(change.moved), named(moved));
        QVERIFY(!change.reset);
        // The index follows every change.
        for (const Clip &c : store->clips())
            QCOMPARE(store->clip(c.id), &c);
        // The lookup returns null for a removed clip, so the index holds no stale entry.
        for (const QString &gone : removed)
            QVERIFY(!store->clip(ids[gone]));
        // The expected list is built from the store's memory and compared in order, so the disk
        // must match it from top to bottom, not just in content.
        QCOMPARE(textsOnDisk(*store), [&] {
            QStringList texts;
            for (const Clip &c : store->clips())
                texts.append(c.text);
            return texts;
        }());
    }

    // Edits that change nothing say so and write nothing; an unknown identifier is not found.
    void noOpsAndUnknownIdentifiers()
    {
        TempLibrary tmp;
        auto store = storeWith(tmp, {makeClip(QStringLiteral("a"))});
        // Created after the setup's write was waited for, so the expected count is zero.
        QSignalSpy writes(store.get(), &ClipStore::writeFinished);
        const QUuid unknown = newUuid();
        QCOMPARE(store->toggleFavorite(unknown).status, EditStatus::notFound);
        QCOMPARE(store->update(unknown, [](Clip &c) { c.title = QStringLiteral("x"); }).status, EditStatus::notFound);
        QCOMPARE(store->removeCollection(unknown).status, EditStatus::notFound);
        // A tombstone for a collection that never existed here would spread to other libraries
        // through a merge.
        QVERIFY(!store->snapshot().collectionTombstones->contains(unknown));
        QCOMPARE(store->updatePreferences([](Preferences &) {}).status, EditStatus::unchanged);
        // An empty request is `unchanged`, while one that names only an unknown clip is
        // `notFound`.
        QCOMPARE(store->remove({}).status, EditStatus::unchanged);
        const EditResult missing = store->remove({unknown});
        QCOMPARE(missing.status, EditStatus::notFound);
        // Waiting on an edit that was not made reports false, not a successful save.
        QVERIFY(!store->wait(missing));
        // With nothing unsaved, flush() succeeds without writing. Calling it before the count also
        // rules out a write that was merely pending.
        QVERIFY(store->flush());
        QCOMPARE(writes.size(), 0);
        QVERIFY(store->error().isNull());
    }

    // Three changes made while a write runs are covered by one more write, and every caller
    // hears that its change was saved.
    void changesDuringAWriteAreCoalesced()
    {
        TempLibrary tmp;
        auto store = storeWith(tmp, {makeClip(QStringLiteral("a"))});
        QSignalSpy writes(store.get(), &ClipStore::writeFinished);
        SaveTicket first;
        QList<SaveTicket> later;
        {
            // In place before the insert, so the write that saves "b" is the one that gets held.
            BlockedWriter blocked;
            first = store->insert(makeClip(QStringLiteral("b"))).saved;
            // The write starts in the next turn of the event loop and stops inside.
            QTRY_VERIFY_WITH_TIMEOUT(blocked.isInside(), 20000);
            // The writer is still held, so none of these three changes can be part of the first
            // write.
            later.append(store->insert(makeClip(QStringLiteral("c"))).saved);
            // The last clip is "a", at the bottom; the final check looks for the favourite there.
            later.append(store->toggleFavorite(store->clips().constLast().id).saved);
            later.append(store->insert(makeClip(QStringLiteral("d"))).saved);
            QVERIFY(!first.isFinished());
            blocked.release();
            // Waited for inside the block, so the held write is over before its override and
            // semaphore are destroyed.
            QVERIFY(store->wait(first));
        }
        for (const SaveTicket &t : std::as_const(later))
            QVERIFY(store->wait(t));
        // One write for "b" and one for "c", the favourite and "d" together; a write per change
        // would make four.
        QCOMPARE(writes.size(), 2);
        QCOMPARE(textsOnDisk(*store), (QStringList{QStringLiteral("d"), QStringLiteral("c"), QStringLiteral("b"),
                                                    QStringLiteral("a")}));
        QVERIFY(store->clips().constLast().favorite);
    }

    // A failed write keeps the change in memory and says why; the next change writes both.
    void failedWriteKeepsTheChange()
    {
        TempLibrary tmp;
        auto store = storeWith(tmp, {makeClip(QStringLiteral("a"))});
        SaveTicket failed;
        {
            // Acts like a full disk: each write fails with ENOSPC for as long as this object
            // lives.
            AtomicFile::WriteOverride full([](int, const char *, qint64) -> qint64 {
                errno = ENOSPC;
                return -1;
            });
            // The wait stays inside the block; once the override is gone, the write could succeed.
            failed = store->insert(makeClip(QStringLiteral("kept in memory"))).saved;
            QVERIFY(!store->wait(failed));
        }
        QVERIFY(store->error().startsWith(ClipStore::kSaveFailedPrefix));
        QCOMPARE(store->clips().constFirst().text, QStringLiteral("kept in memory"));
        // The disk still holds the earlier library, and the failed attempt leaves no temporary
        // file behind.
        QCOMPARE(textsOnDisk(*store), QStringList{QStringLiteral("a")});
        QVERIFY(temporaryFilesIn(libraryFolder(tmp)).isEmpty());

        // Only the new change's ticket is waited for, yet its write also carries the clip that
        // failed before.
        QVERIFY(store->wait(store->insert(makeClip(QStringLiteral("next"))).saved));
        QCOMPARE(textsOnDisk(*store),
                 (QStringList{QStringLiteral("next"), QStringLiteral("kept in memory"), QStringLiteral("a")}));
    }

    // Quitting writes what is still unwritten: the destructor flushes.
    void quittingFlushes()
    {
        TempLibrary tmp;
        {
            // The tickets are ignored and the event loop does not run before the block ends, so
            // saving is left to the destructor. The block also closes this store before the folder
            // is opened again, since a store holds the folder's lock.
            auto store = storeWith(tmp, {});
            store->insert(makeClip(QStringLiteral("one")));
            store->insert(makeClip(QStringLiteral("two")));
        }
        ClipStore reopened(libraryFolder(tmp));
        QCOMPARE(reopened.clips().size(), 2);
        QCOMPARE(reopened.clips().constFirst().text, QStringLiteral("two"));
    }

    // A library file changed by another writer meanwhile is read before the next write: an
    // unreadable one is never replaced; a readable one becomes the backup.
    void fileReplacedMeanwhile_data()
    {
        QTest::addColumn<QByteArray>("replacement");
        QTest::addColumn<bool>("written");
        // `written` is the result expected from flush(), which forces the rewrite of library.json.
        QTest::newRow("unreadable") << QByteArray("{ not a library") << false;
        QTest::newRow("another library") << encoded({makeClip(QStringLiteral("elsewhere"))}) << true;
    }
    void fileReplacedMeanwhile()
    {
        QFETCH(QByteArray, replacement);
        QFETCH(bool, written);
        TempLibrary tmp;
        auto store = storeWith(tmp, {makeClip(QStringLiteral("a"))});
        // Replaces the file behind the store's back; the store still has "a" in memory.
        tmp.write(QStringLiteral("library/library.json"), replacement);
        const QByteArray backupBefore = tmp.read(QStringLiteral("library/library.backup.json"));
        // The change is saved in the journal either way; the rewrite replaces only a file it can
        // read.
        QVERIFY(store->wait(store->insert(makeClip(QStringLiteral("b"))).saved));
        QCOMPARE(store->flush(), written);
        if (written) {
            // The other library goes to the backup byte for byte and is not merged: library.json
            // then holds only the store's own "b" and "a".
            QCOMPARE(tmp.read(QStringLiteral("library/library.backup.json")), replacement);
            QCOMPARE(textsOnDisk(*store), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
            QVERIFY(store->error().isNull());
        } else {
            // Both files stay as they were, and "b" remains in memory with an error that says the
            // save failed.
            QCOMPARE(tmp.read(QStringLiteral("library/library.json")), replacement);
            QCOMPARE(tmp.read(QStringLiteral("library/library.backup.json")), backupBefore);
            QVERIFY(store->error().startsWith(ClipStore::kSaveFailedPrefix));
            QCOMPARE(store->clips().constFirst().text, QStringLiteral("b"));
        }
    }

    // Opened in the background: the empty library refuses changes until the file is read; the
    // loaded library is published as a reset.
    void opensInTheBackground()
    {
        TempLibrary tmp;
        // reset() destroys the first store right away, so its lock is gone before the second one
        // opens the folder.
        storeWith(tmp, {makeClip(QStringLiteral("a")), makeClip(QStringLiteral("b"))}).reset();
        ClipStore store(libraryFolder(tmp), ClipStore::Loading::inBackground);
        Published published(store);
        // The early changes are tried only while the library is still loading, so the test does
        // not depend on how quickly that finishes.
        if (!store.isLoaded()) {
            QCOMPARE(store.insert(makeClip(QStringLiteral("too early"))).id, std::nullopt);
            QCOMPARE(store.updatePreferences([](Preferences &p) { p.paused = true; }).status, EditStatus::refused);
        }
        QTRY_VERIFY_WITH_TIMEOUT(store.isLoaded(), 20000);
        QCOMPARE(store.clips().size(), 2);
        // A refused change is dropped, not kept and applied after loading.
        QVERIFY(!store.snapshot().preferences.paused);
        QVERIFY(!published.changes.isEmpty());
        QVERIFY(published.changes.constLast().reset);
        // The lookup by identifier has to work for clips that arrived through a reset, too.
        QVERIFY(store.clip(store.clips().constFirst().id));
    }

    // A subscriber keeps its copy of the library while the store moves on; the records are
    // shared, and a change replaces only the changed record.
    void recordsAreSharedNotCopied()
    {
        TempLibrary tmp;
        auto store = storeWith(tmp, {makeClip(QStringLiteral("a")), makeClip(QStringLiteral("b"))});
        LibrarySnapshot held;
        QObject receiver;
        store->subscribe(&receiver, [&held](const LibrarySnapshot &s) { held = s; });
        // These references keep the records from before the change alive, so they can be compared
        // with the ones the store holds afterwards.
        const ClipRef a = store->clips().ref(0);
        const ClipRef b = store->clips().ref(1);
        QVERIFY(store->wait(store->toggleFavorite(b->id)));
        QCOMPARE(store->clips().ref(0), a);
        // Favouriting "b" put a new record in its place. The old one, seen through `b`, is still
        // not a favourite, so a reader holding it never sees it change.
        QVERIFY(store->clips().ref(1) != b);
        QVERIFY(store->clips().at(1).favorite);
        QVERIFY(!b->favorite);
        // The subscriber has the new snapshot, and its untouched "a" is the very same record.
        QCOMPARE(held.clips.ref(0), a);
        QVERIFY(held.clips.at(1).favorite);
    }
};

// The .moc file has to be included after the class, because the code generated for Q_OBJECT needs
// the full definition of a class that lives in a .cpp file.
ONDREL_TEST(TestStoreWriter)
#include "TestStoreWriter.moc"
