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
    QCoro::Task<> sleeping = QCoro::sleepFor(*m_delay);
    co_await sleeping;
    co_return self && !silent;
}

// A slow owner answers with what the clipboard holds when it answers, as on the desktop,
// where a read goes to whichever application owns the clipboard by then.
QCoro::Task<QStringList> FakePasteboard::types()
{
    ++m_typeReads;
    if (m_delay) {
        QCoro::Task<bool> answering = answerLater();
        const bool answered = co_await answering;
        if (!answered)
            co_return QStringList();
    }
    co_return offeredTypes();
}

QCoro::Task<PasteboardRead> FakePasteboard::data(QString type, qsizetype maxBytes)
{
    m_dataReads.append(type);
    if (m_delay) {
        QCoro::Task<bool> answering = answerLater();
        const bool answered = co_await answering;
        if (!answered)
            co_return PasteboardRead::withStatus(PasteboardRead::Status::timedOut);
    }
    PasteboardRead read;
    for (const Representation &r : m_items) {
        if (r.type == type) {
            read = PasteboardRead::of(r.data, maxBytes);
            break;
        }
    }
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
