/*
 * Renames a collection in two steps: the typed name is checked against the store's current
 * collections, then written through updateCollections, whose result becomes the return value.
 */
#include "CollectionEdits.h"

#include "store/ClipStore.h"
#include "util/Clock.h"
#include "util/Text.h"

#include <algorithm>

namespace ondrel::CollectionEdits {

namespace {
constexpr qsizetype kMaxNameCharacters = 80;
}

bool rename(ClipStore &store, const QUuid &id, const QString &typed)
{
    const QList<ClipCollection> &collections = store.snapshot().collections;
    const auto found = std::find_if(collections.cbegin(), collections.cend(),
                                    [&id](const ClipCollection &c) { return c.id == id; });
    if (found == collections.cend())
        return false;
    const QString name = text::trimmed(typed);
    // The limit counts the spaces around the name too: 79 letters between two spaces make 81
    // characters and are refused.
    if (name.isEmpty() || text::longerThan(typed, kMaxNameCharacters))
        return false;
    // Skipping the collection's own identifier lets "work" become "Work".
    for (const ClipCollection &other : collections)
        if (other.id != id && QString::compare(other.name, name, Qt::CaseInsensitive) == 0)
            return false;
    const Date now = Clock::now();
    return store
        .updateCollections([&](QList<ClipCollection> &list) {
            // The entry is looked up again by identifier, since the earlier iterator belongs to
            // the snapshot and not to this list.
            for (ClipCollection &c : list) {
                if (c.id == id) {
                    c.name = name;
                    c.modifiedAt = now;
                    break;
                }
            }
        })
        .applied();
}

} // namespace ondrel::CollectionEdits
