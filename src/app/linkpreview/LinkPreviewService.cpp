#include "LinkPreviewService.h"

#include "LinkTestHosts.h"

#include <QNetworkProxy>

namespace ondrel {

LinkPreviewService::LinkPreviewService(QObject *parent)
    : QObject(parent), m_workers(2, QStringLiteral("link-previews")), m_fetcher(m_network, m_workers.threads())
{
    // A proxy would connect to the name itself, past the address checks.
    m_network.setProxy(QNetworkProxy::NoProxy);
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_network.setStrictTransportSecurityEnabled(false);
    LinkTestHosts::install(*this);
}

LinkPreviewService::~LinkPreviewService() = default;

} // namespace ondrel
