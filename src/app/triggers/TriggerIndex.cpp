/*
 * Looks up typed triggers in a hash from trigger to clip text. Store changes only mark the hash
 * stale; the next look-up with a semicolon rebuilds it whole.
 */
#include "TriggerIndex.h"

#include "logic/ClipLogic.h"
#include "store/ClipStore.h"

namespace ondrel {

TriggerIndex::TriggerIndex(ClipStore &store, QObject *parent) : QObject(parent), m_store(store)
{
    // Moves count too, because library order decides which of two clips sharing a trigger wins.
    connect(&m_store, &ClipStore::snapshotChanged, this, [this](const LibrarySnapshot &, const LibraryChange &change) {
        if (change.reset || !change.inserted.isEmpty() || !change.removed.isEmpty() || !change.updated.isEmpty()
            || !change.moved.isEmpty())
            m_stale = true;
    });
}

std::optional<QString> TriggerIndex::replacement(const QString &typed)
{
    // A trigger holds one semicolon, its first character: only the text from the last
    // semicolon on can be one.
    const qsizetype semicolon = typed.lastIndexOf(u';');
    if (semicolon < 0)
        return std::nullopt;
    if (m_stale)
        rebuild();
    // The match is exact: "a;sig" looks up ";sig", while ";sig2" does not find it.
    const auto it = m_texts.constFind(typed.mid(semicolon));
    if (it == m_texts.cend())
        return std::nullopt;
    return *it;
}

void TriggerIndex::rebuild()
{
    m_texts.clear();
    for (const Clip &clip : m_store.clips()) {
        // QHash::insert would overwrite the earlier clip's text. A clip skipped below claims
        // nothing, so a later one may still take its trigger.
        if (clip.trigger.isEmpty() || m_texts.contains(clip.trigger))
            continue;
        if (clip.kind != ClipKind::text && clip.kind != ClipKind::code && clip.kind != ClipKind::link
            && clip.kind != ClipKind::color)
            continue;
        if (ClipLogic::validTrigger(clip.trigger))
            m_texts.insert(clip.trigger, clip.text);
    }
    m_stale = false;
}

} // namespace ondrel
