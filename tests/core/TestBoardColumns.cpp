/*
 * Checks how a list of column drafts becomes a board's new columns, and how that edit reaches
 * clips, undo batches and the library on disk. The first tests call BoardColumnPlan::make directly
 * and look at its messages, trimming and renames. The later ones build a Board, a seeded store in
 * a temporary folder, run update() on it and compare memory, the change signal and the files. The
 * last group starts an edit, changes the library before finishing it, and checks that the edit
 * either follows the change or stops without a trace.
 */
#include "StoreTestHelpers.h"
#include "TempLibrary.h"
#include "TestRegistry.h"

#include "store/BoardColumns.h"
#include "store/ClipStore.h"
#include "util/Clock.h"

#include <QSignalSpy>
#include <QtTest>

#include <limits>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// These texts are compared whole with what the exceptions say, so a new wording in the product has
// to be repeated here.
const QString kReopenBoard = QStringLiteral("Reopen the board before editing its columns.");
const QString kColumnCount = QStringLiteral("Use between 1 and 12 columns.");
const QString kOwnRow = QStringLiteral("Each column must have its own row.");
const QString kBadName = QStringLiteral("Give every column a name of 1–40 characters on one line.");
const QString kSameName = QStringLiteral("Use a different name for each column.");
const QString kBoardChanged = QStringLiteral("The board changed. Reopen Edit columns and try again.");

// The columns a newly created collection starts with. The order matters: a clip whose column name
// is not on the board counts for the first one, "Saved".
const QStringList kBoard = {QStringLiteral("Saved"), QStringLiteral("In progress"), QStringLiteral("Done")};

// A draft of an existing column: the original name ties it to the board, the new name may differ.
// Each call makes a new row identifier, so two drafts clash on it only when a test copies one.
BoardColumnDraft draft(const QString &original, const QString &name)
{
    return BoardColumnDraft(original, name, newUuid());
}

// Having no original name marks the column as new, so the plan records no rename for it.
BoardColumnDraft added(const QString &name) { return BoardColumnDraft(std::nullopt, name, newUuid()); }

// Turns the outcome into text that a table row can hold: an empty string for an accepted plan,
// otherwise the message. Only BoardColumnEditError is caught; another exception would escape and
// fail the test.
QString planError(const QStringList &original, const QList<BoardColumnDraft> &edits, const QSet<QString> &occupied = {})
{
    try {
        BoardColumnPlan::make(original, edits, occupied);
        return QString();
    } catch (const BoardColumnEditError &e) {
        return e.description();
    }
}

// A store with one collection and four clips: one in the first column, one in the last, one under
// a column name the board lacks, and one outside the collection. Tests change their own Board, so
// none depends on another.
struct Board {
    // Declared before the store, so it is destroyed after it: the folder still exists while the
    // store shuts down.
    TempLibrary tmp;
    std::unique_ptr<ClipStore> store;
    ClipCollection collection;
    Clip saved, done, stale, elsewhere;

    Board()
    {
        collection = ClipCollection::create(QStringLiteral("Work"));
        // Earlier than the 8.0e8 the edits are dated with, so a changed collection date can be
        // told from the seeded one.
        collection.modifiedAt = Date(7.0e8);
        const auto filed = [&](const QString &text, const QString &column) {
            Clip c = makeClip(text);
            c.collectionID = collection.id;
            c.column = column;
            return c;
        };
        saved = filed(QStringLiteral("saved"), QStringLiteral("Saved"));
        done = filed(QStringLiteral("done"), QStringLiteral("Done"));
        // "Gone" is not a column of this board, which makes the clip count for "Saved".
        stale = filed(QStringLiteral("stale"), QStringLiteral("Gone"));
        // Has the column name "Done" but is given no collection, so counts and renames that looked
        // at the name alone would wrongly include it.
        elsewhere = makeClip(QStringLiteral("elsewhere"));
        elsewhere.column = QStringLiteral("Done");
        LibrarySnapshot s = snapshotWith({saved, done, stale, elsewhere});
        s.collections = {collection};
        store = std::make_unique<ClipStore>(tmp.path());
        // A failed check macro would only leave the constructor and let the test run on with an
        // unseeded store, so this ends the run instead.
        if (!seed(*store, s))
            qFatal("could not save the board library");
    }

