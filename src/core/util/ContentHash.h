#pragma once

#include <QByteArray>
#include <QString>

namespace ondrel {

// A fast 64-bit digest of a byte stream, for recognising a file the program wrote itself (the
// change journal names the library document it applies to by it). Not a cryptographic hash:
// it tells versions of our own files apart, it does not defend against a forger. The bytes may
// come in pieces of any size; the digest is the same as for the whole at once.
class ContentHash {
public:
    void add(const char *data, qsizetype size);
    quint64 value() const;
    qint64 size() const { return m_size; }

    static quint64 of(const QByteArray &bytes);
    // 16 lowercase hexadecimal digits.
    static QString text(quint64 value);
    static QByteArray hex(quint64 value);

private:
    void mix(quint64 word);
    quint64 m_state = 0x9E3779B97F4A7C15ull;
    qint64 m_size = 0;
    // Bytes of an unfinished 8-byte word, in order.
    unsigned char m_tail[8] = {};
    int m_tailSize = 0;
};

} // namespace ondrel
