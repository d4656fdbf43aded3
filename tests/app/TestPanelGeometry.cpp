/*
 * Checks the pure geometry behind the panels with tables of rectangles, without opening a window.
 * The steps follow one another in use: a screen's available area is inset to a usable area, a
 * frame is placed inside that area, and a slide offset says where the frame starts moving from.
 * The expected numbers fix the margins, sizes and clamps, so changing one of those constants means
 * recalculating the rows. Edges are passed as ints and cast back to ShelfEdge in the test bodies.
 */
#include "TestRegistry.h"

#include "panel/window/PanelGeometry.h"

#include <QtTest>

#include <limits>

using namespace ondrel;

// Where the quick panel and the shelf go on a screen: the usable area, the sizes with their
// clamps, the placement by edge, and the slide offsets (Qt's y grows downwards).
class TestPanelGeometry : public QObject {
    Q_OBJECT

private slots:
    // The area is the available rectangle less 8 px on each side.
    void usableArea_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("area");
        QTest::newRow("whole screen") << QRect(0, 0, 1440, 900) << QRect(0, 0, 1440, 900) << QRect(8, 8, 1424, 884);
        // The inset starts from the available area, not the screen: 64 + 8 = 72 and 32 + 8 = 40
        // for the corner, 1856 - 16 = 1840 and 1048 - 16 = 1032 for the size.
        QTest::newRow("top bar and left dock") << QRect(0, 0, 1920, 1080) << QRect(64, 32, 1856, 1048)
                                               << QRect(72, 40, 1840, 1032);
        QTest::newRow("second screen to the right") << QRect(1920, 0, 1280, 1024) << QRect(1920, 0, 1280, 1000)
                                                    << QRect(1928, 8, 1264, 984);
        // Available geometry reaching past the screen (several screens with one strut) is
        // cut at the screen's bottom.
        QTest::newRow("available taller than the screen") << QRect(0, 0, 800, 600) << QRect(0, 0, 800, 1200)
                                                          << QRect(8, 8, 784, 584);
        // At least 1 high before the inset.
        QTest::newRow("nothing available") << QRect(0, 0, 800, 600) << QRect(0, 600, 800, 0) << QRect(8, 608, 784, -15);
    }
    void usableArea()
    {
        QFETCH(QRect, screen);
        QFETCH(QRect, available);
        QFETCH(QRect, area);
        QCOMPARE(PanelGeometry::usableArea(screen, available), area);
    }

    // The quick panel is 760 × 550 and centred. A shelf is 340 deep and lies against its edge; its
    // length is first clamped to 320 to 1600, then to the area, and is centred along the edge.
    void frame_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<bool>("shelf");
        QTest::addColumn<int>("edge");
        QTest::addColumn<double>("shelfWidth");
        QTest::addColumn<QRect>("frame");
        const QRect laptop(8, 8, 1424, 884); // a 1440 × 900 screen after the inset
        // Centred in the inset area: x = 8 + (1424 - 760) / 2 = 340 and y = 8 + (884 - 550) / 2 =
        // 175.
        QTest::newRow("quick panel centred") << laptop << false << int(ShelfEdge::top) << 740.0
                                             << QRect(340, 175, 760, 550);
        // Too small for 760 × 550, so both sides shrink to the area.
        QTest::newRow("quick panel on a small screen") << QRect(8, 8, 624, 464) << false << int(ShelfEdge::top)
                                                       << 740.0 << QRect(8, 8, 624, 464);
        // Both clamps apply: 2000 becomes 1600, then 1424.
        QTest::newRow("2000-wide shelf on a 1440 screen") << laptop << true << int(ShelfEdge::top) << 2000.0
                                                          << QRect(8, 8, 1424, 340);
        QTest::newRow("top shelf") << laptop << true << int(ShelfEdge::top) << 740.0 << QRect(350, 8, 740, 340);
        // The far edges are measured back from the end of the area: y = 8 + 884 - 340 = 552.
        QTest::newRow("bottom shelf") << laptop << true << int(ShelfEdge::bottom) << 740.0 << QRect(350, 552, 740, 340);
        // On the left and right edges the shelf width setting runs vertically, so 1000 is limited
        // by the height of 884.
        QTest::newRow("left shelf, length limited by the height")
            << laptop << true << int(ShelfEdge::left) << 1000.0 << QRect(8, 8, 340, 884);
        QTest::newRow("right shelf") << laptop << true << int(ShelfEdge::right) << 600.0 << QRect(1092, 150, 340, 600);
        // 10 is raised to 320, so x = 8 + (1424 - 320) / 2 = 560.
        QTest::newRow("shelf width below the range") << laptop << true << int(ShelfEdge::top) << 10.0
                                                     << QRect(560, 8, 320, 340);
        QTest::newRow("negative shelf width") << laptop << true << int(ShelfEdge::bottom) << -500.0
                                              << QRect(560, 552, 320, 340);
        // The area has room for more than 1600, so here the upper bound alone decides.
        QTest::newRow("shelf width above the range on a wide screen")
            << QRect(8, 8, 3824, 2144) << true << int(ShelfEdge::top) << 5000.0 << QRect(1120, 8, 1600, 340);
        // Comparisons with NaN are false, so a plain clamp could let it through. It has to end at
        // the lower bound, 320.
        QTest::newRow("shelf width not a number") << laptop << true << int(ShelfEdge::top)
                                                  << std::numeric_limits<double>::quiet_NaN() << QRect(560, 8, 320, 340);
        // Infinity is treated like any too large value: 1600, then the area's 1424.
        QTest::newRow("shelf width infinite") << laptop << true << int(ShelfEdge::top)
                                              << std::numeric_limits<double>::infinity() << QRect(8, 8, 1424, 340);
        // The area's own origin must be carried through: x = 1928 + 1264 - 340 = 2852.
        QTest::newRow("area of a second screen") << QRect(1928, 8, 1264, 984) << true << int(ShelfEdge::right) << 740.0
                                                 << QRect(2852, 130, 340, 740);
    }
    void frame()
    {
        QFETCH(QRect, area);
        QFETCH(bool, shelf);
        QFETCH(int, edge);
        QFETCH(double, shelfWidth);
        QFETCH(QRect, frame);
        QCOMPARE(PanelGeometry::frame(area, shelf, ShelfEdge(edge), shelfWidth), frame);
    }

    // Each panel slides in from outside its resting place: the shelves from beyond their edge,
    // the quick panel from 8 px below.
    void slideOffset_data()
    {
        QTest::addColumn<bool>("shelf");
        QTest::addColumn<int>("edge");
        QTest::addColumn<QPoint>("offset");
        // The offset is relative to the resting place: a top shelf resting at y = 8 starts at y =
        // -10.
        QTest::newRow("top shelf from above") << true << int(ShelfEdge::top) << QPoint(0, -18);
        QTest::newRow("bottom shelf from below") << true << int(ShelfEdge::bottom) << QPoint(0, 18);
        QTest::newRow("left shelf from the left") << true << int(ShelfEdge::left) << QPoint(-18, 0);
        QTest::newRow("right shelf from the right") << true << int(ShelfEdge::right) << QPoint(18, 0);
        // A left edge would give a horizontal offset if it were used, so this row shows that it is
        // ignored.
        QTest::newRow("quick panel from below, whatever the edge") << false << int(ShelfEdge::left) << QPoint(0, 8);
    }
    void slideOffset()
    {
        QFETCH(bool, shelf);
        QFETCH(int, edge);
        QFETCH(QPoint, offset);
        QCOMPARE(PanelGeometry::slideOffset(shelf, ShelfEdge(edge)), offset);
    }
};

ONDREL_TEST(TestPanelGeometry)
#include "TestPanelGeometry.moc"
