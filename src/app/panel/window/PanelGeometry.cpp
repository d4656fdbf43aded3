/*
 * Computes where a panel rests and where its slide begins. usableArea() trims the screen to the
 * space allowed, frame() sizes and places the panel inside that area, and slideOffset() gives the
 * shift to add to the frame's corner for the hidden end of the slide.
 */
#include "PanelGeometry.h"

#include <algorithm>
#include <cmath>

namespace ondrel::PanelGeometry {

QRect usableArea(const QRect &screen, const QRect &available)
{
    // QRect's bottom() is the last row inside; the exclusive ends keep the arithmetic plain.
    const int end = std::min(screen.y() + screen.height(), available.y() + available.height());
    // With a screen 1080 high and an available area from y 30 that claims 1080 rows, the end is
    // cut from 1110 to 1080: 1050 rows, and 1034 after the inset.
    const QRect area(available.x(), available.y(), available.width(), std::max(1, end - available.y()));
    return area.adjusted(kInset, kInset, -kInset, -kInset);
}

int shelfLength(double shelfWidth)
{
    // NaN compares false with both limits, so the clamp would let it through to the rounding,
    // which has no defined result for it.
    if (std::isnan(shelfWidth))
        return kShelfMinLength;
    // Clamping comes first so that a huge or infinite width ends as 1600 instead of overflowing
    // the integer.
    return int(std::lround(std::clamp(shelfWidth, double(kShelfMinLength), double(kShelfMaxLength))));
}

QRect frame(const QRect &area, bool shelf, ShelfEdge edge, double shelfWidth)
{
    QSize size = kQuickPanelSize;
    if (shelf) {
        const int length = shelfLength(shelfWidth);
        const bool vertical = edge == ShelfEdge::left || edge == ShelfEdge::right;
        size = vertical ? QSize(kShelfDepth, length) : QSize(length, kShelfDepth);
    }
    // An area inset past nothing has a negative extent: the panel is then at least empty.
    const int width = std::max(0, std::min(size.width(), area.width()));
    const int height = std::max(0, std::min(size.height(), area.height()));
    const int centredX = area.x() + (area.width() - width) / 2;
    const int centredY = area.y() + (area.height() - height) / 2;
    // Taken from x plus width, as right() lies one less: an area at 8, 1904 wide, puts a shelf 340
    // deep at 1572.
    const int right = area.x() + area.width() - width;
    const int bottom = area.y() + area.height() - height;
    if (!shelf)
        return {centredX, centredY, width, height};
    switch (edge) {
    case ShelfEdge::top:
        return {centredX, area.y(), width, height};
    case ShelfEdge::bottom:
        return {centredX, bottom, width, height};
    case ShelfEdge::left:
        return {area.x(), centredY, width, height};
    case ShelfEdge::right:
        return {right, centredY, width, height};
    }
    // Reached only with an edge value that no case names; the shelf is then centred both ways.
    return {centredX, centredY, width, height};
}

QPoint slideOffset(bool shelf, ShelfEdge edge)
{
    if (!shelf)
        return {0, kQuickPanelSlide};
    switch (edge) {
    case ShelfEdge::top:
        return {0, -kShelfSlide};
    case ShelfEdge::bottom:
        return {0, kShelfSlide};
    case ShelfEdge::left:
        return {-kShelfSlide, 0};
    case ShelfEdge::right:
        return {kShelfSlide, 0};
    }
    return {};
}

} // namespace ondrel::PanelGeometry
