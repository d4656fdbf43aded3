/*
 * Translates between library items and sync records in both directions. On the way out, prepare
 * writes a payload file and gathers the attachment facts, or tombstone makes a bare deletion, and
 * populate puts the result onto a record. On the way in, remoteItem turns record fields into a
 * checked item, readPayload loads the payload file, and validate or decodeCollection confirms that
 * the decoded content belongs to that item. Apart from one cached key the functions keep no state
 * between calls.
 */
#include "CloudRecordFormat.h"

#include "io/AssetPaths.h"
#include "io/AtomicFile.h"
#include "io/BackgroundFileIO.h"
#include "io/FileSystem.h"
#include "json/JsonReader.h"
#include "json/JsonWriter.h"
#include "model/LibraryCoding.h"
#include "util/Text.h"
#include "util/Uuid.h"

#include <QDir>
#include <QFile>

#include <cmath>

#include <sys/stat.h>

namespace ondrel::CloudSync {

namespace {

// The file's size when it is a regular file (links followed), else none.
std::optional<qint64> regularFileSize(const QString &path)
{
    struct stat st;
    // A folder, a device or a failed stat all give none, which prepare reports as a missing
    // attachment.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return qint64(st.st_size);
}

} // namespace

QString recordName(const QString &category, const QUuid &id) { return category + u'-' + uuidText(id); }

// The order of the paths is part of the key, so the same files listed in another order give a
// different one. Entries without a partner in the other list are ignored. Two files of 10 and 25
// bytes give two lines, the first ending in a tab and 10, the second in a tab and 25.
QString assetKey(const QStringList &paths, const QList<qint64> &sizes)
{
    QByteArray text;
    const qsizetype n = std::min(paths.size(), sizes.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0)
            text += '\n';
        text += paths.at(i).toUtf8();
        text += '\t';
        text += QByteArray::number(sizes.at(i));
    }
    return BackgroundFileIO::fingerprint(text, CancellationToken());
}

QString emptyAssetKey()
{
    // Computed on first use and then reused. A clip without attachments gets the same key, since
    // it also passes two empty lists.
    static const QString key = assetKey({}, {});
    return key;
}

std::optional<QString> safeAssetURL(const QString &path, const QString &libraryFolder)
{
    // Empty parts are kept so that a doubled slash is noticed: "Assets/<UUID>//a.png" splits into
    // four pieces and is refused.
    const QStringList pieces = path.split(u'/', Qt::KeepEmptyParts);
    if (pieces.size() != 3 || pieces.at(0) != AssetPaths::kFolderName)
        return std::nullopt;
    if (!parseUuid(pieces.at(1)))
        return std::nullopt;
    const QString &name = pieces.at(2);
    // The length is measured in UTF-8 bytes, not characters: a name of 128 two-byte letters is 256
    // bytes and is refused.
    if (name.isEmpty() || name == u"." || name == u".." || name.toUtf8().size() > 255 || name.contains(QChar(0))
        || name.contains(u'\\'))
        return std::nullopt;
    const auto resolved = AssetPaths::resolve(libraryFolder, path);
    if (!resolved)
        return std::nullopt;
    // The root has its links resolved as well, so that a library reached through a link still
    // matches. The added slash keeps a sibling folder such as "Assets2" from passing as "Assets".
    const auto root = AssetPaths::resolveLinks(QDir(libraryFolder).absolutePath() + u'/' + AssetPaths::kFolderName);
    if (!root || !QDir::cleanPath(*resolved).startsWith(QDir::cleanPath(*root) + u'/'))
        return std::nullopt;
    return resolved;
}

std::optional<RemoteItem> remoteItem(const CloudRecord &record)
{
    RemoteItem item;
    const QString *itemID = record.get<QString>(Field::itemID);
    if (!itemID)
        return std::nullopt;
    const auto id = parseUuid(*itemID);
    if (!id)
        return std::nullopt;
    const QString *category = record.get<QString>(Field::category);
    if (!category || (*category != kClipCategory && *category != kCollectionCategory))
        return std::nullopt;
    const Date *changed = record.get<Date>(Field::changed);
    if (!changed)
        return std::nullopt;
    // The name is rebuilt from the fields and must match exactly, so a record cannot describe one
    // item while being filed under the name of another.
    if (record.name() != recordName(*category, *id))
        return std::nullopt;
    // An absent count stays unset and validate then skips its comparison, whereas a count out of
    // range rejects the whole record. Fractions are cut off first: 2.7 reads as 2, 100.5 as 100,
    // and 101 is refused.
    if (const double *count = record.get<double>(Field::assetCount)) {
        if (!std::isfinite(*count))
            return std::nullopt;
        const double whole = std::trunc(*count);
        if (whole < 0 || whole > double(kMaxAttachments))
            return std::nullopt;
        item.assetCount = qint64(whole);
    }
    // A flag that is absent, not finite or anything but 1 after truncation leaves the item live.
    if (const double *deleted = record.get<double>(Field::deleted))
        item.deleted = std::isfinite(*deleted) && std::trunc(*deleted) == 1.0;
    if (const QString *key = record.get<QString>(Field::assetKey))
        item.assetKey = *key;
    item.name = record.name();
    item.id = *id;
    item.category = *category;
    item.changed = *changed;
    item.record = record;
    return item;
}

