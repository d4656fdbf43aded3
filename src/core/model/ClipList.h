#pragma once

#include <QList>
#include <QUuid>

#include <initializer_list>
#include <iterator>
#include <memory>

namespace ondrel {

struct Clip;

// One stored clip, shared by every list, snapshot and view that holds it. A clip is never
// changed in place: an edit makes a new record and puts it where the old one was.
using ClipRef = std::shared_ptr<const Clip>;

// The clips of a library in library order. Copying the list shares it; a change copies only
// the list of references, never a clip. Reading works like a list of clips.
class ClipList {
public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Clip;
        using difference_type = qsizetype;
        using pointer = const Clip *;
        using reference = const Clip &;

        const_iterator() = default;
        explicit const_iterator(QList<ClipRef>::const_iterator it) : m_it(it) {}
        reference operator*() const { return **m_it; }
        pointer operator->() const { return m_it->get(); }
        reference operator[](difference_type n) const { return *m_it[n]; }
        const_iterator &operator++() { ++m_it; return *this; }
        const_iterator operator++(int) { auto old = *this; ++m_it; return old; }
        const_iterator &operator--() { --m_it; return *this; }
        const_iterator operator--(int) { auto old = *this; --m_it; return old; }
        const_iterator &operator+=(difference_type n) { m_it += n; return *this; }
        const_iterator &operator-=(difference_type n) { m_it -= n; return *this; }
        friend const_iterator operator+(const_iterator a, difference_type n) { return a += n; }
        friend const_iterator operator+(difference_type n, const_iterator a) { return a += n; }
        friend const_iterator operator-(const_iterator a, difference_type n) { return a -= n; }
        friend difference_type operator-(const const_iterator &a, const const_iterator &b) { return a.m_it - b.m_it; }
        friend bool operator==(const const_iterator &a, const const_iterator &b) { return a.m_it == b.m_it; }
        friend bool operator<(const const_iterator &a, const const_iterator &b) { return a.m_it < b.m_it; }
        friend bool operator>(const const_iterator &a, const const_iterator &b) { return b.m_it < a.m_it; }
        friend bool operator<=(const const_iterator &a, const const_iterator &b) { return !(b.m_it < a.m_it); }
        friend bool operator>=(const const_iterator &a, const const_iterator &b) { return !(a.m_it < b.m_it); }
        // The shared record under the iterator.
        const ClipRef &ref() const { return *m_it; }

    private:
        QList<ClipRef>::const_iterator m_it;
    };
    using iterator = const_iterator;
    using value_type = Clip;
    using size_type = qsizetype;

    ClipList() = default;
    ClipList(std::initializer_list<Clip> clips);
    // Builds shared records of plain clips (each one is copied once).
    ClipList(const QList<Clip> &clips); // NOLINT(google-explicit-constructor): reads like a list of clips
    explicit ClipList(QList<ClipRef> refs) : m_refs(std::move(refs)) {}

    qsizetype size() const { return m_refs.size(); }
    qsizetype count() const { return m_refs.size(); }
    bool isEmpty() const { return m_refs.isEmpty(); }
    bool empty() const { return m_refs.isEmpty(); }
    const Clip &at(qsizetype i) const { return *m_refs.at(i); }
    const Clip &operator[](qsizetype i) const { return *m_refs.at(i); }
    const Clip &first() const { return *m_refs.constFirst(); }
    const Clip &constFirst() const { return *m_refs.constFirst(); }
    const Clip &last() const { return *m_refs.constLast(); }
    const Clip &constLast() const { return *m_refs.constLast(); }
    const ClipRef &ref(qsizetype i) const { return m_refs.at(i); }
    const QList<ClipRef> &refs() const { return m_refs; }

    const_iterator begin() const { return const_iterator(m_refs.cbegin()); }
    const_iterator end() const { return const_iterator(m_refs.cend()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    // Position of this very record (compares addresses only), or -1.
    qsizetype indexOf(const Clip *record) const;

    void reserve(qsizetype n) { m_refs.reserve(n); }
    void clear() { m_refs.clear(); }
    void append(Clip clip);
    void append(ClipRef ref) { m_refs.append(std::move(ref)); }
    void prepend(Clip clip);
    void prepend(ClipRef ref) { m_refs.prepend(std::move(ref)); }
    void insert(qsizetype i, Clip clip);
    void insert(qsizetype i, ClipRef ref) { m_refs.insert(i, std::move(ref)); }
    void replace(qsizetype i, Clip clip);
    void replace(qsizetype i, ClipRef ref) { m_refs.replace(i, std::move(ref)); }
    void removeAt(qsizetype i) { m_refs.removeAt(i); }
    void remove(qsizetype i) { m_refs.removeAt(i); }
    ClipRef takeAt(qsizetype i) { return m_refs.takeAt(i); }
    void move(qsizetype from, qsizetype to) { m_refs.move(from, to); }
    template <typename Predicate>
    qsizetype removeIf(Predicate pred)
    {
        return m_refs.removeIf([&pred](const ClipRef &r) { return pred(*r); });
    }

    // Plain copies of every clip (for code that needs a list of values).
    QList<Clip> toList() const;

    // Equal clips in equal order (shared records compare by address first).
    friend bool operator==(const ClipList &a, const ClipList &b);

private:
    QList<ClipRef> m_refs;
};

ClipRef makeClipRef(Clip clip);

} // namespace ondrel
