/*
 * Keeps sync records as documents of a CouchDB database over HTTP: plain fields become JSON
 * members, while the payload and the assets become attachments. A metadata read begins with
 * query(), which lets several coroutines page through separate identifier ranges, and queryMore()
 * hands out what they gathered until a page comes without a cursor. Just one such read exists at a
 * time; fetch(), modify(), discardReceivedFiles() and a new query() end it. fetch() reads
 * documents by name and then downloads the wanted attachments into files, and modify() encodes
 * records into one bulk request and sorts the answer into stored, conflicting and refused. Page
 * parsing, encoding, hashing and file writing run in workers that get copies instead of the
 * object. A failed request throws a CloudError, while trouble with a single record is reported in
 * that record's result.
 */
#include "CouchDatabase.h"

#include "net/HttpFetch.h"
#include "net/IntegrationError.h"

#include "io/AtomicFile.h"
#include "io/BackgroundFileIO.h"
#include "io/FileSystem.h"
#include "json/JsonWriter.h"
#include "sync/CloudRecordFormat.h"
#include "util/OnceSignal.h"
#include "util/SignalWait.h"

#include <QCoro/QCoroFuture>

#include <QCryptographicHash>
#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

#include <simdjson.h>

#include <array>

namespace ondrel {

namespace {

// Written into each document and demanded by recordOf(), so documents of another type in the same
// database are passed over. Changing the text would make documents stored earlier invisible.
const QString kType = QStringLiteral("OndrelItem");
const QString kPayloadAttachment = QStringLiteral("payload");
// Also used in encode() as the one marker in `dropped` that stands for the whole set of assets.
const QString kAssetPrefix = QStringLiteral("asset-");
// The fields recordOf() looks for among the JSON members. The payload and the assets are missing
// here because they travel as attachments and are loaded later by withFiles().
const QStringList kPlainFields = {CloudSync::Field::itemID, CloudSync::Field::category, CloudSync::Field::changed,
                                  CloudSync::Field::deleted, CloudSync::Field::assetKey, CloudSync::Field::assetCount};

CloudError failure(CloudCode code, const QString &text) { return CloudError(code, text); }

// Copies the bytes, so the result may outlive the parser whose memory the view points into.
QString text(std::string_view v) { return QString::fromUtf8(v.data(), qsizetype(v.size())); }

// One attachment as the server describes it.
struct Stub {
    QString name;
    // Stays -1 when the server gave no length; receiveFile() then declines the download, and the
    // inline grouping counts it as 0 bytes.
    qint64 length = -1;
    QString digest;
    QString contentType;
    qint64 revpos = 0;
};

// The stubs travel inside the record as its server copy: one line each, its fields split by TABs.
std::shared_ptr<const QByteArray> encodeStubs(const QList<Stub> &stubs)
{
    // The order of the five fields is a contract with decodeStubs(), which reads them by position.
    QByteArray out;
    for (const Stub &s : stubs)
        out += s.name.toUtf8() + '\t' + QByteArray::number(s.length) + '\t' + s.digest.toUtf8() + '\t'
               + s.contentType.toUtf8() + '\t' + QByteArray::number(s.revpos) + '\n';
    return std::make_shared<const QByteArray>(out);
}

QList<Stub> decodeStubs(const CloudRecord &record)
{
    QList<Stub> stubs;
    if (!record.serverCopy())
        return stubs;
    // The final newline leaves an empty last piece, which splits into one part instead of five and
    // is skipped like any other malformed line. A record without attachments gives an empty list
    // in the same way.
    for (const QByteArray &line : record.serverCopy()->split('\n')) {
        const QList<QByteArray> parts = line.split('\t');
        if (parts.size() == 5)
            stubs.append({QString::fromUtf8(parts[0]), parts[1].toLongLong(), QString::fromUtf8(parts[2]),
                          QString::fromUtf8(parts[3]), parts[4].toLongLong()});
    }
    return stubs;
}

// The asset index of an attachment name "asset-N", or -1.
qsizetype assetIndex(const QString &name)
{
    if (!name.startsWith(kAssetPrefix))
        return -1;
    bool ok = false;
    const int n = QStringView(name).mid(kAssetPrefix.size()).toInt(&ok);
    // Comparing the number's text with the original suffix accepts one spelling per index:
    // "asset-7" gives 7, while "asset-07" parses as 7 but differs from "7" and gives -1. The upper
    // bound also limits how far withFiles() can grow its asset list.
    return ok && n >= 0 && n < CloudSync::kMaxAttachments && QString::number(n) == name.mid(kAssetPrefix.size()) ? n : -1;
}

// The element returned, and the string views taken from it, point into the parser's memory. The
// caller therefore owns the parser and has to keep it alive until the last value is copied out.
simdjson::dom::element parse(simdjson::dom::parser &parser, const QByteArray &body)
{
    simdjson::dom::element root;
    // The `true` lets simdjson copy the body into a buffer with the padding it reads past the end,
    // which a QByteArray doesn't promise.
    if (parser.parse(body.constData(), size_t(body.size()), true).get(root) != simdjson::SUCCESS)
        throw failure(CloudCode::internalError, QStringLiteral("Your sync server sent an answer Ondrel couldn’t read"));
    return root;
}

// A document as a record: only documents of the one type; none for anything else.
std::optional<CloudRecord> recordOf(simdjson::dom::element doc, const QStringList &keys)
{
    simdjson::dom::object o;
    if (doc.get(o) != simdjson::SUCCESS)
        return std::nullopt;
    std::string_view id, rev, type;
    // simdjson's get() returns an error code, so a true condition means the member is missing or
    // of another type. The short circuit matters: `type` is read only after its own get()
    // succeeded.
    if (o["_id"].get(id) || o["_rev"].get(rev) || o["type"].get(type) || text(type) != kType)
        return std::nullopt;
    CloudRecord record(text(id));
    record.setTag(text(rev));
    // An empty key list stands for all plain fields, which is how conflictOf() asks for the whole
    // record. A field that is missing, or neither text nor number, is simply not loaded.
    for (const QString &key : kPlainFields) {
        if (!keys.isEmpty() && !keys.contains(key))
            continue;
        simdjson::dom::element v;
        if (o[key.toStdString()].get(v) != simdjson::SUCCESS)
            continue;
        if (v.is_string())
            record.load(key, text(v.get_string().value()));
        else if (v.is_number()) {
            const double d = v.get_double().value();
            // JSON has no date type, so encode() writes this field as a number of seconds; here it
            // has to become a Date again, or the record would hold a plain double under that key.
            if (key == CloudSync::Field::changed)
                record.load(key, Date(d));
            else
                record.load(key, d);
        }
    }
    QList<Stub> stubs;
    simdjson::dom::object attachments;
    if (o["_attachments"].get(attachments) == simdjson::SUCCESS) {
        // Attachments are noted whatever `keys` asked for, since encode() needs them to keep the
        // untouched ones. One with missing details keeps the defaults of its stub.
        for (auto field : attachments) {
            Stub s{text(field.key), -1, QString(), QString(), 0};
            simdjson::dom::object a;
            if (field.value.get(a) == simdjson::SUCCESS) {
                int64_t number = -1;
                std::string_view value;
                if (a["length"].get(number) == simdjson::SUCCESS)
                    s.length = number;
                if (a["revpos"].get(number) == simdjson::SUCCESS)
                    s.revpos = number;
                if (a["digest"].get(value) == simdjson::SUCCESS)
                    s.digest = text(value);
                if (a["content_type"].get(value) == simdjson::SUCCESS)
                    s.contentType = text(value);
            }
            stubs.append(s);
        }
    }
    // This is the sole place the attachment list is kept: withFiles() downloads from it, and
    // encode() writes it back as stubs when the record is saved again.
    record.setServerCopy(encodeStubs(stubs));
    return record;
}

struct ParsedPage {
    // May be shorter than `rows`, because design documents, the repeated row and documents of
    // another type are left out.
    QList<CloudResult> results;
    // Rows in the answer, whatever they held.
    qsizetype rows = 0;
    // The identifier of the last row: where the next page of the range starts.
    QString lastId;
};

// One page of a range of `_all_docs`. The page starts at the last identifier of the page before
// (`after`), which the server repeats as its first row unless that document went meanwhile: the
// repeat is left out here, so a record is never lost to a deletion between two pages.
ParsedPage parseRangePage(const QByteArray &body, const QStringList &keys, const QString &after)
{
    simdjson::dom::parser parser;
    const simdjson::dom::element root = parse(parser, body);
    ParsedPage page;
    simdjson::dom::array rows;
    if (root["rows"].get(rows) != simdjson::SUCCESS)
        throw failure(CloudCode::internalError, QStringLiteral("Your sync server sent an answer Ondrel couldn’t read"));
    for (simdjson::dom::element row : rows) {
        // Counted before anything is skipped, because readRange() tells the end of a range by
        // comparing this with the limit. With a limit of 200 and 5 skipped rows there are 195
        // results but 200 rows, so reading goes on.
        ++page.rows;
        std::string_view id;
        if (row["id"].get(id))
            continue;
        // Set before the skips below, so the next page starts beyond a skipped row as well. Were
        // it set only for accepted records, a full page of other documents would give no new
        // starting point.
        page.lastId = text(id);
        if (page.lastId.startsWith(u"_design/") || (page.rows == 1 && !after.isEmpty() && page.lastId == after))
            continue;
        simdjson::dom::element doc;
        if (row["doc"].get(doc) != simdjson::SUCCESS || doc.is_null())
            continue;
        if (auto record = recordOf(doc, keys))
            page.results.append({record->name(), std::move(record), std::nullopt});
    }
    return page;
}

// A document identifier as a key of `_all_docs`: a JSON string, percent-encoded.
QString keyParameter(const QString &id)
{
    // CouchDB expects the key as JSON, quotes included, so C-1 becomes "C-1" and then %22C-1%22.
    // The JSON step comes first, so a quote inside the identifier is escaped before the percent
    // encoding.
    QByteArray json;
    json::JsonWriter::appendString(json, id);
    return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(json)));
}

