#pragma once

#include "QuickSearch.h"
#include "clips/DerivedClipList.h"
#include "model/ClipKind.h"
#include "model/ClipList.h"
#include "model/Models.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace ondrel {

class ClipStore;

// How the panel lays out its results.
enum class QuickLayout { grid, list, board, verticalShelf, horizontalShelf };

// The keys the panel reacts to.
enum class QuickKey { escape, down, up, right, left, space, enter };

// What a key does to the panel. `ignore` leaves the key to whoever gets it next (the search
// field types it); everything else consumes it.
struct QuickKeyEffect {
    enum Action { ignore, closePreview, closePanel, move, togglePreview, paste };
    Action action = ignore;
    int offset = 0;

    bool handled() const { return action != ignore; }
    friend bool operator==(const QuickKeyEffect &, const QuickKeyEffect &) = default;
};

// The view state of the quick panel or the shelf, and the values derived from it and the
// library. Nothing here is saved: every showing starts from the defaults (open()), and between
// two showings the state sleeps (close()): it derives nothing, whatever the library does.
//
// The derived values (the listed clips, at most kLimit of them; the current clip and its
// position; the collection chosen; the completions; the collection counts) are computed once
// per burst of changes, coalesced with a zero-time single shot, and cached; reading them costs
// nothing. In a big library the filtering runs on a worker over the library's immutable
// records, so a keystroke never waits for it; an answer overtaken by a newer change is dropped.
// The distinct application names and the collection counts are counted once per library change.
class QuickPanelState : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kLimit = 80;
    static inline const QString kAllApps = QStringLiteral("All apps");
    static inline const QString kFavorites = QStringLiteral("Favorites");
    static inline const QString kOriginal = QStringLiteral("Original");

    QuickPanelState(ClipStore &store, bool shelf, QObject *parent = nullptr);

    ClipStore &store() const { return m_store; }
    bool shelf() const { return m_shelf; }

    // --- State ---

    const QString &query() const { return m_query; }
    // A new text makes the first match current.
    void setQuery(const QString &query);
    const std::optional<QUuid> &collectionID() const { return m_collectionID; }
    void setCollectionID(std::optional<QUuid> id);
    const std::optional<QUuid> &selectedID() const { return m_selectedID; }
    void setSelectedID(std::optional<QUuid> id);
    bool favoriteOnly() const { return m_favoriteOnly; }
    void setFavoriteOnly(bool on);
    const std::optional<ClipKind> &kind() const { return m_kind; }
    void setKind(std::optional<ClipKind> kind);
    const QString &source() const { return m_source; }
    void setSource(const QString &source);
    bool previewing() const { return m_previewing; }
    void setPreviewing(bool on);
    // Keyboard focus wanted in the search field, and on the panel itself.
    bool focused() const { return m_focused; }
    void setFocused(bool on);
    bool panelFocused() const { return m_panelFocused; }
    void setPanelFocused(bool on);
    // A sheet (settings, editor, preview) covers the panel: no key reaches it.
    bool acceptsKeys() const { return m_acceptsKeys; }
    void setAcceptsKeys(bool on);

    // --- Derived values (as of the last derivation) ---

    const ClipList &clips() const { return m_clips; }
    const QList<QUuid> &ids() const { return m_ids; }
    // The clip acted on: the listed clip named by selectedID, else the first; null when none.
    const ClipRef &current() const { return m_current; }
    // The position of `current` in `clips` (0 without one).
    int selected() const { return m_selected; }
    const std::optional<ClipCollection> &selectedCollection() const { return m_selectedCollection; }
    const QList<QuickSearchSuggestion> &suggestions() const { return m_suggestions; }
    bool verticalShelf() const;
    QuickLayout layout() const;
    // The distinct application names of the whole library, sorted by code points.
    const QStringList &sources();
    // All clips of the library, and those of each collection.
    qsizetype clipCount() const;
    qsizetype collectionCount(const QUuid &collection);
    // Moves up by one each time `ids` gets a different list.
    quint64 listGeneration() const { return m_listGeneration; }

    // Whether the list of this showing is still to come (the first derivation of an opening
    // runs on a worker in a big library).
    bool listPending() const { return !m_listedOnce; }

    // Whether a derivation waits for its single shot or for the worker.
    bool isStale() const { return m_derivation.isStale(); }
    // Derives at once, on this thread, whatever is stale.
    void refresh() { m_derivation.refresh(); }
    // Libraries of at least this many clips are filtered on a worker.
    void setBackgroundFilterFrom(qsizetype clips) { m_derivation.setBackgroundFilterFrom(clips); }
    static constexpr qsizetype kBackgroundFilterFrom = DerivedClipList::kBackgroundFilterFrom;

    // --- Actions ---

    // Starts a showing: every field back to its default, the defaults of the preferences
    // applied, and the first derivation started (at once in a small library, on a worker in a
    // big one).
    void open();
    // Ends a showing: nothing is derived until the next open().
    void close();
    bool isOpen() const { return m_open; }

    // When the view is first shown: focus in the search field, and the default collection of
    // the preferences ("Favorites" lists favourites; a collection's name filters by it).
    void applyDefaults();
    // Moves the selection by `offset` places in the list, clamped to its ends.
    void navigate(int offset);
    // What a key does in the present state (nothing is changed).
    QuickKeyEffect keyEffect(QuickKey key) const;
    // Carries out the state part of an effect (closing the preview, moving, toggling the
    // preview). Closing the panel and pasting are the caller's.
    void apply(const QuickKeyEffect &effect);

    // The search field's submit: a completion to apply, a clip to paste, or nothing.
    enum class Submit { nothing, completed, paste };
    // Applies the first completion when there is one (the query changes); else tells the
    // caller to paste the current clip.
    Submit submit();
    // Applies one completion to the query and focuses the search field.
    void complete(const QuickSearchSuggestion &suggestion);

    // The "Paste as" names for a clip: all transforms, or "Original" alone for an empty text.
    static QStringList pasteTransforms(const Clip &clip);