void populate(const Outgoing &item, CloudRecord &record)
{
    record.set(Field::itemID, uuidText(item.id));
    record.set(Field::category, item.category);
    record.set(Field::changed, item.changed);
    record.set(Field::deleted, item.payloadPath ? 0.0 : 1.0);
    // No payload path means a deletion. The key has to go together with the assets: if it stayed,
    // a later revival with the same attachments would look unchanged below and its files would not
    // be attached again.
    if (!item.payloadPath) {
        record.remove(Field::payload);
        record.remove(Field::assets);
        record.remove(Field::assetKey);
        record.set(Field::assetCount, 0.0);
        return;
    }
    record.set(Field::payload, CloudAsset{*item.payloadPath});
    const QString *current = record.get<QString>(Field::assetKey);
    // Two absent keys also count as equal. The comparison must come before the key is overwritten,
    // since it decides whether the attachment list is replaced.
    const bool same = (current && item.assetKey && *current == *item.assetKey) || (!current && !item.assetKey);
    if (!same) {
        if (item.assetPaths.isEmpty()) {
            record.remove(Field::assets);
        } else {
            CloudAssetList assets;
            for (const QString &path : item.assetPaths)
                assets.append(CloudAsset{path});
            record.set(Field::assets, assets);
        }
        if (item.assetKey)
            record.set(Field::assetKey, *item.assetKey);
        else
            record.remove(Field::assetKey);
    }
    record.set(Field::assetCount, double(item.assetPaths.size()));
}

std::optional<Outgoing> prepare(const Clip &clip, const QString &libraryFolder, const QString &payloadFolder,
                                CloudSyncReport &report)
{
    const QString name = label(clip.title);
    if (clip.assetPaths.size() > kMaxAttachments) {
        report.issue(name + QStringLiteral(" has too many attachments to sync"));
        return std::nullopt;
    }
    QStringList files;
    QList<qint64> sizes;
    for (const QString &path : clip.assetPaths) {
        // An unacceptable path and an unusable file end in the same refusal, and one bad
        // attachment holds back the whole clip. A file of exactly 104,857,600 bytes is still
        // accepted.
        const auto file = safeAssetURL(path, libraryFolder);
        const auto size = file ? regularFileSize(*file) : std::nullopt;
        if (!size || *size > kMaxAttachmentBytes) {
            report.issue(name + QStringLiteral(" wasn’t uploaded · an attachment is missing or too large on this computer"));
            return std::nullopt;
        }
        files.append(*file);
        sizes.append(*size);
    }
    QByteArray json;
    try {
        json = coding::encodeClip(clip);
    } catch (const std::exception &) {
        // A failed encoding leaves the buffer empty, so the size test below refuses the clip with
        // its single issue.
        json.clear();
    }
    if (json.isEmpty() || json.size() > kMaxPayloadBytes) {
        report.issue(name + QStringLiteral(" is too large to sync"));
        return std::nullopt;
    }
    // The file is named after the clip's identifier, so preparing the same clip twice in one
    // folder uses the same path.
    const QString payload = payloadFolder + QStringLiteral("/clip-") + uuidText(clip.id) + QStringLiteral(".json");
    try {
        // A private scratch file of this upload: nothing needs it to survive a crash.
        BackgroundFileIO::write(json, payload, CancellationToken());
    } catch (const std::exception &) {
        report.issue(QStringLiteral("Couldn’t prepare ") + name + QStringLiteral(" for upload"));
        return std::nullopt;
    }
    Outgoing out;
    out.name = recordName(kClipCategory, clip.id);
    out.id = clip.id;
    out.category = kClipCategory;
    out.changed = clip.modifiedAt;
    out.payloadPath = payload;
    // Built from the stored paths, not the resolved local ones, so the key does not depend on
    // where the library folder lies.
    out.assetKey = assetKey(clip.assetPaths, sizes);
    out.assetPaths = files;
    // A 64-bit sum is needed: 100 attachments of the largest size come to 10,485,760,000 bytes. A
    // path listed twice is counted twice.
    for (qint64 s : std::as_const(sizes))
        out.assetBytes += s;
    out.title = clip.title;
    return out;
}