QList<CloudResult> parseAllDocs(const QByteArray &body, const QStringList &names, const QStringList &keys)
{
    simdjson::dom::parser parser;
    const simdjson::dom::element root = parse(parser, body);
    // Gathers the rows by name so the result can follow the caller's order instead of the
    // server's. If a name was asked for twice, its later row replaces the earlier one.
    QHash<QString, CloudResult> byName;
    simdjson::dom::array rows;
    if (root["rows"].get(rows) == simdjson::SUCCESS) {
        for (simdjson::dom::element row : rows) {
            std::string_view key;
            if (row["key"].get(key))
                continue;
            const QString name = text(key);
            simdjson::dom::element doc;
            std::optional<CloudRecord> record;
            if (row["doc"].get(doc) == simdjson::SUCCESS && !doc.is_null())
                record = recordOf(doc, keys);
            if (record && record->name() == name)
                byName.insert(name, {name, std::move(record), std::nullopt});
        }
    }
    QList<CloudResult> out;
    // Gives exactly one result per requested name, in the order asked. A name without a usable row
    // becomes unknownItem, whether the document is missing, deleted, of another type, or the
    // answer had no rows.
    for (const QString &name : names) {
        const auto found = byName.constFind(name);
        if (found != byName.constEnd())
            out.append(*found);
        else
            out.append({name, std::nullopt, failure(CloudCode::unknownItem, QStringLiteral("The item is gone"))});
    }
    return out;
}

// The error of one document in a `_bulk_docs` answer (conflicts are looked at by the caller).
CloudError documentError(const QString &error, const QString &reason)
{
    if (error == u"forbidden")
        return failure(CloudCode::permissionFailure, reason);
    if (error == u"unauthorized")
        return failure(CloudCode::notAuthenticated, reason);
    if (error == u"too_large")
        return failure(CloudCode::limitExceeded, reason);
    return failure(CloudCode::internalError, QStringLiteral("Your sync server refused an item (%1)").arg(reason));
}

// The `_bulk_docs` body: every document with its fields and attachments; files that cannot be
// read give that record's error instead.
struct Encoded {
    QByteArray body;
    // The records whose documents are in `body`; save() walks this list to match the server's
    // answers. Those in `refused` already have their final result and never reach the server.
    QList<CloudRecord> sent;
    QList<CloudResult> refused;
};

