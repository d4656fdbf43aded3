// The sync merge of two whole libraries.

#include "ClipLogic.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <vector>

namespace ondrel::ClipLogic {

namespace {

// The platform's earliest date (year 1): what a look-up that finds nothing compares against.
constexpr Date distantPast(-63114076800.0);

void combineTombstones(TombstoneMap &into, const TombstoneMap &other)
{
    for (auto it = other.cbegin(); it != other.cend(); ++it) {
        auto found = into.find(it.key());
        if (found == into.end())
            into.insert(it.key(), it.value());
        else if (it.value() > found.value())
            found.value() = it.value();
    }
}

// The records of either side keyed by identifier (pointers into the inputs, which outlive
// the table), remembering the order in which identifiers first came, so the result does not
// depend on hash order.
template<typename Record>
class RecordTable {
public:
    explicit RecordTable(qsizetype expected)
    {
        m_index.reserve(expected);
        m_records.reserve(size_t(expected));
    }
    const Record *find(const QUuid &id) const
    {
        const auto it = m_index.constFind(id);
        return it == m_index.constEnd() ? nullptr : m_records[size_t(*it)];
    }
    void put(const Record &record)
    {
        const auto it = m_index.constFind(record.id);
        if (it == m_index.constEnd()) {
            m_index.insert(record.id, qsizetype(m_records.size()));
            m_records.push_back(&record);
        } else {
            m_records[size_t(*it)] = &record;
        }
    }
    const std::vector<const Record *> &records() const { return m_records; }

private:
    QHash<QUuid, qsizetype> m_index;
    std::vector<const Record *> m_records;
};

} // namespace

LibrarySnapshot merge(const LibrarySnapshot &local, const LibrarySnapshot &remote)
{
    LibrarySnapshot result;
    result.version = local.version;
    result.rules = local.rules;
    result.preferences = local.preferences;

    // Clip tombstones: the union, keeping the later date per identifier.
    result.tombstones = local.tombstones;
    combineTombstones(result.tombstones, remote.tombstones);

    // Clips: the strictly later modification wins; on a tie the table keeps what it holds.
    RecordTable<Clip> clips(local.clips.size() + remote.clips.size());
    for (const Clip &clip : local.clips) {
        // The store never holds two clips with one identifier; should it, the later
        // modification is kept, as the merge itself would choose.
        const Clip *held = clips.find(clip.id);
        if (!held || clip.modifiedAt > held->modifiedAt)
            clips.put(clip);
    }
    for (const Clip &clip : remote.clips) {
        const Clip *held = clips.find(clip.id);
        if (clip.modifiedAt > (held ? held->modifiedAt : distantPast))
            clips.put(clip);
    }
    std::vector<const Clip *> keptClips;
    keptClips.reserve(clips.records().size());
    for (const Clip *clip : clips.records()) {
        if (clip->modifiedAt > result.tombstones.value(clip->id, distantPast))
            keptClips.push_back(clip);
    }
    std::stable_sort(keptClips.begin(), keptClips.end(),
                     [](const Clip *a, const Clip *b) { return a->createdAt > b->createdAt; });

    // Collections: the remote side wins when its sync date is later or equal.
    RecordTable<ClipCollection> collections(local.collections.size() + remote.collections.size());
    for (const ClipCollection &collection : local.collections) {
        const ClipCollection *held = collections.find(collection.id);
        if (!held || collection.syncModifiedAt() > held->syncModifiedAt())
            collections.put(collection);
    }
    for (const ClipCollection &collection : remote.collections) {
        const ClipCollection *held = collections.find(collection.id);
        if (collection.syncModifiedAt() >= (held ? held->syncModifiedAt() : distantPast))
            collections.put(collection);
    }

    TombstoneMap collectionTombstones = local.collectionTombstones.value_or(TombstoneMap());
    if (remote.collectionTombstones)
        combineTombstones(collectionTombstones, *remote.collectionTombstones);

    struct NamedCollection {
        std::u32string key; // the name in canonical composition, as Unicode scalar values
        const ClipCollection *collection;
    };
    std::vector<NamedCollection> keptCollections;
    for (const ClipCollection *collection : collections.records()) {
        const auto tombstone = collectionTombstones.constFind(collection->id);
        if (tombstone == collectionTombstones.constEnd() || collection->syncModifiedAt() > tombstone.value())
            keptCollections.push_back(
                {collection->name.normalized(QString::NormalizationForm_C).toStdU32String(), collection});
    }
    std::stable_sort(keptCollections.begin(), keptCollections.end(),
                     [](const NamedCollection &a, const NamedCollection &b) { return a.key < b.key; });

    QSet<QUuid> survivingCollections;
    result.collections.reserve(qsizetype(keptCollections.size()));
    for (const NamedCollection &entry : keptCollections) {
        survivingCollections.insert(entry.collection->id);
        result.collections.append(*entry.collection);
    }
    result.collectionTombstones = std::move(collectionTombstones);

    // Clips whose collection did not survive lose it (and keep their column text).
    result.clips.reserve(qsizetype(keptClips.size()));
    for (const Clip *clip : keptClips) {
        if (clip->collectionID && !survivingCollections.contains(*clip->collectionID)) {
            Clip loose = *clip;
            loose.collectionID.reset();
            result.clips.append(std::move(loose));
        } else {
            result.clips.append(*clip);
        }
    }
    return result;
}

} // namespace ondrel::ClipLogic
