/*
 * Exercises combining of stored clips from call to disk: a test seeds a ClipStore over a temporary
 * library, calls combine() on the store's combiner, then checks both the returned result and the
 * store. The two can disagree, since a result may hold a clip that was not stored, or one that
 * differs from the stored copy. Seeding must come first because combine() gets identifiers, not
 * clips. The cases cover order and duplicates, nested and empty parts, too few clips, rules, and a
 * store waiting for recovery.
 */
#include "StoreTestHelpers.h"
#include "TempLibrary.h"
#include "TestRegistry.h"

#include "store/ClipCombiner.h"
#include "store/ClipStore.h"

#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// Passed to combine() as the separator. It goes between texts that are not empty, so a clip
// without text leaves no stray blank line at either end.
const QString kBlankLine = QStringLiteral("\n\n");

} // namespace

// Qt Test runs the private slots as test functions, and a slot whose name ends in _data fills the
// rows for the slot it is named after. Each test builds its own library and store, so none depends
// on the order of the slots.
class TestClipCombiner : public QObject {
    Q_OBJECT
private slots:
    void combinesInListOrder()
    {
        TempLibrary tmp;
        const Clip a = makeClip(QStringLiteral("A"));
        Clip b = makeClip(QStringLiteral("B"));
        b.assetPaths = {QStringLiteral("Assets/x/b.txt")};
        ClipStore store(tmp.path());
        QVERIFY(seed(store, {a, b}));

        // Listing a twice checks that duplicates are dropped at their later position: A, B, A
        // gives the text "A\n\nB" and a title that counts 2 clips.
        const auto result = store.combiner().combine(QList<QUuid>{a.id, b.id, a.id}, kBlankLine);
        QVERIFY(stored(store, result));
        const Clip &c = *result.clip;
        QCOMPARE(c.kind, ClipKind::combined);
        QCOMPARE(c.text, QStringLiteral("A\n\nB"));
        QCOMPARE(c.title, QStringLiteral("Combined · 2 clips"));
        QCOMPARE(c.source, QStringLiteral("Ondrel"));
        QCOMPARE(c.sourceBundleID, QStringLiteral("local.ondrel.app"));
        QCOMPARE(c.assetPaths, b.assetPaths);
        // The parentheses of the constructor call keep the commas inside the braces from being
        // read as further macro arguments.
        QCOMPARE(*c.parts, QList<CombinedPart>({CombinedPart(QStringLiteral("A"), {}), CombinedPart(QStringLiteral("B"), b.assetPaths)}));
        QCOMPARE(c.column, QStringLiteral("Saved"));
        QCOMPARE(store.clips().size(), 3);
        // A new combined clip goes to the front of the list, ahead of the clips it was made from,
        // which stay in the store: 2 + 1 = 3.
        QCOMPARE(store.clips().first().id, c.id);
        QCOMPARE(*result.insertion.id, c.id);
        // Reads the folder back independently of the store, so the content and order on disk must
        // match what is in memory.
        QCOMPARE(changejournal::readFolder(tmp.path()).clips, store.clips());

        // The same clips again give a second combined clip.
        const auto again = store.combiner().combine(QList<QUuid>{a.id, b.id}, kBlankLine);
        QVERIFY(stored(store, again));
        QVERIFY(again.clip->id != c.id);
        QCOMPARE(store.clips().size(), 4);
    }

    void emptyTextsAndNestedCombinedClips()
    {
        TempLibrary tmp;
        Clip image = makeImageClip(QStringLiteral("11111111-1111-1111-1111-111111111111"));
        // With no text of its own the image can only contribute its files, so the combined text
        // must be "caption" with no separator before it.
        image.text.clear();
        const Clip text = makeClip(QStringLiteral("caption"));
        Clip nested = makeClip(QStringLiteral("one\n\ntwo\n\nthree"));
        nested.kind = ClipKind::combined;
        nested.parts = QList<CombinedPart>{CombinedPart(QStringLiteral("one"), {}), CombinedPart(QStringLiteral("two"), {}),
                                           CombinedPart(QStringLiteral("three"), {QStringLiteral("Assets/y/3.png")})};
        nested.assetPaths = {QStringLiteral("Assets/y/3.png")};
        // Parts that are present but empty differ from parts that are absent. This clip still has
        // text of its own, which must not get lost.
        Clip emptyParts = makeClip(QStringLiteral("hollow"));
        emptyParts.parts = QList<CombinedPart>();
        ClipStore store(tmp.path());
        QVERIFY(seed(store, {image, text, nested, emptyParts}));

        auto result = store.combiner().combine(QList<QUuid>{image.id, text.id}, kBlankLine);
        QCOMPARE(result.clip->text, QStringLiteral("caption"));
        QCOMPARE(result.clip->assetPaths, image.assetPaths);
        QCOMPARE(result.clip->parts->size(), 2);
        // The image keeps its place as a part with empty text, because its files would otherwise
        // belong to no part.
        QCOMPARE(result.clip->parts->first(), CombinedPart(QString(), image.assetPaths));

        // A combined clip's parts are spliced in; the title counts source clips.
        result = store.combiner().combine(QList<QUuid>{nested.id, text.id}, kBlankLine);
        QCOMPARE(result.clip->title, QStringLiteral("Combined · 2 clips"));
        // Three parts from the nested clip plus one for the caption make 4, while the title above
        // still says 2. Index 2 is "three", which must bring its own file along.
        QCOMPARE(result.clip->parts->size(), 4);
        QCOMPARE(result.clip->parts->at(2).assetPaths, QStringList{QStringLiteral("Assets/y/3.png")});
        // Splicing must not also add the nested clip as a whole, so no part may carry its joined
        // text.
        for (const CombinedPart &p : *result.clip->parts)
            QVERIFY(p.text != nested.text);

        // Present but empty parts contribute no part.
        result = store.combiner().combine(QList<QUuid>{emptyParts.id, text.id}, kBlankLine);
        // The text and the parts are built separately: "hollow" appears in the joined text
        // although only the caption yields a part.
        QCOMPARE(result.clip->parts->size(), 1);
        QCOMPARE(result.clip->text, QStringLiteral("hollow\n\ncaption"));
    }

