#pragma once

#include "LinkPreviewPolicy.h"
#include "util/Date.h"

#include <QHash>
#include <QList>

#include <optional>

namespace ondrel {

// Fetched previews in memory, least recently used first out. Bounded by an entry count, a
// total cost in bytes and a lifetime from the insert (a read does not extend it). Expired
// entries go lazily, at the start of every read and insert. Main thread only, no lock.
template <typename Value>
class LinkPreviewCache {
public:
    struct Entry {
        Value value;
        qint64 cost = 0;
        Date expires;
    };

    LinkPreviewCache(int countLimit, qint64 costLimit, double lifetime)
        : m_countLimit(countLimit), m_costLimit(costLimit), m_lifetime(lifetime)
    {
    }

    // The value for the key, made the most recently used; none when absent or expired.
    std::optional<Value> value(const LinkPreviewIdentity &key, Date now)
    {
        purgeExpired(now);
        const auto found = m_values.constFind(key);
        if (found == m_values.cend())
            return std::nullopt;
        m_order.removeAll(key);
        m_order.append(key);
        return found->value;
    }

    // Stores the value unless the limits forbid it; the key's earlier value goes either way.
    void insert(Value value, const LinkPreviewIdentity &key, qint64 cost, Date now)
    {
        purgeExpired(now);
        remove(key);
        if (m_countLimit < 1 || cost < 0 || cost > m_costLimit || !(m_lifetime > 0))
            return;
        while (!m_order.isEmpty() && (m_values.size() >= m_countLimit || totalCost() > m_costLimit - cost))
            remove(m_order.first());
        m_values.insert(key, Entry{std::move(value), cost, now.addingSeconds(m_lifetime)});
        m_order.append(key);
    }

    void remove(const LinkPreviewIdentity &key)
    {
        m_values.remove(key);
        m_order.removeAll(key);
    }

    qsizetype count() const { return m_values.size(); }
    bool contains(const LinkPreviewIdentity &key) const { return m_values.contains(key); }

private:
    void purgeExpired(Date now)
    {
        for (const LinkPreviewIdentity &key : std::as_const(m_order)) {
            const auto found = m_values.constFind(key);
            if (found != m_values.cend() && found->expires <= now)
                m_values.erase(found);
        }
        m_order.removeIf([this](const LinkPreviewIdentity &key) { return !m_values.contains(key); });
    }

    qint64 totalCost() const
    {
        qint64 total = 0;
        for (const Entry &entry : m_values)
            total += entry.cost;
        return total;
    }

    QHash<LinkPreviewIdentity, Entry> m_values;
    QList<LinkPreviewIdentity> m_order;
    int m_countLimit;
    qint64 m_costLimit;
    double m_lifetime;
};

} // namespace ondrel
