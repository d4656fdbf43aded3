/*
 * Drives the lazily filled clip area through its public calls and through synthetic mouse, key and
 * menu events, then compares its layout, its scroll bars and the widgets it has bound. A test
 * factory hands out simple item widgets and logs each bind, so a test can tell which widgets were
 * created, reused or left alone. AreaRig joins factory and area at a fixed size, and its geometry
 * check ties the visible widgets back to the clips the layout puts under them. Tests clear the
 * bind log just before the step they measure, because it otherwise keeps growing from the first
 * layout on. The later tests build the area by hand, inside a window that is still hidden or in a
 * colour scheme that is saved as a picture.
 */
#include "ClipAreaOnScreen.h"
#include "Screenshots.h"
#include "TestRegistry.h"

#include "clips/ClipItemFactory.h"
#include "clips/LazyClipArea.h"
#include "ui/Appearance.h"
#include "ui/Theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

using namespace ondrel;
using ondrel::test::screenshotFolder;
using ondrel::test::undrawnItems;

// Lets the enum travel in a QVariant, which QTest::addColumn and QFETCH need to carry a mode from
// a data row to its test.
Q_DECLARE_METATYPE(ClipAreaMode)

namespace {

// A plain card (a tile with the clip's name over its source) or list row (name, source and
// button on one line), with a button that keeps its own clicks.
class TestItem : public QWidget {
public:
    // The labels and the button are children of the item, so they are destroyed with it, and a
    // click on them starts at the child rather than at the item. The clicks test depends on that
    // difference.
    TestItem(QWidget *parent, bool row) : QWidget(parent)
    {
        title = new QLabel(this);
        // Plain text keeps a name containing markup characters from being read as rich text.
        title->setTextFormat(Qt::PlainText);
        detail = new QLabel(this);
        detail->setTextFormat(Qt::PlainText);
        button = new QPushButton(QStringLiteral("Pin"), this);
        // Without this a click on the button could take the keyboard focus away from the area.
        button->setFocusPolicy(Qt::NoFocus);
        if (row) {
            auto *layout = new QHBoxLayout(this);
            layout->setContentsMargins(14, 0, 14, 0);
            layout->setSpacing(12);
            layout->addWidget(title);
            layout->addStretch();
            layout->addWidget(detail);
            layout->addWidget(button);
        } else {
            auto *layout = new QVBoxLayout(this);
            layout->setContentsMargins(14, 12, 14, 12);
            layout->addWidget(title);
            layout->addWidget(detail);
            layout->addStretch();
            layout->addWidget(button, 0, Qt::AlignRight);
        }
    }

    // Null until the item is bound and again after recycling. widgetsMatchGeometry reads it to
    // learn which clip the widget claims to show.
    QUuid id;
    // Chooses the border in paintEvent, so a change needs a repaint; bindItem asks for one. The
    // focused flag beside it is stored but not drawn.
    bool selected = false;
    bool focused = false;
    QLabel *title = nullptr;
    QLabel *detail = nullptr;
    QPushButton *button = nullptr;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The inset of 1 leaves room for the widest pen: a border 2 wide reaches 1 to each side of
        // its path and so ends at the widget's edge instead of being cut off.
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        QPainterPath path;
        path.addRoundedRect(r, 12, 12);
        QColor fill = ui::Theme::surface(this);
        // A fill that is not opaque lets the area's background show through the card.
        fill.setAlphaF(0.66);
        p.fillPath(path, fill);
        p.setPen(selected ? QPen(ui::Theme::accent(), 2) : QPen(ui::Theme::border(this), 1));
        p.drawPath(path);
    }
};

// Counts what the area asks of it; the text of each item names its clip.
class CountingFactory : public ClipItemFactory {
public:
    // One recorded bindItem call. The order of the log is the order of the calls, and the same
    // clip or widget may appear in it more than once.
    struct Bind {
        QWidget *item;
        QUuid id;
        bool selected;
        bool focused;
    };

    // The shape is fixed here from the current value of rows, so a test that wants list rows must
    // set that flag before the area asks for its first item. AreaRig leaves it false, so its list
    // mode is filled with cards.
    QWidget *createItem(QWidget *parent) override
    {
        ++created;
        return new TestItem(parent, rows);
    }
    // Overwrites all the state an item shows, since the widget may have served another clip
    // before. A clip without an entry in names shows its id, and one without details gets an empty
    // second label.
    void bindItem(QWidget *item, const QUuid &id, bool selected, bool focused) override
    {
        binds.append({item, id, selected, focused});
        // The cast holds because createItem makes nothing but TestItem objects.
        auto *card = static_cast<TestItem *>(item);
        card->id = id;
        card->selected = selected;
        card->focused = focused;
        card->title->setText(names.value(id, id.toString()));
        card->detail->setText(details.value(id));
        card->update();
    }
    // Clearing the id makes a widget that stays visible after being recycled fail
    // widgetsMatchGeometry. The old texts are left in place, as the next bind replaces them.
    void recycleItem(QWidget *item) override
    {
        ++recycled;
        static_cast<TestItem *>(item)->id = QUuid();
    }

