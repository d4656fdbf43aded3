/*
 * Attributes clipboard changes to applications by comparing the pasteboard's change counter with
 * two remembered counts. Activation signals from the workspace pass the outgoing application to
 * observeBeforeSwitch, which ties it to a count not yet dealt with. takeChange later moves the
 * baseline to the present count and uses that record, falling back to whichever application is
 * frontmost when the counts differ.
 */
#include "SourceTracker.h"

#include "Pasteboard.h"
#include "Workspace.h"

#include <QGuiApplication>

namespace ondrel {

CaptureOrigin CaptureOrigin::of(const platform::RunningApplication &application)
{
    CaptureOrigin origin;
    if (!application.name.isEmpty())
        origin.name = application.name;
    // An empty field keeps its default, so ownOrUnknown still recognises an application without an
    // identifier as unknown.
    if (!application.identifier.isEmpty())
        origin.bundle = application.identifier;
    return origin;
}

bool CaptureOrigin::ownOrUnknown() const
{
    // The running application's own desktop-file id (empty when it sets none), then the
    // identifiers Ondrel has used.
    return bundle == QGuiApplication::desktopFileName() || bundle == QLatin1String("local.vantorel.app") ||
           bundle == QLatin1String("local.ondrel.app") || bundle == CaptureOrigin().bundle;
}

SourceTracker::SourceTracker(platform::Pasteboard &pasteboard, platform::Workspace *workspace, QObject *parent)
    : QObject(parent), m_pasteboard(pasteboard), m_workspace(workspace)
{
    if (!m_workspace)
        return;
    // Seeds the active application, so that the first switch already has a source to record.
    if (auto front = m_workspace->frontmostApplication())
        m_active = CaptureOrigin::of(*front);
    connect(m_workspace, &platform::Workspace::applicationActivated, this,
            [this](const platform::RunningApplication &application) {
                applicationActivated(CaptureOrigin::of(application));
            });
}

CaptureOrigin SourceTracker::currentOrigin() const
{
    if (!m_workspace)
        return CaptureOrigin();
    const auto front = m_workspace->frontmostApplication();
    return front ? CaptureOrigin::of(*front) : CaptureOrigin();
}

void SourceTracker::applicationActivated(const CaptureOrigin &now)
{
    // The outgoing application must be recorded before m_active is overwritten with the new one.
    if (m_active)
        observeBeforeSwitch(*m_active);
    m_active = now;
}

void SourceTracker::observeBeforeSwitch(const CaptureOrigin &origin)
{
    const qint64 count = m_pasteboard.changeCount();
    // The first record for a count wins: after a copy in A, switching to B and then to C still
    // leaves A as the source.
    if (m_observed && m_observed->count == count)
        return;
    if (m_baseline && *m_baseline == count)
        return;
    m_observed = ObservedOrigin{count, origin};
}

CaptureOrigin SourceTracker::attributedOrigin(qint64 changeCount) const
{
    if (m_observed && m_observed->count == changeCount)
        return m_observed->origin;
    return currentOrigin();
}

void SourceTracker::resetBaseline()
{
    m_baseline = m_pasteboard.changeCount();
}

bool SourceTracker::hasNewChange() const
{
    // Without a baseline, whatever the clipboard holds counts as new.
    return !(m_baseline && *m_baseline == m_pasteboard.changeCount());
}

CaptureOrigin SourceTracker::takeChange()
{
    // The counter is read once, so the baseline and the record refer to the same change. Storing
    // the record keeps later attributedOrigin calls for this count on the same answer after
    // another application comes to the front.
    const qint64 count = m_pasteboard.changeCount();
    m_baseline = count;
    const CaptureOrigin origin = attributedOrigin(count);
    m_observed = ObservedOrigin{count, origin};
    return origin;
}

} // namespace ondrel
