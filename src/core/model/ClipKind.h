/*
 * Defines the enumerations for clip kinds, capture modes and shelf edges, each with a namespace of
 * functions that convert it to and from raw text. Parsing of kinds and edges walks the allCases
 * arrays, so an enumerator missing there can be written but not read back.
 */
#pragma once

#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace ondrel {

// A new kind needs an entry in allCases, whose size is written out and must grow with it, and a
// case in both rawValue and icon.
enum class ClipKind { text, link, image, code, color, file, svg, video, combined };

namespace clipkind {
// Every kind, in display order.
inline constexpr std::array<ClipKind, 9> allCases = {ClipKind::text,  ClipKind::link, ClipKind::image,
                                                     ClipKind::code,  ClipKind::color, ClipKind::file,
                                                     ClipKind::svg,   ClipKind::video, ClipKind::combined};
std::string_view rawValue(ClipKind kind);
QString id(ClipKind kind);
// The raw value with its first letter in upper case, except "SVG" for svg.
QString label(ClipKind kind);
QString icon(ClipKind kind);
// Exactly the nine raw values, case-sensitive.
std::optional<ClipKind> fromRawValue(std::string_view raw);
// Converts to Latin-1 and uses the overload above; text over 16 code units gives no value.
std::optional<ClipKind> fromRawValue(QStringView raw);
// A copy of allCases as a QList, in the same order.
QList<ClipKind> allKinds();
} // namespace clipkind

enum class CaptureMode { automatic, manual };
enum class ShelfEdge { top, bottom, left, right };

namespace capturemode {
std::string_view rawValue(CaptureMode mode);
std::optional<CaptureMode> fromRawValue(std::string_view raw);
} // namespace capturemode

namespace shelfedge {
// The size is fixed at four, so a new edge must raise it as well as add its entry.
inline constexpr std::array<ShelfEdge, 4> allCases = {ShelfEdge::top, ShelfEdge::bottom, ShelfEdge::left,
                                                      ShelfEdge::right};
std::string_view rawValue(ShelfEdge edge);
std::optional<ShelfEdge> fromRawValue(std::string_view raw);
} // namespace shelfedge

} // namespace ondrel
