/*
 * Exercises edits on a ClipStore and compares what they do in memory with what reaches the library
 * folder. A typical test writes library.json into a new TempLibrary, builds a store over it, makes
 * an edit, waits for the save carried by the edit's result, and then reads the folder back with
 * the journal applied. Status and save are judged separately, because an edit can change memory
 * while its save fails. Edits that must do nothing are checked by their status and, in several
 * tests, by the file bytes being the same after a flush. Where the store stamps the current time,
 * a Clock::Override makes the stamp exact.
 */
#include "StoreTestHelpers.h"
#include "TempLibrary.h"
#include "TestRegistry.h"

#include "store/ClipStore.h"
#include "util/Clock.h"

#include <QSignalSpy>
#include <QtTest>

#include <limits>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// A fixed instant for Clock::Override. Tests compare stamps with it, or with it plus the seconds
// they advance the clock, so the results do not depend on when they run.
const Date kNow(8.0e8);

// A store over a library folder that already holds `clips` on disk.
std::unique_ptr<ClipStore> storeWith(const TempLibrary &tmp, const LibrarySnapshot &snapshot)
{
    // The file has to be in place before the store is constructed, because the tests expect its
    // clips to be in memory as soon as this returns.
    tmp.write(QStringLiteral("library.json"), coding::encodeLibrary(snapshot));
    return std::make_unique<ClipStore>(tmp.path());
}

// A store whose library file cannot be read.
std::unique_ptr<ClipStore> brokenStore(const TempLibrary &tmp)
{
    // These bytes do not decode as a library, so the new store starts out needing recovery. The
    // assertion below stops a debug run early if that ever ceases to hold, since the tests that
    // use this helper would then check the wrong state.
    tmp.write(QStringLiteral("library.json"), "not a library");
    auto store = std::make_unique<ClipStore>(tmp.path());
    Q_ASSERT(store->needsRecovery());
    return store;
}

// The library as the folder holds it (library.json with the journal applied).
LibrarySnapshot onDisk(const TempLibrary &tmp) { return changejournal::readFolder(tmp.path()); }

// Keeps the library's order, so first() on the result is the text of the top clip.
QStringList texts(const ClipList &clips)
{
    QStringList out;
    for (const Clip &c : clips)
        out.append(c.text);
    return out;
}

// An empty `contains` sets no text condition and a null collection files nowhere. The rule comes
// out enabled, so a test that wants it off must clear that itself.
SmartRule rule(const QString &contains, std::optional<QUuid> collection, bool favorite)
{
    SmartRule r = SmartRule::create();
    r.contains = contains;
    r.collectionID = collection;
    r.favorite = favorite;
    return r;
}

} // namespace

// QtTest runs the private slots in declaration order, and a slot named with _data supplies the
// rows for the slot of the same name. Slots share no state: a slot, or a row of one, builds its
// own folder and store. Q_OBJECT in a source file is why the moc output is included at the end.
class TestClipStoreChanges : public QObject {
    Q_OBJECT
private slots:
    // A row holds a clip to insert and whether it should be taken for the plain "hello" clip that
    // the library already has. Apart from the second row, a row starts again from a new "hello" or
    // "HELLO" clip and changes at most one thing.
    void deduplication_data()
    {
        QTest::addColumn<Clip>("added");
        QTest::addColumn<bool>("same");

        const Clip stored = makeClip(QStringLiteral("hello"));
        Clip c = makeClip(QStringLiteral("hello"));
        QTest::newRow("same text, application and kind") << c << true;
        // Continues with the clip from the row above. That row is not affected, because streaming
        // a value into a row copies it.
        c.title = QStringLiteral("another title");
        c.favorite = true;
        c.collectionID = newUuid();
        QTest::newRow("title, flags and collection are not compared") << c << true;
        c = makeClip(QStringLiteral("hello"));
        c.sourceBundleID = QStringLiteral("org.example.other");
        QTest::newRow("other bundle identifier") << c << false;
        c = makeClip(QStringLiteral("hello"));
        c.source = QStringLiteral("Other");
        QTest::newRow("other source name") << c << false;
        c = makeClip(QStringLiteral("hello"));
        c.kind = ClipKind::code;
        QTest::newRow("other kind") << c << false;
        c = makeClip(QStringLiteral("hello"));
        // The stored clip has no rich text. Present against absent counts as a difference even
        // though the plain texts are equal.
        c.richText = QByteArray("{\\rtf1 hello}");
        QTest::newRow("rich text on one side only") << c << false;
        c = makeClip(QStringLiteral("hello"));
        // With a fingerprint on one side only there is nothing to compare it with, so the content
        // decides, and that is equal.
        c.fingerprint = QStringLiteral("abc");
        QTest::newRow("fingerprint on one side, equal content") << c << true;
        c = makeClip(QStringLiteral("HELLO"));
        QTest::newRow("text differs in case") << c << false;
    }

