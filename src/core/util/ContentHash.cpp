/*
 * Computes a 64-bit digest of a byte stream that arrives in pieces. add() cuts the stream into
 * 8-byte words for mix() and keeps the unfinished rest in the tail, while value() folds in that
 * rest and the total length. value() leaves the object unchanged, so it may be read midway and
 * more bytes added.
 */
#include "ContentHash.h"

#include <cstring>

namespace ondrel {

namespace {

constexpr quint64 kMultiplier1 = 0x87C37B91114253D5ull;
constexpr quint64 kMultiplier2 = 0x4CF5AD432745937Full;

// r must lie between 1 and 63: a shift by 64 is undefined.
inline quint64 rotl(quint64 x, int r) { return (x << r) | (x >> (64 - r)); }

inline quint64 finalMix(quint64 h)
{
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

} // namespace

// One 64-bit step of the MurmurHash3 body per word; little-endian words on every machine this
// runs on, so the digest of a file is the same wherever it is computed.
inline void ContentHash::mix(quint64 word)
{
    word *= kMultiplier1;
    word = rotl(word, 31);
    word *= kMultiplier2;
    m_state ^= word;
    m_state = rotl(m_state, 27) * 5 + 0x52DCE729;
}

void ContentHash::add(const char *data, qsizetype size)
{
    if (size <= 0)
        return;
    m_size += size;
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    if (m_tailSize > 0) {
        while (m_tailSize < 8 && size > 0) {
            m_tail[m_tailSize++] = *p++;
            --size;
        }
        // The piece was too short to complete the word and now sits wholly in the tail.
        if (m_tailSize < 8)
            return;
        quint64 word;
        std::memcpy(&word, m_tail, 8);
        mix(word);
        m_tailSize = 0;
    }
    while (size >= 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        mix(word);
        p += 8;
        size -= 8;
    }
    // At most 7 bytes remain here. After pieces of 5 and 6 bytes, 3 of the second completed the
    // first word and 3 are kept.
    std::memcpy(m_tail, p, size_t(size));
    m_tailSize = int(size);
}

quint64 ContentHash::value() const
{
    quint64 h = m_state;
    if (m_tailSize > 0) {
        quint64 word = 0;
        std::memcpy(&word, m_tail, size_t(m_tailSize));
        word *= kMultiplier1;
        word = rotl(word, 31);
        word *= kMultiplier2;
        h ^= word;
    }
    // The tail is padded with zeros, so the length is what separates a short tail from the same
    // one followed by a zero byte.
    h ^= quint64(m_size);
    return finalMix(h);
}

quint64 ContentHash::of(const QByteArray &bytes)
{
    ContentHash hash;
    hash.add(bytes.constData(), bytes.size());
    return hash.value();
}

// Padding keeps the width fixed: 0xab becomes fourteen zeros and then ab.
QByteArray ContentHash::hex(quint64 value) { return QByteArray::number(value, 16).rightJustified(16, '0'); }

QString ContentHash::text(quint64 value) { return QString::fromLatin1(hex(value)); }

} // namespace ondrel
