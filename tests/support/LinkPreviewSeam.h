#pragma once

#include "linkpreview/LinkFetcher.h"
#include "linkpreview/LinkPreviewService.h"

#include <QHash>
#include <QSet>

#include <memory>

namespace ondrel {

// The one way to let website previews reach the test's own servers, and it exists only here, in
// the test support: names resolve from the test's table, and exactly the address and port pairs
// the test lists are admitted (a name resolving elsewhere, or another port, is refused like
// any private address).
struct LinkPreviewTestSeam {
    class Screen final : public LinkAddressScreen {
    public:
        void resolve(const QString &name, const QHostAddress &address) { m_names[name] = {address}; }
        void admit(const QHostAddress &address, quint16 port) { m_admitted.insert({address.toString(), port}); }
        int lookups() const { return m_lookups; }

        QCoro::Task<std::optional<QList<QHostAddress>>> lookUp(QString host, CancellationToken token) const override
        {
            ++m_lookups;
            if (token.isCancelled())
                co_return std::nullopt;
            if (const std::optional<QHostAddress> literal = LinkPreviewPolicy::literalAddress(host))
                co_return QList<QHostAddress>{*literal};
            const auto found = m_names.constFind(host);
            if (found == m_names.cend())
                co_return std::nullopt;
            co_return *found;
        }
        bool admits(const QHostAddress &address, int port) const override
        {
            return m_admitted.contains({address.toString(), port});
        }

    private:
        QHash<QString, QList<QHostAddress>> m_names;
        QSet<QPair<QString, int>> m_admitted;
        mutable int m_lookups = 0;
    };

    static std::shared_ptr<Screen> install(LinkPreviewService &service)
    {
        auto screen = std::make_shared<Screen>();
        service.m_fetcher.m_screen = screen;
        return screen;
    }
    // Shorter bounds, so that the time-outs can be watched happen.
    static void setTimings(LinkPreviewService &service, int pageBoundMs, int deadlineMs, int pictureBoundMs = 16'000)
    {
        service.m_fetcher.m_limits.pageBoundMs = pageBoundMs;
        service.m_fetcher.m_limits.pictureBoundMs = pictureBoundMs;
        service.m_deadlineMs = deadlineMs;
    }
    // The worker threads that read pages and decode their pictures.
    static QThreadPool &workers(LinkPreviewService &service) { return service.m_workers.threads(); }
};

} // namespace ondrel