    void deduplication()
    {
        QFETCH(Clip, added);
        // Declared before the store, so it is destroyed after it and the folder outlives the
        // object that works in it. The other tests keep the same order.
        TempLibrary tmp;
        const Clip stored = makeClip(QStringLiteral("hello"));
        const Clip other = makeClip(QStringLiteral("other"));
        // The stored clip lies second, below `other`, so a duplicate that is found must also be
        // moved to the top to pass the check on first().
        auto store = storeWith(tmp, snapshotWith({other, stored}));
        Clock::Override clock(kNow);

        const auto result = store->insert(added);
        // The test:: qualifier is needed here because the local Clip named `stored` hides the
        // helper function of that name.
        QVERIFY(test::stored(*store, result));
        QCOMPARE(store->clips().first().id, *result.id);
        QCOMPARE(texts(onDisk(tmp).clips).first(), added.text);
        QFETCH(bool, same);
        QCOMPARE(result.deduplicated, same);
        if (same) {
            // For a duplicate the result names the clip already in the library, not the one passed
            // in, and the count stays at two. A caller that goes on working with the clip must
            // therefore use the returned identifier.
            QCOMPARE(*result.id, stored.id);
            QCOMPARE(store->clips().size(), 2);
            const Clip &top = store->clips().first();
            // The stored clip is brought up to date as if it had just been copied: all three dates
            // take the clock's time, while the added clip's title, flag and collection are
            // dropped.
            QCOMPARE(top.createdAt, kNow);
            QCOMPARE(top.lastUsedAt, kNow);
            QCOMPARE(top.modifiedAt, kNow);
            // Everything else stays as stored.
            QCOMPARE(top.title, stored.title);
            QCOMPARE(top.favorite, stored.favorite);
            QCOMPARE(top.collectionID, stored.collectionID);
        } else {
            // A clip that matches nothing keeps its own identifier, and the library grows from two
            // to three.
            QCOMPARE(*result.id, added.id);
            QCOMPARE(store->clips().size(), 3);
        }
    }

    // Two equal fingerprints are enough to make clips the same, whatever else differs. Unequal
    // ones do not settle it the other way: the content is then compared and can still match.
    void fingerprintsDecideBeforeContent()
    {
        TempLibrary tmp;
        Clip stored = makeImageClip(QStringLiteral("11111111-1111-1111-1111-111111111111"));
        stored.fingerprint = QStringLiteral("f1");
        stored.title = QStringLiteral("old name.png");
        // Copied after the title and the first fingerprint are set, so it differs from the stored
        // clip in identifier and fingerprint alone.
        Clip sameContentOtherPrint = stored;
        sameContentOtherPrint.id = newUuid();
        sameContentOtherPrint.fingerprint = QStringLiteral("f2");
        auto store = storeWith(tmp, snapshotWith({makeClip(QStringLiteral("top")), stored}));

        // Re-imported under another file name and folder: the fingerprint makes it the same.
        Clip reimported = makeImageClip(QStringLiteral("22222222-2222-2222-2222-222222222222"));
        // The image clip is built from another UUID and has another title, so only the shared "f1"
        // can make it match. The stored title wins over the new one.
        reimported.fingerprint = QStringLiteral("f1");
        reimported.title = QStringLiteral("new name.png");
        auto result = store->insert(reimported);
        QVERIFY(result.deduplicated);
        QCOMPARE(*result.id, stored.id);
        QCOMPARE(store->clips().first().title, QStringLiteral("old name.png"));

        // Different fingerprints, equal text, attachments, rich text and parts: the same clip.
        result = store->insert(sameContentOtherPrint);
        QVERIFY(result.deduplicated);
        QCOMPARE(*result.id, stored.id);

        // Without de-duplication an exact copy is a second clip.
        Clip copy = stored;
        copy.id = newUuid();
        // Passing false skips the search for an equal clip. The library held "top" and the stored
        // image, so this makes three.
        result = store->insert(copy, false);
        QVERIFY(!result.deduplicated);
        QCOMPARE(*result.id, copy.id);
        QCOMPARE(store->clips().size(), 3);

        // A copy that still carries the stored clip's identifier is added under a new one, so
        // the library file stays readable.
        result = store->insert(stored, false);
        QVERIFY(test::stored(*store, result));
        QVERIFY(*result.id != stored.id);
        QCOMPARE(store->clips().size(), 4);
        Clip edited = stored;
        edited.text = QStringLiteral("edited copy");
        // De-duplication is on for this insert, and the kept "f1" would match the stored clip
        // despite the new text. With the fingerprint gone and the text changed nothing matches,
        // but the identifier is still taken, so the clip gets a new one.
        edited.fingerprint.reset();
        result = store->insert(edited);
        QVERIFY(!result.deduplicated);
        QVERIFY(*result.id != stored.id);
        // The save has to be waited for before the folder is read, or the fifth clip might not be
        // there yet.
        QVERIFY(store->wait(result.saved));
        QCOMPARE(changejournal::readFolder(tmp.path()).clips.size(), 5);
    }

