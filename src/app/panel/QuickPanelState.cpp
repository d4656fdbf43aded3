/*
 * Keeps the search text, filters and selection of a panel and derives the result list, current
 * clip, completions and selected collection from them. Setters and library changes mark what is
 * stale; derive() recomputes just those parts and emits derived(), while stateChanged() reports
 * the inputs. Filtering may answer later from a worker, through listed(), so the list on show can
 * lag behind the filters for a while. A showing runs from open() to close(), and outside it
 * library changes only invalidate the cached counts.
 */
#include "QuickPanelState.h"

#include "clips/ClipSearchCompletion.h"
#include "store/ClipStore.h"

#include <algorithm>
#include <utility>

namespace ondrel {

QuickPanelState::QuickPanelState(ClipStore &store, bool shelf, QObject *parent)
    : QObject(parent), m_store(store), m_shelf(shelf),
      m_derivation([this](bool onThisThread) { derive(onThisThread); })
{
    connect(&m_store, &ClipStore::snapshotChanged, this, &QuickPanelState::onLibraryChanged);
    // Derived when first asked for (refresh) or opened, never here: in a big library the
    // first list comes from a worker.
    m_derivation.addStale(filterStale | selectionStale | suggestionStale | collectionStale);
}

// Fields are reset directly rather than through the setters, so the whole reset is reported by one
// stateChanged(); the defaults applied afterwards may send more.
void QuickPanelState::open()
{
    m_open = true;
    m_query.clear();
    m_collectionID.reset();
    m_selectedID.reset();
    m_favoriteOnly = false;
    m_kind.reset();
    m_source = kAllApps;
    m_previewing = false;
    m_focused = false;
    m_panelFocused = false;
    // Nothing of the last showing's list stays: the first list of this one is not a change.
    m_clips.clear();
    m_ids.clear();
    m_current.reset();
    m_selected = 0;
    m_suggestions.clear();
    m_listedOnce = false;
    ++m_listGeneration;
    // An answer to the last showing's filter must not arrive as the first list of this one.
    m_derivation.dropAnswer();
    emit stateChanged();
    applyDefaults();
    // The setters in applyDefaults() mark only what they changed, so all parts are marked here
    // even when the defaults match the cleared state.
    m_derivation.addStale(filterStale | selectionStale | suggestionStale | collectionStale);
    derive();
}

void QuickPanelState::close()
{
    m_open = false;
    // An answer still on its way is dropped.
    m_derivation.pause();
    // A fresh memo lets go of what the last showing's filtering remembered.
    m_filterMemo = std::make_shared<ClipFilterMemo>();
}

void QuickPanelState::setQuery(const QString &query)
{
    if (!assignChanged(m_query, query))
        return;
    // New text starts again at the first match; the other filters keep the chosen clip as long as
    // it stays in the list.
    m_selectedID.reset();
    markStale(filterStale | selectionStale | suggestionStale);
    changed();
}

void QuickPanelState::setCollectionID(std::optional<QUuid> id)
{
    if (!assignChanged(m_collectionID, id))
        return;
    // Selection needs no mark here: derive() hands selectionStale along with each filter run, so
    // the current clip is looked up again once the list is there.
    markStale(filterStale | collectionStale);
    changed();
}

void QuickPanelState::setSelectedID(std::optional<QUuid> id)
{
    // The id is not checked against the list; derive() falls back to the first clip when it is not
    // found.
    if (!assignChanged(m_selectedID, id))
        return;
    markStale(selectionStale);
    changed();
}

void QuickPanelState::setFavoriteOnly(bool on)
{
    if (!assignChanged(m_favoriteOnly, on))
        return;
    markStale(filterStale);
    changed();
}

void QuickPanelState::setKind(std::optional<ClipKind> kind)
{
    if (!assignChanged(m_kind, kind))
        return;
    markStale(filterStale);
    changed();
}

void QuickPanelState::setSource(const QString &source)
{
    if (!assignChanged(m_source, source))
        return;
    markStale(filterStale);
    changed();
}

void QuickPanelState::setPreviewing(bool on)
{
    // Previewing, focus and key acceptance feed nothing in derive(), so they are reported without
    // marking anything stale.
    if (assignChanged(m_previewing, on))
        changed();
}

void QuickPanelState::setFocused(bool on)
{
    if (assignChanged(m_focused, on))
        changed();
}

void QuickPanelState::setPanelFocused(bool on)
{
    if (assignChanged(m_panelFocused, on))
        changed();
}

void QuickPanelState::setAcceptsKeys(bool on)
{
    if (assignChanged(m_acceptsKeys, on))
        changed();
}

void QuickPanelState::changed()
{
    emit stateChanged();
}

bool QuickPanelState::verticalShelf() const
{
    const ShelfEdge edge = m_store.snapshot().preferences.shelfEdge;
    return m_shelf && (edge == ShelfEdge::left || edge == ShelfEdge::right);
}

// A shelf takes its shape from its screen edge and ignores the default view. For a panel, a view
// name other than Grid or Board gives the list.
QuickLayout QuickPanelState::layout() const
{
    if (m_shelf)
        return verticalShelf() ? QuickLayout::verticalShelf : QuickLayout::horizontalShelf;
    const QString &view = m_store.snapshot().preferences.defaultView;
    if (view == u"Grid")
        return QuickLayout::grid;
    if (view == u"Board")
        return QuickLayout::board;
    return QuickLayout::list;
}

// The names are cached until onLibraryChanged() clears the flag. The returned reference is to that
// cache, so its contents change with a later recount.
const QStringList &QuickPanelState::sources()
{
    // Sorting the names is the dear part: done only when the names are wanted (the filter
    // menu, completion), never just to show the panel.
    if (!m_sourcesCounted) {
        m_sourcesCounted = true;
        m_sources = ClipSearchCompletion::distinctSources(m_store.snapshot().clips);
    }
    return m_sources;
}

qsizetype QuickPanelState::clipCount() const
{
    return m_store.snapshot().clips.size();
}

// Counts over the whole library, not the filtered list; a collection without clips gives 0.
qsizetype QuickPanelState::collectionCount(const QUuid &collection)
{
    countLibrary();
    return m_collectionCounts.value(collection);
}

void QuickPanelState::countLibrary()
{
    if (m_libraryCounted)
        return;
    m_libraryCounted = true;
    const ClipList &clips = m_store.snapshot().clips;
    m_collectionCounts.clear();
    for (const Clip &clip : clips)
        if (clip.collectionID)
            ++m_collectionCounts[*clip.collectionID];
}

// The default collection is stored by name: the first collection with that name wins, and no match
// means no collection filter. The name kFavorites switches on the favorites filter instead of
// needing a collection.
void QuickPanelState::applyDefaults()
{
    setFocused(true);
    const Preferences &preferences = m_store.snapshot().preferences;
    std::optional<QUuid> collection;
    for (const ClipCollection &c : m_store.snapshot().collections) {
        if (c.name == preferences.defaultCollection) {
            collection = c.id;
            break;
        }
    }
    setCollectionID(collection);
    setFavoriteOnly(preferences.defaultCollection == kFavorites);
}

void QuickPanelState::navigate(int offset)
{
    if (m_clips.isEmpty())
        return;
    // Stops at the ends instead of wrapping: with 5 clips and index 3 current, an offset of 3
    // gives 6, clamped to 4.
    const int target = std::clamp(m_selected + offset, 0, int(m_clips.size()) - 1);
    setSelectedID(m_ids.at(target));
    // The new current clip is wanted at once by the key that moved it.
    if (m_derivation.stale() == selectionStale)
        derive(true);
}

// Only decides what a key means and changes nothing; apply() carries out the part that concerns
// this state.
QuickKeyEffect QuickPanelState::keyEffect(QuickKey key) const
{
    using A = QuickKeyEffect;
    if (!m_acceptsKeys)
        return {};
    const QuickLayout shape = layout();
    const bool gridRows = shape == QuickLayout::grid && !m_previewing;
    // The layouts where Left and Right walk the list: the shelves and the grid.
    const bool sideways = m_shelf || shape == QuickLayout::grid;
    switch (key) {
    case QuickKey::escape:
        return m_previewing ? A{A::closePreview} : A{A::closePanel};
    case QuickKey::down:
        // Up and Down jump by a grid row of three, but by one clip while the preview is open.
        return {A::move, gridRows ? 3 : 1};
    case QuickKey::up:
        return {A::move, gridRows ? -3 : -1};
    case QuickKey::right:
    case QuickKey::left: {
        const int step = key == QuickKey::right ? 1 : -1;
        if (m_previewing)
            return {A::move, step};
        // With text in the query, Left and Right are left to the text unless the preview is open.
        // Space follows the same rule below.
        if (!sideways || !m_query.isEmpty())
            return {};
        return {A::move, step};
    }
    case QuickKey::space:
        if (!m_query.isEmpty() && !m_previewing)
            return {};
        return {A::togglePreview};
    case QuickKey::enter:
        // While m_focused is set Enter has no effect here; submit() is the way that considers
        // completions before pasting.
        if (m_focused || !m_current)
            return {};
        return {A::paste};
    }
    return {};
}

void QuickPanelState::apply(const QuickKeyEffect &effect)
{
    switch (effect.action) {
    case QuickKeyEffect::closePreview:
        setPreviewing(false);
        setFocused(true);
        setPanelFocused(false);
        break;
    case QuickKeyEffect::move:
        navigate(effect.offset);
        break;
    case QuickKeyEffect::togglePreview:
        // This flips m_previewing first, and the two calls below read the new value: opening the
        // preview gives focused false and panel focused true, closing it the reverse.
        setPreviewing(!m_previewing);
        setFocused(!m_previewing);
        setPanelFocused(m_previewing);
        break;
    // Closing the panel and pasting are left to the caller.
    case QuickKeyEffect::ignore:
    case QuickKeyEffect::closePanel:
    case QuickKeyEffect::paste:
        break;
    }
}

// A pending completion takes precedence over pasting, so the first submit may only complete the
// text and a later one paste.
QuickPanelState::Submit QuickPanelState::submit()
{
    if (!m_acceptsKeys)
        return Submit::nothing;
    // The completions of the text as typed, even when their derivation is still to come.
    if (m_derivation.stale() & suggestionStale)
        refresh();
    if (!m_suggestions.isEmpty()) {
        complete(m_suggestions.constFirst());
        return Submit::completed;
    }
    // The clip to paste has to match the query as it stands, not a list from before the last
    // keystroke.
    refresh();
    return m_current ? Submit::paste : Submit::nothing;
}

void QuickPanelState::complete(const QuickSearchSuggestion &suggestion)
{
    setQuery(QuickSearch::applying(suggestion, m_query));
    setFocused(true);
}

QStringList QuickPanelState::pasteTransforms(const Clip &clip)
{
    if (clip.text.isEmpty())
        return {kOriginal};
    return {kOriginal, QStringLiteral("Plain text"), QStringLiteral("Uppercase"), QStringLiteral("Lowercase"),
            QStringLiteral("Title case")};
}

void QuickPanelState::onLibraryChanged(const LibrarySnapshot &snapshot, const LibraryChange &change)
{
    Q_UNUSED(snapshot);
    unsigned stale = 0;
    const bool clipsChanged = change.reset || !change.inserted.isEmpty() || !change.removed.isEmpty()
        || !change.updated.isEmpty() || !change.moved.isEmpty();
    if (!m_open) {
        // Asleep: the next opening derives everything afresh.
        if (clipsChanged) {
            m_libraryCounted = false;
            m_sourcesCounted = false;
        }
        return;
    }
    // Preferences count as well, because the sorting of the list comes from them.
    if (clipsChanged || change.preferences)
        stale |= filterStale | selectionStale;
    if (clipsChanged) {
        // Names and counts are counted again when next asked for.
        m_libraryCounted = false;
        m_sourcesCounted = false;
        stale |= suggestionStale;
    }
    if (change.collections || change.reset)
        stale |= collectionStale;
    if (stale)
        markStale(stale);
}

// The clips are replaced each time, since their contents may differ under the same ids. The
// generation goes up only when the ids or their order change, so an edited title alone does not
// count as a new list.
void QuickPanelState::listed(ClipList clips)
{
    m_clips = std::move(clips);
    QList<QUuid> ids;
    ids.reserve(m_clips.size());
    for (const ClipRef &ref : m_clips.refs())
        ids.append(ref->id);
    // m_listedOnce matters for an empty first list: it equals the cleared m_ids but still has to
    // count as listed.
    if (ids == m_ids && m_listedOnce)
        return;
    const bool first = !m_listedOnce;
    m_listedOnce = true;
    m_ids = std::move(ids);
    ++m_listGeneration;
    // A chosen clip that left the list gives way to the first one, and the preview closes.
    if (!first && m_selectedID && !m_ids.contains(*m_selectedID)) {
        // With a, b, c listed and b chosen, a new list of a, c selects a; an empty list leaves
        // nothing chosen.
        m_selectedID = m_ids.isEmpty() ? std::nullopt : std::optional<QUuid>(m_ids.constFirst());
        m_previewing = false;
        emit stateChanged();
    }
}

void QuickPanelState::derive(bool onThisThread)
{
    // Taken before any work, so marks added while deriving, for instance by a receiver of
    // stateChanged(), stay for the next run.
    const unsigned stale = m_derivation.takeStale();
    const LibrarySnapshot &snapshot = m_store.snapshot();

    if (stale & collectionStale) {
        // m_selectedCollection is a copy, so a changed collection has to be looked up again; an id
        // without a match leaves it empty.
        m_selectedCollection.reset();
        if (m_collectionID) {
            for (const ClipCollection &c : snapshot.collections) {
                if (c.id == *m_collectionID) {
                    m_selectedCollection = c;
                    break;
                }
            }
        }
    }

    if (stale & filterStale) {
        // All inputs are gathered into the filter up front, because it may run on a worker while
        // this state moves on.
        ClipFilter filter;
        filter.clips = snapshot.clips;
        filter.query = m_query;
        filter.kind = m_kind;
        filter.source = m_source;
        filter.favorites = m_favoriteOnly;
        filter.collectionID = m_collectionID;
        filter.sorting = snapshot.preferences.sorting;
        filter.limit = kLimit;
        filter.memo = m_filterMemo;
        // From a worker the list on show stays until it answers; the current clip follows the
        // new list at once.
        m_derivation.filter(
            onThisThread, std::move(filter), [this](ClipList clips) { listed(std::move(clips)); }, selectionStale);
    }

    if (stale & suggestionStale) {
        m_suggestions.clear();
        // Without a trailing token nothing is counted.
        if (QuickSearch::tokenStart(m_query))
            m_suggestions = QuickSearch::suggestions(m_query, sources());
    }

    // The current clip: a linear look among at most kLimit clips.
    m_current.reset();
    m_selected = 0;
    if (!m_clips.isEmpty()) {
        // A chosen id missing from the list shows the first clip as current but is not cleared
        // here, so it can still be found when a worker's list arrives.
        qsizetype at = m_selectedID ? m_ids.indexOf(*m_selectedID) : -1;
        if (at < 0)
            at = 0;
        m_current = m_clips.ref(at);
        m_selected = int(at);
    }
    // Sent on each run, even while a worker is still filtering; the list generation tells whether
    // the list itself changed.
    emit derived();
}

} // namespace ondrel