Encoded encode(const QList<CloudRecord> &records)
{
    Encoded out;
    json::JsonWriter w;
    w.beginObject();
    w.key("docs");
    w.beginArray();
    for (const CloudRecord &record : records) {
        // Files first: a record whose file is unreadable is not sent.
        QList<std::pair<QString, QByteArray>> files;
        QSet<QString> dropped;
        bool readable = true;
        // A changed key drops the old attachment even when the record holds no new value for it,
        // and that is how an attachment is removed: no stub is written and no file takes its
        // place.
        for (const QString &key : record.changedKeys()) {
            if (key == CloudSync::Field::payload)
                dropped.insert(kPayloadAttachment);
            if (key == CloudSync::Field::assets)
                dropped.insert(kAssetPrefix);
        }
        try {
            if (record.changedKeys().contains(CloudSync::Field::payload)) {
                if (const CloudAsset *a = record.get<CloudAsset>(CloudSync::Field::payload))
                    files.append({kPayloadAttachment, fs::readAll(a->path, CloudSync::kMaxPayloadBytes)});
            }
            if (record.changedKeys().contains(CloudSync::Field::assets)) {
                if (const CloudAssetList *list = record.get<CloudAssetList>(CloudSync::Field::assets)) {
                    for (qsizetype i = 0; i < list->size(); ++i)
                        files.append({kAssetPrefix + QString::number(i),
                                      fs::readAll(list->at(i).path, CloudSync::kMaxAttachmentBytes)});
                }
            }
        } catch (const std::exception &) {
            readable = false;
        }
        // Checked before the document is opened in the writer, so leaving a record out can't leave
        // half an object behind. A single unreadable asset refuses the whole record, while the
        // other records of the batch still go out.
        if (!readable) {
            out.refused.append({record.name(), std::nullopt,
                                failure(CloudCode::assetFileNotFound, QStringLiteral("An attachment couldn’t be read"))});
            continue;
        }
        w.beginObject();
        w.key("_id");
        w.value(record.name());
        // A record without a tag is sent as a new document. CouchDB reports a conflict if that
        // identifier already exists, just as it does for an outdated revision.
        if (!record.tag().isEmpty()) {
            w.key("_rev");
            w.value(record.tag());
        }
        w.key("type");
        w.value(kType);
        // Unchanged fields are written too, because CouchDB replaces the whole document and a
        // field left out would be lost. Files match none of the three branches; they follow below
        // as attachments.
        for (auto it = record.fields().cbegin(); it != record.fields().cend(); ++it) {
            const std::string key = it.key().toStdString();
            if (const auto *s = std::get_if<QString>(&it.value())) {
                w.key(key);
                w.value(*s);
            } else if (const auto *d = std::get_if<double>(&it.value())) {
                w.key(key);
                w.valueDouble(*d);
            } else if (const auto *date = std::get_if<Date>(&it.value())) {
                w.key(key);
                w.valueDouble(date->seconds);
            }
        }
        w.key("_attachments");
        w.beginObject();
        // CouchDB removes attachments that a new revision doesn't list, so the ones that stay have
        // to be named again as stubs. Example: with payload, asset-0 and asset-1 on the server and
        // only the payload changed, the two assets go as stubs and the payload with its data.
        for (const Stub &stub : decodeStubs(record)) {
            const bool replaced = (dropped.contains(kPayloadAttachment) && stub.name == kPayloadAttachment)
                                  || (dropped.contains(kAssetPrefix) && assetIndex(stub.name) >= 0);
            if (replaced)
                continue;
            // The server finds a kept attachment by its digest.
            w.key(stub.name.toStdString());
            w.beginObject();
            w.key("stub");
            w.value(true);
            w.key("digest");
            w.value(stub.digest);
            w.key("length");
            w.valueInt(stub.length);
            w.key("content_type");
            w.value(stub.contentType);
            w.key("revpos");
            w.valueInt(stub.revpos);
            w.endObject();
        }
        for (const auto &[name, bytes] : files) {
            w.key(name.toStdString());
            w.beginObject();
            w.key("content_type");
            w.value(name == kPayloadAttachment ? "application/json" : "application/octet-stream");
            w.key("data");
            // Base64 makes the data about a third larger, 3 bytes becoming 4. The text needs its
            // own variable because the view passed to the writer points into it.
            const QByteArray data = bytes.toBase64();
            w.value(std::string_view(data.constData(), size_t(data.size())));
            w.endObject();
        }
        w.endObject();
        w.endObject();
        out.sent.append(record);
    }
    w.endArray();
    w.endObject();
    out.body = w.take();
    return out;
}

struct Saved {
    QString id;
    // Set when the server stored the document; a refused one brings `error` and `reason` instead.
    std::optional<QString> rev;
    QString error;
    QString reason;
};

QList<Saved> parseSaved(const QByteArray &body)
{
    simdjson::dom::parser parser;
    const simdjson::dom::element root = parse(parser, body);
    QList<Saved> out;
    simdjson::dom::array rows;
    // An answer that is valid JSON but no array counts as one without results, so save() returns
    // nothing for the records it sent. Invalid JSON throws in parse().
    if (root.get(rows) != simdjson::SUCCESS)
        return out;
    for (simdjson::dom::element row : rows) {
        Saved s;
        std::string_view v;
        if (row["id"].get(v) == simdjson::SUCCESS)
            s.id = text(v);
        if (row["rev"].get(v) == simdjson::SUCCESS)
            s.rev = text(v);
        if (row["error"].get(v) == simdjson::SUCCESS)
            s.error = text(v);
        if (row["reason"].get(v) == simdjson::SUCCESS)
            s.reason = text(v);
        out.append(s);
    }
    return out;
}

// Unlike parse(), this doesn't throw: it looks at the bodies of failed requests, which need not be
// JSON, and the status has to decide the error even then. An unreadable body gives an empty text.
QString errorOf(const QByteArray &body)
{
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    std::string_view error;
    if (parser.parse(body.constData(), size_t(body.size()), true).get(root) == simdjson::SUCCESS
        && root["error"].get(error) == simdjson::SUCCESS)
        return text(error);
    return QString();
}