    // Looks among the live clips only. A deleted clip has to be read from deletedBatches(), as
    // asking for it here ends the run.
    const Clip &clip(const QUuid &id) const
    {
        for (const Clip &c : store->clips()) {
            if (c.id == id)
                return c;
        }
        qFatal("no such clip");
    }
    // Reads the collection from the store each time, whereas the collection member stays as it was
    // seeded. It needs a collection to exist, so it cannot be used after removeCollection().
    ClipCollection current() const { return store->snapshot().collections.first(); }
    // Runs one edit to its end and gives its message, or an empty string when it succeeded.
    // Without expected, the columns of the moment are passed, so the check for a changed board
    // cannot fail; a test of that check passes its own list. Catching the wider Error lets
    // failures of the store come back as text too.
    QString update(const QList<BoardColumnDraft> &edits, Date now = Date(8.0e8), std::optional<QStringList> expected = {})
    {
        try {
            finish(store->boardColumns().update(collection.id, expected.value_or(current().columns), edits, now));
            return QString();
        } catch (const Error &e) {
            return e.description();
        }
    }
};

} // namespace

class TestBoardColumns : public QObject {
    Q_OBJECT
private slots:
    void planMessages_data()
    {
        QTest::addColumn<QStringList>("original");
        QTest::addColumn<QList<BoardColumnDraft>>("edits");
        QTest::addColumn<QString>("message");

        // One draft per column with its name kept. None of these matches an original in the next
        // two rows, yet the message there is about the board itself: the original list is checked
        // before the drafts.
        const QList<BoardColumnDraft> same = BoardColumnDraft::existing(kBoard);
        QTest::newRow("no columns before") << QStringList() << same << kReopenBoard;
        QTest::newRow("repeated column before") << QStringList{QStringLiteral("A"), QStringLiteral("A")} << same << kReopenBoard;
        QTest::newRow("no drafts") << kBoard << QList<BoardColumnDraft>() << kColumnCount;
        QList<BoardColumnDraft> thirteen = same;
        // Three columns and ten more make thirteen. The names all differ, so nothing but the count
        // can be refused, and the first twelve of them are accepted as the largest board.
        for (int i = 0; i < 10; ++i)
            thirteen.append(added(QStringLiteral("Extra %1").arg(i)));
        QTest::newRow("thirteen drafts") << kBoard << thirteen << kColumnCount;
        QList<BoardColumnDraft> twelve = thirteen.mid(0, 12);
        QTest::newRow("twelve drafts") << kBoard << twelve << QString();
        QList<BoardColumnDraft> sharedRow = same;
        // The names stay different, so only the repeated identifier is wrong.
        sharedRow[1].id = sharedRow[0].id;
        QTest::newRow("shared row identifier") << kBoard << sharedRow << kOwnRow;
        // Trimming leaves nothing of the three spaces, and an empty name is below the minimum of
        // one character.
        QTest::newRow("only spaces") << kBoard << QList<BoardColumnDraft>{draft(QStringLiteral("Saved"), QStringLiteral("   "))} << kBadName;
        QTest::newRow("41 characters") << kBoard << QList<BoardColumnDraft>{added(QString(41, u'é'))} << kBadName;
        QTest::newRow("40 characters") << kBoard << QList<BoardColumnDraft>{added(QString(40, u'é'))} << QString();
        // A flag is two code points and four UTF-16 units, so this name has a QString size of 160.
        // It is accepted because the limit counts characters as a reader sees them.
        QTest::newRow("40 flags") << kBoard << QList<BoardColumnDraft>{added(QString(QStringLiteral("🇫🇷")).repeated(40))} << QString();
        QTest::newRow("line break inside") << kBoard << QList<BoardColumnDraft>{added(QStringLiteral("To\ndo"))} << kBadName;
        // U+2028 breaks a line as well, so looking for "\n" alone would not be enough.
        QTest::newRow("line separator inside") << kBoard << QList<BoardColumnDraft>{added(QStringLiteral("To\u2028do"))} << kBadName;
        QTest::newRow("NUL inside") << kBoard << QList<BoardColumnDraft>{added(QStringLiteral("To") + QChar(0) + QStringLiteral("do"))} << kBadName;
        // Names are compared with case, so "Ideas" and "ideas" can stand side by side.
        QTest::newRow("names differing in case") << kBoard
                                                 << QList<BoardColumnDraft>{added(QStringLiteral("Ideas")), added(QStringLiteral("ideas"))}
                                                 << QString();
        // Names are compared after trimming: "Ideas " becomes "Ideas" and meets the first one.
        QTest::newRow("equal after trimming") << kBoard
                                              << QList<BoardColumnDraft>{added(QStringLiteral("Ideas")), added(QStringLiteral("Ideas "))}
                                              << kSameName;
        // A draft that names an original the board lacks was made from another state of the board,
        // hence the message to reopen it.
        QTest::newRow("unknown original") << kBoard << QList<BoardColumnDraft>{draft(QStringLiteral("Later"), QStringLiteral("Later"))}
                                          << kBoardChanged;
        // Two drafts claim "Done", and its clips could not follow both. The new names differ, so
        // the repeated original is the only fault.
        QTest::newRow("original twice") << kBoard
                                        << QList<BoardColumnDraft>{draft(QStringLiteral("Done"), QStringLiteral("A")),
                                                                   draft(QStringLiteral("Done"), QStringLiteral("B"))}
                                        << kBoardChanged;
        // The draft list drops both "In progress" and "Done", but only the occupied one is named
        // in the message.
        QTest::newRow("occupied column removed")
            << kBoard << QList<BoardColumnDraft>{draft(QStringLiteral("Saved"), QStringLiteral("Saved"))}
            << QStringLiteral("Move the clips from “Done” to another column before removing it. Clips kept for Undo count too.");
    }