signals:
    // The derived values were computed again.
    void derived();
    // A state field changed (for views that mirror it: the field text, marks, focus).
    void stateChanged();

private:
    enum Stale : unsigned { filterStale = 1, selectionStale = 2, suggestionStale = 4, collectionStale = 8 };
    void markStale(unsigned what) { m_derivation.markStale(what); }
    void changed();
    void derive(bool onThisThread = false);
    void listed(ClipList clips);
    void onLibraryChanged(const LibrarySnapshot &snapshot, const LibraryChange &change);
    void countLibrary();

    ClipStore &m_store;
    bool m_shelf = false;
    bool m_open = true;

    QString m_query;
    std::optional<QUuid> m_collectionID;
    std::optional<QUuid> m_selectedID;
    bool m_favoriteOnly = false;
    std::optional<ClipKind> m_kind;
    QString m_source = kAllApps;
    bool m_previewing = false;
    bool m_focused = false;
    bool m_panelFocused = false;
    bool m_acceptsKeys = true;

    ClipList m_clips;
    QList<QUuid> m_ids;
    ClipRef m_current;
    int m_selected = 0;
    std::optional<ClipCollection> m_selectedCollection;
    QList<QuickSearchSuggestion> m_suggestions;
    QStringList m_sources;
    QHash<QUuid, qsizetype> m_collectionCounts;
    bool m_libraryCounted = false;
    bool m_sourcesCounted = false;
    bool m_listedOnce = false;
    quint64 m_listGeneration = 0;

    DerivedClipList m_derivation;
    // The clips that passed this showing's searches (none kept between showings).
    std::shared_ptr<ClipFilterMemo> m_filterMemo = std::make_shared<ClipFilterMemo>();
};

} // namespace ondrel
