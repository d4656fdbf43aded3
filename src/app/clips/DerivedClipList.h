#pragma once

#include "model/ClipKind.h"
#include "logic/ClipQuery.h"
#include "model/ClipList.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ondrel {

// A view state's setter: writes `value` into `field` and tells whether it changed (whether
// something goes stale).
template <typename T>
bool assignChanged(T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

struct ClipFilter;

// The clips that passed a view's last filter runs, kept per search text for the same library
// and filters: a text typed again answers at once, and a text that grows (a letter added)
// tests only the clips that passed the shorter one. Runs on any thread may share it.
class ClipFilterMemo {
public:
    // The positions in `filter.clips` of the clips that pass `filter` (in list order).
    std::vector<qsizetype> passing(const ClipFilter &filter);

private:
    struct Entry {
        ClipQuery query;
        std::optional<ClipKind> kind;
        QString source;
        bool favorites = false;
        std::optional<QUuid> collectionID;
        std::vector<qsizetype> positions;
    };
    static constexpr size_t kEntries = 8;
    std::mutex m_mutex;
    ClipList m_library; // kept, so that its records are the ones the positions name
    std::deque<Entry> m_entries; // the newest last
};

// What one filter run of a view needs, copied so that it can run on any thread.
struct ClipFilter {
    ClipList clips;
    QString query;
    std::optional<ClipKind> kind;
    QString source;
    bool favorites = false;
    bool pinnedOnly = false;
    std::optional<QUuid> collectionID;
    QString sorting;
    // At most this many clips (all when negative).
    qsizetype limit = -1;
    // Where the clips that passed earlier runs are kept, if anywhere.
    std::shared_ptr<ClipFilterMemo> memo;

    // The clips that pass, sorted by `sorting`: the library's own records.
    ClipList run() const;
};

// The timing of a view state's derived values, one list of clips among them: which parts are
// stale, when they are derived, and where the filtering runs.
//
// A change only marks what it makes stale (bits the owner defines) and starts a zero-time
// single shot; when it fires the owner's derivation runs once for the whole burst and takes the
// marks. In a big library the derivation hands its filtering to `filter`, which runs it on a
// worker over the library's immutable records and gives the list back on the owner's thread;
// a newer filter run makes the answer of an older one stale, and it is dropped.
class DerivedClipList : public QObject {
    Q_OBJECT
public:
    // `derive(onThisThread)` derives what is stale; `onThisThread` forbids the worker.
    explicit DerivedClipList(std::function<void(bool onThisThread)> derive, QObject *parent = nullptr);

    // Marks `what` stale and starts the single shot unless it already waits.
    void markStale(unsigned what);
    // Marks `what` stale for a derivation the caller starts itself.
    void addStale(unsigned what) { m_stale |= what; }
    unsigned stale() const { return m_stale; }
    // Stops the single shot and takes every mark, for the derivation that starts.
    unsigned takeStale();

    // Whether a derivation waits for its single shot or for the worker.
    bool isStale() const { return m_timer.isActive() || m_filterRunning; }
    // Derives at once, on this thread, whatever is marked stale; a list still to come from the
    // worker is made here (its answer dropped).
    void refresh();

    // Libraries of at least this many clips are filtered on a worker.
    void setBackgroundFilterFrom(qsizetype clips) { m_backgroundFilterFrom = clips; }
    static constexpr qsizetype kBackgroundFilterFrom = 5'000;

    // Starts a filter run. On this thread (asked for, or a small library) `listed` gets the
    // list before this returns true. Else the run goes to a worker and this returns false; the
    // list on show stays until the worker answers, and then, unless a newer run came
    // meanwhile, `listed` gets the list, `staleAfterAnswer` is marked and the owner derives
    // again.
    bool filter(bool onThisThread, ClipFilter filter, std::function<void(ClipList)> listed,
                unsigned staleAfterAnswer);
    // Drops the answer of a run on its way.
    void dropAnswer();
    // Stops the single shot and drops an answer on its way; the marks stay for the next
    // derivation.
    void pause();

private:
    std::function<void(bool)> m_derive;
    unsigned m_stale = 0;
    QTimer m_timer;
    qsizetype m_backgroundFilterFrom = kBackgroundFilterFrom;
    // The newest filter run; an answer from an older one is dropped.
    quint64 m_filterRun = 0;
    bool m_filterRunning = false;
    // The run on the worker, for refresh().
    struct Pending {
        ClipFilter filter;
        std::function<void(ClipList)> listed;
        unsigned staleAfterAnswer = 0;
    };
    std::optional<Pending> m_pending;
};

} // namespace ondrel