    void planMessages()
    {
        QFETCH(QStringList, original);
        QFETCH(QList<BoardColumnDraft>, edits);
        QFETCH(QString, message);
        // Only the Done column holds clips in the row that removes it.
        const bool removesDone = message.startsWith(QStringLiteral("Move"));
        // In the other rows no column is occupied. That is why a row such as "40 characters",
        // which drops all three old columns, can still be accepted.
        QCOMPARE(planError(original, edits, removesDone ? QSet<QString>{QStringLiteral("Done")} : QSet<QString>()), message);
    }

    // The plan keeps the order of the drafts, not of the board, and "In progress" may be left out
    // because only "Done" is occupied. A line break at the end of a name is trimmed away, while
    // one inside it is refused.
    void planTrimsAndMapsRenames()
    {
        const QList<BoardColumnDraft> edits = {draft(QStringLiteral("Done"), QStringLiteral("  Finished \n")),
                                               draft(QStringLiteral("Saved"), QStringLiteral("Saved")),
                                               added(QStringLiteral("Later"))};
        const BoardColumnPlan plan = BoardColumnPlan::make(kBoard, edits, {QStringLiteral("Done")});
        QCOMPARE(plan.columns, QStringList({QStringLiteral("Finished"), QStringLiteral("Saved"), QStringLiteral("Later")}));
        QCOMPARE(plan.original, kBoard);
        // Every kept column has an entry, even "Saved", which maps to itself. The added "Later"
        // has none, so there are two.
        QCOMPARE(plan.renames.size(), 2);
        QCOMPARE(plan.renames.value(QStringLiteral("Done")), QStringLiteral("Finished"));
        QCOMPARE(plan.renames.value(QStringLiteral("Saved")), QStringLiteral("Saved"));
    }

    void counting()
    {
        Board b;
        QCOMPARE(b.store->boardColumns().clipCount(b.collection.id, QStringLiteral("Saved")), 2); // the stale clip too
        // One and not two: the clip outside the collection has the same column name but is not
        // counted.
        QCOMPARE(b.store->boardColumns().clipCount(b.collection.id, QStringLiteral("Done")), 1);
        // After the deletion the clip exists only in an undo batch. The count stays at one,
        // because an undo would bring the clip back into the column.
        QVERIFY(b.store->wait(b.store->remove({b.done.id})));
        QCOMPARE(b.store->boardColumns().clipCount(b.collection.id, QStringLiteral("Done")), 1);
        QCOMPARE(b.store->boardColumns().clipCount(newUuid(), QStringLiteral("Done")), 0);
    }