QByteArray encodeCollection(const ClipCollection &collection)
{
    json::JsonWriter w;
    coding::write(w, collection);
    return w.take();
}

std::optional<Outgoing> prepare(const ClipCollection &collection, const QString &payloadFolder, CloudSyncReport &report)
{
    const QString payload =
        payloadFolder + QStringLiteral("/collection-") + uuidText(collection.id) + QStringLiteral(".json");
    try {
        // Encoding happens inside the try as well, so its failure gives the same issue as a failed
        // write.
        BackgroundFileIO::write(encodeCollection(collection), payload, CancellationToken());
    } catch (const std::exception &) {
        report.issue(QStringLiteral("Couldn’t prepare collection “") + text::leftGraphemes(collection.name, 40) + u'”');
        return std::nullopt;
    }
    Outgoing out;
    out.name = recordName(kCollectionCategory, collection.id);
    out.id = collection.id;
    out.category = kCollectionCategory;
    out.changed = collection.syncModifiedAt();
    out.payloadPath = payload;
    // With this key and no asset paths, populate writes a count of 0 and attaches no files.
    out.assetKey = emptyAssetKey();
    out.title = collection.name;
    return out;
}

// The payload path stays unset, which is how populate recognizes a deletion. The deletion date
// becomes the record's changed date.
Outgoing tombstone(const QString &category, const QUuid &id, Date deleted)
{
    Outgoing out;
    out.name = recordName(category, id);
    out.id = id;
    out.category = category;
    out.changed = deleted;
    return out;
}

QByteArray readPayload(const CloudRecord &record)
{
    const CloudAsset *asset = record.get<CloudAsset>(Field::payload);
    if (!asset || asset->path.isEmpty())
        throw CloudSyncIssue(QStringLiteral("payload missing"));
    struct stat st;
    if (::stat(QFile::encodeName(asset->path).constData(), &st) != 0)
        throw FileError(FileError::Code::fileReadCorruptFile, asset->path);
    // The size is tested before reading, so an oversized file is not loaded into memory first.
    if (st.st_size <= 0 || st.st_size > kMaxPayloadBytes)
        throw CloudSyncIssue(QStringLiteral("payload is empty or too large"));
    return fs::readAll(asset->path, kMaxPayloadBytes);
}

PendingClip validate(const RemoteItem &item, const QByteArray &payload, const QString &libraryFolder)
{
    PendingClip pending;
    pending.clip = coding::decodeClip(payload);
    // Ties the decoded clip to its record, so that a payload holding another clip is not taken in
    // under this identifier.
    if (pending.clip.id != item.id)
        throw CloudSyncIssue(QStringLiteral("clip identity mismatch"));
    const QStringList &paths = pending.clip.assetPaths;
    if (paths.size() > kMaxAttachments)
        throw CloudSyncIssue(QStringLiteral("too many attachments"));
    if (item.assetCount && *item.assetCount != paths.size())
        throw CloudSyncIssue(QStringLiteral("attachment count mismatch"));
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const auto url = safeAssetURL(paths.at(i), libraryFolder);
        if (!url)
            throw CloudSyncIssue(QStringLiteral("unsafe attachment path"));
        struct stat st;
        // lstat looks at the entry itself without following a link. Any failure of the call, not
        // just an absent file, makes the attachment count as missing.
        if (::lstat(QFile::encodeName(*url).constData(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                throw CloudSyncIssue(QStringLiteral("attachment path is a folder"));
        } else {
            // A repeated path is listed once, but `urls` gets an entry for each index so that both
            // lists can be used together. For absent paths a, b, a, `missing` becomes 0, 1 while
            // `urls` has three entries.
            const bool listed = std::any_of(pending.missing.cbegin(), pending.missing.cend(),
                                            [&](qsizetype j) { return paths.at(j) == paths.at(i); });
            if (!listed)
                pending.missing.append(i);
        }
        pending.urls.append(*url);
    }
    pending.item = item;
    return pending;
}

ClipCollection decodeCollection(const RemoteItem &item, const QByteArray &payload)
{
    const auto doc = json::JsonDocument::parse(payload);
    ClipCollection collection = coding::readCollection(doc->root().toObject());
    // The same identity rule as for clips; parsing and decoding errors pass to the caller
    // unchanged.
    if (collection.id != item.id)
        throw CloudSyncIssue(QStringLiteral("collection identity mismatch"));
    return collection;
}

} // namespace ondrel::CloudSync
