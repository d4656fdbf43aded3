#pragma once

#include "ClipStore.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace ondrel {

// Joins library clips into one new clip of kind combined, inserted without de-duplication. It
// lives with its store.
class ClipCombiner final {
public:
    explicit ClipCombiner(ClipStore &store) : m_store(store) {}

    struct Result {
        // The clip as built (rules applied by the insert change only the stored copy); none
        // when fewer than two of the identifiers name library clips.
        std::optional<Clip> clip;
        ClipStore::InsertResult insertion;
        bool stored() const { return clip.has_value() && insertion.stored(); }
    };
    // In list order (repeats dropped).
    Result combine(const QList<QUuid> &ids, const QString &separator);
    // The clips of the set, from the bottom of the library to the top.
    Result combine(const QSet<QUuid> &ids, const QString &separator);

private:
    ClipStore &m_store;
};

} // namespace ondrel
