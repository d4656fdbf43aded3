#include "TestRegistry.h"

#include "panel/window/ShelfHover.h"

#include <QtTest>

#include <memory>

using namespace ondrel;

namespace {

// A timer the test fires by hand; it writes down the delay of every start.
struct HandTimer : ShelfHover::Timer {
    QList<int> starts;
    std::function<void()> shot;
    void start(int milliseconds, std::function<void()> fire) override
    {
        starts.append(milliseconds);
        shot = std::move(fire);
    }
    void cancel() override { shot = nullptr; }
    bool isActive() const override { return bool(shot); }
    void fire()
    {
        auto f = std::exchange(shot, nullptr);
        if (f)
            f();
    }
};

// One 1440 × 900 screen at the origin, a second 1280 × 1024 one to its right. The pointer is
// where the test last moved it.
struct HoverRig {
    ShelfHover::Conditions conditions;
    QPoint pointer;
    int opened = 0;
    HandTimer *timer = nullptr;
    std::unique_ptr<ShelfHover> hover;

    HoverRig()
    {
        auto owned = std::make_unique<HandTimer>();
        timer = owned.get();
        ShelfHover::Deps host;
        host.conditions = [this] { return conditions; };
        host.screenAt = [](QPoint p) -> std::optional<QRect> {
            for (const QRect &screen : {QRect(0, 0, 1440, 900), QRect(1440, 0, 1280, 1024)})
                if (screen.contains(p))
                    return screen;
            return std::nullopt;
        };
        host.pointer = [this] { return pointer; };
        host.open = [this] { ++opened; };
        hover = std::make_unique<ShelfHover>(std::move(host), std::move(owned));
    }
    void move(QPoint p)
    {
        pointer = p;
        hover->moved(p);
    }
};

} // namespace

// The shelf's hover opening: the hot zone at the middle of the edge, the clamped delay, the
// preferences that switch it off, and what moving, leaving and a visible panel do meanwhile.
class TestShelfHover : public QObject {
    Q_OBJECT

private slots:
    // One move to a point, then the delay ends with the pointer still there.
    void restingAtAPoint_data()
    {
        QTest::addColumn<int>("edge");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<bool>("opens");
        // The top edge's midpoint is x = 720.
        QTest::newRow("top, at the midpoint") << int(ShelfEdge::top) << QPoint(720, 0) << true;
        QTest::newRow("top, 129 px along") << int(ShelfEdge::top) << QPoint(849, 3) << true;
        QTest::newRow("top, 130 px along") << int(ShelfEdge::top) << QPoint(850, 0) << false;
        QTest::newRow("top, 131 px along") << int(ShelfEdge::top) << QPoint(589, 0) << false;
        QTest::newRow("top, 6 px deep") << int(ShelfEdge::top) << QPoint(720, 6) << true;
        QTest::newRow("top, 7 px deep") << int(ShelfEdge::top) << QPoint(720, 7) << false;
        QTest::newRow("bottom, last row") << int(ShelfEdge::bottom) << QPoint(700, 899) << true;
        QTest::newRow("bottom, 7 px up") << int(ShelfEdge::bottom) << QPoint(700, 892) << false;
        QTest::newRow("bottom edge point on the top edge") << int(ShelfEdge::bottom) << QPoint(720, 0) << false;
        QTest::newRow("left") << int(ShelfEdge::left) << QPoint(2, 450) << true;
        QTest::newRow("left, 131 px from the middle") << int(ShelfEdge::left) << QPoint(0, 581) << false;
        QTest::newRow("right of the first screen") << int(ShelfEdge::right) << QPoint(1439, 400) << true;
        QTest::newRow("right of the second screen") << int(ShelfEdge::right) << QPoint(2716, 512) << true;
        QTest::newRow("top of the second screen") << int(ShelfEdge::top) << QPoint(2080, 1) << true;
        QTest::newRow("below the second screen's neighbour") << int(ShelfEdge::bottom) << QPoint(2080, 1023) << true;
        QTest::newRow("outside every screen") << int(ShelfEdge::bottom) << QPoint(700, 1000) << false;
    }
    void restingAtAPoint()
    {
        QFETCH(int, edge);
        QFETCH(QPoint, point);
        QFETCH(bool, opens);
        HoverRig rig;
        rig.conditions.edge = ShelfEdge(edge);
        rig.move(point);
        QCOMPARE(rig.hover->pending(), opens);
        rig.timer->fire();
        QCOMPARE(rig.opened, opens ? 1 : 0);
    }

