/*
 * In test builds, install() turns the variable's list into a ListedHostsScreen and puts it in
 * place of the fetcher's screen; otherwise it is empty. The screen keeps two tables, one from name
 * to address and one of admitted address and port pairs, and falls back to a PublicAddressScreen
 * for whatever they lack.
 */
#include "LinkTestHosts.h"

#include "LinkPreviewService.h"

#include <QHash>
#include <QSet>

namespace ondrel {

#ifdef ONDREL_TEST_SEAMS

namespace {

class ListedHostsScreen final : public LinkAddressScreen {
public:
    void add(const QString &name, const QHostAddress &address, int port)
    {
        // A name listed twice resolves to its last address, while the pairs of both entries stay
        // admitted.
        m_names.insert(name, address);
        m_admitted.insert({address.toString(), port});
    }

    QCoro::Task<std::optional<QList<QHostAddress>>> lookUp(QString host, CancellationToken token) const override
    {
        if (const auto found = m_names.constFind(host); found != m_names.cend())
            return ready(QList<QHostAddress>{*found});
        return m_public.lookUp(std::move(host), std::move(token));
    }
    bool admits(const QHostAddress &address, int port) const override
    {
        return m_admitted.contains({address.toString(), port}) || m_public.admits(address, port);
    }

private:
    // A coroutine of its own, so that lookUp() can hand on either task without being one.
    static QCoro::Task<std::optional<QList<QHostAddress>>> ready(QList<QHostAddress> addresses) { co_return addresses; }

    PublicAddressScreen m_public;
    QHash<QString, QHostAddress> m_names;
    QSet<QPair<QString, int>> m_admitted;
};

} // namespace

void LinkTestHosts::install(LinkPreviewService &service)
{
    const QString listed = qEnvironmentVariable("ONDREL_TEST_LINK_HOSTS");
    if (listed.isEmpty())
        return;
    auto screen = std::make_shared<ListedHostsScreen>();
    for (const QString &entry : listed.split(u',', Qt::SkipEmptyParts)) {
        // The last colon starts the port, so an IPv6 address keeps its own: "a=::1:8080" gives
        // "::1" and 8080.
        const qsizetype equals = entry.indexOf(u'=');
        const qsizetype colon = entry.lastIndexOf(u':');
        if (equals <= 0 || colon <= equals)
            continue;
        bool ok = false;
        const int port = entry.mid(colon + 1).toInt(&ok);
        const QHostAddress address(entry.mid(equals + 1, colon - equals - 1));
        if (ok && !address.isNull())
            screen->add(entry.left(equals).toLower(), address, port);
    }
    service.m_fetcher.m_screen = std::move(screen);
}

#else

void LinkTestHosts::install(LinkPreviewService &) {}

#endif

} // namespace ondrel