    // A rename moves the clips of the column, live and kept for undo, and gives them and the
    // collection the change date; other clips keep theirs.
    void renameCarriesClipsAndUndoBatches()
    {
        Board b;
        // Deleting before the edit puts this clip into an undo batch, so the rename has both live
        // and deleted clips to reach.
        QVERIFY(b.store->wait(b.store->remove({b.done.id})));
        // Created after the deletion, so it counts only what the edit publishes. One signal means
        // that columns, clips and batches change together and no listener sees half of a rename.
        QSignalSpy published(b.store.get(), &ClipStore::snapshotChanged);
        const QList<BoardColumnDraft> edits = {draft(QStringLiteral("Saved"), QStringLiteral("Inbox")),
                                               draft(QStringLiteral("In progress"), QStringLiteral("In progress")),
                                               draft(QStringLiteral("Done"), QStringLiteral("Finished"))};
        const Date now(8.0e8);
        QCOMPARE(b.update(edits, now), QString());
        QCOMPARE(published.size(), 1);
        QCOMPARE(b.current().columns, QStringList({QStringLiteral("Inbox"), QStringLiteral("In progress"), QStringLiteral("Finished")}));
        QCOMPARE(b.current().modifiedAt, std::optional<Date>(now));
        QCOMPARE(b.clip(b.saved.id).column, QStringLiteral("Inbox"));
        QCOMPARE(b.clip(b.saved.id).modifiedAt, now);
        // A stale column name lands in the first column under its new name.
        QCOMPARE(b.clip(b.stale.id).column, QStringLiteral("Inbox"));
        // Compares the whole clip, so a changed date would be noticed as well as a changed column.
        QCOMPARE(b.clip(b.elsewhere.id), b.elsewhere);
        const Clip &kept = b.store->deletedBatches().first().first();
        QCOMPARE(kept.column, QStringLiteral("Finished"));
        QCOMPARE(kept.modifiedAt, now);
        // Reads the folder anew, without the store, to show that the edit was saved and not only
        // made in memory.
        const LibrarySnapshot disk = changejournal::readFolder(b.tmp.path());
        QCOMPARE(disk.clips, b.store->clips());
        QCOMPARE(disk.collections, b.store->snapshot().collections);

        // The undo brings the clip back into the renamed column.
        QVERIFY(b.store->wait(b.store->undoDeletion()));
        QCOMPARE(b.clip(b.done.id).column, QStringLiteral("Finished"));
    }

    void reorderAndUnchangedEdits()
    {
        Board b;
        // Unchanged drafts, every clip in one of the columns: nothing written, nothing published.
        LibrarySnapshot s = b.store->snapshot();
        // The clip under "Gone" is in none of the columns, so it has to go for that condition to
        // hold.
        s.clips.removeIf([&](const Clip &c) { return c.id == b.stale.id; });
        QVERIFY(seed(*b.store, s));
        // Both the file and the spy are taken after seeding, which itself writes the library.
        // Comparing the bytes shows that the unchanged edit did not write the same content again.
        const QByteArray file = b.tmp.read(QStringLiteral("library.json"));
        QSignalSpy published(b.store.get(), &ClipStore::snapshotChanged);
        QCOMPARE(b.update(BoardColumnDraft::existing(kBoard)), QString());
        QVERIFY(published.isEmpty());
        QCOMPARE(b.tmp.read(QStringLiteral("library.json")), file);

        // Reordering changes no clip, only the collection's date.
        QList<BoardColumnDraft> reordered = BoardColumnDraft::existing(kBoard);
        // "Done" moves to the front and "Saved" to the end. Clips refer to their column by name,
        // so they need no rewriting.
        std::reverse(reordered.begin(), reordered.end());
        QCOMPARE(b.update(reordered, Date(8.0e8)), QString());
        QCOMPARE(b.current().columns.first(), QStringLiteral("Done"));
        QCOMPARE(b.current().modifiedAt, std::optional<Date>(Date(8.0e8)));
        QCOMPARE(b.clip(b.saved.id), b.saved);
    }

