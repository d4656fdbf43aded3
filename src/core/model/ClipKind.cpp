/*
 * Translates clip kinds, capture modes and shelf edges to and from their raw text, and gives clip
 * kinds a label and an icon name. For clip kinds the raw text is the base: id() and label() are
 * built from it, and parsing compares it with the raw value of each entry in allCases. Text that
 * matches nothing gives no value, which leaves the choice of a default to the caller.
 */
#include "ClipKind.h"

namespace ondrel {

namespace clipkind {

std::string_view rawValue(ClipKind kind)
{
    // With no default label, a compiler can warn when a new kind lacks a case. The return after
    // the switch serves only values outside the enumeration.
    switch (kind) {
    case ClipKind::text: return "text";
    case ClipKind::link: return "link";
    case ClipKind::image: return "image";
    case ClipKind::code: return "code";
    case ClipKind::color: return "color";
    case ClipKind::file: return "file";
    case ClipKind::svg: return "svg";
    case ClipKind::video: return "video";
    case ClipKind::combined: return "combined";
    }
    return "text";
}

QString id(ClipKind kind)
{
    const auto raw = rawValue(kind);
    return QString::fromLatin1(raw.data(), qsizetype(raw.size()));
}

QString label(ClipKind kind)
{
    // Raising only the first letter would give "Svg".
    if (kind == ClipKind::svg)
        return QStringLiteral("SVG");
    QString s = id(kind);
    // Indexing needs a non-empty string, which every raw value provides.
    s[0] = s[0].toUpper();
    return s;
}

QString icon(ClipKind kind)
{
    switch (kind) {
    case ClipKind::text: return QStringLiteral("doc.text");
    case ClipKind::link: return QStringLiteral("link");
    case ClipKind::image: return QStringLiteral("photo");
    case ClipKind::code: return QStringLiteral("chevron.left.forwardslash.chevron.right");
    case ClipKind::color: return QStringLiteral("drop");
    case ClipKind::file: return QStringLiteral("doc");
    case ClipKind::svg: return QStringLiteral("square.on.circle");
    case ClipKind::video: return QStringLiteral("play.rectangle");
    case ClipKind::combined: return QStringLiteral("square.stack");
    }
    return {};
}

std::optional<ClipKind> fromRawValue(std::string_view raw)
{
    // Searching through rawValue keeps both directions in step: a kind added to the switch and to
    // allCases can be parsed without a change here.
    for (ClipKind k : allCases)
        if (rawValue(k) == raw)
            return k;
    return std::nullopt;
}

std::optional<ClipKind> fromRawValue(QStringView raw)
{
    // The longest raw value, "combined", has 8 characters, so longer text is refused before it is
    // converted.
    if (raw.size() > 16)
        return std::nullopt;
    // The temporary byte array lives until the end of this full expression, so the view stays
    // valid throughout the call.
    return fromRawValue(std::string_view(raw.toLatin1().constData()));
}

QList<ClipKind> allKinds() { return QList<ClipKind>(allCases.begin(), allCases.end()); }

} // namespace clipkind

namespace capturemode {
// Any value other than manual is written as "automatic".
std::string_view rawValue(CaptureMode mode) { return mode == CaptureMode::manual ? "manual" : "automatic"; }
std::optional<CaptureMode> fromRawValue(std::string_view raw)
{
    // The match is exact and case-sensitive, so "Manual" gives no value.
    if (raw == "automatic")
        return CaptureMode::automatic;
    if (raw == "manual")
        return CaptureMode::manual;
    return std::nullopt;
}
} // namespace capturemode

namespace shelfedge {
std::string_view rawValue(ShelfEdge edge)
{
    switch (edge) {
    case ShelfEdge::top: return "top";
    case ShelfEdge::bottom: return "bottom";
    case ShelfEdge::left: return "left";
    case ShelfEdge::right: return "right";
    }
    return "top";
}
std::optional<ShelfEdge> fromRawValue(std::string_view raw)
{
    // A linear search over the four edges, where the unqualified name finds this namespace's own
    // allCases.
    for (ShelfEdge e : allCases)
        if (rawValue(e) == raw)
            return e;
    return std::nullopt;
}
} // namespace shelfedge

} // namespace ondrel
