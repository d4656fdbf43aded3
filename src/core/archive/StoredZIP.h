#pragma once

#include "util/CancellationToken.h"

#include <QByteArray>
#include <QString>

namespace ondrel {

// Writes a ZIP archive of stored (uncompressed) entries in memory: local headers with the
// data, then the central directory and its end record. Every date is 1980-01-01 00:00, no
// extra fields, no comments, no UTF-8 flag. Throws SharePackageError tooLarge when an entry
// would take the archive past its limit; a failed add() leaves the writer unchanged.
class StoredZIP {
public:
    explicit StoredZIP(qint64 limit) : m_limit(limit) {}

    void add(const QString &name, const QByteArray &data, const CancellationToken &token);
    // The size the finished archive would have now.
    qint64 byteCount() const { return m_entries.size() + m_central.size() + 22; }
    quint16 count() const { return m_count; }
    QByteArray finish(const CancellationToken &token) const;

    // Standard ZIP CRC-32 (reflected 0xEDB88320), in 65,536-byte pieces with a cancellation
    // check before each; empty data gives 0.
    static quint32 crc32(const QByteArray &data, const CancellationToken &token);

private:
    QByteArray m_entries;
    QByteArray m_central;
    quint16 m_count = 0;
    qint64 m_limit;
};

} // namespace ondrel