    // An edit never gets a date at or before that of a clip in the library. Here the clip has
    // 9.0e8 and the edit asks for 8.0e8, so the edit is dated one millisecond after the clip.
    void changeDateIsAfterEveryClip()
    {
        Board b;
        LibrarySnapshot s = b.store->snapshot();
        Clip later = s.clips.at(0);
        later.modifiedAt = Date(9.0e8);
        s.clips.replace(0, later);
        QVERIFY(seed(*b.store, s));
        QList<BoardColumnDraft> edits = BoardColumnDraft::existing(kBoard);
        edits[0].name = QStringLiteral("Inbox");
        QCOMPARE(b.update(edits, Date(8.0e8)), QString());
        QCOMPARE(b.current().modifiedAt, std::optional<Date>(Date(9.0e8).addingSeconds(0.001)));
    }

    void removingAColumnHeldOnlyByAnUndoBatch()
    {
        Board b;
        QVERIFY(b.store->wait(b.store->remove({b.done.id})));
        QList<BoardColumnDraft> edits = BoardColumnDraft::existing(kBoard);
        // Takes away "Done", whose only clip is now in the undo batch. That is enough to refuse
        // the removal.
        edits.removeLast();
        QCOMPARE(b.update(edits),
                 QStringLiteral("Move the clips from “Done” to another column before removing it. Clips kept for Undo count too."));
        // Twenty more deletions push that batch out; then the column can go.
        for (int i = 0; i < 20; ++i) {
            // Every round needs a clip of its own to delete. It is given no collection, so the
            // filler batches do not occupy a column of the board.
            LibrarySnapshot s = b.store->snapshot();
            const Clip c = makeClip(QStringLiteral("filler %1").arg(i));
            s.clips.append(c);
            QVERIFY(seed(*b.store, s));
            QVERIFY(b.store->wait(b.store->remove({c.id})));
        }
        QCOMPARE(b.update(edits), QString());
        QCOMPARE(b.current().columns.size(), 2);
    }

    void updateMessages()
    {
        Board b;
        const QList<BoardColumnDraft> edits = BoardColumnDraft::existing(kBoard);
        // The caller's list has one column and the board has three, so the edit was prepared from
        // another state and is refused.
        QCOMPARE(b.update(edits, Date(8.0e8), QStringList{QStringLiteral("Saved")}), kBoardChanged);
        // Neither value can be ordered after the clips' dates in a useful way, so the date is
        // refused before anything is changed.
        QCOMPARE(b.update(edits, Date(std::numeric_limits<double>::quiet_NaN())),
                 QStringLiteral("The column change has an invalid date."));
        QCOMPARE(b.update(edits, Date(std::numeric_limits<double>::infinity())),
                 QStringLiteral("The column change has an invalid date."));
        // Calls the store directly because Board::update() always passes the id of its own
        // collection.
        try {
            finish(b.store->boardColumns().update(newUuid(), kBoard, edits, Date(8.0e8)));
            QFAIL("an unknown collection was edited");
        } catch (const BoardColumnEditError &e) {
            QCOMPARE(e.description(), QStringLiteral("This collection is no longer available."));
        }

        TempLibrary tmp;
        // The bad file must be there before the store is created, so that the store meets it on
        // opening.
        tmp.write(QStringLiteral("library.json"), "not a library");
        ClipStore broken(tmp.path());
        try {
            // This store could not load any collection, so the id is unknown to it too. The
            // message about recovery has to come first, as it tells the user what to do.
            finish(broken.boardColumns().update(b.collection.id, kBoard, edits, Date(8.0e8)));
            QFAIL("a library that needs recovery was edited");
        } catch (const BoardColumnEditError &e) {
            QCOMPARE(e.description(), QStringLiteral("Recover your library in Settings before editing columns."));
        }
    }

