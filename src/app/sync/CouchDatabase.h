#pragma once

#include "sync/CloudDatabase.h"

#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace ondrel {

class NetworkError;

// The user's account on a CouchDB-protocol sync server: the address of the user's own database
// and the credentials (the password comes from the keyring; nothing here writes it anywhere).
struct CouchAccount {
    QUrl database;
    QString user;
    QString password;
};

// The sync database on a CouchDB-protocol server, one database per user. A record is a document
// of type "OndrelItem" (`_id` the record name, `_rev` the change tag) whose files are its
// attachments "payload" and "asset-0", "asset-1", …; the metadata pages come from `_all_docs`,
// read in several ranges of identifiers at once, saves go through `_bulk_docs`. Basic authentication over TLS (plain http only to
// a loopback address), no redirect ever followed, every request bounded in time and size;
// received files are checked against their length and digest and written 0600 into a private
// folder. Lives on the main thread; decoding and encoding run on workers.
class CouchDatabase final : public CloudDatabase {
public:
    // `downloads`: a private folder (created 0700 when missing) that receives the files.
    CouchDatabase(CouchAccount account, QString downloads);
    ~CouchDatabase() override;

    // Why Ondrel does not talk to this address, or none when it may: https anywhere, http only
    // to a loopback address; no user name or password inside the address.
    static std::optional<QString> refusedAddress(const QUrl &database);
    // The sync error a failed connection to the server becomes: unreachable, a certificate that
    // could not be verified, or another network failure.
    static CloudError transportFailure(const NetworkError &error);

    QCoro::Task<CloudPage> query(QStringList keys, int limit) override;
    QCoro::Task<CloudPage> queryMore(QString cursor, QStringList keys, int limit) override;
    QCoro::Task<QList<CloudResult>> fetch(QStringList names, QStringList keys) override;
    QCoro::Task<QList<CloudResult>> modify(QList<CloudRecord> records) override;
    QCoro::Task<void> discardReceivedFiles() override;

    // The metadata is read in this many ranges of identifiers at once (the connections a
    // server gets from one client), each range holding at most kHeldPages pages not yet taken.
    static constexpr int kMetadataRanges = 6;
    static constexpr int kHeldPages = 2;
    // The identifiers between the ranges, in order (kMetadataRanges - 1 of them). Clip records
    // are most of a library and their names end in a random identifier, so the first digit of
    // that splits them evenly; every other name falls into the first or the last range. The
    // ranges cover every identifier whatever the names.
    static QStringList rangeBounds();

    // Bounds of every request.
    static constexpr int kTimeoutMs = 60'000;
    static constexpr qint64 kMaxAnswerBytes = qint64(64) << 20;
    // Documents whose files come to at most this many bytes bring their payload inline, with
    // at most kInlineRequestBytes of files a request.
    static constexpr qint64 kInlineDocumentBytes = qint64(1) << 20;
    static constexpr qint64 kInlineRequestBytes = qint64(24) << 20;

    struct Reply {
        int status = 0;
        QByteArray body;
    };

private:
    struct MetadataRead;
    // Reads one range of the metadata into `read`, page after page, while it has room.
    QCoro::Task<void> readRange(std::shared_ptr<MetadataRead> read, int range);
    // The next page of `read` that has arrived, from whichever range.
    QCoro::Task<CloudPage> nextPage(std::shared_ptr<MetadataRead> read);
    // Stops the metadata read under way, if any: its ranges ask for nothing more.
    void endRead();
    QCoro::Task<QList<CloudResult>> withFiles(QList<CloudResult> results, QStringList keys);
    QCoro::Task<QString> receiveFile(QString id, QString rev, QString attachment, qint64 length, QString digest);
    QCoro::Task<QList<CloudResult>> save(QList<CloudRecord> records, bool mayCreate);
    QCoro::Task<CloudResult> conflictOf(QString name);
    // The one place requests are made (on the connections' HTTP layer): the verb, the path below the database (empty: the
    // database itself), the query, the body, and the most bytes the answer may have.
    QCoro::Task<Reply> request(QByteArray verb, QString path, QString query, QByteArray body, qint64 cap);

    CouchAccount m_account;
    QString m_downloads;
    QNetworkAccessManager m_network;
    quint64 m_fileCounter = 0;
    // The metadata read under way: started by query(), followed by queryMore() with its cursor.
    std::shared_ptr<MetadataRead> m_read;
    quint64 m_reads = 0;
};

} // namespace ondrel