    QList<QUuid> boundIds() const
    {
        QList<QUuid> ids;
        for (const Bind &b : binds)
            ids.append(b.id);
        return ids;
    }

    bool rows = false;
    int created = 0;
    int recycled = 0;
    // Grows with each bind, including those of the first layout, until a test clears it.
    QList<Bind> binds;
    QHash<QUuid, QString> names;
    QHash<QUuid, QString> details;
};

// The ids are random, so tests keep the list and refer to clips by their index in it. A count of 0
// gives an empty list, which the scroll bar test uses as its starting state.
QList<QUuid> makeIds(int count)
{
    QList<QUuid> ids;
    ids.reserve(count);
    for (int i = 0; i < count; ++i)
        ids.append(QUuid::createUuid());
    return ids;
}

// An area of 900 x 600 (three grid columns) showing the given sections.
struct AreaRig {
    // Mode, size and sections are in place before the area is shown, so its first showing already
    // has the final contents. Activation is only requested here; a test that needs keyboard focus
    // has to wait for it with active().
    explicit AreaRig(const QList<ClipSection> &sections, ClipAreaMode mode = ClipAreaMode::grid)
        : area(&factory)
    {
        area.setMode(mode);
        area.resize(900, 600);
        area.setSections(sections);
        area.show();
        area.activateWindow();
    }

    // False if the window does not become active within Qt's default wait. Tests that check
    // hasFocus call this first, because a widget has focus only in an active window.
    bool active() { return QTest::qWaitForWindowActive(&area); }

    // Every bound widget shows the clip the geometry puts under it.
    bool widgetsMatchGeometry() const
    {
        // Walks the viewport's children instead of the area's own records, so a visible widget the
        // area has lost track of is noticed too. The result is also true when no widget is
        // visible, which is why tests ask itemWidget for particular clips besides.
        for (const QObject *child : area.viewport()->children()) {
            const auto *item = qobject_cast<const QWidget *>(child);
            if (!item || item->isHidden())
                continue;
            // Assumes that each visible widget directly inside the viewport came from the factory.
            const QUuid shown = static_cast<const TestItem *>(item)->id;
            // Checks both directions: the clip at the widget's centre must be the one it was bound
            // to, and the area must name this very widget for that clip. A null id means a
            // recycled widget was left showing.
            if (shown.isNull() || area.itemAt(item->geometry().center()) != shown || area.itemWidget(shown) != item)
                return false;
        }
        return true;
    }

    // Declared before the area, so it is built first and destroyed last; the area holds a pointer
    // to it for its whole life.
    CountingFactory factory;
    LazyClipArea area;
};

} // namespace

