/*
 * Drives press, move and drop events through a library window holding four clips and checks where
 * the clips end up. A test builds a `DropRig`, whose recorder takes the place of a real drag loop:
 * `pull()` moves a drag handle, the window hands over its `QDrag`, and the recorder notes the
 * letters and the badge. If a test has set `whileDragging`, the recorder runs it there, so the
 * drop happens inside the mouse move as it would in a running drag. Other tests skip the handle
 * and drop mime data from `ownDrag()` or `foreignDrag()` directly. The results are read back from
 * the store.
 */
#include "Screenshots.h"
#include "TestRegistry.h"

#include "LibraryFixture.h"
#include "RuntimeRig.h"
#include "clips/ClipDragSource.h"
#include "clips/ClipMimeData.h"
#include "clips/LazyClipArea.h"
#include "clips/cards/ClipCardWidget.h"
#include "clips/cards/ClipDragHandle.h"
#include "clips/cards/ClipRowWidget.h"
#include "library/LibrarySidebar.h"
#include "library/LibraryWindow.h"
#include "library/LibraryWindowState.h"
#include "logic/ClipLogic.h"
#include "pasteboard/PasteboardTypes.h"
#include "ui/SheetRouter.h"

#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

namespace mime = PasteboardTypes;

// Four text clips, Alpha to Delta, in that manual order, in the library window; the window
// drags through a recorder, which may drop the drag somewhere while it "runs".
struct DropRig {
    explicit DropRig(const QString &sorting = QStringLiteral("Manual")) : f(*rig.store)
    {
        rig.runtime->sheets().setShowingOnboarding(false);
        for (const QString &title : {QStringLiteral("Delta"), QStringLiteral("Charlie"), QStringLiteral("Bravo"),
                                     QStringLiteral("Alpha")})
            f.add({title});
        f.collection(QStringLiteral("Work"));
        // The order is set outright, so `manualOrder()` starts at "ABCD" whatever order the
        // additions above left behind.
        QList<QUuid> order;
        for (const QChar c : QStringLiteral("ABCD"))
            order.append(id(c));
        rig.store->reorder(order);
        rig.store->updatePreferences([&](Preferences &p) { p.sorting = sorting; });
        window = std::make_unique<LibraryWindow>(rig.runtime->deps());
        window->resize(1160, 800);
        window->show();
        // A failed check returns from the function it stands in. Here that is the lambda, so the
        // constructor still goes on to install the drag starter.
        [&] {
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            QTRY_VERIFY(!window->state().isStale());
            QTRY_VERIFY(window->clipArea().itemWidget(id(u'D')));
        }();
        // The starter captures `this`, so a rig has to stay where it was built.
        window->dragSource().setDragStarter([this](QDrag &drag) {
            ++drags;
            // Cleared on each start, so `dragged` describes the latest drag. It stays empty when
            // the mime data is not a `ClipMimeData`.
            dragged.clear();
            if (const auto *data = qobject_cast<const ClipMimeData *>(drag.mimeData()))
                for (const Clip &clip : data->clips())
                    dragged += letter(clip.id);
            badge = drag.pixmap();
            if (whileDragging)
                whileDragging(*drag.mimeData());
        });
    }

    // Finds a clip by the first letter of its key in the fixture, so the titles must differ in
    // that letter. An unknown letter gives a null id.
    QUuid id(QChar letter) const
    {
        for (auto it = f.ids.cbegin(); it != f.ids.cend(); ++it)
            if (it.key().at(0) == letter)
                return it.value();
        return {};
    }
    QString letter(const QUuid &id) const { return f.ids.key(id).left(1); }

    // Filters with "Manual" whatever the sorting preference says. That lets a test sorted by
    // "Newest" still see whether the stored order moved.
    QString manualOrder() const
    {
        QString out;
        for (const Clip &clip : ClipLogic::filter(rig.store->clips().toList(), QString(), std::nullopt,
                                                  LibraryWindowState::kAllApps, false, std::nullopt,
                                                  QStringLiteral("Manual")))
            out += clip.title.left(1);
        return out;
    }

