#pragma once

#include "ClipSelection.h"
#include "DerivedClipList.h"
#include "logic/ClipGrouping.h"
#include "model/Models.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace ondrel {

class ClipStore;

// A delete confirmation waiting for the user: the clips, the title and the message shown.
struct LibraryDeletion {
    QSet<QUuid> ids;
    QString title;
    QString message;
    // A clear of history: on confirmation only the clips that still count as history go
    // (ClipHistory::confirmedIDs), not those kept meanwhile.
    bool historyOnly = false;

    friend bool operator==(const LibraryDeletion &, const LibraryDeletion &) = default;
};

// The view state of a list of the library's clips (a destination, filters, a layout, a
// selection), shared by every region that shows or acts on that list (the library window's
// sidebar, header, filters, clip area and footer; the board; the commands), and the values
// derived from it and the library. The library window adds its sheets to it; the panel's
// board uses it as it is. The timing of the derivation is DerivedClipList's.
//
// The derived values (collection on show, title, clips, sections, visible order, selected
// clips, whether a filter narrows the list) are computed once per burst of changes: a change
// of state or library only marks what is stale and starts a zero-time single shot; when it
// fires everything stale is derived at once and `derived()` is emitted. Nothing is derived
// while painting or per row. A library change that touches nothing the list depends on (most
// preferences) derives nothing.
//
// In a big library the filtering and sorting run on a worker over the library's immutable
// records, so typing in the search never waits for it; the rest of the derivation follows
// when the worker answers. A newer change makes the answer of an older run stale: it is
// dropped, and only the newest run's list is shown.
//
// None of this is saved; a view starts from the initial values each time it is built.
class ClipViewState : public QObject {
    Q_OBJECT
public:
    static inline const QString kAllClips = QStringLiteral("All clips");
    static inline const QString kFavorites = QStringLiteral("Favorites");
    static inline const QString kPinned = QStringLiteral("Pinned");
    static inline const QString kAllApps = QStringLiteral("All apps");
    static inline const QString kBoard = QStringLiteral("Board");

    explicit ClipViewState(ClipStore &store, QObject *parent = nullptr);

    ClipStore &store() const { return m_store; }

    // --- State ---

    // "All clips", "Favorites", "Pinned", or a collection's identifier text.
    const QString &destination() const { return m_destination; }
    void setDestination(const QString &destination);
    const std::optional<ClipKind> &kind() const { return m_kind; }
    void setKind(std::optional<ClipKind> kind);
    // "All apps", or an application's name as stored on its clips.
    const QString &source() const { return m_source; }
    void setSource(const QString &source);
    const QString &query() const { return m_query; }
    void setQuery(const QString &query);
    // "Grid", "List" or "Board".
    const QString &viewMode() const { return m_viewMode; }
    void setViewMode(const QString &viewMode);
    // "None", "Source app" or "Date".
    const QString &grouping() const { return m_grouping; }
    void setGrouping(const QString &grouping);
    const ClipSelection &selection() const { return m_selection; }
    void setSelection(const ClipSelection &selection);

    // The delete confirmation, while it shows.
    const std::optional<LibraryDeletion> &deletion() const { return m_deletion; }
    void setDeletion(std::optional<LibraryDeletion> deletion);
    bool searchFocused() const { return m_searchFocused; }
    void setSearchFocused(bool focused);
    bool libraryFocused() const { return m_libraryFocused; }
    void setLibraryFocused(bool focused);

    // --- Derived values (as of the last derivation) ---

    const std::optional<ClipCollection> &collection() const { return m_collection; }
    const QString &title() const { return m_title; }
    // The clips on show, filtered and sorted: the library's own records.
    const ClipList &clips() const { return m_clips; }
    // The grid and list sections of `clips` by `grouping` (one untitled section for "None").
    const QList<SharedClipGroup> &groups() const { return m_groups; }
    // The clips on show in the order they are laid out: section after section, or board column
    // after board column.
    const QList<QUuid> &visibleIDs() const { return m_visibleIDs; }
    // The selected clips in display order.
    const ClipList &selectedClips() const { return m_selectedClips; }
    // A search, kind, source, "Favorites" or "Pinned" narrows the list.
    bool searchRestricted() const { return m_searchRestricted; }
    // The board's columns: the collection's, or the three default ones.
    QStringList boardColumns() const;
    // Moves up by one each time `visibleIDs` gets a different list, so views can tell cheaply.
    quint64 listGeneration() const { return m_listGeneration; }

    // Whether a derivation is waiting for its single shot or for the worker.
    bool isStale() const { return m_derivation.isStale(); }
    // Derives at once, on this thread, what is marked stale (for a caller that cannot wait for
    // the single shot). A worker already running goes on and its list still follows.
    void refresh() { m_derivation.refresh(); }
    // Libraries of at least this many clips are filtered on a worker.
    void setBackgroundFilterFrom(qsizetype clips) { m_derivation.setBackgroundFilterFrom(clips); }
    static constexpr qsizetype kBackgroundFilterFrom = DerivedClipList::kBackgroundFilterFrom;

    // The destination of a collection.
    static QString destinationOf(const ClipCollection &collection);

signals:
    // The derived values were computed again (once per burst of changes).
    void derived();
    void deletionChanged();
    void searchFocusedChanged();
    void libraryFocusedChanged();

private:
    enum Stale : unsigned { filterStale = 1, layoutStale = 2, selectionStale = 4, titleStale = 8 };
    void markStale(unsigned what) { m_derivation.markStale(what); }
    void onLibraryChanged(const LibrarySnapshot &snapshot, const LibraryChange &change);
    void derive(bool onThisThread = false);
    // The clips on show in display order (after the layout was derived).
    void forEachShown(const std::function<void(const ClipRef &)> &visit) const;
    std::optional<ClipCollection> findCollection(const QString &destination) const;

    ClipStore &m_store;

    QString m_destination = kAllClips;
    std::optional<ClipKind> m_kind;
    QString m_source = kAllApps;
    QString m_query;
    QString m_viewMode = QStringLiteral("Grid");
    QString m_grouping = QStringLiteral("None");
    ClipSelection m_selection;
    std::optional<LibraryDeletion> m_deletion;
    bool m_searchFocused = false;
    bool m_libraryFocused = false;

    std::optional<ClipCollection> m_collection;
    QString m_title = kAllClips;
    ClipList m_clips;
    QList<SharedClipGroup> m_groups;
    QList<QUuid> m_visibleIDs;
    ClipList m_selectedClips;
    bool m_searchRestricted = false;
    quint64 m_listGeneration = 0;
    // The sort order the clips were sorted by.
    QString m_sorting;

    DerivedClipList m_derivation;
};

} // namespace ondrel
