/*
 * Checks the geometry behind a scrolling area of clips: where each item lies, which item is under
 * a point, which ones a horizontal band touches and where a key press leads. Most cases use one
 * small shape with round measures, so expected values can be worked out by hand. Random shapes
 * then compare the quick lookups with a plain search over all item rectangles. Positions are pairs
 * of section and index, and sections without items stay in the numbering although nothing can land
 * in them.
 */
#include "TestRegistry.h"

#include "clips/ClipAreaLayout.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace ondrel;

// Lets the two enums serve as column types that the data rows store and QFETCH reads back.
Q_DECLARE_METATYPE(ClipAreaMove)
Q_DECLARE_METATYPE(ClipAreaMode)

namespace {

using Section = ClipAreaLayout::Section;

// Round figures, so that every expected rectangle can be worked out by hand: items 100 high,
// 10 between rows, 20 between sections, headers 30 high, no side padding, 16 below the end.
ClipAreaMetrics plainMetrics()
{
    // Most cases need these measures to be independent of the real modes, so that a change in the
    // look of the cards leaves their figures alone.
    ClipAreaMetrics m;
    m.itemHeight = 100;
    m.rowSpacing = 10;
    m.sectionSpacing = 20;
    m.headerHeight = 30;
    m.horizontalPadding = 0;
    m.topPadding = 0;
    m.bottomPadding = 16;
    return m;
}

// Three columns of 225 (703 wide): a titled section of 5 items (rows at 30 and 140), an empty
// untitled one, and a titled section of 3 (header at 260, row at 290). Total height 406.
ClipAreaLayout threeColumns(ClipAreaMode mode = ClipAreaMode::grid)
{
    // The width is three columns of 225 with two gaps of 14. The height adds up as 30 + 100 + 10 +
    // 100 = 240 for the first section, 20 between, 30 + 100 for the last one, then 16, which gives
    // 406. The empty untitled section adds neither height nor a second gap.
    ClipAreaLayout layout(mode, plainMetrics(), 3 * 225 + 2 * 14);
    layout.setSections({{5, true}, {0, false}, {3, true}});
    return layout;
}

// Turns a position into text such as 2:1, or none for no item, so that a failed comparison prints
// something readable.
QString show(const std::optional<ClipAreaPos> &pos)
{
    return pos ? QStringLiteral("%1:%2").arg(pos->section).arg(pos->index) : QStringLiteral("none");
}

} // namespace

class TestClipAreaLayout : public QObject {
    Q_OBJECT
private slots:
    void gridColumns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("padding");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("firstX");
        QTest::addColumn<int>("itemWidth");