    // Builds this process's kind of drag without a handle. The letters must name at least one clip
    // and only stored ones, because the first clip and each lookup are used unchecked. "BC"
    // carries B and C, with B's id passed as the leading one.
    std::unique_ptr<QMimeData> ownDrag(const QString &letters) const
    {
        QList<Clip> clips;
        for (const QChar c : letters)
            clips.append(*rig.store->clip(id(c)));
        return ClipMimeData::build(clips, clips.first().id, rig.store->directory());
    }
    // A plain `QMimeData` with the same clip types and whatever ids the test passes. With real
    // ids, a refusal must come from where the drag started, not from an unknown clip or an absent
    // type. `ids` must not be empty.
    static std::unique_ptr<QMimeData> foreignDrag(const QList<QUuid> &ids)
    {
        auto data = std::make_unique<QMimeData>();
        data->setText(QStringLiteral("from elsewhere"));
        data->setData(mime::clipID, mime::clipIDData(ids.first()));
        data->setData(mime::clipIDs, mime::clipIDsData(ids));
        return data;
    }

    // Enter, move and drop at a point of a widget, as the platform delivers a drag. True when
    // the drop was taken.
    static bool drop(QWidget *target, QPoint at, const QMimeData &data)
    {
        // The enter event has to come first: Qt remembers the widget that accepted it and hands
        // the move and the drop to that widget.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &move);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    }
    bool dropOnClip(QChar letter, const QMimeData &data) const
    {
        // The event goes to the viewport, not to the clip's own widget, so the area itself has to
        // work out which clip lies under the point.
        LazyClipArea &area = window->clipArea();
        return drop(area.viewport(), area.itemRect(id(letter)).center(), data);
    }
    SidebarRow *collectionRow(const QString &name) const
    {
        return window->sidebar().findChild<SidebarRow *>(QStringLiteral("nav-") + name);
    }

    // Cards and rows are different widgets, so both are tried. The result is null while the clip
    // has no widget, which is why tests poll this after changing the view or the clip.
    ClipDragHandle *handle(QChar letter) const
    {
        QWidget *item = window->clipArea().itemWidget(id(letter));
        if (auto *card = qobject_cast<ClipCardWidget *>(item))
            return card->dragHandle();
        if (auto *row = qobject_cast<ClipRowWidget *>(item))
            return row->dragHandle();
        return nullptr;
    }
    // A press on a clip's drag handle that moves by `distance` pixels, then the release.
    void pull(QChar letter, int distance, int steps = 1) const
    {
        ClipDragHandle *h = handle(letter);
        QVERIFY(h);
        const QPoint start = h->rect().center();
        auto send = [h](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
            QMouseEvent event(type, QPointF(at), h->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(h, &event);
        };
        send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        // Offsets count from the press, not from the last move: a distance of 4 with 5 steps
        // visits 4, 8, 12, 16 and 20 pixels, and the release comes at 20.
        for (int i = 1; i <= steps; ++i)
            send(QEvent::MouseMove, start + QPoint(distance * i, 0), Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, start + QPoint(distance * steps, 0), Qt::LeftButton, Qt::NoButton);
    }

    // Declared first because the fixture is built on its store and the window on its runtime.
    // Members are destroyed in reverse, so the window goes before both.
    RuntimeRig rig;
    LibraryFixture f;
    std::unique_ptr<LibraryWindow> window;
    int drags = 0;
    QString dragged;
    QPixmap badge;
    // Runs inside the drag starter, thus during `pull()` and before the release. Left empty, the
    // drag ends without a drop.
    std::function<void(const QMimeData &)> whileDragging;
};

} // namespace

class TestClipDrops : public QObject {
    Q_OBJECT

private slots:
    // A drag from a card's handle carries the clip, or the selection it belongs to in display
    // order, and dropped on another card under "Manual" puts the dragged clips before it.
    void dragFromHandleReordersOnDrop_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QChar>("from");
        QTest::addColumn<QChar>("onto");
        QTest::addColumn<QString>("dragged");
        QTest::addColumn<QString>("order");
        // C lies outside the selection BD, so C travels alone and lands before A: "CABD".
        QTest::newRow("grid, an unselected card") << "Grid" << "BD" << QChar(u'C') << QChar(u'A') << "C" << "CABD";
        // Selected as D then B, but dragged as "BD", the display order. Taking both out leaves AC,
        // and putting them before A gives "BDAC".
        QTest::newRow("grid, the selection") << "Grid" << "DB" << QChar(u'D') << QChar(u'A') << "BD" << "BDAC";
        QTest::newRow("list, the selection") << "List" << "AC" << QChar(u'A') << QChar(u'D') << "AC" << "BACD";
        // The target is itself being dragged. The drop still counts as taken, but the order stays
        // "ABCD".
        QTest::newRow("onto one of the dragged clips") << "List" << "AC" << QChar(u'C') << QChar(u'A') << "AC" << "ABCD";
    }
    void dragFromHandleReordersOnDrop()
    {
        QFETCH(QString, view);
        QFETCH(QString, selected);
        QFETCH(QChar, from);
        QFETCH(QChar, onto);
        QFETCH(QString, dragged);
        QFETCH(QString, order);

        DropRig r;
        r.window->state().setViewMode(view);
        ClipSelection selection;
        for (const QChar c : selected)
            selection.ids.insert(r.id(c));
        r.window->state().setSelection(selection);
        r.window->state().refresh();
        QTRY_VERIFY(r.handle(from));
        bool taken = false;
        // The drop result is kept in `taken` and checked after `pull()`, since this callback runs
        // deep inside the window's own event handling.
        r.whileDragging = [&](const QMimeData &data) { taken = r.dropOnClip(onto, data); };

        r.pull(from, 4);
        QCOMPARE(r.drags, 1);
        QCOMPARE(r.dragged, dragged);
        if (dragged.size() > 1)
            r.badge.save(screenshotFolder() + QStringLiteral("/drag-badge-%1-clips-%2.png").arg(dragged.size()).arg(view));
        QVERIFY(taken);
        QTRY_COMPARE(r.manualOrder(), order);
        QCOMPARE(r.rig.store->error(), QString());
        // The drag must leave the selection alone, even in the first row, where the dragged clip
        // was not part of it.
        QCOMPARE(r.window->state().selection().ids, selection.ids);
    }