    // Which preferences let hovering open the shelf, and after how long.
    void preferences_data()
    {
        QTest::addColumn<bool>("onboarding");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("onHover"); // -1 unset
        QTest::addColumn<double>("delay");
        QTest::addColumn<int>("waitMs"); // -1: no opening
        QTest::newRow("defaults") << false << true << 1 << 0.35 << 350;
        QTest::newRow("delay 0 waits the shortest") << false << true << 1 << 0.0 << 100;
        QTest::newRow("negative delay") << false << true << 1 << -3.0 << 100;
        QTest::newRow("delay 10 waits the longest") << false << true << 1 << 10.0 << 2000;
        QTest::newRow("delay not a number") << false << true << 1 << std::numeric_limits<double>::quiet_NaN() << 100;
        QTest::newRow("unset hover preference opens") << false << true << -1 << 0.5 << 500;
        QTest::newRow("hover off") << false << true << 0 << 0.35 << -1;
        QTest::newRow("shelf off") << false << false << 1 << 0.35 << -1;
        QTest::newRow("during onboarding") << true << true << 1 << 0.35 << -1;
    }
    void preferences()
    {
        QFETCH(bool, onboarding);
        QFETCH(bool, enabled);
        QFETCH(int, onHover);
        QFETCH(double, delay);
        QFETCH(int, waitMs);
        HoverRig rig;
        rig.conditions.onboarding = onboarding;
        rig.conditions.shelfEnabled = enabled;
        rig.conditions.shelfOnHover = onHover < 0 ? std::nullopt : std::optional<bool>(onHover == 1);
        rig.conditions.delaySeconds = delay;
        rig.move({720, 0});
        QCOMPARE(rig.timer->starts, waitMs < 0 ? QList<int>{} : QList<int>{waitMs});
        rig.timer->fire();
        QCOMPARE(rig.opened, waitMs < 0 ? 0 : 1);
    }

    // What happens between entering the zone and the end of the delay. Steps: "in" and "in2"
    // (two points in the zone), "out" (away from the edge), "visible"/"hidden" (a panel shows
    // or not), "cancel" (the panel closed or a click elsewhere), "reset" (the shelf turned
    // off), "fire" (the delay ends). `starts` is how many times the delay began.
    void sequences_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("starts");
        QTest::addColumn<int>("opened");
        QTest::newRow("moving inside does not restart the delay")
            << QStringList{"in", "in2", "in", "fire"} << 1 << 1;
        QTest::newRow("leaving cancels") << QStringList{"in", "out", "fire"} << 1 << 0;
        QTest::newRow("leaving and coming back starts again") << QStringList{"in", "out", "in2", "fire"} << 2 << 1;
        QTest::newRow("pointer gone when the delay ends") << QStringList{"in", "moveAway", "fire"} << 1 << 0;
        QTest::newRow("a visible panel only marks inside")
            << QStringList{"visible", "in", "fire", "hidden", "in2", "fire"} << 0 << 0;
        QTest::newRow("after the panel, leaving and coming back opens")
            << QStringList{"visible", "in", "hidden", "out", "in", "fire"} << 1 << 1;
        QTest::newRow("a panel opened during the delay") << QStringList{"in", "visible", "fire"} << 1 << 0;
        QTest::newRow("a click elsewhere cancels") << QStringList{"in", "cancel", "fire"} << 1 << 0;
        QTest::newRow("after a cancel, moving inside does not start again")
            << QStringList{"in", "cancel", "in2", "fire"} << 1 << 0;
        QTest::newRow("shelf turned off forgets inside") << QStringList{"in", "reset", "in2", "fire"} << 2 << 1;
        QTest::newRow("shelf off when the delay ends") << QStringList{"in", "off", "fire"} << 1 << 0;
    }
    void sequences()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, starts);
        QFETCH(int, opened);
        HoverRig rig;
        for (const QString &step : steps) {
            if (step == QLatin1String("in"))
                rig.move({720, 0});
            else if (step == QLatin1String("in2"))
                rig.move({800, 4});
            else if (step == QLatin1String("out"))
                rig.move({720, 300});
            else if (step == QLatin1String("moveAway"))
                rig.pointer = QPoint(720, 300); // the last move never reached the monitor
            else if (step == QLatin1String("visible"))
                rig.conditions.panelVisible = true;
            else if (step == QLatin1String("hidden"))
                rig.conditions.panelVisible = false;
            else if (step == QLatin1String("off"))
                rig.conditions.shelfEnabled = false;
            else if (step == QLatin1String("cancel"))
                rig.hover->cancel();
            else if (step == QLatin1String("reset"))
                rig.hover->reset();
            else if (step == QLatin1String("fire"))
                rig.timer->fire();
            else
                QFAIL(qPrintable(step));
        }
        QCOMPARE(rig.timer->starts.size(), starts);
        QCOMPARE(rig.opened, opened);
    }
};

ONDREL_TEST(TestShelfHover)
#include "TestShelfHover.moc"