// The error of a whole request by its status.
CloudError statusError(const CouchDatabase::Reply &reply)
{
    const QString error = errorOf(reply.body);
    switch (reply.status) {
    case 400:
        return failure(CloudCode::invalidArguments, QStringLiteral("Your sync server refused the request"));
    case 401:
        return failure(CloudCode::notAuthenticated, QStringLiteral("Your sync server refused the user name or password"));
    case 403:
        return failure(CloudCode::permissionFailure, QStringLiteral("This account may not use that database"));
    case 404:
        return failure(CloudCode::unknownItem, QStringLiteral("The database doesn’t exist on your sync server"));
    case 413:
        return failure(CloudCode::limitExceeded, QStringLiteral("The request is too large for your sync server"));
    case 429:
        return failure(CloudCode::requestRateLimited, QStringLiteral("Your sync server is busy"));
    case 503:
        return failure(CloudCode::serviceUnavailable, QStringLiteral("Your sync server is busy"));
    case 507:
        return failure(CloudCode::quotaExceeded, QStringLiteral("Your sync server is full"));
    default:
        // Catches a size refusal that comes with a status other than 413, so it is still reported
        // as limitExceeded and not as an internal error.
        if (error == u"too_large")
            return failure(CloudCode::limitExceeded, QStringLiteral("The request is too large for your sync server"));
        return failure(CloudCode::internalError,
                       QStringLiteral("Your sync server answered with status %1").arg(reply.status));
    }
}

// The payloads of an `_all_docs` answer with inline attachments, each checked against the digest
// of the version asked for and written 0600 into `folder`: record name → file.
QHash<QString, QString> writeInlinePayloads(const QByteArray &body,
                                           const QHash<QString, std::pair<QString, QString>> &expected,
                                           const QString &folder, quint64 counter)
{
    // Never throws for a bad row or a failed write: the name is just missing from the result, and
    // withFiles() then asks for that payload by itself. An empty result thus means slower, not
    // failed.
    QHash<QString, QString> files;
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(body.constData(), size_t(body.size()), true).get(root) != simdjson::SUCCESS)
        return files;
    simdjson::dom::array rows;
    if (root["rows"].get(rows) != simdjson::SUCCESS)
        return files;
    try {
        fs::makePrivateFolders(folder);
    } catch (...) {
        return files;
    }
    for (simdjson::dom::element row : rows) {
        std::string_view id, rev, data;
        simdjson::dom::object doc;
        if (row["doc"].get(doc) || doc["_id"].get(id) || doc["_rev"].get(rev)
            || doc["_attachments"]["payload"]["data"].get(data))
            continue;
        const QString name = text(id);
        const auto want = expected.constFind(name);
        // `_all_docs` returns the current revision, which may have moved on since the record was
        // read. A payload of another revision would not belong to the fields already loaded, so it
        // is passed over.
        if (want == expected.constEnd() || want->first != text(rev))
            continue;
        // fromRawData() wraps the parser's text without copying; that holds because the wrapper
        // lives only for this call and the decoded bytes are a new array.
        const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromRawData(data.data(), qsizetype(data.size())));
        if (bytes.isEmpty() || bytes.size() > CloudSync::kMaxPayloadBytes)
            continue;
        const QByteArray md5 = QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toBase64();
        // The expected form is "md5-" followed by the Base64 of the hash. A stub without a digest
        // can't match here, so its payload goes to receiveFile(), which accepts a missing digest
        // and checks the length.
        if (want->second != QStringLiteral("md5-") + QString::fromLatin1(md5))
            continue;
        // The caller has set aside one number per requested name, starting after `counter`. With a
        // counter of 10 and three names the files are file-11 to file-13, and the next single
        // download takes 14.
        const QString file = folder + QStringLiteral("/file-") + QString::number(++counter);
        try {
            BackgroundFileIO::write(bytes, file, CancellationToken());
        } catch (...) {
            continue;
        }
        files.insert(name, file);
    }
    return files;
}

} // namespace

CouchDatabase::CouchDatabase(CouchAccount account, QString downloads)
    : m_account(std::move(account)), m_downloads(std::move(downloads))
{
    // Redirects are not followed, so the account's Authorization header isn't carried to another
    // address. They arrive as 3xx replies, which request() turns into an error.
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_network.setTransferTimeout(kTimeoutMs);
}

// Ending the read wakes the range coroutines that wait for room; they find `ended` set and return
// without using the object again.
CouchDatabase::~CouchDatabase() { endRead(); }

CloudError CouchDatabase::transportFailure(const NetworkError &e)
{
    // Keeps a server that can't be reached (networkUnavailable) apart from a connection that broke
    // in some other way (networkFailure). A QNetworkReply::TimeoutError, for instance, falls into
    // the second group.
    switch (e.code()) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return failure(CloudCode::networkUnavailable, QStringLiteral("Your sync server can’t be reached"));
    case QNetworkReply::SslHandshakeFailedError:
        return failure(CloudCode::internalError, QStringLiteral("Your sync server’s certificate couldn’t be verified"));
    default:
        return failure(CloudCode::networkFailure, QStringLiteral("The connection to your sync server failed"));
    }
}

// Gives the reason an address may not be used, or nothing when it may. request() asks before every
// request, so the password in its header isn't sent to an address refused here.
std::optional<QString> CouchDatabase::refusedAddress(const QUrl &database)
{
    if (!database.isValid() || database.host().isEmpty())
        return QStringLiteral("The sync server’s address isn’t valid");
    if (!database.userInfo().isEmpty())
        return QStringLiteral("The sync server’s address may not contain a user name or password");
    if (database.hasQuery() || database.hasFragment())
        return QStringLiteral("The sync server’s address may not contain a query");
    const QString scheme = database.scheme().toLower();
    if (scheme == u"https")
        return std::nullopt;
    if (scheme == u"http") {
        const QHostAddress address(database.host());
        if (!address.isNull() && address.isLoopback())
            return std::nullopt;
        return QStringLiteral("The sync server’s address must start with https://");
    }
    return QStringLiteral("The sync server’s address must start with https://");
}