    // 3 pixels start nothing; later movements of one press start one drag at most.
    void onlyFourPixelsStartOneDrag()
    {
        DropRig r;
        r.pull(u'B', 3);
        QCOMPARE(r.drags, 0);
        // The first move, at 4 pixels, starts the drag. The four further moves up to 20 pixels
        // belong to the same press and must not start another.
        r.pull(u'B', 4, 5);
        QCOMPARE(r.drags, 1);
        QCOMPARE(r.dragged, QStringLiteral("B"));

        r.badge.save(screenshotFolder() + QStringLiteral("/drag-badge-one.png"));
        // Measured in device-independent pixels, so the screen's scale factor does not change the
        // expected size.
        QCOMPARE(r.badge.deviceIndependentSize().toSize(), QSize(170, 42));
    }

    // Without the manual order, and for drags that did not start here, cards and rows refuse
    // clip drops and nothing moves.
    void refusedReorders_data()
    {
        QTest::addColumn<QString>("sorting");
        QTest::addColumn<bool>("foreign");
        QTest::newRow("sorted by date") << "Newest" << false;
        QTest::newRow("a foreign drag with the clip types") << "Manual" << true;
    }
    void refusedReorders()
    {
        QFETCH(QString, sorting);
        QFETCH(bool, foreign);
        DropRig r(sorting);
        const QString before = r.manualOrder();
        // Each row breaks one condition: the "Newest" row uses a drag from this process, and the
        // foreign row keeps "Manual". A refusal therefore points at a single cause.
        const auto data = foreign ? DropRig::foreignDrag({r.id(u'D')}) : r.ownDrag(QStringLiteral("D"));
        QVERIFY(!r.dropOnClip(u'A', *data));
        // Lets queued work run first, so a reorder that was merely postponed would show up in the
        // comparison.
        QCoreApplication::processEvents();
        QCOMPARE(r.manualOrder(), before);
        QCOMPARE(r.rig.store->clips().size(), 4);
    }