    // The index of clips by content follows every edit: one that leaves the content alone, one
    // that changes it, and a deletion; many clips with equal content (stored without
    // de-duplication) stay found one by one.
    void contentLookupFollowsEdits()
    {
        TempLibrary tmp;
        Clip a = makeClip(QStringLiteral("alpha"));
        Clip b = makeClip(QStringLiteral("beta"));
        auto store = storeWith(tmp, snapshotWith({a, b}));

        // A title is not part of the compared content, so after this edit "alpha" must still lead
        // to the same clip.
        QCOMPARE(store->update(a.id, [](Clip &c) { c.title = QStringLiteral("renamed"); }).status, EditStatus::done);
        auto result = store->insert(makeClip(QStringLiteral("alpha")));
        QVERIFY(result.deduplicated);
        QCOMPARE(*result.id, a.id);

        // Changing the text moves the clip from one lookup key to another. "gamma" must now find
        // it and "beta" must not, which is why the later insert of "beta" creates a new clip.
        QCOMPARE(store->update(b.id, [](Clip &c) { c.text = QStringLiteral("gamma"); }).status, EditStatus::done);
        result = store->insert(makeClip(QStringLiteral("gamma")));
        QVERIFY(result.deduplicated);
        QCOMPARE(*result.id, b.id);
        result = store->insert(makeClip(QStringLiteral("beta")));
        QVERIFY(!result.deduplicated);
        const QUuid beta = *result.id;

        // Three more equal clips are put on top of the "beta" clip just added, so from the top the
        // library holds copies 2, 1 and 0 and then beta. The loop below expects them in that
        // order.
        QList<QUuid> copies;
        for (int i = 0; i < 3; ++i)
            copies.append(*store->insert(makeClip(QStringLiteral("beta")), false).id);
        // The newest equal clip is first in the library, so it is the one found; once it is
        // deleted the next one is.
        for (const QUuid &expected : {copies.at(2), copies.at(1), copies.at(0), beta}) {
            result = store->insert(makeClip(QStringLiteral("beta")));
            QVERIFY(result.deduplicated);
            QCOMPARE(*result.id, expected);
            // The deletion takes effect in memory at once, which is what the next pass relies on.
            // Its save is not waited for here; the flush at the end covers it.
            store->remove({expected});
        }
        QVERIFY(!store->insert(makeClip(QStringLiteral("beta"))).deduplicated);
        QVERIFY(store->flush());
    }

    // Finding a duplicate is not an addition, so neither the smart rules nor the history limit are
    // applied. The library holds 60 clips under a limit of 50 and has a rule that matches them
    // all, so either step would show.
    void deduplicatedInsertNeitherFilesNorPrunes()
    {
        TempLibrary tmp;
        LibrarySnapshot s;
        for (int i = 0; i < 60; ++i)
            s.clips.append(makeClip(QStringLiteral("clip %1").arg(i)));
        s.preferences.limitEnabled = true;
        s.preferences.limit = 50;
        tmp.write(QStringLiteral("library.json"), coding::encodeLibrary(s));
        // Reading the file prunes in memory; put the full list back to see the insert alone.
        ClipStore store(tmp.path());
        QVERIFY(seed(store, s));
        const QUuid collection = newUuid();
        // This rule would file the clip and mark it as a favourite if it were applied to the
        // insert below.
        QVERIFY(store.wait(store.updateRules([&](QList<SmartRule> &rules) {
            rules = {rule(QStringLiteral("clip"), collection, true)};
        })));

        // "clip 59" is the last of the 60. It moves to the top, the count stays at 60 instead of
        // falling to 50, and the clip remains unfiled and unmarked.
        const auto result = store.insert(makeClip(QStringLiteral("clip 59")));
        QVERIFY(result.deduplicated);
        QVERIFY(test::stored(store, result));
        QCOMPARE(store.clips().size(), 60);
        QCOMPARE(changejournal::readFolder(tmp.path()).clips.size(), 60);
        QVERIFY(!store.clips().first().collectionID);
        QVERIFY(!store.clips().first().favorite);
    }

