#include "ClipViewState.h"

#include "logic/ClipLogic.h"
#include "store/ClipStore.h"
#include "util/Clock.h"
#include "util/Uuid.h"

#include <QHash>

#include <utility>

namespace ondrel {

ClipViewState::ClipViewState(ClipStore &store, QObject *parent)
    : QObject(parent), m_store(store), m_derivation([this](bool onThisThread) { derive(onThisThread); })
{
    connect(&m_store, &ClipStore::snapshotChanged, this, &ClipViewState::onLibraryChanged);
    m_sorting = m_store.snapshot().preferences.sorting;
    // The first values are there at once: a window built on this state shows them without
    // waiting for the event loop.
    m_derivation.addStale(filterStale | layoutStale | selectionStale | titleStale);
    derive(true);
}

void ClipViewState::setDestination(const QString &destination)
{
    if (assignChanged(m_destination, destination))
        markStale(filterStale | titleStale);
}

void ClipViewState::setKind(std::optional<ClipKind> kind)
{
    if (assignChanged(m_kind, kind))
        markStale(filterStale);
}

void ClipViewState::setSource(const QString &source)
{
    if (assignChanged(m_source, source))
        markStale(filterStale);
}

void ClipViewState::setQuery(const QString &query)
{
    if (assignChanged(m_query, query))
        markStale(filterStale);
}

void ClipViewState::setViewMode(const QString &viewMode)
{
    if (assignChanged(m_viewMode, viewMode))
        markStale(layoutStale);
}

void ClipViewState::setGrouping(const QString &grouping)
{
    if (assignChanged(m_grouping, grouping))
        markStale(layoutStale);
}

void ClipViewState::setSelection(const ClipSelection &selection)
{
    if (assignChanged(m_selection, selection))
        markStale(selectionStale);
}

void ClipViewState::setDeletion(std::optional<LibraryDeletion> deletion)
{
    if (assignChanged(m_deletion, deletion))
        emit deletionChanged();
}

void ClipViewState::setSearchFocused(bool focused)
{
    if (assignChanged(m_searchFocused, focused))
        emit searchFocusedChanged();
}

void ClipViewState::setLibraryFocused(bool focused)
{
    if (assignChanged(m_libraryFocused, focused))
        emit libraryFocusedChanged();
}

QStringList ClipViewState::boardColumns() const
{
    if (m_collection && !m_collection->columns.isEmpty())
        return m_collection->columns;
    if (m_collection)
        return {QStringLiteral("Saved")};
    return ClipCollection::defaultColumns();
}

QString ClipViewState::destinationOf(const ClipCollection &collection)
{
    return uuidText(collection.id);
}

void ClipViewState::onLibraryChanged(const LibrarySnapshot &snapshot, const LibraryChange &change)
{
    unsigned stale = 0;
    if (change.reset || !change.inserted.isEmpty() || !change.removed.isEmpty() || !change.updated.isEmpty()
        || !change.moved.isEmpty())
        stale |= filterStale;
    if (change.preferences && snapshot.preferences.sorting != m_sorting)
        stale |= filterStale;
    if (change.collections || change.reset) {
        // A renamed collection changes the title, new board columns the visible order, and a
        // collection that went away sends the window back to all clips.
        if (findCollection(m_destination) != m_collection)
            stale |= filterStale | titleStale;
    }
    if (stale)
        markStale(stale);
}

std::optional<ClipCollection> ClipViewState::findCollection(const QString &destination) const
{
    if (destination == kAllClips || destination == kFavorites || destination == kPinned)
        return std::nullopt;
    for (const ClipCollection &collection : m_store.snapshot().collections)
        if (destinationOf(collection) == destination)
            return collection;
    return std::nullopt;
}

void ClipViewState::forEachShown(const std::function<void(const ClipRef &)> &visit) const
{
    if (m_viewMode == kBoard) {
        // Column after column; clips of no known column go to the first.
        const QStringList columns = boardColumns();
        const QSet<QString> known(columns.cbegin(), columns.cend());
        for (qsizetype c = 0; c < columns.size(); ++c)
            for (const ClipRef &ref : m_clips.refs())
                if (ref->column == columns.at(c) || (c == 0 && !known.contains(ref->column)))
                    visit(ref);
        return;
    }
    for (const SharedClipGroup &group : m_groups)
        for (const ClipRef &ref : group.clips.refs())
            visit(ref);
}

void ClipViewState::derive(bool onThisThread)
{
    unsigned stale = m_derivation.takeStale();

    if (stale & (filterStale | titleStale)) {
        m_collection = findCollection(m_destination);
        // A collection on show that went away (removed by sync or an import, or never there):
        // the window goes back to all clips rather than show an identifier as its title.
        if (!m_collection && m_destination != kAllClips && m_destination != kFavorites
            && m_destination != kPinned) {
            m_destination = kAllClips;
            stale |= filterStale;
        }
        m_title = m_collection ? m_collection->name : m_destination;
    }

    if (stale & filterStale) {
        const LibrarySnapshot &snapshot = m_store.snapshot();
        m_sorting = snapshot.preferences.sorting;
        ClipFilter filter;
        filter.clips = snapshot.clips;
        filter.query = m_query;
        filter.kind = m_kind;
        filter.source = m_source;
        filter.favorites = m_destination == kFavorites;
        filter.pinnedOnly = m_destination == kPinned;
        filter.sorting = m_sorting;
        if (m_collection)
            filter.collectionID = m_collection->id;
        // From a worker the list on show stays until it answers; the rest of this derivation
        // (title, selection) goes on now, and the layout follows the answer.
        const bool listed = m_derivation.filter(
            onThisThread, std::move(filter), [this](ClipList clips) { m_clips = std::move(clips); }, layoutStale);
        if (listed)
            stale |= layoutStale;
    }

    if (stale & layoutStale) {
        QList<QUuid> visible;
        visible.reserve(m_clips.size());
        if (m_viewMode == kBoard)
            m_groups.clear();
        else
            m_groups = ClipLogic::groupsShared(m_clips, m_grouping, DayCalendar::current(), Clock::now());
        forEachShown([&visible](const ClipRef &ref) { visible.append(ref->id); });
        if (visible != m_visibleIDs) {
            m_visibleIDs = std::move(visible);
            ++m_listGeneration;
            // Clips that left the list leave the selection; focus and anchor stay valid.
            m_selection.reconcile(m_visibleIDs);
        }
        stale |= selectionStale;
    }

    if (stale & selectionStale) {
        // One pass over the clips in display order.
        m_selectedClips.clear();
        if (!m_selection.isEmpty()) {
            forEachShown([this](const ClipRef &ref) {
                if (m_selection.ids.contains(ref->id))
                    m_selectedClips.append(ref);
            });
        }
    }

    m_searchRestricted = !m_query.isEmpty() || m_kind.has_value() || m_source != kAllApps
                         || m_destination == kFavorites || m_destination == kPinned;
    emit derived();
}

} // namespace ondrel