    // The clips are rewritten away from the main thread while the library goes on changing: what
    // changed meanwhile is followed. An edited clip keeps its edit and still gets the new name,
    // a clip filed into the column gets it too, one moved away keeps its own, a clip deleted
    // gets it in its undo batch; the library keeps its order and loses nothing.
    void renameFollowsChangesMadeMeanwhile()
    {
        Board b;
        const QList<BoardColumnDraft> edits = {draft(QStringLiteral("Saved"), QStringLiteral("Inbox")),
                                               draft(QStringLiteral("In progress"), QStringLiteral("In progress")),
                                               draft(QStringLiteral("Done"), QStringLiteral("Finished"))};
        // A QCoro task runs from the call to its first suspension, so the edit is under way before
        // the changes below. Keeping the task instead of finishing it leaves room for them.
        QCoro::Task<void> renaming = b.store->boardColumns().update(b.collection.id, kBoard, edits, Date(8.0e8));

        QVERIFY(b.store->wait(b.store->update(b.saved.id, [](Clip &c) { c.title = QStringLiteral("my own title"); })));
        // The board still has its old names at this point, so the clip is filed under "Done" and
        // has to be renamed along with the others.
        QVERIFY(b.store->wait(b.store->move({b.elsewhere.id}, b.collection.id, QStringLiteral("Done"))));
        // Takes the clip out of the collection. It ends up with the column name "Saved", which
        // must not become "Inbox", because the rename applies to this collection only.
        QVERIFY(b.store->wait(b.store->move({b.done.id}, std::nullopt, std::nullopt)));
        // Its column "Gone" counts as "Saved", so the copy in the undo batch is expected under
        // "Inbox".
        QVERIFY(b.store->wait(b.store->remove({b.stale.id})));
        const Clip added = makeClip(QStringLiteral("added meanwhile"));
        QVERIFY(stored(*b.store, b.store->insert(added, false)));
        QVERIFY(b.store->wait(b.store->move({added.id}, b.collection.id, QStringLiteral("Done"))));
        // Noted after the last change and before the edit ends, so the comparison covers the added
        // clip and the deleted one.
        QList<QUuid> order;
        for (const Clip &c : b.store->clips())
            order.append(c.id);
        // The rename must be dated after this edit although it was started earlier and with a date
        // of its own.
        const Date editedAt = b.clip(b.saved.id).modifiedAt;

        // A task can only be moved, not copied; finish() takes it over and passes on its
        // exception, if there is one.
        finish(std::move(renaming));

        QList<QUuid> after;
        for (const Clip &c : b.store->clips())
            after.append(c.id);
        QCOMPARE(after, order);
        QCOMPARE(b.clip(b.saved.id).title, QStringLiteral("my own title"));
        QCOMPARE(b.clip(b.saved.id).column, QStringLiteral("Inbox"));
        QVERIFY(b.clip(b.saved.id).modifiedAt > editedAt);
        QCOMPARE(b.clip(b.elsewhere.id).column, QStringLiteral("Finished"));
        QCOMPARE(b.clip(added.id).column, QStringLiteral("Finished"));
        QCOMPARE(b.clip(b.done.id).column, QStringLiteral("Saved"));
        QVERIFY(!b.clip(b.done.id).collectionID);
        QCOMPARE(b.store->deletedBatches().first().first().column, QStringLiteral("Inbox"));
        QCOMPARE(b.current().columns, QStringList({QStringLiteral("Inbox"), QStringLiteral("In progress"), QStringLiteral("Finished")}));
        const LibrarySnapshot disk = changejournal::readFolder(b.tmp.path());
        QCOMPARE(disk.clips, b.store->clips());
        QCOMPARE(disk.collections, b.store->snapshot().collections);
    }

