#pragma once

#include <QHash>
#include <QImage>
#include <QString>

#include <list>
#include <optional>

namespace ondrel {

// What identifies one file's picture: its path, the size and the modification time, read
// without opening it (links followed).
struct FileStamp {
    bool regular = false;
    qint64 size = 0;
    std::optional<double> modified; // seconds since 1970, to the nanosecond the file system keeps

    // None when nothing can be read at the path.
    static std::optional<FileStamp> of(const QString &path);
};

// The pictures of recently shown files, for the main thread only: least recently used entries go
// first once there are more than `countLimit` of them or their costs add up to more than
// `costLimit`. Only pictures are kept, never failures.
class ThumbnailCache {
public:
    static constexpr int kCountLimit = 128;
    static constexpr qint64 kCostLimit = 32 * 1024 * 1024;
    static constexpr qint64 kMaximumEntryCost = 4 * 1024 * 1024;

    explicit ThumbnailCache(int countLimit = kCountLimit, qint64 costLimit = kCostLimit)
        : m_countLimit(countLimit), m_costLimit(costLimit)
    {
    }

    // path|kind|size|modified, the time as the shortest decimal that reads back as the same
    // double, with ".0" on whole numbers ("0.0" without a time).
    static QString key(const QString &path, const QString &kind, qint64 size, std::optional<double> modified);
    static QString shortestDouble(double value);
    // width × height × 4, within 1 and 4 MiB.
    static qint64 cost(QSize size);
    static qint64 cost(double width, double height);

    // The picture under the key, now the most recently used; a null image when there is none.
    QImage find(const QString &key);
    void insert(const QString &key, const QImage &image);
    bool contains(const QString &key) const { return m_index.contains(key); }

    int count() const { return int(m_entries.size()); }
    qint64 totalCost() const { return m_totalCost; }

private:
    struct Entry {
        QString key;
        QImage image;
        qint64 cost;
    };
    void trim();

    int m_countLimit;
    qint64 m_costLimit;
    qint64 m_totalCost = 0;
    std::list<Entry> m_entries; // most recently used first
    QHash<QString, std::list<Entry>::iterator> m_index;
};

} // namespace ondrel