    void smartRules()
    {
        TempLibrary tmp;
        ClipStore store(tmp.path());
        const QUuid a = newUuid();
        const QUuid b = newUuid();
        const QUuid unknown = newUuid();
        LibrarySnapshot s = store.snapshot();
        // Its text condition does match the clip inserted below, so only the cleared `enabled`
        // keeps it from applying.
        SmartRule disabled = rule(QStringLiteral("report"), unknown, true);
        disabled.enabled = false;
        // A rule with no condition at all matches nothing, rather than everything.
        SmartRule empty = rule(QString(), unknown, true);
        SmartRule bySource = rule(QString(), b, false);
        // This rule has no text condition and must match by its source alone. Its favourite flag
        // is false, which shows that a later rule does not take back the flag set by an earlier
        // one.
        bySource.source = QStringLiteral("EXAMPLE.EDITOR");
        SmartRule otherKind = rule(QString(), unknown, true);
        otherKind.kind = ClipKind::image;
        // The rules that must not apply come last, where their collection would win.
        s.rules = {rule(QStringLiteral("REPORT"), a, true), bySource, disabled, empty, otherKind};
        QVERIFY(seed(store, s));

        // Both matching rules apply: the later collection wins, the favourite flag stays set.
        auto result = store.insert(makeClip(QStringLiteral("quarterly report")));
        QVERIFY(test::stored(store, result));
        Clip stored = store.clips().first();
        QCOMPARE(stored.collectionID, b);
        QVERIFY(stored.favorite);
        QCOMPARE(stored.column, QStringLiteral("Saved"));

        // A rule's collection is used as stored, even when no collection has it; a rule never
        // clears the caller's favourite flag.
        QVERIFY(store.wait(store.updateRules([&](QList<SmartRule> &rules) {
            rules = {rule(QStringLiteral("memo"), unknown, false)};
        })));
        Clip memo = makeClip(QStringLiteral("memo"));
        memo.favorite = true;
        result = store.insert(memo);
        QVERIFY(test::stored(store, result));
        stored = store.clips().first();
        QCOMPARE(stored.collectionID, unknown);
        QVERIFY(stored.favorite);

        // A clip no rule matches is filed nowhere.
        result = store.insert(makeClip(QStringLiteral("nothing to see")));
        QVERIFY(test::stored(store, result));
        QVERIFY(!store.clips().first().collectionID);
        QVERIFY(!store.clips().first().favorite);
        QCOMPARE(onDisk(tmp).clips, store.clips());
    }

    // An insert into a store that needs recovery is refused outright. The result has no identifier
    // and its save is already finished as failed, so a caller that waits on it is not held up. The
    // unreadable file keeps its bytes, so that it can still be recovered.
    void insertWhileNeedingRecovery()
    {
        TempLibrary tmp;
        auto store = brokenStore(tmp);
        const QByteArray before = tmp.read(QStringLiteral("library.json"));
        // Set beforehand to show that the refusal speaks through the error line and does not
        // replace a toast already on display.
        store->setToast(QStringLiteral("earlier toast"));
        const auto result = store->insert(makeClip(QStringLiteral("x")));
        QVERIFY(!result.id);
        QVERIFY(result.saved.isFinished());
        QVERIFY(!store->wait(result.saved));
        QVERIFY(!result.stored());
        QCOMPARE(store->error(), ClipStore::kRecoverBeforeAddingMessage);
        QCOMPARE(store->toast(), QStringLiteral("earlier toast"));
        QVERIFY(store->clips().isEmpty());
        QCOMPARE(tmp.read(QStringLiteral("library.json")), before);
    }

    // Protected clips alone fill the history limit: the new clip is pruned at once and the
    // insert does not report it as stored.
    void clipPrunedAtOnceIsNotStored()
    {
        TempLibrary tmp;
        LibrarySnapshot s;
        for (int i = 0; i < 50; ++i) {
            Clip c = makeClip(QStringLiteral("pinned %1").arg(i));
            c.pinned = true;
            s.clips.append(c);
        }
        // The 51st clip is the only one that pruning may take. It is gone once the store has read
        // the file, which leaves exactly 50 pinned clips and no room for another.
        s.clips.append(makeClip(QStringLiteral("plain")));
        s.preferences.limitEnabled = true;
        s.preferences.limit = 50;
        auto store = storeWith(tmp, s);
        QCOMPARE(store->clips().size(), 50);

        const Clip added = makeClip(QStringLiteral("new"));
        const auto result = store->insert(added);
        // The missing identifier says that the clip did not stay, while the wait below succeeds
        // because the pruned state was saved. This is why stored() needs both an identifier and a
        // good save.
        QVERIFY(!result.id);
        QVERIFY(store->wait(result.saved));
        QVERIFY(!result.stored());
        QVERIFY(!find(store->clips(), added.id));
        // Pruning leaves a tombstone just as a deletion would, in memory and on disk, even for a
        // clip that was never visible in the library.
        QVERIFY(store->snapshot().tombstones.contains(added.id));
        QVERIFY(onDisk(tmp).tombstones.contains(added.id));

        // Over the limit with room for unprotected clips: the surplus goes from the bottom.
        s.clips = {};
        for (int i = 0; i < 50; ++i)
            s.clips.append(makeClip(QStringLiteral("clip %1").arg(i)));
        QVERIFY(seed(*store, s));
        // The limit of 50 is still in `s`. 50 plain clips and this one make 51, so one has to go,
        // and it is the bottom one, "clip 49", not the newcomer.
        const Clip top = makeClip(QStringLiteral("newest"));
        const auto kept = store->insert(top);
        QVERIFY(test::stored(*store, kept));
        QCOMPARE(store->clips().size(), 50);
        QCOMPARE(store->clips().first().id, top.id);
        QVERIFY(!texts(store->clips()).contains(QStringLiteral("clip 49")));
    }

