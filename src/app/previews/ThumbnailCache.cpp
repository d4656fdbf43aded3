/*
 * Keeps pictures in a list ordered by use, with a hash from key to list node so that a lookup need
 * not walk the list. insert() puts an entry at the front, and trim() drops entries from the back
 * until both limits hold. The list, the hash and the running cost describe the same entries, so
 * adding or dropping one must change all three.
 */
#include "ThumbnailCache.h"

#include <QFile>

#include <charconv>
#include <cmath>

#include <sys/stat.h>

namespace ondrel {

std::optional<FileStamp> FileStamp::of(const QString &path)
{
    struct stat st {};
    // Folders and devices get a stamp too, with `regular` false, so a caller that wants a file
    // must test it.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    FileStamp stamp;
    stamp.regular = S_ISREG(st.st_mode);
    stamp.size = qint64(st.st_size);
    stamp.modified = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
    return stamp;
}

QString ThumbnailCache::shortestDouble(double value)
{
    // Plain digits below 1e16, as a double's own description writes it; an exponent above.
    char buffer[400];
    const auto result = std::fabs(value) < 1e16 ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
                                                : std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    // 1700000000 becomes "1700000000.0"; infinities and NaN get no suffix.
    if (std::isfinite(value) && !text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

QString ThumbnailCache::key(const QString &path, const QString &kind, qint64 size, std::optional<double> modified)
{
    return path + u'|' + kind + u'|' + QString::number(size) + u'|' + shortestDouble(modified.value_or(0.0));
}

qint64 ThumbnailCache::cost(double width, double height)
{
    if (!std::isfinite(width) || !std::isfinite(height))
        return kMaximumEntryCost;
    const double raw = width * height * 4;
    // An empty size still costs 1. 500 × 400 gives 800,000, and 1024 × 1024 just reaches the cap.
    if (!(raw >= 1))
        return 1;
    if (raw >= double(kMaximumEntryCost))
        return kMaximumEntryCost;
    return qint64(raw);
}

qint64 ThumbnailCache::cost(QSize size)
{
    return cost(double(size.width()), double(size.height()));
}

QImage ThumbnailCache::find(const QString &key)
{
    const auto it = m_index.constFind(key);
    if (it == m_index.constEnd())
        return {};
    // splice() relinks the node without copying it, so the iterator held in the index stays valid.
    m_entries.splice(m_entries.begin(), m_entries, it.value());
    return m_entries.front().image;
}

void ThumbnailCache::insert(const QString &key, const QImage &image)
{
    if (image.isNull())
        return;
    if (const auto it = m_index.constFind(key); it != m_index.constEnd()) {
        // The old entry's cost leaves the total first, or the key would be counted twice.
        m_totalCost -= it.value()->cost;
        m_entries.erase(it.value());
        m_index.remove(key);
    }
    const qint64 entryCost = cost(image.size());
    m_entries.push_front(Entry{key, image, entryCost});
    m_index.insert(key, m_entries.begin());
    m_totalCost += entryCost;
    trim();
}

void ThumbnailCache::trim()
{
    while (!m_entries.empty() && (int(m_entries.size()) > m_countLimit || m_totalCost > m_costLimit)) {
        const Entry &last = m_entries.back();
        m_totalCost -= last.cost;
        // `last` refers into the node, so its key must be used before pop_back() frees it.
        m_index.remove(last.key);
        m_entries.pop_back();
    }
}

} // namespace ondrel
