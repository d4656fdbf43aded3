#include "LibraryWindowState.h"

#include "logic/ClipLogic.h"
#include "store/ClipStore.h"
#include "util/Clock.h"
#include "util/Uuid.h"
#include "util/WorkerAnswer.h"

#include <QFuture>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace ondrel {

namespace {

template <typename T>
bool assign(T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

LibraryWindowState::LibraryWindowState(ClipStore &store, QObject *parent) : QObject(parent), m_store(store)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, [this] { derive(); });
    connect(&m_store, &ClipStore::snapshotChanged, this, &LibraryWindowState::onLibraryChanged);
    m_sorting = m_store.snapshot().preferences.sorting;
    // The first values are there at once: a window built on this state shows them without
    // waiting for the event loop.
    m_stale = filterStale | layoutStale | selectionStale | titleStale;
    derive(true);
}

void LibraryWindowState::setDestination(const QString &destination)
{
    if (assign(m_destination, destination))
        markStale(filterStale | titleStale);
}

void LibraryWindowState::setKind(std::optional<ClipKind> kind)
{
    if (assign(m_kind, kind))
        markStale(filterStale);
}

void LibraryWindowState::setSource(const QString &source)
{
    if (assign(m_source, source))
        markStale(filterStale);
}

void LibraryWindowState::setQuery(const QString &query)
{
    if (assign(m_query, query))
        markStale(filterStale);
}

void LibraryWindowState::setViewMode(const QString &viewMode)
{
    if (assign(m_viewMode, viewMode))
        markStale(layoutStale);
}

void LibraryWindowState::setGrouping(const QString &grouping)
{
    if (assign(m_grouping, grouping))
        markStale(layoutStale);
}

void LibraryWindowState::setSelection(const ClipSelection &selection)
{
    if (assign(m_selection, selection))
        markStale(selectionStale);
}

void LibraryWindowState::setCollectionName(const QString &name)
{
    if (assign(m_collectionName, name))
        emit collectionNameChanged();
}

void LibraryWindowState::setAddCollection(bool show)
{
    if (assign(m_addCollection, show))
        emit addCollectionChanged();
}

void LibraryWindowState::setRenameCollection(std::optional<ClipCollection> collection)
{
    if (assign(m_renameCollection, collection))
        emit renameCollectionChanged();
}

void LibraryWindowState::setDeletion(std::optional<LibraryDeletion> deletion)
{
    if (assign(m_deletion, deletion))
        emit deletionChanged();
}

void LibraryWindowState::setSearchFocused(bool focused)
{
    if (assign(m_searchFocused, focused))
        emit searchFocusedChanged();
}

void LibraryWindowState::setLibraryFocused(bool focused)
{
    if (assign(m_libraryFocused, focused))
        emit libraryFocusedChanged();
}

QStringList LibraryWindowState::boardColumns() const
{
    if (m_collection && !m_collection->columns.isEmpty())
        return m_collection->columns;
    if (m_collection)
        return {QStringLiteral("Saved")};
    return ClipCollection::defaultColumns();
}

QString LibraryWindowState::destinationOf(const ClipCollection &collection)
{
    return uuidText(collection.id);
}

void LibraryWindowState::applyDefaults()
{
    const Preferences &preferences = m_store.snapshot().preferences;
    setViewMode(preferences.defaultView);
    QString destination = kAllClips;
    if (preferences.defaultCollection == kFavorites || preferences.defaultCollection == kPinned)
        destination = preferences.defaultCollection;
    for (const ClipCollection &collection : m_store.snapshot().collections) {
        if (collection.name == preferences.defaultCollection) {
            destination = destinationOf(collection);
            break;
        }
    }
    setDestination(destination);
}

void LibraryWindowState::clearRestrictions()
{
    setQuery(QString());
    setKind(std::nullopt);
    setSource(kAllApps);
    if (m_destination == kFavorites || m_destination == kPinned)
        setDestination(kAllClips);
}

void LibraryWindowState::markStale(unsigned what)
{
    m_stale |= what;
    if (!m_timer.isActive())
        m_timer.start();
}

void LibraryWindowState::refresh()
{
    if (m_stale)
        derive(true);
}

void LibraryWindowState::onLibraryChanged(const LibrarySnapshot &snapshot, const LibraryChange &change)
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

std::optional<ClipCollection> LibraryWindowState::findCollection(const QString &destination) const
{
    if (destination == kAllClips || destination == kFavorites || destination == kPinned)
        return std::nullopt;
    for (const ClipCollection &collection : m_store.snapshot().collections)
        if (destinationOf(collection) == destination)
            return collection;
    return std::nullopt;
}

namespace {

// What one filter run needs, copied so that it can run on any thread.
struct FilterInput {
    ClipList clips;
    QString query;
    std::optional<ClipKind> kind;
    QString source;
    bool favorites = false;
    bool pinnedOnly = false;
    std::optional<QUuid> collectionID;
    QString sorting;
};

ClipList runFilter(const FilterInput &in)
{
    ClipList clips =
        ClipLogic::filterShared(in.clips, in.query, in.kind, in.source, in.favorites, in.collectionID, in.sorting);
    if (in.pinnedOnly)
        clips.removeIf([](const Clip &clip) { return !clip.pinned; });
    return clips;
}

} // namespace

void LibraryWindowState::forEachShown(const std::function<void(const ClipRef &)> &visit) const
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

void LibraryWindowState::filtered(quint64 run, ClipList clips)
{
    if (run != m_filterRun)
        return;
    m_filterRunning = false;
    m_clips = std::move(clips);
    m_stale |= layoutStale;
    // Whatever else went stale meanwhile is derived with it.
    derive();
}

void LibraryWindowState::derive(bool onThisThread)
{
    m_timer.stop();
    unsigned stale = std::exchange(m_stale, 0u);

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
        FilterInput in{snapshot.clips, m_query,        m_kind,  m_source, m_destination == kFavorites,
                       m_destination == kPinned,       std::nullopt, m_sorting};
        if (m_collection)
            in.collectionID = m_collection->id;
        const quint64 run = ++m_filterRun;
        if (!onThisThread && in.clips.size() >= m_backgroundFilterFrom) {
            // The list on show stays until the worker answers; the rest of this derivation
            // (title, selection) goes on now.
            m_filterRunning = true;
            deliverAnswer(QtConcurrent::run(runFilter, std::move(in)), this, [this, run](ClipList clips) {
                filtered(run, std::move(clips));
            });
        } else {
            m_filterRunning = false;
            m_clips = runFilter(in);
            stale |= layoutStale;
        }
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