// Each test builds its own area and factory, so nothing carries over from one test or data row to
// the next. A slot ending in _data supplies the rows for the slot named without that ending.
class TestLazyClipArea : public QObject {
    Q_OBJECT
private slots:
    // A list that needs the scroll bar where the last did not (or the other way round): the bar
    // and the viewport take their places at once, so the items are placed for the final width
    // and nothing is laid out again when the event loop turns.
    void scrollBarPlacedAtOnce_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("the bar comes") << 0 << 200;
        QTest::newRow("the bar goes") << 200 << 2;
    }
    void scrollBarPlacedAtOnce()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        AreaRig rig({{QString(), makeIds(before)}}, ClipAreaMode::list);
        QVERIFY(QTest::qWaitForWindowExposed(&rig.area));
        // Lets pending layout and paint work finish, so that what follows is caused by the second
        // list alone.
        QCoreApplication::processEvents();
        // The rows use only 0, 2 and 200 clips, so 20 merely separates the short lists from the
        // long one: 0 and 2 expect no bar, 200 expects one.
        QCOMPARE(rig.area.verticalScrollBar()->isVisible(), before > 20);
        const QList<QUuid> ids = makeIds(after);
        rig.area.setSections({{QString(), ids}});
        QCOMPARE(rig.area.verticalScrollBar()->isVisible(), after > 20);
        // No events have been processed since setSections, so this fails if the viewport takes its
        // new width only when the event loop turns.
        QCOMPARE(rig.area.layout().width(), rig.area.viewport()->width());
        const QRect placed = rig.area.itemWidget(ids.constFirst())->geometry();
        QVERIFY(rig.widgetsMatchGeometry());
        // The wait below runs the event loop. An unchanged bind count and an unchanged rectangle
        // then show that no second layout pass was pending.
        const qsizetype binds = rig.factory.binds.size();
        QTest::qWait(20);
        QCOMPARE(rig.area.itemWidget(ids.constFirst())->geometry(), placed);
        QCOMPARE(rig.factory.binds.size(), binds);
    }

    // Ten thousand clips need only the widgets that fit the viewport and its margin, and
    // scrolling to the end and back reuses them.
    void widgetsOnlyNearTheViewport()
    {
        const QList<QUuid> ids = makeIds(10000);
        AreaRig rig({{QString(), ids}});
        QCOMPARE(rig.area.layout().columns(), 3);
        const int first = rig.factory.created;
        QVERIFY(first > 0);
        // An upper bound with some slack rather than an exact count, since how many items fit
        // depends on the item size and the margin around the viewport.
        QVERIFY2(first <= 30, qPrintable(QString::number(first)));
        QCOMPARE(rig.area.itemWidgetCount(), first);
        QVERIFY(rig.widgetsMatchGeometry());

        QScrollBar *bar = rig.area.verticalScrollBar();
        int most = rig.area.boundItemCount();
        // A step of 1700 is more than twice the area's height of 600, so each step leaves the
        // clips that were in view behind and forces their widgets to be reused.
        for (int value = 0; value < bar->maximum(); value += 1700) {
            bar->setValue(value);
            most = std::max(most, rig.area.boundItemCount());
        }
        bar->setValue(bar->maximum());
        QVERIFY(rig.widgetsMatchGeometry());
        QVERIFY(rig.area.itemWidget(ids.constLast()));
        QVERIFY(!rig.area.itemWidget(ids.constFirst()));
        // Steps of 333 are shorter than the view, so neighbouring positions share clips and
        // widgets are reused a few at a time. The peak is not sampled on this way back, so the
        // comparison with it below also shows that these steps needed no extra widgets.
        for (int value = bar->maximum(); value > 0; value -= 333)
            bar->setValue(value);
        bar->setValue(0);
        QVERIFY(rig.widgetsMatchGeometry());
        QVERIFY(rig.area.itemWidget(ids.constFirst()));

        // Never more widgets than the most that were bound at once.
        QCOMPARE(rig.factory.created, most);
        QCOMPARE(rig.area.itemWidgetCount(), most);
        QVERIFY(rig.factory.recycled > 0);
    }

    // Data changes rebind the visible items they name and nothing else; a new list that keeps
    // visible clips keeps their widgets as they are.
    void rebindsOnlyWhatChanged()
    {
        const QList<QUuid> ids = makeIds(500);
        AreaRig rig({{QString(), ids}});
        rig.area.scrollToCentre(ids[90]);
        QVERIFY(rig.area.itemWidget(ids[90]));
        QVERIFY(!rig.area.itemWidget(ids[400]));

        rig.factory.binds.clear();
        // Changing the factory's data does not reach the area by itself; the widget keeps its old
        // text until itemsChanged names the clip.
        rig.factory.names[ids[90]] = QStringLiteral("Renamed");
        // Three kinds of id at once: a clip without a widget, a clip with one, and an id the area
        // has never been given. Only the second may cause a bind.
        rig.area.itemsChanged({ids[400], ids[90], QUuid::createUuid()});
        QCOMPARE(rig.factory.boundIds(), QList<QUuid>{ids[90]});
        QCOMPARE(static_cast<TestItem *>(rig.area.itemWidget(ids[90]))->title->text(), QStringLiteral("Renamed"));

        // The same clips again, and then with one far away removed: nothing to bind.
        rig.factory.binds.clear();
        rig.area.setSections({{QString(), ids}});
        QList<QUuid> fewer = ids;
        fewer.removeAt(400);
        // Remembered before the shorter list is set, so the comparison below is about the identity
        // of the widget and not just its contents.
        QWidget *before = rig.area.itemWidget(ids[90]);
        rig.area.setSections({{QString(), fewer}});
        QCOMPARE(rig.factory.boundIds(), QList<QUuid>{});
        QCOMPARE(rig.area.itemWidget(ids[90]), before);

        // Selection: only items whose state changes.
        rig.area.setSelection({ids[90], ids[91], ids[400]}, ids[91]);
        // Three clips are selected but only two have widgets: clip 400 is far out of view, so its
        // new state must not cause a bind.
        QCOMPARE(rig.factory.binds.size(), 2);
        for (const CountingFactory::Bind &b : rig.factory.binds) {
            QVERIFY(b.selected);
            QCOMPARE(b.focused, b.id == ids[91]);
            QCOMPARE(b.item, rig.area.itemWidget(b.id));
        }
        rig.factory.binds.clear();
        // Clip 400 leaves the selection here without a bind, having no widget. The two binds come
        // from the focused flag, which turns on for 90 and off for 91.
        rig.area.setSelection({ids[90], ids[91]}, ids[90]);
        QCOMPARE(rig.factory.binds.size(), 2); // focus moved from 91 to 90
        rig.factory.binds.clear();
        rig.area.setSelection({ids[90], ids[91]}, ids[90]);
        QCOMPARE(rig.factory.binds.size(), 0);

        // An item scrolled into view comes with its selection.
        rig.area.scrollToCentre(ids[400 - 1]);
        QVERIFY(!rig.area.itemWidget(ids[90]));
        rig.area.scrollToCentre(ids[90]);
        QVERIFY(static_cast<TestItem *>(rig.area.itemWidget(ids[90]))->selected);
        // With three columns, clips 90, 91 and 92 fill row 30, so 92 is sure to have a widget
        // here. It must come up unselected whatever its widget showed before.
        QVERIFY(!static_cast<TestItem *>(rig.area.itemWidget(ids[92]))->selected);
        QVERIFY(rig.widgetsMatchGeometry());
    }

    void anchorsWhenSectionsChange_data()
    {
        QTest::addColumn<ClipAreaMode>("mode");
        // An index into the clips to scroll to, or -1 to leave the view at the very top.
        QTest::addColumn<int>("scrolledTo");
        QTest::addColumn<int>("inserted");
        QTest::addColumn<bool>("removeFirstVisible");
        QTest::addColumn<bool>("grouped");

        QTest::newRow("grid at the top: stays at the top") << ClipAreaMode::grid << -1 << 1 << false << false;
        QTest::newRow("grid scrolled: one inserted above") << ClipAreaMode::grid << 300 << 1 << false << false;
        // In three columns, clip 300 starts row 100. One clip inserted above makes it number 301,
        // still in row 100, but four make it 304, in row 101, so here the scroll value has to
        // change to hold it still.
        QTest::newRow("grid scrolled: four inserted above") << ClipAreaMode::grid << 300 << 4 << false << false;
        QTest::newRow("list scrolled: one inserted above") << ClipAreaMode::list << 300 << 1 << false << false;
        QTest::newRow("list at the top: stays at the top") << ClipAreaMode::list << -1 << 2 << false << false;
        QTest::newRow("grid scrolled: the first visible clip deleted") << ClipAreaMode::grid << 300 << 0 << true << false;
        QTest::newRow("list scrolled: new clip in a new titled section") << ClipAreaMode::list << 300 << 1 << false << true;
        QTest::newRow("compact scrolled: one inserted above") << ClipAreaMode::compact << 150 << 1 << false << false;
    }
    void anchorsWhenSectionsChange()
    {
        QFETCH(ClipAreaMode, mode);
        QFETCH(int, scrolledTo);
        QFETCH(int, inserted);
        QFETCH(bool, removeFirstVisible);
        QFETCH(bool, grouped);

        const QList<QUuid> ids = makeIds(2000);
        const QList<ClipSection> old = grouped
            ? QList<ClipSection>{{QStringLiteral("Today"), ids.mid(0, 40)}, {QStringLiteral("Earlier"), ids.mid(40)}}
            : QList<ClipSection>{{QString(), ids}};
        AreaRig rig(old, mode);
        QScrollBar *bar = rig.area.verticalScrollBar();
        if (scrolledTo >= 0) {
            // Partly scrolled past a row, so the kept offset is not a whole row.
            rig.area.scrollToCentre(ids[scrolledTo]);
            bar->setValue(bar->value() + 7);
        }
        // The clips in view, top first.
        QList<QUuid> visible;
        const int top = bar->value();
        // The layout works in content coordinates, hence the scroll value added to both ends. Each
        // range covers one section and excludes its last index.
        for (const ClipAreaRange &r : rig.area.layout().itemsIn(top, top + rig.area.viewport()->height())) {
            for (int i = r.first; i < r.last; ++i)
                visible.append(old[r.section].ids[i]);
        }
        // Guarantees that a second visible clip exists for the deletion case, and that the lowest
        // visible clip differs from the one held.
        QVERIFY(visible.size() > 2);
        // The clip that should hold still, and (in one column) one further down.
        const QUuid held = removeFirstVisible ? visible[1] : visible[0];
        // Relative to the viewport, unlike the layout's own rectangles, so an equal value later
        // means the clip has not moved on the screen even though the scroll value may have.
        const int heldTop = rig.area.itemRect(held).top();
        const QUuid below = visible.constLast();
        const QRect belowBefore = rig.area.itemRect(below);

        QList<QUuid> fresh = makeIds(inserted);
        QList<ClipSection> now = old;
        if (grouped)
            now.prepend({QStringLiteral("Just now"), fresh});
        else
            now[0].ids = fresh + now[0].ids;
        // The deletion row is not grouped, so the last section is the only one and must contain
        // the clip.
        if (removeFirstVisible)
            QVERIFY(now.last().ids.removeOne(visible[0]));
        rig.area.setSections(now);

        if (scrolledTo < 0) {
            QCOMPARE(bar->value(), 0);
            // The layout's rectangle can serve as a viewport position here only because the scroll
            // value was just found to be 0.
            QCOMPARE(rig.area.itemAt(rig.area.layout().itemRect(0, 0).center()), fresh.constFirst());
        } else {
            // What the user was looking at has not moved (in a grid the items after an
            // insertion flow on by a column, so only the first one holds its place).
            QVERIFY(heldTop != 0);
            QCOMPARE(rig.area.itemRect(held).top(), heldTop);
            QCOMPARE(rig.area.itemWidget(held)->geometry().top(), heldTop);
            if (mode != ClipAreaMode::grid) {
                QCOMPARE(rig.area.itemRect(below), belowBefore);
                QCOMPARE(rig.area.itemWidget(below)->geometry(), belowBefore);
            }
        }
        QVERIFY(rig.widgetsMatchGeometry());
    }

    // The view keeps its first visible clip in place when its width changes the columns.
    void anchorsOnResize()
    {
        const QList<QUuid> ids = makeIds(3000);
        AreaRig rig({{QString(), ids}});
        rig.area.scrollToCentre(ids[1500]);
        // Takes the clip in the first column, 10 below the upper edge of the viewport. The
        // rectangle of the first clip supplies only the column's horizontal centre.
        const QUuid top = rig.area.itemAt({rig.area.layout().itemRect(0, 0).center().x(), 10});
        const int offset = rig.area.itemRect(top).top();
        rig.area.resize(1400, 600);
        QVERIFY(rig.area.layout().columns() > 3);
        // Only the top is compared, since with more columns the clip may land in a different one.
        QCOMPARE(rig.area.itemRect(top).top(), offset);
        QVERIFY(rig.widgetsMatchGeometry());
    }

    void scrollToCentre_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("expect");

        QTest::newRow("middle") << 600 << "centred";
        QTest::newRow("first") << 0 << "top";
        // Index 2 is the third and last clip of row 0 in a grid of three columns. It cannot be
        // centred, because the view cannot scroll above 0.
        QTest::newRow("first row") << 2 << "top";
        QTest::newRow("last") << 1199 << "bottom";
        // The first section takes clips 0 to 649, so 700 is the clip at index 50 of the second
        // section.
        QTest::newRow("in the second section") << 700 << "centred";
    }
    void scrollToCentre()
    {
        QFETCH(int, index);
        QFETCH(QString, expect);

        const QList<QUuid> ids = makeIds(1200);
        AreaRig rig({{QStringLiteral("Today"), ids.mid(0, 650)}, {QStringLiteral("Yesterday"), ids.mid(650)}});
        QScrollBar *bar = rig.area.verticalScrollBar();
        // Starting a third of the way down means that neither 0 nor the maximum can be right
        // merely because the view never moved.
        bar->setValue(bar->maximum() / 3);
        rig.area.scrollToCentre(ids[index]);
        const QRect rect = rig.area.itemRect(ids[index]);
        const int viewportHeight = rig.area.viewport()->height();
        // The tolerance of 1 covers integer rounding: a rectangle covering 250 to 349 has its
        // center() at 299, while half of a height of 600 is 300.
        if (expect == QLatin1String("centred"))
            QVERIFY2(qAbs(rect.center().y() - viewportHeight / 2) <= 1, qPrintable(QString::number(rect.center().y())));
        else if (expect == QLatin1String("top"))
            QCOMPARE(bar->value(), 0);
        else
            QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(rig.area.itemWidget(ids[index]));
        QCOMPARE(rig.area.itemWidget(ids[index])->geometry(), rect);
        QVERIFY(rig.widgetsMatchGeometry());
    }

    void ensureVisible()
    {
        const QList<QUuid> ids = makeIds(300);
        AreaRig rig({{QString(), ids}}, ClipAreaMode::list);
        const int height = rig.area.viewport()->height();
        rig.area.ensureVisible(ids[5]);
        QCOMPARE(rig.area.verticalScrollBar()->value(), 0);
        rig.area.ensureVisible(ids[100]);
        // Scrolling down stops as soon as the item fits. QRect::bottom() is the last row inside
        // the rectangle, so an item flush with the lower edge ends at height - 1.
        QCOMPARE(rig.area.itemRect(ids[100]).bottom(), height - 1);
        rig.area.ensureVisible(ids[50]);
        // Scrolling up stops likewise when the item's top meets the upper edge, so the view moves
        // no further than needed in either direction.
        QCOMPARE(rig.area.itemRect(ids[50]).top(), 0);
        const int value = rig.area.verticalScrollBar()->value();
        // Clip 52 lies two rows below the one now at the top and is already in full view, so the
        // scroll value must stay as it is.
        rig.area.ensureVisible(ids[52]);
        QCOMPARE(rig.area.verticalScrollBar()->value(), value);
    }

    void clicks_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        // The number of clicked signals expected from the area. The same number is expected of
        // doubleClicked after the double click.
        QTest::addColumn<int>("clicks");

        QTest::newRow("item") << "item" << Qt::KeyboardModifiers() << 1;
        QTest::newRow("item with Control") << "item" << Qt::KeyboardModifiers(Qt::ControlModifier) << 1;
        QTest::newRow("item with Shift") << "item" << Qt::KeyboardModifiers(Qt::ShiftModifier) << 1;
        QTest::newRow("label inside the item") << "label" << Qt::KeyboardModifiers() << 1;
        QTest::newRow("button inside the item keeps its click") << "button" << Qt::KeyboardModifiers() << 0;
        QTest::newRow("gap between items") << "gap" << Qt::KeyboardModifiers() << 0;
    }
    void clicks()
    {
        QFETCH(QString, target);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(int, clicks);

        const QList<QUuid> ids = makeIds(40);
        AreaRig rig({{QString(), ids}});
        QVERIFY(rig.active());
        // Clip 4 sits in row 1, column 1 of three, so it has a neighbour on its right and the gap
        // target lies between two items.
        auto *card = static_cast<TestItem *>(rig.area.itemWidget(ids[4]));
        QVERIFY(card);
        QSignalSpy clicked(&rig.area, &LazyClipArea::clicked);
        QSignalSpy doubleClicked(&rig.area, &LazyClipArea::doubleClicked);
        QSignalSpy buttonClicked(card->button, &QPushButton::clicked);

        QWidget *widget = card;
        // A height of 4 is above the layout's top margin of 12, so the press hits the card itself
        // and not one of its labels.
        QPoint point(card->width() / 2, 4);
        if (target == QLatin1String("label")) {
            widget = card->title;
            point = card->title->rect().center();
        } else if (target == QLatin1String("button")) {
            widget = card->button;
            point = card->button->rect().center();
        } else if (target == QLatin1String("gap")) {
            widget = rig.area.viewport();
            // Given in viewport coordinates, 7 past the card's right edge, because no item widget
            // lies under the gap to receive the click.
            point = QPoint(card->geometry().right() + 7, card->geometry().center().y());
        }
        QTest::mouseClick(widget, Qt::LeftButton, modifiers, point);
        QCOMPARE(clicked.size(), clicks);
        if (clicks) {
            QCOMPARE(clicked.constFirst().at(0).value<QUuid>(), ids[4]);
            QCOMPARE(clicked.constFirst().at(1).value<Qt::KeyboardModifiers>(), modifiers);
            QVERIFY(rig.area.hasFocus());
        }
        // The area staying silent is not enough for the button case: the button must also have
        // received its click.
        QCOMPARE(buttonClicked.size(), target == QLatin1String("button") ? 1 : 0);

        // A double click (press, release, double click) reports the press once and the double
        // click once.
        clicked.clear();
        QTest::mouseClick(widget, Qt::LeftButton, modifiers, point);
        QTest::mouseDClick(widget, Qt::LeftButton, modifiers, point);
        QCOMPARE(doubleClicked.size(), clicks);
        if (clicks)
            QCOMPARE(doubleClicked.constFirst().at(0).value<QUuid>(), ids[4]);
        QCOMPARE(clicked.size(), clicks);
    }

    // A secondary click on an item or on a label in it asks for that clip's menu; one in a gap
    // asks for nothing; the menu key asks for the focused clip's menu.
    void contextMenus()
    {
        const QList<QUuid> ids = makeIds(40);
        AreaRig rig({{QString(), ids}});
        QVERIFY(rig.active());
        // The focused clip differs from clip 4, which gets the secondary click below, so a menu
        // opened for the wrong one of the two is noticed.
        rig.area.setSelection({ids[2]}, ids[2]);
        auto *card = static_cast<TestItem *>(rig.area.itemWidget(ids[4]));
        QVERIFY(card);
        QSignalSpy requested(&rig.area, &LazyClipArea::contextMenuRequested);

        // Sends the event straight to the widget and returns whether it was accepted. Qt passes an
        // ignored context menu event on to the parent widgets, so one sent to a label can still
        // reach the area.
        const auto menuAt = [](QWidget *widget, QPoint point, QContextMenuEvent::Reason reason) {
            QContextMenuEvent event(reason, point, widget->mapToGlobal(point));
            QCoreApplication::sendEvent(widget, &event);
            return event.isAccepted();
        };
        QVERIFY(menuAt(card->title, card->title->rect().center(), QContextMenuEvent::Mouse));
        QCOMPARE(requested.size(), 1);
        QCOMPARE(requested.at(0).at(0).value<QUuid>(), ids[4]);
        QCOMPARE(requested.at(0).at(1).toPoint(), card->title->mapToGlobal(card->title->rect().center()));

        const QPoint gap(card->geometry().right() + 7, card->geometry().center().y());
        QVERIFY(!menuAt(rig.area.viewport(), gap, QContextMenuEvent::Mouse));
        QCOMPARE(requested.size(), 1);

        // The position sent with the keyboard event is a dummy. The menu is expected at the centre
        // of the focused clip instead.
        QVERIFY(menuAt(&rig.area, QPoint(), QContextMenuEvent::Keyboard));
        QCOMPARE(requested.size(), 2);
        QCOMPARE(requested.at(1).at(0).value<QUuid>(), ids[2]);
        QCOMPARE(requested.at(1).at(1).toPoint(),
                 rig.area.viewport()->mapToGlobal(rig.area.itemRect(ids[2]).center()));
    }

    void navigationKeys()
    {
        const QList<QUuid> ids = makeIds(40);
        AreaRig rig({{QStringLiteral("Today"), ids.mid(0, 4)}, {QStringLiteral("Earlier"), ids.mid(4)}});
        QVERIFY(rig.active());
        rig.area.setFocus();
        QVERIFY(rig.area.hasFocus());

        // Without a receiver the keys scroll.
        QTest::keyClick(&rig.area, Qt::Key_PageDown);
        QVERIFY(rig.area.verticalScrollBar()->value() > 0);
        QTest::keyClick(&rig.area, Qt::Key_Home);
        QCOMPARE(rig.area.verticalScrollBar()->value(), 0);

        QList<std::tuple<ClipAreaMove, Qt::KeyboardModifiers, bool>> moves;
        // Connecting this signal is what changes the behaviour: the same keys that scrolled the
        // area above are now reported and leave the scroll value alone.
        connect(&rig.area, &LazyClipArea::navigationRequested, this,
                [&](ClipAreaMove move, Qt::KeyboardModifiers modifiers, bool repeat) { moves.append({move, modifiers, repeat}); });
        QTest::keyClick(&rig.area, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(&rig.area, Qt::Key_End);
        QTest::keyClick(&rig.area, Qt::Key_A); // not the area's key
        // Built by hand to set the last argument, which marks the press as an auto-repeat; it must
        // arrive as the third value of the signal.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier, QString(), true);
        QCoreApplication::sendEvent(&rig.area, &repeat);
        QCOMPARE(moves.size(), 3);
        QCOMPARE(moves[0], std::make_tuple(ClipAreaMove::down, Qt::KeyboardModifiers(Qt::ShiftModifier), false));
        QCOMPARE(moves[1], std::make_tuple(ClipAreaMove::end, Qt::KeyboardModifiers(), false));
        QCOMPARE(moves[2], std::make_tuple(ClipAreaMove::left, Qt::KeyboardModifiers(), true));
        QCOMPARE(rig.area.verticalScrollBar()->value(), 0);

        // The neighbour query follows the rows: down from the fourth clip of the first section
        // (first column of its second row) goes to the first clip of the next section.
        QCOMPARE(rig.area.neighbour(ids[3], ClipAreaMove::down), ids[4]);
        QCOMPARE(rig.area.neighbour(ids[4], ClipAreaMove::up), ids[3]);
        // The rows are 0 1 2, then 3 alone, then 4 5 6 and 7 8 9 in the second section, so going
        // down from 5 keeps the middle column and reaches 8.
        QCOMPARE(rig.area.neighbour(ids[5], ClipAreaMove::down), ids[8]);
        // At the last clip a move to the right stays put, and below an id the area does not know
        // leads to the first clip.
        QCOMPARE(rig.area.neighbour(ids[39], ClipAreaMove::right), ids[39]);
        QCOMPARE(rig.area.neighbour(QUuid::createUuid(), ClipAreaMove::down), ids[0]);
        QCOMPARE(rig.area.neighbour(ids[0], ClipAreaMove::end), ids[39]);
    }

    // A window made ahead of its first showing lays out and draws its area off the screen, and
    // its list changes while it is hidden; once it shows, every item in view is there, in its
    // place, and drawn on the screen, and stays so as the list changes and scrolls.
    void itemsChangedWhileHiddenShowDrawn_data()
    {
        QTest::addColumn<ClipAreaMode>("mode");
        QTest::addColumn<bool>("drawnAhead");
        QTest::addColumn<bool>("shownBefore");
        QTest::newRow("grid drawn off the screen") << ClipAreaMode::grid << true << false;
        QTest::newRow("list drawn off the screen") << ClipAreaMode::list << true << false;
        QTest::newRow("strip drawn off the screen") << ClipAreaMode::strip << true << false;
        QTest::newRow("grid drawn off the screen between showings") << ClipAreaMode::grid << true << true;
        QTest::newRow("grid laid out while hidden") << ClipAreaMode::grid << false << false;
        QTest::newRow("compact changed between showings") << ClipAreaMode::compact << false << true;
    }
    void itemsChangedWhileHiddenShowDrawn()
    {
        QFETCH(ClipAreaMode, mode);
        QFETCH(bool, drawnAhead);
        QFETCH(bool, shownBefore);
        // Declared before the window, so it is still alive when the window destroys the area that
        // uses it.
        CountingFactory factory;
        factory.rows = mode == ClipAreaMode::list;
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        // The label pushes the area down from the window's origin, so positions in the area and in
        // the window differ.
        column->addWidget(new QLabel(QStringLiteral("Results"), &window));
        auto *area = new LazyClipArea(&factory, &window);
        area->setBackground(QColor(20, 40, 60));
        area->setMode(mode);
        column->addWidget(area, 1);
        window.resize(760, 550);
        QList<QUuid> ids = makeIds(13);
        area->setSections({{QString(), ids}});
        if (shownBefore) {
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QTRY_COMPARE(undrawnItems(*area), QStringList());
            window.hide();
        }
        // Asking for the id makes Qt create the native window without showing it.
        window.winId();
        if (drawnAhead) {
            QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
            // Draws the window and its children into an image while it is hidden, so the area has
            // been painted once before it appears on the screen.
            window.render(&image);
        }
        // A copy and an import while hidden: new clips come first.
        ids = makeIds(2) + ids + makeIds(40);
        area->setSections({{QString(), ids}});
        window.resize(780, 560);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Painting follows through the event loop, so the check is repeated until no undrawn item
        // is reported or the time runs out.
        QTRY_COMPARE(undrawnItems(*area), QStringList());

        ids = makeIds(1) + ids;
        area->setSections({{QString(), ids}});
        QTRY_COMPARE(undrawnItems(*area), QStringList());
        // The strip is the one mode here that is scrolled sideways.
        QScrollBar *bar = mode == ClipAreaMode::strip ? area->horizontalScrollBar() : area->verticalScrollBar();
        // Visits the end, the middle and the start, so items come into view from both directions.
        for (int value : {bar->maximum(), bar->maximum() / 2, 0}) {
            bar->setValue(value);
            QTRY_COMPARE(undrawnItems(*area), QStringList());
        }
    }

    void screenshots_data()
    {
        QTest::addColumn<ClipAreaMode>("mode");
        QTest::addColumn<bool>("dark");
        QTest::newRow("grid-light") << ClipAreaMode::grid << false;
        QTest::newRow("grid-dark") << ClipAreaMode::grid << true;
        QTest::newRow("list-light") << ClipAreaMode::list << false;
        QTest::newRow("list-dark") << ClipAreaMode::list << true;
        QTest::newRow("compact-light") << ClipAreaMode::compact << false;
    }
    void screenshots()
    {
        QFETCH(ClipAreaMode, mode);
        QFETCH(bool, dark);

        const QList<QUuid> ids = makeIds(60);
        CountingFactory factory;
        // Has to be set before the area creates items, as createItem reads it only once for each
        // widget.
        factory.rows = mode == ClipAreaMode::list;
        const QStringList sources = {QStringLiteral("Text Editor"), QStringLiteral("Web Browser"), QStringLiteral("Terminal")};
        for (int i = 0; i < ids.size(); ++i) {
            factory.names[ids[i]] = QStringLiteral("Clip %1").arg(i + 1);
            // The three sources repeat in turn, so clips 1, 4 and 7 all show the first one.
            factory.details[ids[i]] = sources[i % sources.size()];
        }
        LazyClipArea area(&factory);
        ui::Appearance::apply(&area, dark ? ui::Scheme::dark : ui::Scheme::light);
        area.setMode(mode);
        area.resize(mode == ClipAreaMode::compact ? 245 : 1000, 700);
        area.setSections({{QStringLiteral("Today"), ids.mid(0, 5)},
                          {QStringLiteral("Yesterday"), ids.mid(5, 7)},
                          {QStringLiteral("Earlier"), ids.mid(12)}});
        area.setSelection({ids[1], ids[2]}, ids[2]);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));

        const QImage image = area.grab().toImage();
        // The tag of the data row becomes part of the name, as in cliparea-grid-light.png, so the
        // rows do not overwrite each other's pictures.
        const QString name = QStringLiteral("%1/cliparea-%2.png").arg(screenshotFolder(), QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(image.save(name));
        // The canvas of the scheme shows between the items.
        const ui::Scheme scheme = dark ? ui::Scheme::dark : ui::Scheme::light;
        // The point 2 in from the viewport's corner lies in the margin before the first item,
        // where only the background is drawn. It is mapped to the area because the picture was
        // taken of the whole area, not of the viewport.
        QCOMPARE(image.pixelColor(area.viewport()->mapTo(&area, QPoint(2, 2))).rgb(), ui::Theme::canvas(scheme).rgb());
        QVERIFY(area.itemWidget(ids[0]));
        // The last of the 60 clips lies too far below the view to have been given a widget.
        QVERIFY(!area.itemWidget(ids[59]));
    }
};

ONDREL_TEST(TestLazyClipArea)
#include "TestLazyClipArea.moc"
