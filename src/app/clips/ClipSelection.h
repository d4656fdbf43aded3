#pragma once

#include <QList>
#include <QSet>
#include <QUuid>

#include <optional>

namespace ondrel {

// The library window's selection: the selected clips, the clip with the keyboard focus and the
// fixed end of shift-click ranges. A plain value that knows only identifiers and the list of
// identifiers on show, in display order. The focus and the anchor need not be selected.
struct ClipSelection {
    QSet<QUuid> ids;
    std::optional<QUuid> focusedID;
    std::optional<QUuid> anchor;

    bool isEmpty() const { return ids.isEmpty(); }

    // The selected identifiers in the order of `visible`; selected clips not on show are left out.
    QList<QUuid> ordered(const QList<QUuid> &visible) const;

    // A click on `id`: with `extending` (Shift) and an anchor on show, the range from the anchor
    // to `id` replaces the selection, or joins it with `toggling` (Ctrl) too; otherwise
    // `toggling` flips `id` in or out and a plain click selects `id` alone. Both of those move
    // the anchor to `id`. The focus always moves to `id`. A clip not on show changes nothing.
    void select(const QUuid &id, const QList<QUuid> &visible, bool extending, bool toggling);

    // Trims the selection to `visible`. A focus that is no longer on show moves to the last
    // selected clip in display order (or none); an anchor no longer on show follows the focus.
    void reconcile(const QList<QUuid> &visible);

    friend bool operator==(const ClipSelection &, const ClipSelection &) = default;
};

} // namespace ondrel
