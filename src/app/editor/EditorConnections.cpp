/*
 * Passes the editor's questions and requests straight on to the Integrations hub. It holds a
 * reference to the hub and no state of its own, so the hub must outlive it. Three hub signals are
 * joined into one changed().
 */
#include "EditorConnections.h"

#include "connections/Integrations.h"

namespace ondrel {

HubConnections::HubConnections(Integrations &hub, QObject *parent) : EditorConnections(parent), m_hub(hub)
{
    // Signal to signal: changed() carries no argument, so a listener reads the states it needs
    // again.
    connect(&m_hub, &Integrations::aiAvailableChanged, this, &EditorConnections::changed);
    connect(&m_hub, &Integrations::aiStateChanged, this, &EditorConnections::changed);
    connect(&m_hub, &Integrations::dropboxAvailabilityChanged, this, &EditorConnections::changed);
}

bool HubConnections::aiAvailable() const
{
    return m_hub.aiAvailable();
}

QString HubConnections::aiState() const
{
    return m_hub.aiState();
}

bool HubConnections::canShareDropbox() const
{
    return m_hub.canShareDropbox();
}

QString HubConnections::dropboxUnavailableReason() const
{
    return m_hub.dropboxUnavailableReason();
}

void HubConnections::refreshAI()
{
    m_hub.refreshAI();
}

QCoro::Task<QUrl> HubConnections::share(Clip clip)
{
    // The hub's own task: it runs on when this view of the hub is gone.
    return m_hub.share(std::move(clip));
}

QCoro::Task<QString> HubConnections::write(QString text, QString mode, CancellationToken token)
{
    // Handed back without co_await, so the task does not use this object once the call has
    // returned.
    return m_hub.write(std::move(text), std::move(mode), std::move(token));
}

} // namespace ondrel
