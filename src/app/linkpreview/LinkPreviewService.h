#pragma once

#include "LinkFetcher.h"
#include "LinkPreviewCache.h"
#include "util/WorkerPool.h"

#include <QNetworkAccessManager>
#include <QObject>

namespace ondrel {

// The website previews' shared parts, made once by the runtime: the network session (no
// proxy, no cookies, nothing cached), the fetcher with its worker threads, and the memory
// cache of fetched previews that every preview block of the run shares. Main thread.
class LinkPreviewService : public QObject {
    Q_OBJECT
public:
    static constexpr int kCountLimit = 32;
    static constexpr qint64 kCostLimit = 12'582'912;
    static constexpr double kLifetime = 1800;
    static constexpr int kDeadlineMs = 16'000;

    explicit LinkPreviewService(QObject *parent = nullptr);
    ~LinkPreviewService() override;

    LinkPreviewCache<FetchedLinkPreview> &cache() { return m_cache; }
    LinkFetcher &fetcher() { return m_fetcher; }
    // From "Load website preview" to giving up on a result.
    int deadlineMs() const { return m_deadlineMs; }

    // How many fetches were started in this run.
    int fetchesStarted() const { return m_fetchesStarted; }
    void countFetch() { ++m_fetchesStarted; }

private:
    friend struct LinkPreviewTestSeam;
    friend struct LinkTestHosts;

    QNetworkAccessManager m_network;
    // Reading a page and decoding its picture; a worker stuck there does not hold up the end.
    WorkerPool m_workers;
    LinkFetcher m_fetcher;
    LinkPreviewCache<FetchedLinkPreview> m_cache{kCountLimit, kCostLimit, kLifetime};
    int m_deadlineMs = kDeadlineMs;
    int m_fetchesStarted = 0;
};

} // namespace ondrel
