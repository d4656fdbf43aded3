/*
 * Builds the archive in two buffers that grow together: each entry adds its header and data to one
 * and its directory record to the other, and finishing joins them in that order and appends the
 * end record. Because the entries come first, an offset taken while adding still holds in the
 * finished file. The steps that can throw come before the first append, so the two buffers and the
 * count stay in step.
 */
#include "StoredZIP.h"

#include "SharePackage.h"

#include <array>

namespace ondrel {

namespace {

const std::array<quint32, 256> &crcTable()
{
    // A function-local static is built once, on first use, even when several threads arrive
    // together.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// ZIP numbers are stored low byte first, whatever the machine's own order: 0x0021 is appended as
// 21 00.
void put16(QByteArray &out, quint32 v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

void put32(QByteArray &out, quint32 v)
{
    put16(out, v & 0xFFFF);
    put16(out, (v >> 16) & 0xFFFF);
}

constexpr quint32 kVersion = 20;
// Day in bits 0 to 4, month from bit 5, years since 1980 from bit 9: (1 << 5) | 1 is 0x0021.
constexpr quint32 kDosDate = 0x0021; // 1980-01-01

[[noreturn]] void tooLarge() { throw SharePackageError(SharePackageError::Code::tooLarge); }

} // namespace

quint32 StoredZIP::crc32(const QByteArray &data, const CancellationToken &token)
{
    const auto &table = crcTable();
    quint32 c = 0xFFFFFFFFu;
    constexpr qsizetype piece = 65'536;
    const auto *p = reinterpret_cast<const unsigned char *>(data.constData());
    for (qsizetype at = 0; at < data.size(); at += piece) {
        token.throwIfCancelled();
        const qsizetype end = std::min(at + piece, data.size());
        for (qsizetype i = at; i < end; ++i)
            c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    }
    return data.isEmpty() ? 0 : ~c;
}

void StoredZIP::add(const QString &name, const QByteArray &data, const CancellationToken &token)
{
    token.throwIfCancelled();
    const QByteArray nameBytes = name.toUtf8();
    // 76 is the 30 fixed bytes of a local header plus the 46 of a directory record, and the name
    // is written in both. A first entry "a.txt" of 10 bytes gives 22 + 76 + 10 + 10 = 118. The
    // other tests keep the count, size and name length within their 16-bit and 32-bit fields.
    if (m_count == 0xFFFF || data.size() > qint64(0xFFFFFFFFu) || nameBytes.size() > 0xFFFF
        || byteCount() + 76 + 2 * qint64(nameBytes.size()) + data.size() > m_limit)
        tooLarge();
    const quint32 crc = crc32(data, token);
    // Taken before the header is appended, so it points at this entry's own local header.
    const quint32 offset = quint32(m_entries.size());
    const quint32 size = quint32(data.size());

    put32(m_entries, 0x04034B50);
    put16(m_entries, kVersion);
    put16(m_entries, 0);        // flags
    put16(m_entries, 0);        // stored
    put16(m_entries, 0);        // time
    put16(m_entries, kDosDate); // date
    put32(m_entries, crc);
    put32(m_entries, size);
    put32(m_entries, size);
    put16(m_entries, quint32(nameBytes.size()));
    put16(m_entries, 0); // extra
    m_entries.append(nameBytes);
    m_entries.append(data);

    put32(m_central, 0x02014B50);
    put16(m_central, kVersion); // made by
    put16(m_central, kVersion); // needed
    put16(m_central, 0);
    put16(m_central, 0);
    put16(m_central, 0);
    put16(m_central, kDosDate);
    put32(m_central, crc);
    put32(m_central, size);
    put32(m_central, size);
    put16(m_central, quint32(nameBytes.size()));
    put16(m_central, 0); // extra
    put16(m_central, 0); // comment
    put16(m_central, 0); // disk
    put16(m_central, 0); // internal attributes
    put32(m_central, 0); // external attributes
    put32(m_central, offset);
    m_central.append(nameBytes);
    ++m_count;
}

QByteArray StoredZIP::finish(const CancellationToken &token) const
{
    token.throwIfCancelled();
    // Still needed after the checks in add(): an archive without entries takes 22 bytes, which a
    // smaller limit must refuse.
    if (byteCount() > m_limit)
        tooLarge();
    QByteArray out;
    out.reserve(byteCount());
    out.append(m_entries);
    out.append(m_central);
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    put16(out, m_count);
    put16(out, m_count);
    put32(out, quint32(m_central.size()));
    // The directory starts right after the entries, so their total size is its offset.
    put32(out, quint32(m_entries.size()));
    put16(out, 0);
    return out;
}

} // namespace ondrel