    void failedSaveIsNotStored()
    {
        TempLibrary tmp;
        auto store = storeWith(tmp, snapshotWith({makeClip(QStringLiteral("one"))}));
        store->setError(QStringLiteral("an older message"));
        // Folders where the journal and the backup file go make both the journal's append and
        // the rewrite that follows it fail.
        QVERIFY(QDir(tmp.path()).mkpath(QStringLiteral("library.journal/x")));
        QVERIFY(QDir(tmp.path()).mkdir(QStringLiteral("library.backup.json")));
        QVERIFY(QDir(tmp.file(QStringLiteral("library.backup.json"))).mkdir(QStringLiteral("x")));
        const Clip added = makeClip(QStringLiteral("two"));
        const auto result = store->insert(added);
        // The identifier is set because the clip is in memory. Only the save failed, and that
        // alone makes stored() false.
        QCOMPARE(result.id, std::optional<QUuid>(added.id));
        QVERIFY(!store->wait(result.saved));
        QVERIFY(!result.stored());
        QVERIFY(store->error().startsWith(ClipStore::kSaveFailedPrefix));

        // An older error line does not make a successful insert look failed.
        QVERIFY(QDir(tmp.file(QStringLiteral("library.backup.json"))).removeRecursively());
        QVERIFY(QDir(tmp.file(QStringLiteral("library.journal"))).removeRecursively());
        // With the obstacles gone this save succeeds. The message from the failed one remains in
        // the error line, so success must be read from the result and not from an empty error().
        const auto next = store->insert(makeClip(QStringLiteral("three")));
        QVERIFY(test::stored(*store, next));
        QVERIFY(!store->error().isEmpty());
    }

    // Covers both forms of update: one takes a whole clip that may be out of date, the other takes
    // a function that edits the stored clip in place.
    void update()
    {
        TempLibrary tmp;
        Clip rich = makeClip(QStringLiteral("body"));
        rich.richText = QByteArray("{\\rtf1 body}");
        rich.parts = QList<CombinedPart>{CombinedPart(QStringLiteral("body"), {})};
        rich.useCount = 7;
        auto store = storeWith(tmp, snapshotWith({rich}));
        Clock::Override clock(kNow);

        // A title edit keeps rich text and parts.
        Clip edited = store->clips().first();
        edited.title = QStringLiteral("new title");
        QVERIFY(store->wait(store->update(edited)));
        QCOMPARE(store->clips().first().title, QStringLiteral("new title"));
        QVERIFY(store->clips().first().richText);
        QCOMPARE(store->clips().first().modifiedAt, kNow);

        // The copy is older than a use since: the use marks stay the stored ones.
        QVERIFY(store->wait(store->used(rich.id)));
        edited.title = QStringLiteral("third title");
        // Rich text and parts describe the old body, so a change of text drops them. The title
        // edit above left them in place.
        edited.text = QStringLiteral("edited body");
        QVERIFY(store->wait(store->update(edited)));
        const Clip &after = store->clips().first();
        QCOMPARE(after.useCount, 8);
        QCOMPARE(after.title, QStringLiteral("third title"));
        QVERIFY(!after.richText);
        QVERIFY(!after.parts);
        QCOMPARE(onDisk(tmp).clips.first(), after);

        // The field-wise form changes only what it touches.
        QVERIFY(store->wait(store->update(rich.id, [](Clip &c) { c.reminder = Date(9.0e8); })));
        QCOMPARE(store->clips().first().reminder, std::optional<Date>(Date(9.0e8)));
        QCOMPARE(store->clips().first().title, QStringLiteral("third title"));
        QCOMPARE(store->clips().first().useCount, 8);

        // A clip that is not in the library is not added.
        QVERIFY(store->flush());
        const QByteArray saved = tmp.read(QStringLiteral("library.json"));
        QVERIFY(changedNothing(store->update(makeClip(QStringLiteral("stranger"))), EditStatus::notFound));
        QVERIFY(changedNothing(store->update(newUuid(), [](Clip &c) { c.title = QStringLiteral("x"); }),
                               EditStatus::notFound));
        QCOMPARE(store->clips().size(), 1);
        QVERIFY(store->flush());
        QCOMPARE(tmp.read(QStringLiteral("library.json")), saved);
    }

