/*
 * Turns clicks and list changes into a set of selected identifiers, with the displayed list passed
 * in on each call. A click first looks up the anchor to decide between a range and a single clip.
 * Trimming after a list change settles the set first, then the focus, then the anchor, because
 * each step reads the result of the one before.
 */
#include "ClipSelection.h"

#include <algorithm>

namespace ondrel {

QList<QUuid> ClipSelection::ordered(const QList<QUuid> &visible) const
{
    QList<QUuid> result;
    if (ids.isEmpty())
        return result;
    result.reserve(std::min<qsizetype>(ids.size(), visible.size()));
    for (const QUuid &id : visible) {
        if (ids.contains(id)) {
            result.append(id);
            if (result.size() == ids.size())
                break;
        }
    }
    return result;
}

void ClipSelection::select(const QUuid &id, const QList<QUuid> &visible, bool extending, bool toggling)
{
    const qsizetype clicked = visible.indexOf(id);
    if (clicked < 0)
        return;
    // With no anchor, or one that left the list, this is -1 and the click is handled as if Shift
    // were not held.
    const qsizetype from = extending && anchor ? visible.indexOf(*anchor) : -1;
    if (from >= 0) {
        const qsizetype first = std::min(from, clicked);
        const qsizetype last = std::max(from, clicked);
        if (!toggling)
            ids.clear();
        for (qsizetype i = first; i <= last; ++i)
            ids.insert(visible.at(i));
        // The anchor stays put, so the next range turns on the same clip: with the anchor at 2,
        // shift-clicks at 5 and then 3 leave 2 to 3 selected.
        focusedID = id;
        return;
    }
    if (toggling) {
        if (!ids.remove(id))
            ids.insert(id);
    } else {
        ids = {id};
    }
    anchor = id;
    focusedID = id;
}

void ClipSelection::reconcile(const QList<QUuid> &visible)
{
    if (ids.size() <= 16) {
        // A few selected clips: look each one up rather than hash every visible clip.
        for (auto it = ids.begin(); it != ids.end();)
            it = visible.contains(*it) ? std::next(it) : ids.erase(it);
    } else {
        const QSet<QUuid> shown(visible.cbegin(), visible.cend());
        for (auto it = ids.begin(); it != ids.end();)
            it = shown.contains(*it) ? std::next(it) : ids.erase(it);
    }
    if (focusedID && !visible.contains(*focusedID)) {
        const QList<QUuid> order = ordered(visible);
        focusedID = order.isEmpty() ? std::nullopt : std::optional<QUuid>(order.constLast());
    }
    if (anchor && !visible.contains(*anchor))
        anchor = focusedID;
}

} // namespace ondrel