    // Sidebar collections take the clips of this process's drags and refuse the rest.
    void dropOnACollection_data()
    {
        QTest::addColumn<bool>("foreign");
        QTest::addColumn<bool>("moved");
        QTest::newRow("dragged from the window") << false << true;
        QTest::newRow("a foreign drag with the clip types") << true << false;
    }
    void dropOnACollection()
    {
        QFETCH(bool, foreign);
        QFETCH(bool, moved);
        DropRig r;
        const QUuid work = r.f.collection(QStringLiteral("Work"));
        // Kept to check at the end that dropping on a sidebar row does not also navigate to it.
        const QString destination = r.window->state().destination();
        SidebarRow *row = r.collectionRow(QStringLiteral("Work"));
        QVERIFY(row);
        const auto data = foreign ? DropRig::foreignDrag({r.id(u'B'), r.id(u'C')}) : r.ownDrag(QStringLiteral("BC"));
        QCOMPARE(DropRig::drop(row, row->rect().center(), *data), moved);
        QCoreApplication::processEvents();
        // Only the accepted case has a change to wait for. The refused case goes straight to the
        // checks that B and C are not in the collection.
        if (moved)
            QTRY_VERIFY(r.rig.store->clip(r.id(u'C'))->collectionID == work);
        QCOMPARE(r.rig.store->clip(r.id(u'B'))->collectionID == work, moved);
        QCOMPARE(r.rig.store->clip(r.id(u'C'))->collectionID == work, moved);
        QVERIFY(!r.rig.store->clip(r.id(u'A'))->collectionID);
        QCOMPARE(r.window->state().destination(), destination);
        QCOMPARE(r.rig.store->clips().size(), 4);
    }

    // A drop of files on a card still reaches the window's import.
    void otherDropsOnTheClipsAreImported()
    {
        DropRig r;
        // Text with none of the clip types, so it cannot be taken for a reorder. Its import shows
        // as a fifth clip.
        QMimeData data;
        data.setText(QStringLiteral("dropped words"));
        QVERIFY(r.dropOnClip(u'B', data));
        QTRY_COMPARE(r.rig.store->clips().size(), 5);
    }

    // A drag that cannot be built is reported once per press, and nothing is dragged.
    void failedDragIsReportedOncePerPress()
    {
        DropRig r;
        // The asset path points at nothing the test has created, which makes building the drag
        // fail.
        r.rig.store->update(r.id(u'B'), [](Clip &clip) {
            clip.assetPaths = {QStringLiteral("Assets/gone/missing.png")};
        });
        // Attached after the update, so it counts only the errors from the pull. The six moves of
        // that one press must add up to one.
        QSignalSpy errors(r.rig.store, &ClipStore::errorChanged);
        QTRY_VERIFY(r.handle(u'B'));
        r.pull(u'B', 4, 6);
        QCOMPARE(r.drags, 0);
        QCOMPARE(errors.size(), 1);
        QVERIFY(r.rig.store->error().startsWith(ClipDragSource::kErrorPrefix));
        QVERIFY(r.rig.store->error().size() > ClipDragSource::kErrorPrefix.size());
    }
};

ONDREL_TEST(TestClipDrops)
#include "TestClipDrops.moc"
