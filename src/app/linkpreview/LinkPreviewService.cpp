#include "LinkPreviewService.h"

#include "LinkTestHosts.h"

#include <QNetworkProxy>

namespace ondrel {

LinkPreviewService::LinkPreviewService(QObject *parent) : QObject(parent), m_fetcher(m_network, m_pool)
{
    // A proxy would connect to the name itself, past the address checks.
    m_network.setProxy(QNetworkProxy::NoProxy);
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_network.setStrictTransportSecurityEnabled(false);
    m_pool.setMaxThreadCount(2);
    m_pool.setObjectName(QStringLiteral("link-previews"));
    LinkTestHosts::install(*this);
}

LinkPreviewService::~LinkPreviewService()
{
    m_pool.clear();
    m_pool.waitForDone();
}

} // namespace ondrel