QCoro::Task<CouchDatabase::Reply> CouchDatabase::request(QByteArray verb, QString path, QString query, QByteArray body,
                                                        qint64 cap)
{
    if (const auto refused = refusedAddress(m_account.database))
        throw failure(CloudCode::badContainer, *refused);
    QUrl url = m_account.database;
    QString base = url.path(QUrl::FullyEncoded);
    // Trailing slashes go first, so both /db and /db/ lead to /db/_all_docs. With an empty `path`
    // the request addresses the database itself, which save() uses to create it.
    while (base.endsWith(u'/'))
        base.chop(1);
    if (!path.isEmpty())
        base += u'/' + path;
    // Callers pass paths and queries that are already percent-encoded. The default mode would
    // encode the percent sign again and turn %2F into %252F, naming a different document.
    url.setPath(base, QUrl::StrictMode);
    if (!query.isEmpty())
        url.setQuery(query, QUrl::StrictMode);
    HttpRequest request;
    request.method = verb;
    request.request = QNetworkRequest(url);
    request.request.setTransferTimeout(kTimeoutMs);
    request.request.setRawHeader("Accept", "application/json");
    request.request.setRawHeader("Authorization",
                                 "Basic " + (m_account.user + u':' + m_account.password).toUtf8().toBase64());
    if (!body.isEmpty())
        request.request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.body = std::move(body);
    request.maxResponseBytes = cap;

    HttpReply reply;
    try {
        QCoro::Task<HttpReply> fetching = http::fetchResponse(m_network, std::move(request));
        reply = co_await fetching;
    } catch (const NetworkError &e) {
        throw transportFailure(e);
    } catch (const IntegrationError &) {
        // An IntegrationError from the fetch is taken to mean that the answer exceeded `cap`;
        // exceptions of other types pass through unchanged.
        throw failure(CloudCode::internalError, QStringLiteral("Your sync server’s answer was larger than Ondrel accepts"));
    }
    // Statuses from 400 up are returned, not thrown, because their meaning depends on the caller:
    // a 404 makes save() create the database, but makes conflictOf() report a missing item.
    if (reply.response.status >= 300 && reply.response.status < 400)
        throw failure(CloudCode::internalError,
                      QStringLiteral("Your sync server sent Ondrel elsewhere; check the server’s address"));
    co_return Reply{reply.response.status, std::move(reply.body)};
}

// A metadata read: the ranges of identifiers, each read page after page by its own coroutine,
// and the pages that arrived and were not taken yet, in the order they arrived. A range waits
// while it holds kHeldPages pages, so a reader that stops taking pages stops the requests too.
struct CouchDatabase::MetadataRead {
    QString cursor;
    QStringList keys;
    int limit = 0;
    // Set when the read ends early: a failure, a new read, the database going away.
    bool ended = false;
    // The first error of any range. It is thrown by the next nextPage() call, ahead of pages that
    // arrived but weren't taken.
    std::exception_ptr failure;
    struct Arrived {
        int range = 0;
        QList<CloudResult> results;
    };
    QList<Arrived> arrived;
    // Pages per range that lie in `arrived`: raised by readRange() when it adds one and lowered by
    // nextPage() when it takes one. The two have to stay in step, or a range would wait forever or
    // fetch without limit.
    std::array<int, kMetadataRanges> held{};
    // Ranges whose last page hasn't arrived. Together with `arrived` it decides whether the reader
    // gets another cursor.
    int reading = kMetadataRanges;
    // Wake-ups: `pageArrived` for the reader (a page, a failure or the end of a range),
    // `pageTaken` for the ranges (room again, or the end of the read).
    std::shared_ptr<OnceSignal> pageArrived = std::make_shared<OnceSignal>();
    std::shared_ptr<OnceSignal> pageTaken = std::make_shared<OnceSignal>();

    static void wake(std::shared_ptr<OnceSignal> &signal)
    {
        // The new signal is put in place before the old one fires, so a coroutine that wakes and
        // has to wait again gets a fresh signal instead of the spent one. Waiters hold their own
        // pointer to the old signal, which keeps it alive while it fires.
        std::exchange(signal, std::make_shared<OnceSignal>())->fire();
    }
    void end()
    {
        ended = true;
        wake(pageArrived);
        wake(pageTaken);
    }
    void fail(std::exception_ptr error)
    {
        // One failing range ends the read for the others too, and their later errors don't replace
        // the first.
        if (!failure)
            failure = std::move(error);
        end();
    }
    bool more() const { return !arrived.isEmpty() || reading > 0; }
};

// Five bounds cut the identifiers into six ranges by the character after the clip category and its
// dash: below 3, then from 3, 6, 9, C and E. The first range has no start and the last no end, so
// identifiers of other categories are read as well.
QStringList CouchDatabase::rangeBounds()
{
    QStringList bounds;
    for (const char digit : {'3', '6', '9', 'C', 'E'})
        bounds.append(CloudSync::kClipCategory + u'-' + QLatin1Char(digit));
    return bounds;
}