    void tooFewClips_data()
    {
        QTest::addColumn<int>("shape");
        QTest::newRow("empty list") << 0;
        // Two identifiers are passed but one distinct clip remains, so the minimum of two has to
        // be tested after duplicates are dropped.
        QTest::newRow("one identifier repeated") << 1;
        QTest::newRow("second names no clip") << 2;
    }

    void tooFewClips()
    {
        QFETCH(int, shape);
        TempLibrary tmp;
        const Clip a = makeClip(QStringLiteral("A"));
        ClipStore store(tmp.path());
        QVERIFY(seed(store, {a}));
        // Taken after seeding, so that the comparison at the end shows the refused call left the
        // file byte for byte as it was.
        const QByteArray saved = tmp.read(QStringLiteral("library.json"));
        QList<QUuid> ids;
        if (shape == 1)
            ids = {a.id, a.id};
        else if (shape == 2)
            ids = {a.id, newUuid()};
        const auto result = store.combiner().combine(ids, kBlankLine);
        QVERIFY(!result.clip);
        QVERIFY(!stored(store, result));
        QCOMPARE(store.clips().size(), 1);
        // Flushing before the second read gives a pending write the chance to reach the file,
        // where the comparison would catch it.
        QVERIFY(store.flush());
        QCOMPARE(tmp.read(QStringLiteral("library.json")), saved);
    }

    // A QSet has no order of its own, so the order must come from the store. The list is X, M, Y
    // from the top, and taking the bottom one first gives "Y\n\nX". M is not selected and stays
    // out.
    void setFormTakesBottomFirstAndRulesFileTheStoredCopy()
    {
        TempLibrary tmp;
        const Clip x = makeClip(QStringLiteral("X"));
        const Clip middle = makeClip(QStringLiteral("M"));
        const Clip y = makeClip(QStringLiteral("Y"));
        ClipStore store(tmp.path());
        LibrarySnapshot s = snapshotWith({x, middle, y});
        SmartRule own = SmartRule::create();
        // Matches the source that a combined clip is given, so the rule applies to the new clip.
        own.source = QStringLiteral("Ondrel");
        own.collectionID = newUuid();
        s.rules = {own};
        QVERIFY(seed(store, s));

        const auto result = store.combiner().combine(QSet<QUuid>{x.id, y.id}, kBlankLine);
        QVERIFY(stored(store, result));
        QCOMPARE(result.clip->text, QStringLiteral("Y\n\nX"));
        // The rule changes only the copy in the store. A caller that needs the collection must
        // look the clip up again by its id, as the next check does.
        QVERIFY(!result.clip->collectionID);
        QCOMPARE(find(store.clips(), result.clip->id)->collectionID, own.collectionID);
    }

    void combineWhileNeedingRecoveryIsNotStored()
    {
        TempLibrary tmp;
        const Clip a = makeClip(QStringLiteral("A"));
        const Clip b = makeClip(QStringLiteral("B"));
        auto store = storeNeedingRecoveryWith(tmp, snapshotWith({a, b}));
        const auto result = store->combiner().combine(QList<QUuid>{a.id, b.id}, kBlankLine);
        // The clip is still built and returned here, so a set result.clip alone does not prove
        // that it was saved. The error message, the unchanged count of 2 and the absent library
        // file show the refusal.
        QVERIFY(result.clip);
        QVERIFY(!stored(*store, result));
        QCOMPARE(store->error(), ClipStore::kRecoverBeforeAddingMessage);
        QCOMPARE(store->clips().size(), 2);
        QVERIFY(!QFile::exists(store->libraryPath()));
    }
};

ONDREL_TEST(TestClipCombiner)
#include "TestClipCombiner.moc"
