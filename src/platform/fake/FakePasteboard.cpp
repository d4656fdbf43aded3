#include "FakePasteboard.h"

namespace ondrel::platform {

QStringList FakePasteboard::types() const
{
    ++m_typeReads;
    QStringList types;
    for (const Representation &r : m_items)
        types.append(r.type);
    return types;
}

std::optional<QByteArray> FakePasteboard::data(const QString &type) const
{
    m_dataReads.append(type);
    for (const Representation &r : m_items) {
        if (r.type == type)
            return r.data.isEmpty() ? std::nullopt : std::optional<QByteArray>(r.data);
    }
    return std::nullopt;
}

void FakePasteboard::replace(const QList<Representation> &representations)
{
    m_items.clear();
    for (const Representation &r : representations) {
        auto it = std::find_if(m_items.begin(), m_items.end(), [&](const Representation &e) { return e.type == r.type; });
        if (it != m_items.end())
            it->data = r.data;
        else
            m_items.append(r);
    }
    ++m_count;
    emit changeCountChanged(m_count);
}

bool FakePasteboard::write(const QList<Representation> &representations)
{
    ++m_writes;
    if (m_refuseNext) {
        m_refuseNext = false;
        replace({});
        return false;
    }
    replace(representations);
    return true;
}

void FakePasteboard::copyFromOtherApplication(const QList<Representation> &representations) { replace(representations); }

} // namespace ondrel::platform
