#include "ClipList.h"

#include "Models.h"

namespace ondrel {

ClipRef makeClipRef(Clip clip) { return std::make_shared<const Clip>(std::move(clip)); }

ClipList::ClipList(std::initializer_list<Clip> clips)
{
    m_refs.reserve(qsizetype(clips.size()));
    for (const Clip &c : clips)
        m_refs.append(makeClipRef(c));
}

ClipList::ClipList(const QList<Clip> &clips)
{
    m_refs.reserve(clips.size());
    for (const Clip &c : clips)
        m_refs.append(makeClipRef(c));
}

qsizetype ClipList::indexOf(const Clip *record) const
{
    const ClipRef *refs = m_refs.constData();
    const qsizetype n = m_refs.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (refs[i].get() == record)
            return i;
    }
    return -1;
}

void ClipList::append(Clip clip) { m_refs.append(makeClipRef(std::move(clip))); }
void ClipList::prepend(Clip clip) { m_refs.prepend(makeClipRef(std::move(clip))); }
void ClipList::insert(qsizetype i, Clip clip) { m_refs.insert(i, makeClipRef(std::move(clip))); }
void ClipList::replace(qsizetype i, Clip clip) { m_refs.replace(i, makeClipRef(std::move(clip))); }

QList<Clip> ClipList::toList() const
{
    QList<Clip> out;
    out.reserve(m_refs.size());
    for (const ClipRef &r : m_refs)
        out.append(*r);
    return out;
}

bool operator==(const ClipList &a, const ClipList &b)
{
    if (a.m_refs.size() != b.m_refs.size())
        return false;
    for (qsizetype i = 0; i < a.m_refs.size(); ++i) {
        const ClipRef &x = a.m_refs.at(i);
        const ClipRef &y = b.m_refs.at(i);
        if (x != y && !(*x == *y))
            return false;
    }
    return true;
}

} // namespace ondrel