    void useMarks()
    {
        TempLibrary tmp;
        Clip negative = makeClip(QStringLiteral("negative"));
        // The three counts cover the edges: a negative one is treated as zero and becomes 1, one
        // at the maximum stays there instead of overflowing, and an ordinary 2 becomes 3.
        negative.useCount = -5;
        Clip full = makeClip(QStringLiteral("full"));
        full.useCount = std::numeric_limits<qint64>::max();
        Clip plain = makeClip(QStringLiteral("plain"));
        plain.useCount = 2;
        auto store = storeWith(tmp, snapshotWith({negative, full, plain}));
        QSignalSpy published(store.get(), &ClipStore::snapshotChanged);

        const Date when(8.5e8);
        // The unknown identifier is skipped and does not spoil the batch. Three clips change, but
        // the snapshot is published once.
        QVERIFY(store->wait(store->usedBatch({negative.id, full.id, plain.id, newUuid()}, when)));
        QCOMPARE(published.size(), 1);
        QCOMPARE(store->clips().at(0).useCount, 1);
        QCOMPARE(store->clips().at(1).useCount, std::numeric_limits<qint64>::max());
        QCOMPARE(store->clips().at(2).useCount, 3);
        for (const Clip &c : store->clips()) {
            QCOMPARE(c.lastUsedAt, when);
            QCOMPARE(c.modifiedAt, when);
        }

        QVERIFY(store->flush());
        const QByteArray saved = tmp.read(QStringLiteral("library.json"));
        // The three ways to change nothing have different statuses: an empty list is unchanged, a
        // date that is not finite is refused, and a list of unknown identifiers is not found. None
        // of them publishes a snapshot.
        QVERIFY(changedNothing(store->usedBatch({}, when), EditStatus::unchanged));
        QVERIFY(changedNothing(store->usedBatch({plain.id}, Date(std::numeric_limits<double>::infinity())),
                               EditStatus::refused));
        QVERIFY(changedNothing(store->usedBatch({newUuid()}, when), EditStatus::notFound));
        QCOMPARE(published.size(), 1);
        QVERIFY(store->flush());
        QCOMPARE(tmp.read(QStringLiteral("library.json")), saved);
    }

    void toggles()
    {
        TempLibrary tmp;
        const Clip clip = makeClip(QStringLiteral("x"));
        auto store = storeWith(tmp, snapshotWith({clip}));
        Clock::Override clock(kNow);
        QVERIFY(store->wait(store->toggleFavorite(clip.id)));
        QVERIFY(store->clips().first().favorite);
        // Moves the clock between the two toggles, so the later check proves that switching the
        // flag off stamps the clip again.
        clock.advance(5);
        QVERIFY(store->wait(store->toggleFavorite(clip.id)));
        QVERIFY(!store->clips().first().favorite);
        QCOMPARE(store->clips().first().modifiedAt, kNow.addingSeconds(5));
        QVERIFY(store->wait(store->togglePin(clip.id)));
        QVERIFY(store->clips().first().pinned);
        QVERIFY(onDisk(tmp).clips.first().pinned);
        QVERIFY(changedNothing(store->togglePin(newUuid()), EditStatus::notFound));
        QVERIFY(changedNothing(store->toggleFavorite(newUuid()), EditStatus::notFound));
    }

    void move_data()
    {
        QTest::addColumn<bool>("toCollection");
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<std::optional<QString>>("column");
        QTest::addColumn<QString>("expected");
        const QStringList board = {QStringLiteral("Saved"), QStringLiteral("In progress"), QStringLiteral("Done")};
        QTest::newRow("named column") << true << board << std::optional<QString>(QStringLiteral("Done")) << "Done";
        // Column names are compared with case. "done" is not on the board, so the clip lands in
        // the first column.
        QTest::newRow("other case") << true << board << std::optional<QString>(QStringLiteral("done")) << "Saved";
        QTest::newRow("no column") << true << board << std::optional<QString>() << "Saved";
        // A first column other than "Saved" tells the two fallbacks apart: the collection's first
        // column is used when it has one, and "Saved" only when it has none, as in the next row.
        QTest::newRow("custom first column") << true << QStringList{QStringLiteral("Ideas"), QStringLiteral("Done")}
                                             << std::optional<QString>() << "Ideas";
        QTest::newRow("no columns") << true << QStringList() << std::optional<QString>(QStringLiteral("Done")) << "Saved";
        // Without a target collection the requested column is ignored, even though the board has a
        // "Done", and the clip returns to "Saved".
        QTest::newRow("out of every collection") << false << board << std::optional<QString>(QStringLiteral("Done"))
                                                 << "Saved";
    }

    void move()
    {
        QFETCH(bool, toCollection);
        QFETCH(QStringList, columns);
        QFETCH(std::optional<QString>, column);
        QFETCH(QString, expected);
        TempLibrary tmp;
        ClipCollection collection = ClipCollection::create(QStringLiteral("Work"));
        collection.columns = columns;
        Clip a = makeClip(QStringLiteral("a"));
        // The clip starts in some other collection and in a column of its own, so a move that
        // leaves either field alone is noticed.
        a.collectionID = newUuid();
        a.column = QStringLiteral("Old");
        const Clip b = makeClip(QStringLiteral("b"));
        LibrarySnapshot s = snapshotWith({a, b});
        s.collections = {collection};
        auto store = storeWith(tmp, s);
        const std::optional<QUuid> target = toCollection ? std::optional<QUuid>(collection.id) : std::nullopt;
        // The second identifier belongs to no clip and is passed over. The move still succeeds for
        // the one that exists.
        QVERIFY(store->wait(store->move({a.id, newUuid()}, target, column)));
        QCOMPARE(store->clips().at(0).collectionID, target);
        QCOMPARE(store->clips().at(0).column, expected);
        QCOMPARE(store->clips().at(1), b);
        QCOMPARE(onDisk(tmp).clips, store->clips());
    }