    // A change made meanwhile that the edit cannot follow stops it with its message, and the
    // library stays as that change left it.
    void renameStopsWhenTheBoardChangedMeanwhile_data()
    {
        // The number selects the change made in the switch of the test below.
        QTest::addColumn<int>("meanwhile");
        QTest::addColumn<QString>("message");
        QTest::newRow("columns edited") << 0 << kBoardChanged;
        QTest::newRow("collection removed") << 1 << QStringLiteral("This collection is no longer available.");
        QTest::newRow("clip filed into a removed column")
            << 2 << QStringLiteral("Move the clips from “In progress” to another column before removing it. Clips kept for Undo count too.");
        QTest::newRow("deleted clip of a removed column")
            << 3 << QStringLiteral("Move the clips from “In progress” to another column before removing it. Clips kept for Undo count too.");
    }
    void renameStopsWhenTheBoardChangedMeanwhile()
    {
        QFETCH(int, meanwhile);
        QFETCH(QString, message);
        Board b;
        // "Saved" renamed, "In progress" (empty when the edit starts) removed.
        const QList<BoardColumnDraft> edits = {draft(QStringLiteral("Saved"), QStringLiteral("Inbox")),
                                               draft(QStringLiteral("Done"), QStringLiteral("Done"))};
        // The plan is acceptable at this moment, since "In progress" holds nothing. A refusal can
        // therefore only come from looking at the library again after the change.
        QCoro::Task<void> renaming = b.store->boardColumns().update(b.collection.id, kBoard, edits, Date(8.0e8));
        switch (meanwhile) {
        case 0:
            // The board now has four columns and no longer equals the list the edit was started
            // with.
            QVERIFY(b.store->wait(b.store->updateCollections([](QList<ClipCollection> &all) {
                all.first().columns.append(QStringLiteral("Later"));
            })));
            break;
        case 1:
            QVERIFY(b.store->wait(b.store->removeCollection(b.collection.id)));
            break;
        case 2:
            QVERIFY(b.store->wait(b.store->move({b.elsewhere.id}, b.collection.id, QStringLiteral("In progress"))));
            break;
        case 3:
            // Filing and then deleting the clip leaves it in an undo batch only, and this must
            // stop the removal just as a live clip does.
            QVERIFY(b.store->wait(b.store->move({b.elsewhere.id}, b.collection.id, QStringLiteral("In progress"))));
            QVERIFY(b.store->wait(b.store->remove({b.elsewhere.id})));
            break;
        }
        // Taken after the change made meanwhile, so the comparisons below show that this change is
        // kept and that the stopped edit added nothing.
        const LibrarySnapshot before = b.store->snapshot();
        const QList<QList<Clip>> batches = b.store->deletedBatches();
        try {
            finish(std::move(renaming));
            QFAIL("the edit went through");
        } catch (const BoardColumnEditError &e) {
            QCOMPARE(e.description(), message);
        }
        QCOMPARE(b.store->clips(), before.clips);
        // Compares the list of collections and not current(), because in the case of the removed
        // collection there is none left to read.
        QCOMPARE(b.store->snapshot().collections, before.collections);
        QCOMPARE(b.store->deletedBatches(), batches);
    }

    // The column write never replaces a library file that cannot be read, and a failed write
    // changes nothing in memory.
    void unreadableFileIsNotOverwritten()
    {
        Board b;
        // The store has already loaded the good library, so its memory stays intact while the file
        // beneath it is damaged.
        b.tmp.write(QStringLiteral("library.json"), "{ damaged");
        // Nor can the journal take the change: it fails, and the rewrite after it refuses the
        // damaged file.
        QVERIFY(QDir(b.tmp.path()).mkpath(QStringLiteral("library.journal/blocked")));
        QList<BoardColumnDraft> edits = BoardColumnDraft::existing(kBoard);
        // A real rename is needed: unchanged drafts would write nothing and could not fail.
        edits[2].name = QStringLiteral("Finished");
        const LibrarySnapshot before = b.store->snapshot();
        // Only asks for some message, since the wording depends on which step of saving gives up.
        QVERIFY(!b.update(edits).isEmpty());
        QCOMPARE(b.tmp.read(QStringLiteral("library.json")), QByteArray("{ damaged"));
        QCOMPARE(b.current().columns, kBoard);
        QCOMPARE(b.store->clips(), before.clips);
        // A rewrite that was given up must not leave its temporary file in the library folder.
        QVERIFY(temporaryFilesIn(b.tmp.path()).isEmpty());
    }
};

// Registers the class with the test runner. The .moc include after it is needed because a Q_OBJECT
// class is defined in this source file.
ONDREL_TEST(TestBoardColumns)
#include "TestBoardColumns.moc"
