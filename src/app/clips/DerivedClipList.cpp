/*
 * Collects change marks until a zero-time timer fires, then lets the owner derive once, filtering
 * either on the calling thread or on a worker. Each filter run takes a new number, and an answer
 * is accepted only while its number is still the newest. Runs with a memo reuse the positions
 * found for earlier search texts, under a mutex because workers can overlap.
 */
#include "DerivedClipList.h"

#include "logic/ClipLogic.h"
#include "model/Models.h"
#include "util/WorkerAnswer.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace ondrel {

std::vector<qsizetype> ClipFilterMemo::passing(const ClipFilter &filter)
{
    const ClipQuery query(filter.query);
    const auto sameFilters = [&](const Entry &e) {
        return e.kind == filter.kind && e.source == filter.source && e.favorites == filter.favorites
               && e.collectionID == filter.collectionID;
    };
    // The kept library is this one (records are never changed in place: a change makes a new
    // list, and the kept one holds its records, so no other list has its place).
    const auto sameLibrary = [&] {
        return m_library.refs().constData() == filter.clips.refs().constData() && m_library.size() == filter.clips.size();
    };
    // A copy, because another run may drop the entry as soon as the lock is released.
    std::optional<std::vector<qsizetype>> within;
    {
        const std::lock_guard lock(m_mutex);
        if (!sameLibrary()) {
            m_library = filter.clips;
            m_entries.clear();
        }
        for (auto e = m_entries.rbegin(); e != m_entries.rend(); ++e) {
            if (!sameFilters(*e))
                continue;
            if (e->query == query)
                return e->positions;
            // The shortest usable list wins: if "a" left 400 positions and "ab" left 30, a search
            // for "abc" tests 30 clips.
            if (query.narrows(e->query) && (!within || e->positions.size() < within->size()))
                within = e->positions;
        }
    }
    std::vector<qsizetype> positions =
        ClipLogic::passingPositions(filter.clips, filter.query, filter.kind, filter.source, filter.favorites,
                                    filter.collectionID, within ? &*within : nullptr);
    // The filtering ran unlocked, so another run may have brought in a new library meanwhile.
    // Positions from the old one would then name the wrong clips, and they are returned without
    // being kept.
    const std::lock_guard lock(m_mutex);
    if (sameLibrary()) {
        m_entries.push_back({query, filter.kind, filter.source, filter.favorites, filter.collectionID, positions});
        if (m_entries.size() > kEntries)
            m_entries.pop_front();
    }
    return positions;
}

ClipList ClipFilter::run() const
{
    ClipList passed = memo ? ClipLogic::sortedAt(clips, memo->passing(*this), sorting, limit)
                           : ClipLogic::filterShared(clips, query, kind, source, favorites, collectionID, sorting, limit);
    if (pinnedOnly)
        passed.removeIf([](const Clip &clip) { return !clip.pinned; });
    return passed;
}

DerivedClipList::DerivedClipList(std::function<void(bool onThisThread)> derive, QObject *parent)
    : QObject(parent), m_derive(std::move(derive))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, [this] { m_derive(false); });
}

void DerivedClipList::markStale(unsigned what)
{
    m_stale |= what;
    if (!m_timer.isActive())
        m_timer.start();
}

unsigned DerivedClipList::takeStale()
{
    // A derivation started directly takes the marks, so the waiting shot would find nothing left
    // to do.
    m_timer.stop();
    return std::exchange(m_stale, 0u);
}

void DerivedClipList::refresh()
{
    if (m_filterRunning && m_pending) {
        // Moved out first because dropAnswer() clears m_pending. The new run number makes the
        // worker's late answer count as old, so the list is not delivered twice.
        Pending pending = std::move(*m_pending);
        dropAnswer();
        pending.listed(pending.filter.run());
        m_stale |= pending.staleAfterAnswer;
    }
    if (m_stale)
        m_derive(true);
}

bool DerivedClipList::filter(bool onThisThread, ClipFilter filter, std::function<void(ClipList)> listed,
                             unsigned staleAfterAnswer)
{
    // Counted for runs on this thread too, so that a short run here also outdates a worker still
    // busy with an older filter.
    const quint64 filterRun = ++m_filterRun;
    if (onThisThread || filter.clips.size() < m_backgroundFilterFrom) {
        m_filterRunning = false;
        m_pending.reset();
        listed(filter.run());
        return true;
    }
    m_filterRunning = true;
    // Copies are stored here before the originals are moved into the worker and its answer handler
    // below.
    m_pending = Pending{filter, listed, staleAfterAnswer};
    deliverAnswer(QtConcurrent::run([filter = std::move(filter)] { return filter.run(); }), this,
                  [this, filterRun, listed = std::move(listed), staleAfterAnswer](ClipList clips) {
                      // If run 5 starts before run 4 answers, run 4 leaves here without touching
                      // the flags, which now belong to run 5.
                      if (filterRun != m_filterRun)
                          return;
                      m_filterRunning = false;
                      m_pending.reset();
                      listed(std::move(clips));
                      // Whatever else went stale meanwhile is derived with it (a newer filter
                      // change goes to a worker again).
                      m_stale |= staleAfterAnswer;
                      m_derive(false);
                  });
    return false;
}

void DerivedClipList::dropAnswer()
{
    ++m_filterRun;
    m_filterRunning = false;
    m_pending.reset();
}

void DerivedClipList::pause()
{
    m_timer.stop();
    dropAnswer();
}

} // namespace ondrel
