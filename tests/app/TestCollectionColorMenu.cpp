/*
 * Exercises the colour menu of a collection against a real store in a temporary folder. The menu
 * fills itself on aboutToShow, so the tests get their items through itemsOf, which emits that
 * signal without opening a window, and then read or trigger them. A chosen colour goes from the
 * item into the store and on to the library file; the tests read it back from the snapshot with
 * Library::find and from disk with Library::saved. Items die by deferred delete, so the leak test
 * delivers those events by hand.
 */
#include "TestRegistry.h"

#include "TempLibrary.h"
#include "model/LibraryCoding.h"
#include "store/ClipStore.h"
#include "ui/CollectionColorMenu.h"
#include "ui/Theme.h"
#include "util/Clock.h"

#include <QAction>
#include <QPointer>
#include <QFile>
#include <QImage>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::ui;
using namespace ondrel::test;

namespace {

// The store works inside the temporary folder, so the folder is declared first: members are built
// in this order and destroyed in reverse, which closes the store before its folder goes.
struct Library {
    TempLibrary dir;
    ClipStore store{dir.file(QStringLiteral("library"))};

    // Takes the last collection of the snapshot as the new one, so it relies on additions going to
    // the end. The colour is then written straight into the list, which lets a test start from a
    // text the menu never offers, such as "sea".
    ClipCollection add(const QString &name, const QString &color)
    {
        store.addCollection(name);
        const QUuid id = store.snapshot().collections.last().id;
        store.updateCollections([&](QList<ClipCollection> &list) {
            for (ClipCollection &c : list)
                if (c.id == id)
                    c.color = color;
        });
        return find(id).value();
    }

    // Returns a copy, which later store changes leave as it was, or nullopt once the collection is
    // removed.
    std::optional<ClipCollection> find(const QUuid &id) const
    {
        for (const ClipCollection &c : store.snapshot().collections)
            if (c.id == id)
                return c;
        return std::nullopt;
    }

    QList<ClipCollection> saved()
    {
        // Changes may still wait to be written; without the flush the file could lag behind the
        // snapshot.
        store.flush();
        QFile file(store.libraryPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return coding::decodeLibrary(file.readAll()).collections;
    }
};

// Shows the menu's items as the user sees them.
QList<QAction *> itemsOf(CollectionColorMenu &menu)
{
    // Runs the menu's rebuilding before actions() is read. Pointers from an earlier call are no
    // longer the menu's items after this one, and they dangle once the deferred deletes have run.
    emit menu.aboutToShow();
    return menu.actions();
}

// Whether the item's symbol is the checked one: a mark cut out of the coloured circle.
bool showsCheck(QAction *action)
{
    const QImage image = action->icon().pixmap(32).toImage();
    // Both points are needed: the first, near the centre, must be almost clear and the second,
    // above it, almost solid. A plain circle fails the first test and an empty icon the second.
    return qAlpha(image.pixel(17, 16)) < 80 && qAlpha(image.pixel(16, 8)) > 200;
}

} // namespace

class TestCollectionColorMenu : public QObject {
    Q_OBJECT
private slots:
    void itemsAndCheckmark_data()
    {
        QTest::addColumn<QString>("color");
        QTest::addColumn<int>("checked"); // -1: none
        QTest::newRow("palette colour") << "#34C7C0" << 1;
        QTest::newRow("the default colour") << "#0080FF" << 0;
        // The mark goes by the exact stored text, so the same colour in lower case gets none.
        QTest::newRow("palette colour in lower case") << "#34c7c0" << -1;
        QTest::newRow("not a colour") << "sea" << -1;
        QTest::newRow("a colour outside the palette") << "#123456" << -1;
    }
    void itemsAndCheckmark()
    {
        QFETCH(QString, color);
        QFETCH(int, checked);
        Library library;
        const ClipCollection collection = library.add(QStringLiteral("Work"), color);
        CollectionColorMenu menu(library.store, collection);
        QCOMPARE(menu.title(), QStringLiteral("Collection color"));
        const QList<QAction *> items = itemsOf(menu);
        QStringList names, texts;
        for (QAction *item : items) {
            names.append(item->text());
            texts.append(item->data().toString());
        }
        QCOMPARE(names, (QStringList{QStringLiteral("Blue"), QStringLiteral("Teal"), QStringLiteral("Green"), QStringLiteral("Amber"),
                                     QStringLiteral("Rose"), QStringLiteral("Violet"), QStringLiteral("Gray")}));
        QCOMPARE(texts, CollectionColorMenu::defaultPalette());
        for (int i = 0; i < items.size(); ++i) {
            // With checked at -1 no index matches, so every item must be without the mark.
            QCOMPARE(showsCheck(items[i]), i == checked);
            // Each item's symbol is drawn in its own colour.
            const QImage image = items[i]->icon().pixmap(32).toImage();
            // The point lies left of the centre, away from the cut-out mark, so it has the
            // circle's colour on checked items too.
            QCOMPARE(QColor(image.pixel(6, 16)).name(), Theme::colorFromText(texts[i]).name());
        }
        // Built when shown: showing again does not add items.
        QCOMPARE(itemsOf(menu).size(), 7);
    }