        // A column needs 225 and each further one 14 more. At 463 two columns would need 464, so
        // one remains; its width stops at 340 and the 123 left over are split, which puts it at
        // 61.
        QTest::newRow("narrower than one card") << 224 << 0 << 1 << 0 << 224;
        QTest::newRow("exactly one card") << 225 << 0 << 1 << 0 << 225;
        QTest::newRow("one card capped at the maximum, centred") << 400 << 0 << 1 << 30 << 340;
        QTest::newRow("one pixel short of two") << 463 << 0 << 1 << 61 << 340;
        QTest::newRow("exactly two") << 464 << 0 << 2 << 0 << 225;
        QTest::newRow("two stretched") << 500 << 0 << 2 << 0 << 243;
        // The width left for items is 1000 - 3 * 14 = 958, or 239.5 for each of four columns. The
        // nominal width is rounded to 240, which is why single cells may differ from it by a
        // pixel.
        QTest::newRow("four stretched") << 1000 << 0 << 4 << 0 << 240;
        QTest::newRow("exactly five") << 1181 << 0 << 5 << 0 << 225;
        QTest::newRow("padding leaves exactly two") << 520 << 28 << 2 << 28 << 225;
        // The padding counts on both sides: 519 - 56 = 463 leaves one column, and its x is 28 + 61
        // = 89.
        QTest::newRow("padding leaves one short of two") << 519 << 28 << 1 << 89 << 340;
    }
    void gridColumns()
    {
        QFETCH(int, width);
        QFETCH(int, padding);
        QFETCH(int, columns);
        QFETCH(int, firstX);
        QFETCH(int, itemWidth);

        ClipAreaMetrics metrics = plainMetrics();
        metrics.horizontalPadding = padding;
        ClipAreaLayout layout(ClipAreaMode::grid, metrics, width);
        // Two full rows, so that the first item of the second row exists and its position can be
        // checked.
        layout.setSections({{columns * 2, false}});
        QCOMPARE(layout.columns(), columns);
        QCOMPARE(layout.itemWidth(), itemWidth);
        QCOMPARE(layout.itemRect(0, 0).x(), firstX);

        // The cells of a row tile it: 14 between neighbours, each within a pixel of the
        // nominal width, the row centred in the width left by the padding.
        const QRect last = layout.itemRect(0, columns - 1);
        // QRect::right() is the last pixel inside, so the next cell starts at right() + 1 + 14.
        // Rounding each width on its own would let this gap drift by a pixel along the row.
        for (int c = 1; c < columns; ++c)
            QCOMPARE(layout.itemRect(0, c).left(), layout.itemRect(0, c - 1).right() + 1 + 14);
        for (int c = 0; c < columns; ++c)
            QVERIFY(qAbs(layout.itemRect(0, c).width() - itemWidth) <= 1);
        // Compares the free space left and right of the row. With 463 wide and one card of 340 at
        // 61 there are 61 pixels on the left and 62 on the right, hence the tolerance of one.
        QVERIFY(qAbs((firstX - padding) - (width - padding - (last.right() + 1))) <= 1);
        // The second row starts under the first.
        QCOMPARE(layout.itemRect(0, columns).topLeft(), QPoint(firstX, 110));
    }

    void singleColumnModes_data()
    {
        QTest::addColumn<ClipAreaMode>("mode");
        QTest::addColumn<int>("width");
        QTest::addColumn<QRect>("second");
        QTest::addColumn<int>("total");

        // List rows fill the width between the paddings; the compact column (a board column of
        // 245) has no padding. Two rows of 52 (1 apart) and 145 (12 apart).
        QTest::newRow("list") << ClipAreaMode::list << 1000 << QRect(28, 53, 944, 52) << 52 + 1 + 52 + 16;
        QTest::newRow("compact") << ClipAreaMode::compact << 245 << QRect(0, 157, 245, 145) << 145 + 12 + 145;
        // With the real grid measures the padding is 28, so 944 remain for four columns: (944 -
        // 42) / 4 = 225.5. The second card starts at 28 + 225.5 + 14 = 267.5, rounded to 268.
        QTest::newRow("grid for comparison") << ClipAreaMode::grid << 1000 << QRect(268, 0, 225, 184) << 184 + 16;
    }
    void singleColumnModes()
    {
        QFETCH(ClipAreaMode, mode);
        QFETCH(int, width);
        QFETCH(QRect, second);
        QFETCH(int, total);

        // The measures come from the mode itself here, so these rows also pin the real heights,
        // gaps and paddings.
        ClipAreaLayout layout(mode, ClipAreaMetrics::forMode(mode), width);
        layout.setSections({{2, false}});
        QCOMPARE(layout.itemRect(0, 1), second);
        QCOMPARE(layout.totalHeight(), total);
        QCOMPARE(layout.columns(), mode == ClipAreaMode::grid ? 4 : 1);
    }

    void rectsAcrossSections_data()
    {
        QTest::addColumn<int>("section");
        QTest::addColumn<int>("index");
        QTest::addColumn<QRect>("rect");

        QTest::newRow("first, under the header") << 0 << 0 << QRect(0, 30, 225, 100);
        QTest::newRow("third column") << 0 << 2 << QRect(478, 30, 225, 100);
        // Index 4 in rows of three is row 1, column 1: x = 225 + 14 = 239 and y = 30 + 100 + 10 =
        // 140.
        QTest::newRow("second row") << 0 << 4 << QRect(239, 140, 225, 100);
        QTest::newRow("after an empty section and a header") << 2 << 0 << QRect(0, 290, 225, 100);
        QTest::newRow("last") << 2 << 2 << QRect(478, 290, 225, 100);
    }
    void rectsAcrossSections()
    {
        QFETCH(int, section);
        QFETCH(int, index);
        QFETCH(QRect, rect);

        const ClipAreaLayout layout = threeColumns();
        QCOMPARE(layout.itemRect(section, index), rect);
        QCOMPARE(layout.totalHeight(), 406);
        // A header spans the whole width and not just the columns in use. A section without a
        // title answers with a null rectangle, which callers can test for.
        QCOMPARE(layout.headerRect(2), QRect(0, 260, 703, 30));
        QVERIFY(layout.headerRect(1).isNull());
    }

    void hitTesting_data()
    {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<QString>("item");

        QTest::newRow("header") << QPoint(10, 10) << "none";
        QTest::newRow("first item") << QPoint(10, 35) << "0:0";
        QTest::newRow("between columns") << QPoint(230, 35) << "none";
        QTest::newRow("between rows") << QPoint(10, 135) << "none";
        QTest::newRow("second row, second column") << QPoint(250, 150) << "0:4";
        // The second row holds only items 3 and 4. Its third cell has a place in the grid but no
        // item, so a lookup by row and column alone would wrongly give index 5.
        QTest::newRow("empty cell of a short row") << QPoint(500, 150) << "none";
        QTest::newRow("gap between sections") << QPoint(10, 250) << "none";
        QTest::newRow("header of the last section") << QPoint(10, 275) << "none";
        // The last pixel of the last item: x runs from 478 to 702 and y from 290 to 389. The row
        // with x = 703 below is one pixel too far.
        QTest::newRow("last section") << QPoint(702, 389) << "2:2";
        QTest::newRow("bottom padding") << QPoint(10, 400) << "none";
        QTest::newRow("past the end") << QPoint(10, 5000) << "none";
        QTest::newRow("right of the row") << QPoint(703, 35) << "none";
        QTest::newRow("above the top") << QPoint(10, -1) << "none";
    }
    void hitTesting()
    {
        QFETCH(QPoint, point);
        QFETCH(QString, item);
        QCOMPARE(show(threeColumns().itemAt(point)), item);
    }

    void itemsInBand_data()
    {
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("bottom");
        QTest::addColumn<QList<ClipAreaRange>>("ranges");

        // A band runs from top up to but not including bottom. A range names its section, the
        // first index and the index after the last, and it covers whole rows because items of a
        // row share their height.
        QTest::newRow("header only") << 0 << 30 << QList<ClipAreaRange>{};
        QTest::newRow("first pixel of the first row") << 0 << 31 << QList<ClipAreaRange>{{0, 0, 3}};
        // The first row ends at pixel 129 and the second starts at 140, so a band from 130 to 140
        // lies exactly in the gap. Widening it by one pixel on each side, as in the next row,
        // reaches all five items.
        QTest::newRow("gap between rows") << 130 << 140 << QList<ClipAreaRange>{};
        QTest::newRow("edges of both rows") << 129 << 141 << QList<ClipAreaRange>{{0, 0, 5}};
        // Touches the second row of the first section, items 3 and 4, and the row at 290 in the
        // last. The empty section between them yields no range at all, not an empty one.
        QTest::newRow("across the section boundary") << 200 << 300 << QList<ClipAreaRange>{{0, 3, 5}, {2, 0, 3}};
        QTest::newRow("gap and header") << 240 << 290 << QList<ClipAreaRange>{};
        QTest::newRow("everything") << -100 << 1000 << QList<ClipAreaRange>{{0, 0, 5}, {2, 0, 3}};
        QTest::newRow("empty band") << 50 << 50 << QList<ClipAreaRange>{};
    }
    void itemsInBand()
    {
        QFETCH(int, top);
        QFETCH(int, bottom);
        QFETCH(QList<ClipAreaRange>, ranges);
        QCOMPARE(threeColumns().itemsIn(top, bottom), ranges);
    }

    // Random shapes checked against a plain walk over every item's rectangle.
    void lookupsAgreeWithEveryRect()
    {
        // The fixed seed repeats the same shapes in each run, so the round and band in a failure
        // message are enough to find the case again.
        QRandomGenerator rng(7);
        const ClipAreaMode modes[] = {ClipAreaMode::grid, ClipAreaMode::list, ClipAreaMode::compact};
        for (int round = 0; round < 60; ++round) {
            const ClipAreaMode mode = modes[round % 3];
            ClipAreaMetrics metrics = ClipAreaMetrics::forMode(mode);
            // A random top padding shifts all rows, which the round measures above leave at zero.
            metrics.topPadding = int(rng.bounded(12));
            ClipAreaLayout layout(mode, metrics, 200 + int(rng.bounded(1400)));
            QList<Section> sections;
            const int sectionCount = int(rng.bounded(1, 8));
            // One section in four is empty on purpose and the others hold 0 to 13 items, so empty
            // sections turn up at the start, between others and at the end.
            for (int s = 0; s < sectionCount; ++s)
                sections.append({int(rng.bounded(rng.bounded(4) == 0 ? 1 : 14)), rng.bounded(2) == 1});
            layout.setSections(sections);
            const QString shape = QStringLiteral("round %1").arg(round);

            // Counts items over all sections in reading order. It is the reference for both
            // directions, from position to flat index and back.
            int flat = 0;
            for (int s = 0; s < sectionCount; ++s) {
                for (int i = 0; i < sections[s].count; ++i, ++flat) {
                    QCOMPARE(layout.flatIndex({s, i}), flat);
                    QCOMPARE(layout.posOf(flat), (ClipAreaPos{s, i}));
                    const QRect r = layout.itemRect(s, i);
                    QVERIFY2(r.bottom() < layout.totalHeight(), qPrintable(shape));
                    // The two opposite corners are the outermost pixels that still belong to the
                    // item, where an error of one would show first.
                    QCOMPARE(show(layout.itemAt(r.topLeft())), show(ClipAreaPos{s, i}));
                    QCOMPARE(show(layout.itemAt(r.bottomRight())), show(ClipAreaPos{s, i}));
                }
            }
            QCOMPARE(layout.itemCount(), flat);

            for (int probe = 0; probe < 40; ++probe) {
                // Starts up to 50 above the content and ends below it as well, so bands outside
                // the content and bands that only partly overlap it are included.
                const int top = int(rng.bounded(-50, layout.totalHeight() + 50));
                const int bottom = top + int(rng.bounded(1, 600));
                QList<ClipAreaRange> expected;
                for (int s = 0; s < sectionCount; ++s) {
                    ClipAreaRange range{s, -1, -1};
                    for (int i = 0; i < sections[s].count; ++i) {
                        const QRect r = layout.itemRect(s, i);
                        // The same half-open rule as in the hand-made bands: an item counts when
                        // it begins before bottom and its last pixel is at or below top.
                        if (r.top() < bottom && r.bottom() >= top) {
                            if (range.first < 0)
                                range.first = i;
                            range.last = i + 1;
                        }
                    }
                    if (range.first >= 0)
                        expected.append(range);
                }
                QVERIFY2(layout.itemsIn(top, bottom) == expected,
                         qPrintable(shape + QStringLiteral(" band %1..%2").arg(top).arg(bottom)));

                const QPoint point(int(rng.bounded(layout.width())), top);
                // Stays empty when the point falls on a header, a gap or a padding; the lookup
                // must then find nothing too.
                std::optional<ClipAreaPos> hit;
                for (int s = 0; s < sectionCount && !hit; ++s) {
                    for (int i = 0; i < sections[s].count; ++i) {
                        if (layout.itemRect(s, i).contains(point))
                            hit = ClipAreaPos{s, i};
                    }
                }
                QCOMPARE(show(layout.itemAt(point)), show(hit));
            }
        }
    }

    void neighbours_data()
    {
        QTest::addColumn<ClipAreaMode>("mode");
        QTest::addColumn<int>("section");
        QTest::addColumn<int>("index");
        QTest::addColumn<ClipAreaMove>("move");
        QTest::addColumn<QString>("to");

        const auto grid = ClipAreaMode::grid;
        QTest::newRow("right in a row") << grid << 0 << 1 << ClipAreaMove::right << "0:2";
        // Left and right follow the reading order and not the row, so the last item of a row leads
        // to the first of the next, and across sections in the same way.
        QTest::newRow("right wraps to the next row") << grid << 0 << 2 << ClipAreaMove::right << "0:3";
        QTest::newRow("right crosses into the next section") << grid << 0 << 4 << ClipAreaMove::right << "2:0";
        QTest::newRow("left crosses back over the empty section") << grid << 2 << 0 << ClipAreaMove::left << "0:4";
        QTest::newRow("right at the last item stays") << grid << 2 << 2 << ClipAreaMove::right << "2:2";
        QTest::newRow("left at the first item stays") << grid << 0 << 0 << ClipAreaMove::left << "0:0";
        QTest::newRow("down the same column") << grid << 0 << 1 << ClipAreaMove::down << "0:4";
        // Column 2 does not exist in a row of two, so the move ends on the last item there instead
        // of skipping to the next section.
        QTest::newRow("down onto a short row takes its last") << grid << 0 << 2 << ClipAreaMove::down << "0:4";
        QTest::newRow("down from the last row crosses sections") << grid << 0 << 4 << ClipAreaMove::down << "2:1";
        QTest::newRow("down from the first column crosses") << grid << 0 << 3 << ClipAreaMove::down << "2:0";
        QTest::newRow("down in the last row stays") << grid << 2 << 1 << ClipAreaMove::down << "2:1";
        QTest::newRow("up crosses to the same column") << grid << 2 << 1 << ClipAreaMove::up << "0:4";
        // The clamp to a short row works upwards as well: from column 2 of the last section to
        // item 4, the last of the row above.
        QTest::newRow("up from a column the short row lacks") << grid << 2 << 2 << ClipAreaMove::up << "0:4";
        QTest::newRow("up within a section") << grid << 0 << 4 << ClipAreaMove::up << "0:1";
        QTest::newRow("up in the first row stays") << grid << 0 << 1 << ClipAreaMove::up << "0:1";
        QTest::newRow("home") << grid << 2 << 1 << ClipAreaMove::home << "0:0";
        QTest::newRow("end") << grid << 0 << 1 << ClipAreaMove::end << "2:2";
        // Item 1 starts at 30, and a page of 220 leads to 250, in the gap between the sections.
        // The row at 290 is the one taken, in the same column.
        QTest::newRow("page down keeps the column") << grid << 0 << 1 << ClipAreaMove::pageDown << "2:1";
        QTest::newRow("page up keeps the column") << grid << 2 << 1 << ClipAreaMove::pageUp << "0:1";
        // At the outermost row a page move gives up the column and goes to the very last or the
        // very first item, unlike plain down and up, which stay.
        QTest::newRow("page down in the last row goes to the end") << grid << 2 << 0 << ClipAreaMove::pageDown << "2:2";
        QTest::newRow("page up in the first row goes home") << grid << 0 << 2 << ClipAreaMove::pageUp << "0:0";
        // Section 1 is empty, so its index 0 names no item. This covers a current clip that has
        // gone since: the move begins anew at the first item.
        QTest::newRow("a place that is not there starts at the first") << grid << 1 << 0 << ClipAreaMove::down << "0:0";

        const auto list = ClipAreaMode::list;
        // In one column each item is its own row, so down and right agree. The rows are still 100
        // high and 10 apart, because the plain measures are used in this mode too.
        QTest::newRow("list: down crosses sections") << list << 0 << 4 << ClipAreaMove::down << "2:0";
        QTest::newRow("list: up crosses sections") << list << 2 << 0 << ClipAreaMove::up << "0:4";
        QTest::newRow("list: right is the next row") << list << 0 << 0 << ClipAreaMove::right << "0:1";
        QTest::newRow("list: page down goes two rows of 110") << list << 0 << 0 << ClipAreaMove::pageDown << "0:2";
    }
    void neighbours()
    {
        QFETCH(ClipAreaMode, mode);
        QFETCH(int, section);
        QFETCH(int, index);
        QFETCH(ClipAreaMove, move);
        QFETCH(QString, to);

        const ClipAreaLayout layout = threeColumns(mode);
        // The last argument is the height of a page, which matters to the page moves: 220 is two
        // rows with their gaps.
        QCOMPARE(show(layout.neighbour({section, index}, move, 220)), to);
    }

    void noItems()
    {
        ClipAreaLayout layout(ClipAreaMode::grid, plainMetrics(), 800);
        // Without sections only the bottom padding is left. The later checks repeat the questions
        // with sections that exist but hold nothing, one of them with a header, where end still
        // has no item to go to.
        QCOMPARE(layout.totalHeight(), 16);
        QCOMPARE(layout.itemsIn(0, 1000), QList<ClipAreaRange>{});
        QCOMPARE(show(layout.neighbour({0, 0}, ClipAreaMove::down)), QStringLiteral("none"));
        layout.setSections({{0, false}, {0, true}});
        QCOMPARE(layout.itemCount(), 0);
        QCOMPARE(show(layout.itemAt({10, 10})), QStringLiteral("none"));
        QCOMPARE(show(layout.neighbour({0, 0}, ClipAreaMove::end)), QStringLiteral("none"));
    }
};

ONDREL_TEST(TestClipAreaLayout)
#include "TestClipAreaLayout.moc"
