#pragma once

#include "CloudDatabase.h"

#include <QHash>
#include <QMap>
#include <QTemporaryDir>

#include <functional>
#include <optional>

namespace ondrel {

// A sync database held in memory, deterministic, with its own change tags, and a script of
// faults: what the next calls answer, a code for a named record, limits per request, a quota and
// a missing database. Received files are written into a private folder of its own, like a real
// backend's downloads. For tests and benchmarks of the sync phases.
class MemoryDatabase final : public CloudDatabase {
public:
    MemoryDatabase();
    ~MemoryDatabase() override;

    QCoro::Task<CloudPage> query(QStringList keys, int limit) override;
    QCoro::Task<CloudPage> queryMore(QString cursor, QStringList keys, int limit) override;
    QCoro::Task<QList<CloudResult>> fetch(QStringList names, QStringList keys) override;
    QCoro::Task<QList<CloudResult>> modify(QList<CloudRecord> records) override;
    QCoro::Task<void> discardReceivedFiles() override;

    // --- The fault script ---
    // The next calls (any kind), in order: a code makes the whole call fail, none lets it through.
    void scriptCalls(const QList<std::optional<CloudCode>> &calls);
    void failNextCalls(int count, CloudCode code);
    // Every fetch or save of this record fails with this code (none: it works again).
    void failRecord(const QString &name, std::optional<CloudCode> code);
    // A save of more records or more bytes (payloads and files sent) fails with limitExceeded.
    void setMaxRecordsPerRequest(int records) { m_maxRecords = records; }
    void setMaxBytesPerRequest(qint64 bytes) { m_maxBytes = bytes; }
    // Records that would bring the stored bytes over the quota fail with quotaExceeded.
    void setQuotaBytes(qint64 bytes) { m_quota = bytes; }
    // Without the database, queries and fetches fail with unknownItem; the first save makes it.
    void setExists(bool exists) { m_exists = exists; }
    // Called at the start of every call with its kind ("query", "fetch", "modify").
    void setOnCall(std::function<void(const QString &kind)> f) { m_onCall = std::move(f); }
    // The file at this index of the record's `assets` is lost: it arrives without a local file.
    void loseAsset(const QString &name, qsizetype index);

    // --- What it holds ---
    struct Stored {
        QString tag;
        QMap<QString, CloudValue> fields;                    // assets not included
        QHash<QString, QList<QByteArray>> files;             // asset fields: their bytes
        QSet<QString> listFields;                            // asset fields that are lists
        qint64 bytes() const;
    };
    const QMap<QString, Stored> &records() const { return m_records; }
    // Puts a record as the server would hold it (files read from their paths now).
    void put(const CloudRecord &record);
    // Calls made so far, by kind, and the records of every save.
    int calls(const QString &kind) const { return m_calls.value(kind); }
    const QList<qsizetype> &savedBatchSizes() const { return m_batchSizes; }
    const QList<qsizetype> &fetchSizes() const { return m_fetchSizes; }
    // The bytes of files (payloads and attachments) each save sent.
    const QList<qint64> &sentBytes() const { return m_sentBytes; }
    qint64 storedBytes() const;
    // A whole-record read (all fields) as the server holds it.
    std::optional<CloudRecord> read(const QString &name) const { return recordOf(name, {}, true); }

private:
    void enter(const QString &kind);
    std::optional<CloudRecord> recordOf(const QString &name, const QStringList &keys, bool all) const;
    CloudPage page(qsizetype from, const QStringList &keys, int limit) const;

    QMap<QString, Stored> m_records;
    QList<std::optional<CloudCode>> m_script;
    QHash<QString, CloudCode> m_recordFaults;
    QHash<QString, QSet<qsizetype>> m_lostAssets;
    int m_maxRecords = 0;
    qint64 m_maxBytes = 0;
    qint64 m_quota = 0;
    bool m_exists = true;
    quint64 m_tagCounter = 0;
    std::function<void(const QString &)> m_onCall;
    QHash<QString, int> m_calls;
    QList<qsizetype> m_batchSizes;
    QList<qsizetype> m_fetchSizes;
    QList<qint64> m_sentBytes;
    std::unique_ptr<QTemporaryDir> m_downloads;
    mutable quint64 m_fileCounter = 0;
};

} // namespace ondrel
