#include "FakePasteboard.h"

#include <QPointer>

#include <qcoro/qcorotimer.h>

namespace ondrel::platform {

QStringList FakePasteboard::offeredTypes() const
{
    QStringList types;
    for (const Representation &r : m_items)
        types.append(r.type);
    return types;
}

// Waits the set delay; false when the owner never answers or the fake went away meanwhile.
QCoro::Task<bool> FakePasteboard::answerLater()
{
    QPointer<FakePasteboard> self(this);
    const bool silent = m_silent;
    co_await QCoro::sleepFor(*m_delay);
    co_return self && !silent;
}

QCoro::Task<QStringList> FakePasteboard::types()
{
    ++m_typeReads;
    const qint64 count = m_count;
    QStringList types = offeredTypes();
    if (m_delay && !co_await answerLater())
        co_return QStringList();
    // A slow owner answers for the content it held when asked.
    co_return count == m_count ? types : QStringList();
}

QCoro::Task<PasteboardRead> FakePasteboard::data(QString type, qsizetype maxBytes)
{
    m_dataReads.append(type);
    PasteboardRead read;
    for (const Representation &r : m_items) {
        if (r.type == type) {
            read = PasteboardRead::of(r.data, maxBytes);
            break;
        }
    }
    if (m_delay && !co_await answerLater())
        co_return PasteboardRead::withStatus(PasteboardRead::Status::timedOut);
    m_bytesRead += read.bytes.size();
    co_return read;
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