QCoro::Task<void> CouchDatabase::readRange(std::shared_ptr<MetadataRead> read, int range)
{
    static const QStringList bounds = rangeBounds();
    Q_ASSERT(bounds.size() == kMetadataRanges - 1);
    // Range 0 runs up to the "3" bound, range 1 from "3" to below "6", and range 5 from "E" with
    // no end. The upper bound is excluded from the query because the next range starts with it;
    // including it would deliver that document twice.
    const QString to = range < bounds.size() ? bounds.at(range) : QString();
    QString after = range > 0 ? bounds.at(range - 1) : QString();
    bool first = true;
    // `this` is used only while the read goes on: the database ends its read before it goes.
    while (!read->ended) {
        // Checked again after each wake because one signal serves all ranges, and the page taken
        // may have belonged to another one. The local pointer keeps the signal alive after wake()
        // has replaced it.
        while (!read->ended && read->held[size_t(range)] >= kHeldPages) {
            const std::shared_ptr<OnceSignal> room = read->pageTaken;
            SignalWait taken(room.get(), &OnceSignal::fired);
            co_await taken;
        }
        if (read->ended)
            co_return;
        QString query = QStringLiteral("include_docs=true&limit=%1").arg(read->limit);
        if (!after.isEmpty())
            query += QStringLiteral("&startkey=") + keyParameter(after);
        if (!to.isEmpty())
            query += QStringLiteral("&endkey=") + keyParameter(to) + QStringLiteral("&inclusive_end=false");
        ParsedPage page;
        try {
            Reply reply;
            {
                QCoro::Task<Reply> asking = request("GET", QStringLiteral("_all_docs"), query, {}, kMaxAnswerBytes);
                reply = co_await asking;
            }
            // The read may have ended while the request was under way, and the database may be
            // gone with it. Hence the check after every wait, before anything of the object is
            // used again.
            if (read->ended)
                co_return;
            if (reply.status != 200)
                throw statusError(reply);
            // The range's own first bound is a start, not a repeated row.
            const QString repeated = first ? QString() : after;
            // The worker gets the body, the keys and the repeated identifier by value, so it
            // doesn't depend on the read or on the database.
            QFuture<ParsedPage> parsing = QtConcurrent::run(
                [body = std::move(reply.body), keys = read->keys, repeated] { return parseRangePage(body, keys, repeated); });
            page = co_await parsing;
        } catch (...) {
            // The error is kept for nextPage(), since nobody awaits this coroutine and an
            // exception leaving it would go unnoticed.
            read->fail(std::current_exception());
            co_return;
        }
        if (read->ended)
            co_return;
        first = false;
        // A page with fewer rows than the limit is the last. With a limit of 200, exactly 200
        // documents give a full page and then one holding just the repeated row, 1 < 200, which
        // ends the range. The other two tests stop a page that gives no new starting point, which
        // would otherwise be requested again and again.
        const bool last = page.rows < read->limit || page.lastId.isEmpty() || page.lastId == after;
        after = page.lastId;
        ++read->held[size_t(range)];
        // The page and the count of running ranges are both updated before the wake below, so a
        // reader that resumes at once sees a consistent state. Empty pages are added as well; the
        // reader has to accept them.
        read->arrived.append({range, std::move(page.results)});
        if (last)
            --read->reading;
        MetadataRead::wake(read->pageArrived);
        if (last)
            co_return;
    }
}

QCoro::Task<CloudPage> CouchDatabase::nextPage(std::shared_ptr<MetadataRead> read)
{
    // Loops because the signal also fires for a range that ended or failed. The wait stops when
    // there is a page to take, the read is over, or no range is left that could bring one.
    while (read->arrived.isEmpty() && !read->ended && read->reading > 0) {
        const std::shared_ptr<OnceSignal> arrival = read->pageArrived;
        SignalWait arrived(arrival.get(), &OnceSignal::fired);
        co_await arrived;
    }
    // Comes before the test of `ended`, because fail() sets both and the real cause would
    // otherwise be hidden behind the general message.
    if (read->failure)
        std::rethrow_exception(read->failure);
    if (read->ended)
        throw failure(CloudCode::internalError, QStringLiteral("The list of your sync server’s items was interrupted"));
    CloudPage page;
    if (!read->arrived.isEmpty()) {
        MetadataRead::Arrived taken = read->arrived.takeFirst();
        // Lowering the count before the wake gives the waiting range its room; in the other order
        // it could look too early and go back to waiting.
        --read->held[size_t(taken.range)];
        page.results = std::move(taken.results);
        MetadataRead::wake(read->pageTaken);
    }
    // A cursor means that more may come, not that the next page holds records. The comparison with
    // m_read keeps an old read from clearing a newer one.
    if (read->more())
        page.cursor = read->cursor;
    else if (m_read == read)
        m_read.reset();
    co_return page;
}

void CouchDatabase::endRead()
{
    // m_read is emptied before the waiters are woken, so code they run no longer finds the read
    // that is ending. Without a read this does nothing.
    if (auto read = std::exchange(m_read, nullptr))
        read->end();
}

QCoro::Task<CloudPage> CouchDatabase::query(QStringList keys, int limit)
{
    endRead();
    auto read = std::make_shared<MetadataRead>();
    // The running number makes a cursor of an earlier read differ from the current one, so
    // queryMore() refuses it instead of mixing pages of two reads.
    read->cursor = QStringLiteral("metadata-read-%1").arg(++m_reads);
    read->keys = std::move(keys);
    // Pages overlap by one row. With a limit of 1 the second page would hold nothing but the
    // repeated row and the range would stop there; 2 is the smallest limit that brings a new row
    // per page.
    read->limit = std::max(limit, 2);
    m_read = read;
    // The ranges run on their own; each ends with the read, or when its last page arrived.
    for (int range = 0; range < kMetadataRanges; ++range)
        QCoro::Task<void> started = readRange(read, range);
    QCoro::Task<CloudPage> page = nextPage(std::move(read));
    auto value = co_await page;
    co_return value;
}

// The keys and the limit passed here are ignored: the ranges go on with those given to query().
QCoro::Task<CloudPage> CouchDatabase::queryMore(QString cursor, QStringList, int)
{
    if (!m_read || m_read->cursor != cursor)
        throw failure(CloudCode::invalidArguments, QStringLiteral("The list of your sync server’s items was interrupted"));
    QCoro::Task<CloudPage> page = nextPage(m_read);
    auto value = co_await page;
    co_return value;
}