    void moveToUnknownCollectionChangesNothing()
    {
        TempLibrary tmp;
        const Clip a = makeClip(QStringLiteral("a"));
        auto store = storeWith(tmp, snapshotWith({a}));
        QSignalSpy published(store.get(), &ClipStore::snapshotChanged);
        QVERIFY(changedNothing(store->move({a.id}, newUuid(), QStringLiteral("Done")), EditStatus::notFound));
        QCOMPARE(store->clips().first(), a);
        QVERIFY(published.isEmpty());
        QVERIFY(store->flush());
        // The helper puts only library.json into the folder, so a backup file here would mean that
        // the library had been rewritten for a move that was refused.
        QVERIFY(!QFile::exists(store->backupPath()));
    }

    // One edit over many clips publishes once and writes once, and touches only what it names.
    void updateEach()
    {
        TempLibrary tmp;
        Clip a = makeClip(QStringLiteral("a"));
        a.collectionID = newUuid();
        const Clip b = makeClip(QStringLiteral("b"));
        const Clip c = makeClip(QStringLiteral("c"));
        auto store = storeWith(tmp, snapshotWith({a, b, c}));
        QSignalSpy published(store.get(), &ClipStore::snapshotChanged);
        // The function changes the text as well, but only the column arrives: updateEach does not
        // carry over a change of content. An edit to the text has to go through update(). The
        // unknown identifier is skipped.
        const EditResult result = store->updateEach({a.id, c.id, newUuid()}, [](Clip &clip) {
            clip.column = QStringLiteral("Done");
            clip.text = QStringLiteral("not this");
        });
        QVERIFY(store->wait(result));
        QCOMPARE(published.size(), 1);
        QCOMPARE(store->clips().at(0).column, QStringLiteral("Done"));
        QCOMPARE(store->clips().at(0).collectionID, a.collectionID);
        QCOMPARE(store->clips().at(0).text, QStringLiteral("a"));
        QCOMPARE(store->clips().at(1), b);
        QCOMPARE(store->clips().at(2).column, QStringLiteral("Done"));
        QCOMPARE(onDisk(tmp).clips, store->clips());

        QVERIFY(changedNothing(store->updateEach({newUuid()}, [](Clip &clip) { clip.pinned = true; }),
                               EditStatus::notFound));
        QCOMPARE(published.size(), 1);
    }

    void reorder()
    {
        TempLibrary tmp;
        const Clip a = makeClip(QStringLiteral("a"));
        const Clip b = makeClip(QStringLiteral("b"));
        const Clip c = makeClip(QStringLiteral("c"));
        const Clip d = makeClip(QStringLiteral("d"));
        auto store = storeWith(tmp, snapshotWith({a, b, c, d}));
        // Positions come from the first mention, and a repeat takes none: c is 0, a is 1 and b is
        // 2. The clips keep their places in the list and only manualOrder changes. d is not named
        // and keeps its value.
        QVERIFY(store->wait(store->reorder({c.id, a.id, c.id, b.id})));
        QCOMPARE(store->clips().at(2).manualOrder, 0.0);
        QCOMPARE(store->clips().at(0).manualOrder, 1.0);
        QCOMPARE(store->clips().at(1).manualOrder, 2.0);
        QCOMPARE(store->clips().at(3).manualOrder, d.manualOrder);

        // Unlike a repeat, an unknown identifier does use up a position: c gets 0, the stranger
        // takes 1 and a gets 2. The order stays right, but the numbers may have gaps.
        QVERIFY(store->wait(store->reorder({c.id, newUuid(), a.id})));
        QCOMPARE(store->clips().at(2).manualOrder, 0.0);
        QCOMPARE(store->clips().at(0).manualOrder, 2.0);
        QCOMPARE(onDisk(tmp).clips, store->clips());
    }

