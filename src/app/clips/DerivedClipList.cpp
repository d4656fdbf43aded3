#include "DerivedClipList.h"

#include "logic/ClipLogic.h"
#include "model/Models.h"
#include "util/WorkerAnswer.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace ondrel {

ClipList ClipFilter::run() const
{
    ClipList passed = ClipLogic::filterShared(clips, query, kind, source, favorites, collectionID, sorting, limit);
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
    m_timer.stop();
    return std::exchange(m_stale, 0u);
}

void DerivedClipList::refresh()
{
    if (m_stale)
        m_derive(true);
}

bool DerivedClipList::filter(bool onThisThread, ClipFilter filter, std::function<void(ClipList)> listed,
                             unsigned staleAfterAnswer)
{
    const quint64 filterRun = ++m_filterRun;
    if (onThisThread || filter.clips.size() < m_backgroundFilterFrom) {
        m_filterRunning = false;
        listed(filter.run());
        return true;
    }
    m_filterRunning = true;
    deliverAnswer(QtConcurrent::run([filter = std::move(filter)] { return filter.run(); }), this,
                  [this, filterRun, listed = std::move(listed), staleAfterAnswer](ClipList clips) {
                      if (filterRun != m_filterRun)
                          return;
                      m_filterRunning = false;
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
}

void DerivedClipList::pause()
{
    m_timer.stop();
    dropAnswer();
}

} // namespace ondrel