// Downloads one attachment of one exact revision and returns its file, or an empty text when the
// size, the status, the digest or the write is wrong. Errors of the connection still throw, so
// they end the whole fetch.
QCoro::Task<QString> CouchDatabase::receiveFile(QString id, QString rev, QString attachment, qint64 length,
                                                QString digest)
{
    const qint64 cap = attachment == kPayloadAttachment ? CloudSync::kMaxPayloadBytes : CloudSync::kMaxAttachmentBytes;
    if (length < 0 || length > cap)
        co_return QString();
    // Encoding the parts separately keeps a slash inside an identifier as %2F, so it can't be read
    // as another path segment.
    const QString path = QString::fromLatin1(QUrl::toPercentEncoding(id)) + u'/'
                         + QString::fromLatin1(QUrl::toPercentEncoding(attachment));
    QCoro::Task<Reply> asking = request("GET", path, QStringLiteral("rev=") + QString::fromLatin1(QUrl::toPercentEncoding(rev)),
                                        {}, cap);
    const Reply reply = co_await asking;
    if (reply.status != 200)
        co_return QString();
    // The number is taken before the worker starts, so downloads don't share a file name even when
    // this one fails and leaves a gap.
    const QString file = m_downloads + QStringLiteral("/file-") + QString::number(++m_fileCounter);
    QFuture<bool> writing = QtConcurrent::run([body = reply.body, length, digest, file, folder = m_downloads] {
        // The length is compared even when there is no digest, so a cut-off body is not written as
        // if it were whole.
        if (body.size() != length)
            return false;
        const QByteArray md5 = QCryptographicHash::hash(body, QCryptographicHash::Md5).toBase64();
        if (!digest.isEmpty() && digest != QStringLiteral("md5-") + QString::fromLatin1(md5))
            return false;
        try {
            fs::makePrivateFolders(folder);
            BackgroundFileIO::write(body, file, CancellationToken());
        } catch (...) {
            return false;
        }
        return true;
    });
    const bool written = co_await writing;
    co_return written ? file : QString();
}

QCoro::Task<QList<CloudResult>> CouchDatabase::withFiles(QList<CloudResult> results, QStringList keys)
{
    const bool payload = keys.contains(CloudSync::Field::payload);
    const bool assets = keys.contains(CloudSync::Field::assets);
    if (!payload && !assets)
        co_return results;
    // Small documents bring their payloads inline, many to a request; the rest, and every
    // asset, come one file a request.
    QHash<QString, QString> inlined;
    if (payload) {
        // Fills groups in order until the next document would exceed kInlineRequestBytes. Were
        // that 10, documents of 4, 5 and 3 bytes would give one group with 9 and a second with 3.
        QList<QStringList> groups(1);
        qint64 groupBytes = 0;
        for (const CloudResult &result : std::as_const(results)) {
            if (!result.record)
                continue;
            // Counts the assets too, because attachments=true returns every attachment of a
            // document inline. A small payload beside large assets is therefore fetched by itself.
            qint64 bytes = 0;
            bool hasPayload = false;
            for (const Stub &stub : decodeStubs(*result.record)) {
                bytes += std::max<qint64>(stub.length, 0);
                hasPayload = hasPayload || stub.name == kPayloadAttachment;
            }
            if (!hasPayload || bytes > kInlineDocumentBytes)
                continue;
            if (groupBytes + bytes > kInlineRequestBytes) {
                groups.append(QStringList());
                groupBytes = 0;
            }
            groups.last().append(result.name);
            groupBytes += bytes;
        }
        for (const QStringList &group : std::as_const(groups)) {
            // The list starts with one empty group, which stays empty when no document is small
            // enough.
            if (group.isEmpty())
                continue;
            QHash<QString, std::pair<QString, QString>> expected; // name → rev, digest
            for (const CloudResult &result : std::as_const(results)) {
                if (!result.record || !group.contains(result.name))
                    continue;
                for (const Stub &stub : decodeStubs(*result.record)) {
                    if (stub.name == kPayloadAttachment)
                        expected.insert(result.name, {result.record->tag(), stub.digest});
                }
            }
            json::JsonWriter w;
            w.beginObject();
            w.key("keys");
            w.beginArray();
            for (const QString &name : group)
                w.value(name);
            w.endArray();
            w.endObject();
            QCoro::Task<Reply> asking = request("POST", QStringLiteral("_all_docs"),
                                                QStringLiteral("include_docs=true&attachments=true"), w.take(),
                                                kMaxAnswerBytes);
            const Reply reply = co_await asking;
            // Not an error: the payloads of this group are missing from `inlined` and are fetched
            // one at a time below.
            if (reply.status != 200)
                continue;
            const QString folder = m_downloads;
            const quint64 first = m_fileCounter;
            // Sets the numbers aside before waiting for the worker, so a download started
            // meanwhile can't pick the same file names. Unused numbers are simply lost.
            m_fileCounter += quint64(group.size());
            QFuture<QHash<QString, QString>> writing = QtConcurrent::run([body = reply.body, expected, folder, first] {
                return writeInlinePayloads(body, expected, folder, first);
            });
            const QHash<QString, QString> written = co_await writing;
            inlined.insert(written);
        }
    }
    for (CloudResult &result : results) {
        if (!result.record)
            continue;
        CloudRecord &record = *result.record;
        const QList<Stub> stubs = decodeStubs(record);
        CloudAssetList list;
        if (const auto done = inlined.constFind(record.name()); done != inlined.constEnd())
            record.load(CloudSync::Field::payload, CloudAsset{*done});
        for (const Stub &stub : stubs) {
            if (payload && stub.name == kPayloadAttachment && !inlined.contains(record.name())) {
                QCoro::Task<QString> receiving = receiveFile(record.name(), record.tag(), stub.name, stub.length, stub.digest);
                const QString file = co_await receiving;
                // Loaded even when the download failed, in which case the asset has an empty path.
                // The field is thus present whenever the server lists a payload, and its path
                // tells whether the file arrived.
                record.load(CloudSync::Field::payload, CloudAsset{file});
            }
            const qsizetype index = assets ? assetIndex(stub.name) : -1;
            if (index >= 0) {
                // Stubs may come in any order, so the index decides the place: if asset-2 comes
                // first, the list grows to three entries and 0 and 1 are filled when their stubs
                // follow. An index without a stub keeps an empty entry.
                if (list.size() <= index)
                    list.resize(index + 1);
                QCoro::Task<QString> receiving = receiveFile(record.name(), record.tag(), stub.name, stub.length, stub.digest);
                const QString file = co_await receiving;
                list[index] = CloudAsset{file};
            }
        }
        if (assets && !list.isEmpty())
            record.load(CloudSync::Field::assets, list);
    }
    co_return results;
}

