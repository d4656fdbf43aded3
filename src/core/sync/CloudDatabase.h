#pragma once

#include "util/Date.h"
#include "util/Errors.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <variant>

namespace ondrel {

// The error codes a sync server's answer is sorted into. The numbers are fixed: the sync phases
// switch on them, and the status texts are chosen by them.
enum class CloudCode : int {
    internalError = 1,
    networkUnavailable = 3,
    networkFailure = 4,
    badContainer = 5,
    serviceUnavailable = 6,
    requestRateLimited = 7,
    missingEntitlement = 8,
    notAuthenticated = 9,
    permissionFailure = 10,
    unknownItem = 11,
    invalidArguments = 12,
    serverRecordChanged = 14,
    assetFileNotFound = 16,
    assetFileModified = 17,
    batchRequestFailed = 22,
    zoneBusy = 23,
    quotaExceeded = 25,
    limitExceeded = 27,
    accountTemporarilyUnavailable = 36,
};

// A file of a record: the local file to send, or the private copy of a received one. A received
// asset without a file (the server lost it) has an empty path.
struct CloudAsset {
    QString path;
    friend bool operator==(const CloudAsset &, const CloudAsset &) = default;
};
using CloudAssetList = QList<CloudAsset>;

// One field of a record: text, a number, a date, a file or a list of files.
using CloudValue = std::variant<QString, double, Date, CloudAsset, CloudAssetList>;

// One record of the sync database: its name, the server's change tag of the version it was read
// from (empty for a record the server has not seen), and its fields. Fields set or removed
// after reading are the record's changes: a save writes those and leaves the others as the
// server holds them. `serverCopy` is what the backend kept of the version it read (opaque to
// everybody else), so that a save can be made onto exactly that version.
class CloudRecord {
public:
    CloudRecord() = default;
    explicit CloudRecord(QString name) : m_name(std::move(name)) {}

    const QString &name() const { return m_name; }
    const QString &tag() const { return m_tag; }
    void setTag(QString tag) { m_tag = std::move(tag); }

    const CloudValue *value(const QString &key) const
    {
        const auto it = m_fields.constFind(key);
        return it == m_fields.constEnd() ? nullptr : &it.value();
    }
    template <typename T>
    const T *get(const QString &key) const
    {
        const CloudValue *v = value(key);
        return v ? std::get_if<T>(v) : nullptr;
    }
    bool has(const QString &key) const { return m_fields.contains(key); }
    const QMap<QString, CloudValue> &fields() const { return m_fields; }

    void set(const QString &key, CloudValue value)
    {
        m_fields.insert(key, std::move(value));
        m_changed.insert(key);
    }
    void remove(const QString &key)
    {
        m_fields.remove(key);
        m_changed.insert(key);
    }
    // Sets a field as received from the server (not a change).
    void load(const QString &key, CloudValue value) { m_fields.insert(key, std::move(value)); }
    // The keys set or removed since the record was read.
    const QSet<QString> &changedKeys() const { return m_changed; }
    void clearChanges() { m_changed.clear(); }

    std::shared_ptr<const QByteArray> serverCopy() const { return m_serverCopy; }
    void setServerCopy(std::shared_ptr<const QByteArray> copy) { m_serverCopy = std::move(copy); }

private:
    QString m_name;
    QString m_tag;
    QMap<QString, CloudValue> m_fields;
    QSet<QString> m_changed;
    std::shared_ptr<const QByteArray> m_serverCopy;
};

// A failed request or record. A conflict (serverRecordChanged) carries the server's current
// record when the server gave it.
class CloudError final : public Error {
public:
    CloudError(CloudCode code, QString description) : m_code(code), m_description(std::move(description)) {}
    CloudCode code() const { return m_code; }
    QString description() const override { return m_description; }
    const std::optional<CloudRecord> &serverRecord() const { return m_serverRecord; }
    CloudError &withServerRecord(CloudRecord record)
    {
        m_serverRecord = std::move(record);
        return *this;
    }

private:
    CloudCode m_code;
    QString m_description;
    std::optional<CloudRecord> m_serverRecord;
};

// What became of one record of a request: the record, or its error.
struct CloudResult {
    QString name;
    std::optional<CloudRecord> record;
    std::optional<CloudError> error;
};

struct CloudPage {
    QList<CloudResult> results;
    // Where the next page starts; none after the last page.
    std::optional<QString> cursor;
};

// The user's sync database: every record of the one record type, read in pages, fetched by name
// with chosen fields, and saved. A request that fails as a whole throws CloudError; a record that
// fails inside a request has its error in its result. Requests run on the caller's thread's
// event loop and never block it.
class CloudDatabase {
public:
    virtual ~CloudDatabase() = default;

    // The first page of every record, with only the fields named in `keys`, at most `limit` a page.
    virtual QCoro::Task<CloudPage> query(QStringList keys, int limit) = 0;
    // The page after `cursor`.
    virtual QCoro::Task<CloudPage> queryMore(QString cursor, QStringList keys, int limit) = 0;
    // The named records with the fields of `keys`; files arrive as private local copies. A name
    // the server does not hold gives unknownItem in its result.
    virtual QCoro::Task<QList<CloudResult>> fetch(QStringList names, QStringList keys) = 0;
    // Saves each record only when the server's version is still the one it was read from
    // (unknownItem when a record with a tag is gone, serverRecordChanged with the server's
    // record when it changed or when a new record's name is taken). Records succeed or fail
    // one by one; each result carries the saved record with its new tag.
    virtual QCoro::Task<QList<CloudResult>> modify(QList<CloudRecord> records) = 0;
    // Removes the local copies of every file received so far (the caller is done with them).
    virtual QCoro::Task<void> discardReceivedFiles() = 0;
};

} // namespace ondrel
