/*
 * Computes where sections and items lie, and finds them again from a point, a vertical range or a
 * key move. Each setter ends in relayout, which derives the column geometry and the per-section
 * prefix sums that the queries read. Lookups first find a section by binary search in those sums,
 * then work out row and column by arithmetic. The rectangle and index conversions do not check
 * their arguments, so callers must pass positions that exist.
 */
#include "ClipAreaLayout.h"

#include <algorithm>
#include <cmath>

namespace ondrel {

namespace {

// Floor division that also rounds negative quotients down.
int floorDiv(int a, int b)
{
    // C++ division truncates towards zero, so -5 / 198 gives 0. A nonzero remainder with operands
    // of opposite sign takes one off, giving -1.
    const int q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

} // namespace

// Fields a case does not set keep the defaults of the struct, which are the grid's sizes. A list
// therefore still has the side padding of 28 and the bottom padding of 16.
ClipAreaMetrics ClipAreaMetrics::forMode(ClipAreaMode mode)
{
    ClipAreaMetrics m;
    switch (mode) {
    case ClipAreaMode::grid:
        break;
    case ClipAreaMode::list:
        m.itemHeight = 52;
        m.rowSpacing = 1;
        break;
    case ClipAreaMode::compact:
        m.itemHeight = 145;
        m.rowSpacing = 12;
        m.horizontalPadding = 0;
        m.bottomPadding = 0;
        break;
    case ClipAreaMode::strip:
        m.itemHeight = 170;
        m.rowSpacing = 12;
        m.horizontalPadding = 0;
        m.bottomPadding = 0;
        break;
    }
    return m;
}

ClipAreaLayout::ClipAreaLayout(ClipAreaMode mode, const ClipAreaMetrics &metrics, int width)
    : m_mode(mode), m_metrics(metrics), m_width(width)
{
    relayout();
}

void ClipAreaLayout::setMode(ClipAreaMode mode)
{
    m_mode = mode;
    relayout();
}

void ClipAreaLayout::setMetrics(const ClipAreaMetrics &metrics)
{
    m_metrics = metrics;
    relayout();
}

void ClipAreaLayout::setWidth(int width)
{
    m_width = width;
    relayout();
}

void ClipAreaLayout::setSections(const QList<Section> &sections)
{
    m_sections = sections;
    relayout();
}

void ClipAreaLayout::relayout()
{
    const ClipAreaMetrics &m = m_metrics;
    const int available = std::max(0, m_width - 2 * m.horizontalPadding);
    if (m_mode == ClipAreaMode::grid) {
        const int pitch = std::max(1, m.minItemWidth + m.columnSpacing);
        // n columns need n widths but only n - 1 gaps, so one gap is added to the width before
        // dividing. At width 1000, 944 pixels are available and (944 + 14) / 239 gives 4 columns,
        // each stretched to 225.5. At least one column remains however narrow the area is, which
        // keeps the later divisions by m_columns valid.
        m_columns = m.columns > 0 ? m.columns : std::max(1, (available + m.columnSpacing) / pitch);
        const double stretched = double(available - (m_columns - 1) * m.columnSpacing) / m_columns;
        // A fixed column count fills the width and ignores maxItemWidth; only adaptive columns are
        // capped by it.
        m_columnWidth = m.columns > 0 ? std::max(0.0, stretched)
                                      : std::max(0.0, std::min(stretched, double(m.maxItemWidth)));
    } else {
        m_columns = 1;
        m_columnWidth = available;
    }
    const double rowWidth = m_columns * m_columnWidth + (m_columns - 1) * m.columnSpacing;
    // Space left by capped columns is split to centre the row. At width 500 one column of 340 fits
    // in 444 pixels, so the row starts at 28 + 52 = 80.
    m_rowLeft = m.horizontalPadding + std::floor(std::max(0.0, (available - rowWidth) / 2));

    const int n = int(m_sections.size());
    m_tops.resize(n);
    m_starts.resize(n + 1);
    int y = m.topPadding;
    int items = 0;
    bool anyShown = false;
    for (int s = 0; s < n; ++s) {
        const int height = sectionHeight(s);
        // Spacing goes only between sections that have height. An empty untitled section takes
        // none, so its top is the bottom of what came before, and the gap that follows belongs to
        // it in sectionAtY.
        if (height > 0 && anyShown)
            y += m.sectionSpacing;
        m_tops[s] = y;
        m_starts[s] = items;
        y += height;
        items += m_sections[s].count;
        anyShown = anyShown || height > 0;
    }
    // The extra entry holds the item count, so itemCount can read the last element even when there
    // are no sections.
    m_starts[n] = items;
    m_totalHeight = y + m.bottomPadding;
}

int ClipAreaLayout::rowsOf(int section) const
{
    // Rounds up, so a partly filled row counts: 9 items in 4 columns take 3 rows.
    return (m_sections[section].count + m_columns - 1) / m_columns;
}

int ClipAreaLayout::sectionHeight(int section) const
{
    const int rows = rowsOf(section);
    const int header = m_sections[section].titled ? m_metrics.headerHeight : 0;
    return header + (rows > 0 ? rows * m_metrics.itemHeight + (rows - 1) * m_metrics.rowSpacing : 0);
}

int ClipAreaLayout::itemsTop(int section) const
{
    return m_tops[section] + (m_sections[section].titled ? m_metrics.headerHeight : 0);
}

int ClipAreaLayout::columnX(int column) const
{
    // Each edge is rounded from its exact position, so rounding errors do not add up across the
    // row. With a left edge of 28 and columns of 225.5, the first item spans 28 to 254 and the
    // second 268 to 493, widths of 226 and 225.
    return int(std::lround(m_rowLeft + column * (m_columnWidth + m_metrics.columnSpacing)));
}

int ClipAreaLayout::columnRight(int column) const
{
    return int(std::lround(m_rowLeft + column * (m_columnWidth + m_metrics.columnSpacing) + m_columnWidth));
}

int ClipAreaLayout::sectionAtY(int y) const
{
    // The last section starting at or above y (empty sections share the top of what follows).
    const auto it = std::upper_bound(m_tops.cbegin(), m_tops.cend(), y);
    // Gives -1 when y lies above the first section or there are no sections; callers clamp or test
    // for this.
    return int(it - m_tops.cbegin()) - 1;
}

QRect ClipAreaLayout::sectionRect(int section) const
{
    return {0, m_tops[section], m_width, sectionHeight(section)};
}

QRect ClipAreaLayout::headerRect(int section) const
{
    if (!m_sections[section].titled)
        return {};
    return {m_metrics.horizontalPadding, m_tops[section], std::max(0, m_width - 2 * m_metrics.horizontalPadding),
            m_metrics.headerHeight};
}

QRect ClipAreaLayout::itemRect(ClipAreaPos pos) const
{
    const int row = pos.index / m_columns;
    const int column = pos.index % m_columns;
    const int x = columnX(column);
    return {x, itemsTop(pos.section) + row * rowPitch(), columnRight(column) - x, m_metrics.itemHeight};
}

std::pair<int, int> ClipAreaLayout::sectionsIn(int top, int bottom) const
{
    const int first = std::max(0, sectionAtY(top));
    const int last = int(std::lower_bound(m_tops.cbegin(), m_tops.cend(), bottom) - m_tops.cbegin());
    // The minimum keeps the range from being inverted when bottom is not below top.
    return {std::min(first, last), last};
}

QList<ClipAreaRange> ClipAreaLayout::itemsIn(int top, int bottom) const
{
    QList<ClipAreaRange> ranges;
    if (bottom <= top || m_sections.isEmpty())
        return ranges;
    const int pitch = rowPitch();
    const int itemHeight = m_metrics.itemHeight;
    for (int s = std::max(0, sectionAtY(top)); s < m_sections.size() && m_tops[s] < bottom; ++s) {
        const int count = m_sections[s].count;
        if (count == 0)
            continue;
        const int rows = rowsOf(s);
        const int firstTop = itemsTop(s);
        // Row r covers [firstTop + r * pitch, firstTop + r * pitch + itemHeight).
        const int firstRow = std::max(0, floorDiv(top - firstTop - itemHeight, pitch) + 1);
        // The first row is the first whose bottom edge lies below top, the last bound the first
        // row starting at or after bottom. With firstTop 0, pitch 198 and item height 184, the
        // range 190 to 400 gives rows 1 up to 3: row 0 ended at 184 and row 2 starts at 396. A
        // range that ends inside the header clamps to no rows.
        const int lastRow = std::clamp(floorDiv(bottom - firstTop + pitch - 1, pitch), 0, rows);
        const int first = firstRow * m_columns;
        const int last = std::min(count, lastRow * m_columns);
        if (first < last)
            ranges.append({s, first, last});
    }
    return ranges;
}

std::optional<ClipAreaPos> ClipAreaLayout::itemAt(QPoint point) const
{
    if (point.y() < 0 || point.y() >= m_totalHeight || m_sections.isEmpty())
        return std::nullopt;
    const int s = sectionAtY(point.y());
    if (s < 0 || m_sections[s].count == 0)
        return std::nullopt;
    const int local = point.y() - itemsTop(s);
    // A negative offset means the point is on the section's header.
    if (local < 0)
        return std::nullopt;
    const int row = local / rowPitch();
    // Rejects the space after the last row and the gap below each row, which rowPitch includes.
    if (row >= rowsOf(s) || local - row * rowPitch() >= m_metrics.itemHeight)
        return std::nullopt;
    const double step = m_columnWidth + m_metrics.columnSpacing;
    if (step <= 0)
        return std::nullopt;
    // Column edges are rounded to whole pixels: the point may fall in the next column.
    const int guess = int(std::floor((point.x() - m_rowLeft) / step));
    int column = -1;
    for (int c = std::max(0, guess); c <= std::min(guess + 1, m_columns - 1); ++c) {
        if (point.x() >= columnX(c) && point.x() < columnRight(c))
            column = c;
    }
    if (column < 0)
        return std::nullopt;
    const int index = row * m_columns + column;
    // The last row may have unfilled slots, which hold no item.
    if (index >= m_sections[s].count)
        return std::nullopt;
    return ClipAreaPos{s, index};
}

int ClipAreaLayout::flatIndex(ClipAreaPos pos) const
{
    return m_starts[pos.section] + pos.index;
}

// The index must lie in [0, itemCount()). For counts 3, 0, 2 the starts are 0, 3, 3, and index 3
// gives section 2, index 0. The final total is left out of the search because it starts no
// section.
ClipAreaPos ClipAreaLayout::posOf(int flatIndex) const
{
    // The last section starting at or before the index: the one holding it (empty sections
    // share their start with the next one).
    const auto it = std::upper_bound(m_starts.cbegin(), m_starts.cend() - 1, flatIndex);
    const int s = int(it - m_starts.cbegin()) - 1;
    return {s, flatIndex - m_starts[s]};
}

std::optional<ClipAreaPos> ClipAreaLayout::itemInRowNear(int section, int row, int column) const
{
    const int count = m_sections[section].count;
    if (count == 0)
        return std::nullopt;
    // A short row yields its last item: with 5 items in 4 columns, row 1 and column 3 give 7, cut
    // to 4.
    return ClipAreaPos{section, std::min(row * m_columns + column, count - 1)};
}

std::optional<ClipAreaPos> ClipAreaLayout::firstNonEmptyFrom(int section, int step) const
{
    for (int s = section; s >= 0 && s < m_sections.size(); s += step) {
        if (m_sections[s].count > 0)
            return ClipAreaPos{s, 0};
    }
    return std::nullopt;
}

// Needs at least one item in some section, since the fallback searches are dereferenced unchecked;
// neighbour returns early when there are none.
ClipAreaPos ClipAreaLayout::nearestAtY(int y, int column) const
{
    y = std::clamp(y, 0, std::max(0, m_totalHeight - 1));
    int s = std::max(0, sectionAtY(y));
    if (m_sections[s].count == 0) {
        // In an empty section or the gap before the next one: the next section with items,
        // else the previous one.
        if (const auto next = firstNonEmptyFrom(s, +1))
            s = next->section;
        else
            s = firstNonEmptyFrom(s, -1)->section;
    }
    // A y on the header gives a negative row and clamps to the first; one in a row gap belongs to
    // the row above.
    const int row = std::clamp(floorDiv(y - itemsTop(s), rowPitch()), 0, rowsOf(s) - 1);
    return *itemInRowNear(s, row, column);
}

std::optional<ClipAreaPos> ClipAreaLayout::neighbour(ClipAreaPos from, ClipAreaMove move, int pageHeight) const
{
    const int total = itemCount();
    if (total == 0)
        return std::nullopt;
    const bool valid = from.section >= 0 && from.section < m_sections.size() && from.index >= 0
        && from.index < m_sections[from.section].count;
    // A starting position that no longer exists, such as one kept after items were removed, leads
    // to the first item.
    if (!valid)
        return posOf(0);

    const int row = from.index / m_columns;
    const int column = from.index % m_columns;
    const int count = m_sections[from.section].count;
    switch (move) {
    case ClipAreaMove::home:
        return posOf(0);
    case ClipAreaMove::end:
        return posOf(total - 1);
    case ClipAreaMove::left:
        // Flat indexes carry the move across section boundaries and past empty sections.
        return posOf(std::max(0, flatIndex(from) - 1));
    case ClipAreaMove::right:
        return posOf(std::min(total - 1, flatIndex(from) + 1));
    case ClipAreaMove::up: {
        if (row > 0)
            return ClipAreaPos{from.section, from.index - m_columns};
        for (int s = from.section - 1; s >= 0; --s) {
            if (m_sections[s].count > 0)
                return itemInRowNear(s, rowsOf(s) - 1, column);
        }
        return from;
    }
    case ClipAreaMove::down: {
        if (from.index + m_columns < count)
            return ClipAreaPos{from.section, from.index + m_columns};
        // The row below exists but is too short for this column. With 6 items in 4 columns, down
        // from index 2 goes to 5.
        if (row + 1 < rowsOf(from.section))
            return ClipAreaPos{from.section, count - 1};
        for (int s = from.section + 1; s < m_sections.size(); ++s) {
            if (m_sections[s].count > 0)
                return itemInRowNear(s, 0, column);
        }
        return from;
    }
    case ClipAreaMove::pageUp:
    case ClipAreaMove::pageDown: {
        const bool down = move == ClipAreaMove::pageDown;
        // Moves at least one row pitch, so the default page height of 0 still advances.
        const int distance = std::max(pageHeight, rowPitch());
        const QRect rect = itemRect(from);
        const ClipAreaPos target = nearestAtY(rect.center().y() + (down ? distance : -distance), column);
        // Landing on the starting item again, as when paging down from the last row, continues to
        // the very last or first item.
        if (target != from)
            return target;
        return down ? posOf(total - 1) : posOf(0);
    }
    }
    return from;
}

} // namespace ondrel
