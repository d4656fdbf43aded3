/*
 * Keeps records in a name-ordered map and answers the sync calls from it. Query, fetch and modify
 * calls first pass through enter(), which counts the call and plays the next scripted fault;
 * whole-call failures are thrown, while trouble with one record goes into that record's own
 * result. Saving reads files from the sender's paths into memory, and reading writes those bytes
 * out again as new files in a temporary folder. Change tags from one counter decide whether a save
 * is based on the current record.
 */
#include "MemoryDatabase.h"

#include "io/BackgroundFileIO.h"

#include <QFile>
#include <QFileInfo>

namespace ondrel {

namespace {

CloudError scripted(CloudCode code) { return CloudError(code, QStringLiteral("The server answered with code %1").arg(int(code))); }

// No value means the file could not be opened, which differs from an empty file: modify() refuses
// the record for the first and accepts the second.
std::optional<QByteArray> readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

} // namespace

// Counts file bytes only, so plain fields weigh nothing against the quota.
qint64 MemoryDatabase::Stored::bytes() const
{
    qint64 n = 0;
    for (const QList<QByteArray> &list : files) {
        for (const QByteArray &b : list)
            n += b.size();
    }
    return n;
}

MemoryDatabase::MemoryDatabase() : m_downloads(std::make_unique<QTemporaryDir>()) {}
MemoryDatabase::~MemoryDatabase() = default;

// Entries queue behind those still waiting, and each call takes one. With {none, code}, the next
// call passes and the one after it fails.
void MemoryDatabase::scriptCalls(const QList<std::optional<CloudCode>> &calls) { m_script += calls; }

void MemoryDatabase::failNextCalls(int count, CloudCode code)
{
    for (int i = 0; i < count; ++i)
        m_script.append(code);
}

// Unlike the call script, this fault is not used up: it stays until it is cleared with no code.
void MemoryDatabase::failRecord(const QString &name, std::optional<CloudCode> code)
{
    if (code)
        m_recordFaults.insert(name, *code);
    else
        m_recordFaults.remove(name);
}

void MemoryDatabase::loseAsset(const QString &name, qsizetype index) { m_lostAssets[name].insert(index); }

qint64 MemoryDatabase::storedBytes() const
{
    qint64 n = 0;
    for (const Stored &s : m_records)
        n += s.bytes();
    return n;
}

// The callback runs before the script is looked at, so a fault it adds to an empty script hits
// this same call. Calls that fail are counted too.
void MemoryDatabase::enter(const QString &kind)
{
    m_calls[kind] += 1;
    if (m_onCall)
        m_onCall(kind);
    if (!m_script.isEmpty()) {
        const std::optional<CloudCode> next = m_script.takeFirst();
        if (next)
            throw scripted(*next);
    }
}

// With `all` set, `keys` is ignored and no attachment is treated as lost. Otherwise just the named
// fields are loaded, so an empty key list gives a record with its tag alone. Each file returned is
// written anew to the download folder, even though the method is const.
std::optional<CloudRecord> MemoryDatabase::recordOf(const QString &name, const QStringList &keys, bool all) const
{
    const auto it = m_records.constFind(name);
    if (it == m_records.constEnd())
        return std::nullopt;
    CloudRecord record(name);
    record.setTag(it->tag);
    for (auto f = it->fields.cbegin(); f != it->fields.cend(); ++f) {
        if (all || keys.contains(f.key()))
            record.load(f.key(), f.value());
    }
    const QSet<qsizetype> lost = m_lostAssets.value(name);
    for (auto f = it->files.cbegin(); f != it->files.cend(); ++f) {
        if (!all && !keys.contains(f.key()))
            continue;
        CloudAssetList list;
        for (qsizetype i = 0; i < f->size(); ++i) {
            if (f.key() == QStringLiteral("assets") && lost.contains(i)) {
                // An asset without a path holds the place, so the attachments after it keep their
                // index.
                list.append(CloudAsset{});
                continue;
            }
            // The counter never restarts, so two reads of the same record get separate files.
            const QString path = m_downloads->filePath(QString::number(++m_fileCounter));
            BackgroundFileIO::write(f->at(i), path, CancellationToken());
            list.append(CloudAsset{path});
        }
        // A list holding one file must come back as a list and a single asset as an asset; the
        // byte lists look alike, so listFields tells them apart.
        if (it->listFields.contains(f.key()))
            record.load(f.key(), list);
        else if (!list.isEmpty())
            record.load(f.key(), list.constFirst());
    }
    return record;
}

// The cursor is a position in name order. With 5 records and a limit of 2, the pages start at 0, 2
// and 4, and the last has no cursor. Records that fail still fill a place, which keeps the
// position right.
CloudPage MemoryDatabase::page(qsizetype from, const QStringList &keys, int limit) const
{
    CloudPage page;
    auto it = m_records.constBegin() + from;
    for (; it != m_records.constEnd() && page.results.size() < limit; ++it) {
        CloudResult r{it.key(), std::nullopt, std::nullopt};
        if (const auto fault = m_recordFaults.constFind(it.key()); fault != m_recordFaults.constEnd())
            r.error = scripted(*fault);
        else
            r.record = recordOf(it.key(), keys, false);
        page.results.append(std::move(r));
    }
    if (it != m_records.constEnd())
        page.cursor = QString::number(from + page.results.size());
    return page;
}

QCoro::Task<CloudPage> MemoryDatabase::query(QStringList keys, int limit)
{
    enter(QStringLiteral("query"));
    if (!m_exists)
        throw scripted(CloudCode::unknownItem);
    co_return page(0, keys, limit);
}

QCoro::Task<CloudPage> MemoryDatabase::queryMore(QString cursor, QStringList keys, int limit)
{
    enter(QStringLiteral("query"));
    if (!m_exists)
        throw scripted(CloudCode::unknownItem);
    // The position is capped at the record count because records may have gone since the cursor
    // was given; stepping past the end of the map would be invalid.
    co_return page(std::min<qsizetype>(cursor.toLongLong(), m_records.size()), keys, limit);
}

QCoro::Task<QList<CloudResult>> MemoryDatabase::fetch(QStringList names, QStringList keys)
{
    enter(QStringLiteral("fetch"));
    if (!m_exists)
        throw scripted(CloudCode::unknownItem);
    m_fetchSizes.append(names.size());
    QList<CloudResult> results;
    // Results follow the order of the names asked for, and a name that is not held gets its own
    // unknownItem without failing the rest.
    for (const QString &name : std::as_const(names)) {
        CloudResult r{name, std::nullopt, std::nullopt};
        if (const auto fault = m_recordFaults.constFind(name); fault != m_recordFaults.constEnd())
            r.error = scripted(*fault);
        else if (auto record = recordOf(name, keys, false))
            r.record = std::move(record);
        else
            r.error = scripted(CloudCode::unknownItem);
        results.append(std::move(r));
    }
    co_return results;
}

QCoro::Task<void> MemoryDatabase::discardReceivedFiles()
{
    // Dropping the old folder deletes its files, so paths in records handed out earlier stop
    // working. This call skips enter(), so it neither counts nor uses up a scripted fault.
    m_downloads = std::make_unique<QTemporaryDir>();
    co_return;
}

// Replaces the whole record with no check of tags, limits or quota. A file that cannot be read is
// held as empty bytes.
void MemoryDatabase::put(const CloudRecord &record)
{
    Stored stored;
    stored.tag = QStringLiteral("t%1").arg(++m_tagCounter);
    for (auto f = record.fields().cbegin(); f != record.fields().cend(); ++f) {
        if (const auto *asset = std::get_if<CloudAsset>(&f.value())) {
            stored.files.insert(f.key(), {readFile(asset->path).value_or(QByteArray())});
        } else if (const auto *list = std::get_if<CloudAssetList>(&f.value())) {
            QList<QByteArray> bytes;
            for (const CloudAsset &a : *list)
                bytes.append(readFile(a.path).value_or(QByteArray()));
            stored.files.insert(f.key(), bytes);
            stored.listFields.insert(f.key());
        } else {
            stored.fields.insert(f.key(), f.value());
        }
    }
    m_records.insert(record.name(), stored);
    m_exists = true;
}

QCoro::Task<QList<CloudResult>> MemoryDatabase::modify(QList<CloudRecord> records)
{
    enter(QStringLiteral("modify"));
    // Both limits are checked before anything is stored, so a request over either leaves the
    // records untouched. Zero turns a limit off.
    if (m_maxRecords > 0 && records.size() > m_maxRecords)
        throw scripted(CloudCode::limitExceeded);
    qint64 sent = 0;
    for (const CloudRecord &record : std::as_const(records)) {
        // Only files in changed fields count as sent; an unchanged attachment costs nothing.
        for (const QString &key : record.changedKeys()) {
            const CloudValue *v = record.value(key);
            if (!v)
                continue;
            if (const auto *asset = std::get_if<CloudAsset>(v))
                sent += QFileInfo(asset->path).size();
            else if (const auto *list = std::get_if<CloudAssetList>(v))
                for (const CloudAsset &a : *list)
                    sent += QFileInfo(a.path).size();
        }
    }
    if (m_maxBytes > 0 && sent > m_maxBytes)
        throw scripted(CloudCode::limitExceeded);
    m_batchSizes.append(records.size());
    m_sentBytes.append(sent);
    m_exists = true;

    QList<CloudResult> results;
    // Records are decided one after another, so a later one sees the tags and stored bytes left by
    // earlier ones, and one failure does not undo the others.
    for (const CloudRecord &record : std::as_const(records)) {
        CloudResult r{record.name(), std::nullopt, std::nullopt};
        const auto held = m_records.constFind(record.name());
        if (const auto fault = m_recordFaults.constFind(record.name()); fault != m_recordFaults.constEnd()) {
            // An empty tag means the sender believes the record is new, so finding one already
            // held is a conflict. The error carries the full held record, files included.
            r.error = scripted(*fault);
        } else if (record.tag().isEmpty() && held != m_records.constEnd()) {
            r.error = CloudError(CloudCode::serverRecordChanged, QStringLiteral("The record exists"))
                          .withServerRecord(*recordOf(record.name(), {}, true));
        } else if (!record.tag().isEmpty() && held == m_records.constEnd()) {
            r.error = scripted(CloudCode::unknownItem);
        } else if (!record.tag().isEmpty() && held->tag != record.tag()) {
            r.error = CloudError(CloudCode::serverRecordChanged, QStringLiteral("The record changed"))
                          .withServerRecord(*recordOf(record.name(), {}, true));
        } else {
            // Works on a copy that starts from the held record: fields the sender did not change
            // survive, and a refused save leaves the held one as it was.
            Stored next = held != m_records.constEnd() ? *held : Stored();
            bool readable = true;
            for (const QString &key : record.changedKeys()) {
                // The key is cleared from all three places, so a field that turns from a list into
                // a single asset leaves no trace of its old shape. A changed key without a value
                // ends here, as a removal.
                next.fields.remove(key);
                next.files.remove(key);
                next.listFields.remove(key);
                const CloudValue *v = record.value(key);
                if (!v)
                    continue;
                if (const auto *asset = std::get_if<CloudAsset>(v)) {
                    const auto bytes = readFile(asset->path);
                    readable = readable && bytes.has_value();
                    next.files.insert(key, {bytes.value_or(QByteArray())});
                } else if (const auto *list = std::get_if<CloudAssetList>(v)) {
                    QList<QByteArray> all;
                    for (const CloudAsset &a : *list) {
                        const auto bytes = readFile(a.path);
                        readable = readable && bytes.has_value();
                        all.append(bytes.value_or(QByteArray()));
                    }
                    next.files.insert(key, all);
                    next.listFields.insert(key);
                } else {
                    next.fields.insert(key, *v);
                }
            }
            // The bytes being replaced are taken off first. With a quota of 100, 90 stored and a
            // record growing from 30 to 50, the total would be 110 and is refused; exactly 100 is
            // allowed.
            const qint64 before = held != m_records.constEnd() ? held->bytes() : 0;
            if (!readable) {
                r.error = scripted(CloudCode::assetFileNotFound);
            } else if (m_quota > 0 && storedBytes() - before + next.bytes() > m_quota) {
                r.error = scripted(CloudCode::quotaExceeded);
            } else {
                next.tag = QStringLiteral("t%1").arg(++m_tagCounter);
                m_records.insert(record.name(), next);
                // A successful save makes this record's attachments arrive whole again.
                m_lostAssets.remove(record.name());
                // Asks for the plain fields only, so the answer has the new tag but no assets, and
                // no download files are written.
                CloudRecord saved = *recordOf(record.name(), QStringList(next.fields.keys()), false);
                r.record = saved;
            }
        }
        results.append(std::move(r));
    }
    co_return results;
}

} // namespace ondrel
