// Changes of the library: adding clips.
#include "ClipStore.h"

#include "util/Clock.h"

namespace ondrel {

ClipStore::InsertResult ClipStore::insert(Clip clip, bool deduplicate)
{
    Q_UNUSED(deduplicate);
    InsertResult result;
    if (m_needsRecovery)
        return result;
    const QUuid id = clip.id;
    m_snapshot.clips.prepend(std::move(clip));
    prune(Clock::now());
    emit snapshotChanged(m_snapshot);
    result.saved = save();
    for (const Clip &c : std::as_const(m_snapshot.clips)) {
        if (c.id == id) {
            result.id = id;
            break;
        }
    }
    return result;
}

} // namespace ondrel
