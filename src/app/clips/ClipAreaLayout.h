#pragma once

#include <QList>
#include <QPoint>
#include <QRect>

#include <optional>
#include <utility>

namespace ondrel {

// How a clip area places its items: adaptive columns of cards, one column of list rows, one
// column of compact cards (a board column, the quick panel), or one row of compact cards that
// scrolls sideways (the shelf along a top or bottom edge).
//
// A strip is laid out as a column turned on its side: the layout works in its own coordinates,
// where the item height is the card width, the width is the strip's height and y runs along the
// strip; the clip area turns the rectangles into viewport coordinates.
enum class ClipAreaMode { grid, list, compact, strip };

// Sizes of one clip area, in pixels. Item heights are fixed, so every position follows from
// the section sizes alone.
struct ClipAreaMetrics {
    int itemHeight = 184;
    // Grid only: columns as many as fit at the minimum width, stretched up to the maximum.
    int minItemWidth = 225;
    int maxItemWidth = 340;
    // Grid only: a fixed number of equal columns filling the width (0: as many as fit).
    int columns = 0;
    int columnSpacing = 14;
    int rowSpacing = 14;
    int sectionSpacing = 20;
    // A titled section starts with a header of this height (title and the space around it).
    int headerHeight = 30;
    int horizontalPadding = 28;
    int topPadding = 0;
    int bottomPadding = 16;

    static ClipAreaMetrics forMode(ClipAreaMode mode);
    bool operator==(const ClipAreaMetrics &) const = default;
};

// A clip's place: its section and its index inside the section.
struct ClipAreaPos {
    int section = 0;
    int index = 0;
    bool operator==(const ClipAreaPos &) const = default;
};

// The items of one section from `first` up to, not including, `last`.
struct ClipAreaRange {
    int section = 0;
    int first = 0;
    int last = 0;
    bool operator==(const ClipAreaRange &) const = default;
};

// Keyboard moves through the items.
enum class ClipAreaMove { left, right, up, down, pageUp, pageDown, home, end };

// The geometry of a clip area without widgets: sections of fixed-height items under optional
// headers, in content coordinates (y grows down from the top of the content, x from the left
// edge of the viewport). Every lookup costs O(log sections) through prefix sums over the
// sections; nothing is kept per item.
class ClipAreaLayout {
public:
    struct Section {
        int count = 0;
        bool titled = false;
    };

    ClipAreaLayout() = default;
    ClipAreaLayout(ClipAreaMode mode, const ClipAreaMetrics &metrics, int width);

    void setMode(ClipAreaMode mode);
    void setMetrics(const ClipAreaMetrics &metrics);
    void setWidth(int width);
    void setSections(const QList<Section> &sections);

    ClipAreaMode mode() const { return m_mode; }
    const ClipAreaMetrics &metrics() const { return m_metrics; }
    int width() const { return m_width; }
    int sectionCount() const { return int(m_sections.size()); }
    int itemCount() const { return m_starts.constLast(); }
    int count(int section) const { return m_sections.at(section).count; }

    int columns() const { return m_columns; }
    // The width of an item (columns may differ by a pixel where the width does not divide).
    int itemWidth() const { return int(m_columnWidth + 0.5); }
    int totalHeight() const { return m_totalHeight; }

    // The section's whole extent (header and items), and its header alone (empty without title).
    QRect sectionRect(int section) const;
    QRect headerRect(int section) const;
    QRect itemRect(ClipAreaPos pos) const;
    QRect itemRect(int section, int index) const { return itemRect({section, index}); }

    // The sections from `first` up to, not including, `last` that may intersect [top, bottom).
    std::pair<int, int> sectionsIn(int top, int bottom) const;
    // The items whose rows intersect [top, bottom), one range per section, in order.
    QList<ClipAreaRange> itemsIn(int top, int bottom) const;
    // The item under a point, not counting the gaps between items.
    std::optional<ClipAreaPos> itemAt(QPoint point) const;

    // Position in display order across sections, and back.
    int flatIndex(ClipAreaPos pos) const;
    ClipAreaPos posOf(int flatIndex) const;

    // The item a key moves to: left and right go to the previous and next item in display
    // order; up and down to the same column in the previous or next row, crossing section
    // boundaries (to the nearest column of a shorter row); page moves go a page height up or
    // down in the same column; home and end to the first and last item. At an edge the item
    // stays. Absent only when there are no items.
    std::optional<ClipAreaPos> neighbour(ClipAreaPos from, ClipAreaMove move, int pageHeight = 0) const;

private:
    void relayout();
    int sectionAtY(int y) const;
    int rowsOf(int section) const;
    int columnX(int column) const;
    int columnRight(int column) const;
    int sectionHeight(int section) const;
    int rowPitch() const { return m_metrics.itemHeight + m_metrics.rowSpacing; }
    int itemsTop(int section) const;
    std::optional<ClipAreaPos> itemInRowNear(int section, int row, int column) const;
    std::optional<ClipAreaPos> firstNonEmptyFrom(int section, int step) const;
    ClipAreaPos nearestAtY(int y, int column) const;

    ClipAreaMode m_mode = ClipAreaMode::grid;
    ClipAreaMetrics m_metrics;
    int m_width = 0;
    QList<Section> m_sections;
    // Prefix sums over the sections: the top of section s, and the items before section s
    // (one more entry: the item count).
    QList<int> m_tops;
    QList<int> m_starts{0};
    int m_columns = 1;
    double m_columnWidth = 0;
    double m_rowLeft = 0;
    int m_totalHeight = 0;
};

} // namespace ondrel
