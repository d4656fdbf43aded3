#pragma once

#include "model/ClipKind.h"

#include <QPoint>
#include <QRect>
#include <QSize>

namespace ondrel {

// Where the quick panel and the shelf go on a screen, in Qt's screen coordinates (y grows
// downwards). Pure arithmetic: no window, no screen object.
namespace PanelGeometry {

inline constexpr QSize kQuickPanelSize{760, 550};
// The shelf's depth: its height at the top and bottom edges, its width at the left and right.
inline constexpr int kShelfDepth = 340;
// The range of the shelf's length along its edge.
inline constexpr int kShelfMinLength = 320;
inline constexpr int kShelfMaxLength = 1600;
// Kept free on every side of the usable area.
inline constexpr int kInset = 8;
// How far a panel travels while it slides in (and out).
inline constexpr int kShelfSlide = 18;
inline constexpr int kQuickPanelSlide = 8;

// The area panels may cover: the screen's available geometry (without panels and docks), cut
// at the bottom of the screen, at least 1 high, then inset on every side.
QRect usableArea(const QRect &screen, const QRect &available);

// The shelf's length along its edge: `shelfWidth` rounded and clamped (not a number counts as
// the shortest).
int shelfLength(double shelfWidth);

// The rectangle of the quick panel (`shelf` false) or of the shelf at `edge` inside `area`:
// the quick panel centred, the shelf against its edge and centred along it; never larger than
// the area.
QRect frame(const QRect &area, bool shelf, ShelfEdge edge, double shelfWidth);

// Where a panel starts when it slides in, relative to its frame: the shelf from beyond its
// edge, the quick panel from a little below.
QPoint slideOffset(bool shelf, ShelfEdge edge);

} // namespace PanelGeometry

} // namespace ondrel