    void collections()
    {
        TempLibrary tmp;
        ClipStore store(tmp.path());
        Clock::Override clock(kNow);
        // The name is trimmed before it is stored. The refusals below follow from that and from
        // two more rules: names are unique regardless of case, and blank names are not accepted.
        QVERIFY(store.wait(store.addCollection(QStringLiteral("  Work  "))));
        QCOMPARE(store.snapshot().collections.size(), 1);
        const ClipCollection work = store.snapshot().collections.first();
        QCOMPARE(work.name, QStringLiteral("Work"));
        QCOMPARE(work.columns, ClipCollection::defaultColumns());
        QVERIFY(changedNothing(store.addCollection(QStringLiteral("WORK")), EditStatus::refused));
        QVERIFY(changedNothing(store.addCollection(QStringLiteral("   ")), EditStatus::refused));
        // The two sides of the length limit: 81 characters are refused and 80 are accepted.
        QVERIFY(changedNothing(store.addCollection(QString(81, u'x')), EditStatus::refused));
        QVERIFY(store.wait(store.addCollection(QString(80, u'x'))));
        QCOMPARE(store.snapshot().collections.size(), 2);

        Clip filed = makeClip(QStringLiteral("filed"));
        filed.collectionID = work.id;
        filed.column = QStringLiteral("Done");
        // Starts from the current snapshot, so both collections stay when the clip and the rule
        // are seeded along with them.
        LibrarySnapshot s = store.snapshot();
        s.clips = {filed};
        s.rules = {rule(QStringLiteral("x"), work.id, true)};
        QVERIFY(seed(store, s));
        clock.advance(10);
        // Removing a collection keeps what pointed to it. The clip loses its collection but not
        // its column and is stamped as modified, and the rule loses its target but stays enabled
        // and still marks favourites. The tombstone has the time of the removal.
        QVERIFY(store.wait(store.removeCollection(work.id)));
        QCOMPARE(store.snapshot().collections.size(), 1);
        QVERIFY(!store.clips().first().collectionID);
        QCOMPARE(store.clips().first().column, QStringLiteral("Done"));
        QCOMPARE(store.clips().first().modifiedAt, kNow.addingSeconds(10));
        QVERIFY(!store.snapshot().rules.first().collectionID);
        QVERIFY(store.snapshot().rules.first().enabled);
        QVERIFY(store.snapshot().rules.first().favorite);
        QCOMPARE(store.snapshot().collectionTombstones->value(work.id), kNow.addingSeconds(10));

        QCOMPARE(onDisk(tmp).collectionTombstones->value(work.id), kNow.addingSeconds(10));

        // An identifier that no collection has is not found: no tombstone (it would delete a
        // collection of that identifier elsewhere) and nothing written.
        QVERIFY(store.flush());
        const QByteArray saved = tmp.read(QStringLiteral("library.json"));
        const QUuid unknown = newUuid();
        QVERIFY(changedNothing(store.removeCollection(unknown), EditStatus::notFound));
        QVERIFY(!store.snapshot().collectionTombstones->contains(unknown));
        QVERIFY(store.flush());
        QCOMPARE(tmp.read(QStringLiteral("library.json")), saved);
    }

    void editsWhileNeedingRecovery()
    {
        TempLibrary tmp;
        const Clip clip = makeClip(QStringLiteral("x"));
        ClipCollection collection = ClipCollection::create(QStringLiteral("Work"));
        LibrarySnapshot s = snapshotWith({clip});
        s.collections = {collection};
        // Unlike brokenStore(), this gives a store that needs recovery and yet has clips and a
        // collection in memory, so there is something for the edits to change.
        auto store = storeNeedingRecoveryWith(tmp, s);
        // Hidden files are listed too, so a temporary file left behind by an attempted save would
        // also show up in the comparison at the end.
        const QStringList filesBefore = QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden);

        // These change nothing at all.
        QVERIFY(changedNothing(store->update(clip.id, [](Clip &c) { c.title = QStringLiteral("changed"); }),
                               EditStatus::refused));
        QVERIFY(changedNothing(store->update(clip), EditStatus::refused));
        QVERIFY(changedNothing(store->used(clip.id), EditStatus::refused));
        QVERIFY(changedNothing(store->move({clip.id}, collection.id, std::nullopt), EditStatus::refused));
        QVERIFY(changedNothing(store->reorder({clip.id}), EditStatus::refused));
        QVERIFY(changedNothing(store->replaceLibrary(LibrarySnapshot()), EditStatus::refused));
        QCOMPARE(store->clips().first(), clip);

        // These change memory; their save writes nothing and says so.
        const EditResult favorite = store->toggleFavorite(clip.id);
        QCOMPARE(favorite.status, EditStatus::done);
        QVERIFY(!store->wait(favorite));
        QVERIFY(store->clips().first().favorite);
        const EditResult added = store->addCollection(QStringLiteral("Home"));
        QCOMPARE(added.status, EditStatus::done);
        QVERIFY(!store->wait(added));
        QCOMPARE(store->snapshot().collections.size(), 2);
        const EditResult removed = store->removeCollection(collection.id);
        QCOMPARE(removed.status, EditStatus::done);
        QVERIFY(!store->wait(removed));
        QCOMPARE(store->snapshot().collections.size(), 1);
        // An explicit save is held back in the same way as one started by an edit, so no
        // library.json appears while the store needs recovery.
        QVERIFY(!store->wait(store->save()));
        QVERIFY(!QFile::exists(store->libraryPath()));
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), filesBefore);
    }
};

ONDREL_TEST(TestClipStoreChanges)
#include "TestClipStoreChanges.moc"