// Reads the named records in two steps, first the fields and attachment lists in one request, then
// the files that `keys` asks for. The results follow the order of `names`, missing ones included;
// a refused first request throws instead.
QCoro::Task<QList<CloudResult>> CouchDatabase::fetch(QStringList names, QStringList keys)
{
    // A page asked for ahead belongs to the read under way: any other request ends that read.
    endRead();
    json::JsonWriter w;
    w.beginObject();
    w.key("keys");
    w.beginArray();
    for (const QString &name : std::as_const(names))
        w.value(name);
    w.endArray();
    w.endObject();
    QCoro::Task<Reply> asking = request("POST", QStringLiteral("_all_docs"), QStringLiteral("include_docs=true"), w.take(),
                                        kMaxAnswerBytes);
    const Reply reply = co_await asking;
    if (reply.status != 200)
        throw statusError(reply);
    QFuture<QList<CloudResult>> parsing =
        QtConcurrent::run([body = reply.body, names, keys] { return parseAllDocs(body, names, keys); });
    QList<CloudResult> results = co_await parsing;
    QCoro::Task<QList<CloudResult>> receiving = withFiles(std::move(results), keys);
    auto value = co_await receiving;
    co_return value;
}

// Builds the result for a document the server refused as outdated: it reads the current version
// with its plain fields and attachment list, but without files, and puts it into the error. If the
// document has gone meanwhile, the result is unknownItem instead of a conflict.
QCoro::Task<CloudResult> CouchDatabase::conflictOf(QString name)
{
    QCoro::Task<Reply> asking =
        request("GET", QString::fromLatin1(QUrl::toPercentEncoding(name)), {}, {}, kMaxAnswerBytes);
    const Reply reply = co_await asking;
    if (reply.status == 404)
        co_return CloudResult{name, std::nullopt, failure(CloudCode::unknownItem, QStringLiteral("The item is gone"))};
    if (reply.status != 200)
        co_return CloudResult{name, std::nullopt, statusError(reply)};
    QFuture<std::optional<CloudRecord>> parsing = QtConcurrent::run([body = reply.body]() -> std::optional<CloudRecord> {
        simdjson::dom::parser parser;
        return recordOf(parse(parser, body), {});
    });
    const std::optional<CloudRecord> server = co_await parsing;
    CloudError conflict(CloudCode::serverRecordChanged, QStringLiteral("Changed on the server"));
    // A document that recordOf() doesn't accept still gives a conflict, but one without a server
    // record, so callers have to allow for that.
    if (server)
        conflict.withServerRecord(*server);
    co_return CloudResult{name, std::nullopt, conflict};
}

// Encodes and sends the records in one request, so the outcome is decided per record and some may
// be stored while others fail. `mayCreate` allows one attempt to create a missing database.
QCoro::Task<QList<CloudResult>> CouchDatabase::save(QList<CloudRecord> records, bool mayCreate)
{
    QFuture<Encoded> encoding = QtConcurrent::run([records] { return encode(records); });
    Encoded encoded = co_await encoding;
    // Records with unreadable files come first in the results, so callers have to match by name,
    // not by position. If nothing else is left, no request is made.
    QList<CloudResult> results = encoded.refused;
    if (encoded.sent.isEmpty())
        co_return results;
    QCoro::Task<Reply> asking = request("POST", QStringLiteral("_bulk_docs"), {}, encoded.body, kMaxAnswerBytes);
    const Reply reply = co_await asking;
    if (reply.status == 404 && mayCreate) {
        // No database yet: ask the server once to create it (an admin account can).
        QCoro::Task<Reply> creating = request("PUT", QString(), {}, {}, kMaxAnswerBytes);
        const Reply created = co_await creating;
        // 412 means that the database exists already, for example because another device created
        // it in between; for the second attempt that is as good as having created it.
        if (created.status != 201 && created.status != 202 && created.status != 412)
            throw failure(CloudCode::unknownItem,
                          QStringLiteral("The database doesn’t exist on your sync server, and this account can’t "
                                         "create it. Ask the server’s administrator to create it."));
        // Passing false ends the recursion: a second 404 goes to statusError() instead of another
        // attempt. The records are encoded again, so their files have to be still in place.
        QCoro::Task<QList<CloudResult>> again = save(std::move(records), false);
        auto value = co_await again;
        co_return value;
    }
    if (reply.status != 201 && reply.status != 200)
        throw statusError(reply);
    QFuture<QList<Saved>> parsing = QtConcurrent::run([body = reply.body] { return parseSaved(body); });
    const QList<Saved> saved = co_await parsing;
    QHash<QString, Saved> byId;
    for (const Saved &s : saved)
        byId.insert(s.id, s);
    for (const CloudRecord &record : std::as_const(encoded.sent)) {
        const auto s = byId.constFind(record.name());
        if (s == byId.constEnd())
            continue; // no result: the caller reports it
        if (s->rev && s->error.isEmpty()) {
            CloudRecord stored = record;
            // The new revision becomes the tag, so a later save of this record names the right
            // predecessor. Keeping the old tag would make that save a conflict.
            stored.setTag(*s->rev);
            stored.clearChanges();
            results.append({record.name(), stored, std::nullopt});
        } else if (s->error == u"conflict") {
            // Conflicts are looked up one after another, with one extra request each, so a batch
            // with many of them takes correspondingly longer.
            QCoro::Task<CloudResult> looking = conflictOf(record.name());
            CloudResult conflict = co_await looking;
            results.append(std::move(conflict));
        } else {
            results.append({record.name(), std::nullopt, documentError(s->error, s->reason)});
        }
    }
    co_return results;
}

QCoro::Task<void> CouchDatabase::discardReceivedFiles()
{
    // Ends the read under way before the folder is removed, as the other requests do; files handed
    // out by earlier fetches are gone afterwards.
    endRead();
    // The folder is made again (0700) with the next file.
    QCoro::Task<void> removing = BackgroundFileIO::remove(m_downloads);
    co_await removing;
}

// The entry for saving: it ends a metadata read under way and allows save() to create the database
// once. Records the server didn't mention in its answer have no entry in the result.
QCoro::Task<QList<CloudResult>> CouchDatabase::modify(QList<CloudRecord> records)
{
    endRead();
    QCoro::Task<QList<CloudResult>> saving = save(std::move(records), true);
    auto value = co_await saving;
    co_return value;
}

} // namespace ondrel