    // Each showing builds the items anew: the old ones leave the menu at once but are deleted
    // only once the event loop is back (one may be the item being chosen), and none is left
    // behind however often the menu shows.
    void rebuildingDefersAndLeaksNothing()
    {
        Library library;
        CollectionColorMenu menu(library.store, library.add(QStringLiteral("Work"), QStringLiteral("#0080FF")));
        // Counts children instead of actions(): an item taken out of the menu stays its child
        // until deleted. The menu can own other actions, such as its menuAction(), so the test
        // compares with a settled count, not with 7.
        const auto owned = [&menu] { return menu.findChildren<QAction *>(Qt::FindDirectChildrenOnly).size(); };
        QList<QPointer<QAction>> first;
        for (QAction *action : itemsOf(menu))
            first.append(action);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const qsizetype settled = owned();

        const QList<QAction *> second = itemsOf(menu);
        for (const QPointer<QAction> &old : first) {
            QVERIFY(old);
            QVERIFY(!second.contains(old.data()));
        }
        // Nothing runs the event loop here, so 21 replaced sets of 7 items, 147 in all, wait for
        // the delivery below.
        for (int i = 0; i < 20; ++i)
            itemsOf(menu);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const QPointer<QAction> &old : first)
            QVERIFY(!old);
        QCOMPARE(menu.actions().size(), 7);
        QCOMPARE(owned(), settled);
    }

    void colorNames_data()
    {
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("name");
        QTest::newRow("Blue") << "#0080FF" << "Blue";
        QTest::newRow("Violet") << "#A27DFF" << "Violet";
        QTest::newRow("Gray") << "#9999A1" << "Gray";
        QTest::newRow("another case is not a palette name") << "#a27dff" << "#a27dff";
        QTest::newRow("any other text is itself") << "#2878FF" << "#2878FF";
    }
    void colorNames()
    {
        QFETCH(QString, color);
        QFETCH(QString, name);
        QCOMPARE(CollectionColorMenu::colorName(color), name);
    }

    void choosingStoresTheColour_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("to");
        QTest::newRow("another colour") << "#0080FF" << 4 << "#E96476";
        QTest::newRow("the same colour still stamps the change") << "#30B868" << 2 << "#30B868";
        QTest::newRow("from an unreadable colour") << "sea" << 6 << "#9999A1";
    }
    void choosingStoresTheColour()
    {
        QFETCH(QString, from);
        QFETCH(int, item);
        QFETCH(QString, to);
        Library library;
        Clock::Override clock(Date::fromUnix(1'700'000'000));
        const ClipCollection work = library.add(QStringLiteral("Work"), from);
        const ClipCollection home = library.add(QStringLiteral("Home"), QStringLiteral("#A27DFF"));
        // Separates the choice from the creation: only a stamp made by the trigger can read
        // 1'700'000'060.
        clock.advance(60);
        CollectionColorMenu menu(library.store, work);
        itemsOf(menu).at(item)->trigger();

        const ClipCollection changed = library.find(work.id).value();
        QCOMPARE(changed.color, to);
        QCOMPARE(changed.modifiedAt, std::optional(Date::fromUnix(1'700'000'060)));
        QCOMPARE(library.find(home.id).value(), home); // only that collection
        const QList<ClipCollection> saved = library.saved();
        QCOMPARE(saved.size(), 2);
        QCOMPARE(saved.first().color, to);
        QCOMPARE(saved.first().modifiedAt, changed.modifiedAt);
    }

    void checkmarkFollowsTheCurrentColour()
    {
        Library library;
        const ClipCollection work = library.add(QStringLiteral("Work"), QStringLiteral("#0080FF"));
        CollectionColorMenu menu(library.store, work);
        itemsOf(menu).at(3)->trigger(); // Amber
        // The menu was built from a copy that still says blue, so the mark can move to Amber only
        // if showing reads the store again.
        const QList<QAction *> items = itemsOf(menu);
        QVERIFY(!showsCheck(items.at(0)));
        QVERIFY(showsCheck(items.at(3)));
    }

    void aVanishedCollectionIsLeftAlone()
    {
        Library library;
        const ClipCollection work = library.add(QStringLiteral("Work"), QStringLiteral("#0080FF"));
        const ClipCollection home = library.add(QStringLiteral("Home"), QStringLiteral("#A27DFF"));
        CollectionColorMenu menu(library.store, work);
        const QList<QAction *> items = itemsOf(menu); // open while the collection goes
        library.store.removeCollection(work.id);
        // Puts the removal on disk before the file is read for comparison; a later save of it
        // would look like a write by the menu.
        library.store.flush();
        const LibrarySnapshot before = library.store.snapshot();
        const QByteArray file = [&] {
            QFile f(library.store.libraryPath());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        int publishes = 0;
        connect(&library.store, &ClipStore::snapshotChanged, this, [&] { ++publishes; });

        items.at(1)->trigger();

        QCOMPARE(publishes, 0);
        QCOMPARE(library.store.snapshot().collections, before.collections);
        QCOMPARE(library.find(home.id).value().color, QStringLiteral("#A27DFF"));
        // Forces out any write the trigger might have queued, so that an unchanged file really
        // means nothing was saved.
        library.store.flush();
        QFile f(library.store.libraryPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), file); // nothing written
    }
};

ONDREL_TEST(TestCollectionColorMenu)
#include "TestCollectionColorMenu.moc"
