#pragma once

#include "sync/CloudDatabase.h"

#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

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
// attachments "payload" and "asset-0", "asset-1", …; the metadata pages are the database's
// changes feed, saves go through `_bulk_docs`. Basic authentication over TLS (plain http only to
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
    QCoro::Task<CloudPage> changes(QString since, QStringList keys, int limit);
    QCoro::Task<Reply> changesRequest(const QString &since, int limit);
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
    // The page after the last one received, asked for as soon as that page arrived (its cursor
    // closes the answer): the server gathers it while the page is decoded. Used when the next
    // page asked for is this one; replaced otherwise.
    struct NextPage {
        QString since;
        int limit = 0;
        QCoro::Task<Reply> reply;
    };
    std::optional<NextPage> m_nextPage;
};

} // namespace ondrel
