#include "ClipList.h"

#include "Models.h"

namespace ondrel {

namespace {

// How far into a text its title is looked for: a derived title is its first non-empty line.
constexpr qsizetype kTitleSearch = 4096;

// `n` code units of `whole` from `from`, sharing its buffer (no copy). The result is a plain
// QString: copies share it, any change copies it first. Like every QString it is read by its size
// (it is not followed by a terminating zero).
QString sharedSlice(const QString &whole, qsizetype from, qsizetype n)
{
    QString::DataPointer part = whole.data_ptr(); // takes a reference to the buffer
    part.ptr += from;
    part.size = n;
    return QString(std::move(part));
}

// A record's title is most often the start of its text (the first line, cut): the title then
// shares the text's buffer instead of holding a second copy of those characters (at 50,000 clips,
// about a tenth of the library's memory). A title that is not in the text but sits in a much
// larger buffer (a part of the text an edit replaced) is copied into one of its own size, so
// that it never keeps the earlier text alive.
void shareTitleWithText(Clip &clip)
{
    QString &title = clip.title;
    const QString &text = clip.text;
    if (title.isEmpty())
        return;
    const QString::DataPointer &t = text.data_ptr();
    const QString::DataPointer &own = title.data_ptr();
    if (own.d && own.d == t.d)
        return; // already a part of this text
    if (t.d && title.size() <= text.size()) {
        const QStringView head = QStringView(text).left(std::min(text.size(), title.size() + kTitleSearch));
        const qsizetype at = head.indexOf(QStringView(title));
        if (at >= 0) {
            title = sharedSlice(text, at, title.size());
            return;
        }
    }
    if (own.d && own.constAllocatedCapacity() > 2 * title.size() + 64)
        title = QString(title.constData(), title.size());
}

} // namespace

// Every record is made here.
ClipRef makeClipRef(Clip clip)
{
    shareTitleWithText(clip);
    return std::make_shared<const Clip>(std::move(clip));
}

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
