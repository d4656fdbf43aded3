/*
 * Reorders lists of clip identifiers, chooses the clips a drag carries and reads identifiers back
 * from dropped data. The functions keep no shared state: the ordering ones return a new list and
 * leave their input untouched.
 */
#include "ClipBatchActions.h"

#include <algorithm>

#include "json/JsonReader.h"
#include "pasteboard/PasteboardTypes.h"
#include "util/Errors.h"
#include "util/Uuid.h"

namespace ondrel::ClipBatchActions {

QList<QUuid> moving(const QSet<QUuid> &ids, const QUuid &target, const QList<QUuid> &order)
{
    if (ids.contains(target) || !order.contains(target))
        return order;
    QList<QUuid> block;
    QList<QUuid> rest;
    rest.reserve(order.size());
    for (const QUuid &id : order)
        (ids.contains(id) ? block : rest).append(id);
    if (block.isEmpty())
        return order;
    // The target is in the order and not among the moved clips, so it is sure to be in rest.
    // Moving B and D before E in A B C D E gives A C B D E.
    const qsizetype at = rest.indexOf(target);
    QList<QUuid> out;
    out.reserve(order.size());
    out.append(rest.first(at));
    out.append(block);
    out.append(rest.sliced(at));
    return out;
}

QList<QUuid> shifting(const QSet<QUuid> &ids, int step, const QList<QUuid> &order)
{
    QList<QUuid> out = order;
    const qsizetype n = out.size();
    // Visiting against the direction of travel lets an unchosen neighbour pass a whole run.
    if (step < 0) {
        // With B and C chosen in A B C D, A is swapped past B and then past C, giving B C A D.
        for (qsizetype i = 1; i < n; ++i) {
            if (ids.contains(out.at(i)) && !ids.contains(out.at(i - 1)))
                out.swapItemsAt(i, i - 1);
        }
    } else {
        for (qsizetype i = n - 2; i >= 0; --i) {
            if (ids.contains(out.at(i)) && !ids.contains(out.at(i + 1)))
                out.swapItemsAt(i, i + 1);
        }
    }
    return out;
}

QList<QUuid> replacingVisibleOrder(const QList<QUuid> &visible, const QList<QUuid> &order)
{
    const QSet<QUuid> shown(visible.cbegin(), visible.cend());
    if (shown.size() != visible.size())
        return order;
    qsizetype found = 0;
    for (const QUuid &id : order)
        found += shown.contains(id) ? 1 : 0;
    // Each visible clip must fill exactly one slot, or the refill below would run out of clips or
    // leave some over.
    if (found != visible.size())
        return order;
    QList<QUuid> out = order;
    qsizetype next = 0;
    // Order A B C D with visible D, B becomes A D C B. Membership is tested on the old identifier
    // before the slot is overwritten.
    for (QUuid &id : out) {
        if (shown.contains(id))
            id = visible.at(next++);
    }
    return out;
}

QList<Clip> dragged(const Clip &clip, const QList<Clip> &selected)
{
    const bool inSelection =
        std::any_of(selected.cbegin(), selected.cend(), [&clip](const Clip &c) { return c.id == clip.id; });
    return inSelection ? selected : QList<Clip>{clip};
}

std::optional<QSet<QUuid>> loadIDs(const QMimeData &data)
{
    namespace mime = PasteboardTypes;
    const bool list = data.hasFormat(mime::clipIDs);
    if (!list && !data.hasFormat(mime::clipID))
        return std::nullopt;
    const QByteArray bytes = data.data(list ? QString(mime::clipIDs) : QString(mime::clipID));
    QSet<QUuid> ids;
    // The size limit applies before parsing, and to both types.
    if (bytes.isEmpty() || bytes.size() > kMaxDroppedIDBytes)
        return ids;
    if (!list) {
        if (const auto id = parseUuid(std::string_view(bytes.constData(), size_t(bytes.size()))))
            ids.insert(*id);
        return ids;
    }
    try {
        const auto document = json::JsonDocument::parse(bytes);
        const json::ArrayReader array = document->root().toArray();
        // Filled apart from ids, so a bad element halfway discards the whole list instead of
        // returning part of it.
        QSet<QUuid> read;
        array.forEach([&read](const json::ValueReader &value, qsizetype index) {
            // The limit counts array positions, repeats included; elements past it are not
            // converted, so a malformed one there does not reject the list.
            if (index < kMaxDroppedIDs)
                read.insert(value.toUuid());
        });
        ids = std::move(read);
    } catch (const Error &) {
        // Not an array of identifier texts: nothing is done.
    }
    return ids;
}

} // namespace ondrel::ClipBatchActions
