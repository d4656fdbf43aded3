#include "LibraryCoding.h"

#include "io/FileSystem.h"
#include "json/JsonReader.h"
#include "json/JsonWriter.h"
#include "sync/CloudAccountPolicy.h"
#include "util/Clock.h"
#include "util/Errors.h"
#include "util/Text.h"
#include "util/Uuid.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace ondrel::coding {

using json::ArrayReader;
using json::JsonWriter;
using json::ObjectReader;
using json::ValueReader;

namespace {

// The same text as uuidText(), written without building a string.
void writeUuid(JsonWriter &w, const QUuid &id)
{
    static const char hex[] = "0123456789ABCDEF";
    char buf[36];
    char *d = buf;
    auto put = [&d](quint64 v, int digits) {
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
            *d++ = hex[(v >> shift) & 0xF];
    };
    put(id.data1, 8);
    *d++ = '-';
    put(id.data2, 4);
    *d++ = '-';
    put(id.data3, 4);
    *d++ = '-';
    put(quint64(id.data4[0]) << 8 | id.data4[1], 4);
    *d++ = '-';
    for (int i = 2; i < 8; ++i)
        put(id.data4[i], 2);
    w.value(std::string_view(buf, sizeof buf));
}

void writeStringList(JsonWriter &w, const QStringList &list)
{
    w.beginArray();
    for (const QString &s : list)
        w.value(QStringView(s));
    w.endArray();
}

QStringList readStringList(const ArrayReader &a)
{
    QStringList out;
    out.reserve(a.size());
    a.forEach([&](const ValueReader &v, qsizetype) { out.append(v.toString()); });
    return out;
}

std::optional<Date> readDate(const ObjectReader &o, std::string_view key)
{
    if (auto d = o.number(key))
        return Date(*d);
    return std::nullopt;
}

template <typename Enum, typename Parse>
std::optional<Enum> readEnum(const ObjectReader &o, std::string_view key, Parse parse)
{
    auto v = o.get(key);
    if (!v)
        return std::nullopt;
    auto e = parse(v->toUtf8View());
    if (!e)
        v->fail(QStringLiteral("unknown value"));
    return e;
}

ClipKind parseKind(const ValueReader &v)
{
    auto k = clipkind::fromRawValue(v.toUtf8View());
    if (!k)
        v.fail(QStringLiteral("unknown kind"));
    return *k;
}

TombstoneMap readMap(const ValueReader &v)
{
    if (!v.isArray())
        v.fail(QStringLiteral("expected a flat array of identifiers and dates"));
    const ArrayReader a = v.toArray();
    if (a.size() % 2 != 0)
        v.fail(QStringLiteral("expected pairs of identifier and date"));
    TombstoneMap map;
    QUuid pending;
    a.forEach([&](const ValueReader &e, qsizetype i) {
        if (i % 2 == 0)
            pending = e.toUuid();
        else
            map.insert(pending, Date(e.toDouble())); // a repeated identifier keeps its last date
    });
    return map;
}

} // namespace

// ---- writing ----

void write(JsonWriter &w, const Shortcut &s)
{
    w.beginObject();
    w.key("id");
    w.value(QStringView(s.id));
    w.key("key");
    w.valueUInt(s.key);
    w.key("modifiers");
    w.valueUInt(s.modifiers);
    w.key("enabled");
    w.value(s.enabled);
    w.endObject();
}

void write(JsonWriter &w, const CombinedPart &p)
{
    w.beginObject();
    w.key("text");
    w.value(QStringView(p.text));
    w.key("assetPaths");
    writeStringList(w, p.assetPaths);
    w.endObject();
}

void write(JsonWriter &w, const Clip &c)
{
    w.beginObject();
    w.key("id");
    writeUuid(w, c.id);
    w.key("kind");
    w.value(clipkind::rawValue(c.kind));
    w.key("title");
    w.value(QStringView(c.title));
    w.key("text");
    w.value(QStringView(c.text));
    w.key("source");
    w.value(QStringView(c.source));
    w.key("sourceBundleID");
    w.value(QStringView(c.sourceBundleID));
    w.key("createdAt");
    w.valueDouble(c.createdAt.seconds);
    w.key("modifiedAt");
    w.valueDouble(c.modifiedAt.seconds);
    w.key("lastUsedAt");
    w.valueDouble(c.lastUsedAt.seconds);
    w.key("favorite");
    w.value(c.favorite);
    w.key("pinned");
    w.value(c.pinned);
    if (c.customShortcut) {
        w.key("customShortcut");
        write(w, *c.customShortcut);
    }
    w.key("useCount");
    w.valueInt(c.useCount);
    w.key("manualOrder");
    w.valueDouble(c.manualOrder);
    if (c.collectionID) {
        w.key("collectionID");
        writeUuid(w, *c.collectionID);
    }
    w.key("column");
    w.value(QStringView(c.column));
    w.key("assetPaths");
    writeStringList(w, c.assetPaths);
    if (c.fingerprint) {
        w.key("fingerprint");
        w.value(QStringView(*c.fingerprint));
    }
    if (c.richText) {
        w.key("richText");
        w.value(std::string_view(c.richText->toBase64().constData()));
    }
    if (c.parts) {
        w.key("parts");
        w.beginArray();
        for (const CombinedPart &p : *c.parts)
            write(w, p);
        w.endArray();
    }
    w.key("ocr");
    w.value(QStringView(c.ocr));
    w.key("trigger");
    w.value(QStringView(c.trigger));
    if (c.reminder) {
        w.key("reminder");
        w.valueDouble(c.reminder->seconds);
    }
    w.key("remindOnReturn");
    w.value(c.remindOnReturn);
    w.key("isDemo");
    w.value(c.isDemo);
    w.endObject();
}

void write(JsonWriter &w, const ClipCollection &c)
{
    w.beginObject();
    w.key("id");
    writeUuid(w, c.id);
    w.key("name");
    w.value(QStringView(c.name));
    if (c.modifiedAt) {
        w.key("modifiedAt");
        w.valueDouble(c.modifiedAt->seconds);
    }
    w.key("columns");
    writeStringList(w, c.columns);
    w.key("color");
    w.value(QStringView(c.color));
    w.endObject();
}

void write(JsonWriter &w, const SmartRule &r)
{
    w.beginObject();
    w.key("id");
    writeUuid(w, r.id);
    w.key("contains");
    w.value(QStringView(r.contains));
    w.key("source");
    w.value(QStringView(r.source));
    if (r.kind) {
        w.key("kind");
        w.value(clipkind::rawValue(*r.kind));
    }
    if (r.collectionID) {
        w.key("collectionID");
        writeUuid(w, *r.collectionID);
    }
    w.key("favorite");
    w.value(r.favorite);
    w.key("enabled");
    w.value(r.enabled);
    w.endObject();
}

void write(JsonWriter &w, const Preferences &p)
{
    w.beginObject();
    if (p.watchScreenshots) {
        w.key("watchScreenshots");
        w.value(*p.watchScreenshots);
    }
    if (p.screenshotBookmark) {
        w.key("screenshotBookmark");
        w.value(std::string_view(p.screenshotBookmark->toBase64().constData()));
    }
    if (p.screenshotFolderName) {
        w.key("screenshotFolderName");
        w.value(QStringView(*p.screenshotFolderName));
    }
    w.key("captureApproved");
    w.value(p.captureApproved);
    w.key("captureMode");
    w.value(capturemode::rawValue(p.captureMode));
    w.key("paused");
    w.value(p.paused);
    w.key("sensitiveGuard");
    w.value(p.sensitiveGuard);
    w.key("ignoredApps");
    writeStringList(w, p.ignoredApps);
    w.key("limit");
    w.valueInt(p.limit);
    w.key("limitEnabled");
    w.value(p.limitEnabled);
    w.key("safetyVersion");
    w.valueInt(p.safetyVersion);
    w.key("menuBarOnly");
    w.value(p.menuBarOnly);
    w.key("retentionDays");
    w.valueInt(p.retentionDays);
    if (p.shelfOnHover) {
        w.key("shelfOnHover");
        w.value(*p.shelfOnHover);
    }
    w.key("shelfWidth");
    w.valueDouble(p.shelfWidth);
    w.key("shelfCardSize");
    w.valueDouble(p.shelfCardSize);
    w.key("clickBehavior");
    w.value(QStringView(p.clickBehavior));
    w.key("showFilters");
    w.value(p.showFilters);
    w.key("showCollections");
    w.value(p.showCollections);
    w.key("sorting");
    w.value(QStringView(p.sorting));
    w.key("defaultView");
    w.value(QStringView(p.defaultView));
    w.key("defaultCollection");
    w.value(QStringView(p.defaultCollection));
    w.key("videoAutoplay");
    w.value(p.videoAutoplay);
    w.key("inlineEnabled");
    w.value(p.inlineEnabled);
    w.key("shortcuts");
    w.beginArray();
    for (const Shortcut &s : p.shortcuts)
        write(w, s);
    w.endArray();
    w.key("iCloudEnabled");
    w.value(p.iCloudEnabled);
    if (p.cloudAccountIdentity) {
        w.key("cloudAccountIdentity");
        w.value(QStringView(*p.cloudAccountIdentity));
    }
    w.key("cloudAccountNeedsConfirmation");
    w.value(p.cloudAccountNeedsConfirmation);
    w.key("onboardingCompleted");
    w.value(p.onboardingCompleted);
    w.key("appearance");
    w.value(QStringView(p.appearance));
    w.key("shelfEnabled");
    w.value(p.shelfEnabled);
    w.key("shelfEdge");
    w.value(shelfedge::rawValue(p.shelfEdge));
    w.key("shelfHoverDelay");
    w.valueDouble(p.shelfHoverDelay);
    w.key("allowedCaptureKinds");
    w.beginArray();
    for (ClipKind k : p.allowedCaptureKinds)
        w.value(clipkind::rawValue(k));
    w.endArray();
    w.key("captureSound");
    w.value(p.captureSound);
    w.key("captureNotifications");
    w.value(p.captureNotifications);
    w.endObject();
}

void write(JsonWriter &w, const TombstoneMap &map)
{
    w.beginArray();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        writeUuid(w, it.key());
        w.valueDouble(it.value().seconds);
    }
    w.endArray();
}

namespace {
template <typename WriteClips>
void writeLibrary(JsonWriter &w, const LibrarySnapshot &s, WriteClips writeClips)
{
    w.beginObject();
    w.key("version");
    w.valueInt(s.version);
    w.key("clips");
    w.beginArray();
    writeClips(w);
    w.endArray();
    w.key("collections");
    w.beginArray();
    for (const ClipCollection &c : s.collections)
        write(w, c);
    w.endArray();
    w.key("rules");
    w.beginArray();
    for (const SmartRule &r : s.rules)
        write(w, r);
    w.endArray();
    w.key("preferences");
    write(w, s.preferences);
    w.key("tombstones");
    write(w, s.tombstones);
    if (s.collectionTombstones) {
        w.key("collectionTombstones");
        write(w, *s.collectionTombstones);
    }
    w.endObject();
}

void writeClipsSerially(JsonWriter &w, const LibrarySnapshot &s)
{
    for (const Clip &c : s.clips)
        write(w, c);
}

// Room the encoded clips [from, to) are likely to need.
qsizetype estimateClipBytes(const LibrarySnapshot &s, qsizetype from, qsizetype to)
{
    qsizetype estimate = 0;
    for (qsizetype i = from; i < to; ++i) {
        const Clip &c = s.clips[i];
        estimate += 700 + (c.text.size() + c.title.size()) * 2 + (c.richText ? c.richText->size() * 4 / 3 : 0);
    }
    return estimate;
}

int encodingThreads(const LibrarySnapshot &s, const LibraryEncoding &how, qsizetype chunkCount)
{
    if (how.threads > 0)
        return int(std::min<qsizetype>(how.threads, chunkCount));
    // Below a few chunks the threads cost more than they save.
    if (chunkCount < 3 || s.clips.size() < 6000)
        return 1;
    const int cores = int(std::thread::hardware_concurrency());
    return int(std::min<qsizetype>(std::clamp(cores, 1, 4), chunkCount));
}

// Encodes the clips a chunk at a time on helper threads and the calling thread, and hands the
// chunks to the writer in order. At most a window of chunks is encoded ahead of the one being
// written, so memory stays bounded by the window, not the library. The calling thread encodes
// too while the next chunk in order is not ready.
class ChunkedClipEncoder {
public:
    ChunkedClipEncoder(const LibrarySnapshot &s, qsizetype clipsPerChunk, int threads)
        : m_s(s),
          m_perChunk(clipsPerChunk),
          m_chunkCount((s.clips.size() + clipsPerChunk - 1) / clipsPerChunk),
          m_slots(size_t(2 * threads))
    {
        try {
            for (int i = 1; i < threads; ++i)
                m_helpers.emplace_back([this] { helperLoop(); });
        } catch (const std::system_error &) {
            // No more threads to be had: the ones started and the calling thread do the work.
        }
    }

    ~ChunkedClipEncoder()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        for (std::thread &t : m_helpers)
            t.join();
    }

    ChunkedClipEncoder(const ChunkedClipEncoder &) = delete;
    ChunkedClipEncoder &operator=(const ChunkedClipEncoder &) = delete;

    // Writes every clip, in order, as elements of the writer's open array. Rethrows what
    // encoding a chunk threw, once the chunks before it are written.
    void writeTo(JsonWriter &w)
    {
        for (qsizetype chunk = 0; chunk < m_chunkCount; ++chunk) {
            Slot &slot = slotOf(chunk);
            {
                std::unique_lock lock(m_mutex);
                while (!slot.ready) {
                    if (canClaim()) {
                        encodeClaimed(lock);
                        continue;
                    }
                    m_changed.wait(lock);
                }
            }
            if (slot.error)
                std::rethrow_exception(slot.error);
            // The chunk's writer holds "[...]"; its inside goes into the library's array.
            const std::string_view encoded = slot.writer.written();
            w.elements(encoded.substr(1, encoded.size() - 2));
            {
                std::lock_guard lock(m_mutex);
                slot.ready = false;
                ++m_written;
            }
            m_changed.notify_all();
        }
    }

private:
    struct Slot {
        JsonWriter writer;
        std::exception_ptr error;
        bool ready = false;
    };

    Slot &slotOf(qsizetype chunk) { return m_slots[size_t(chunk % qsizetype(m_slots.size()))]; }

    // A chunk may start when there is one left and its slot's previous chunk has been written.
    bool canClaim() const
    {
        return m_next < m_chunkCount && m_next < m_written + qsizetype(m_slots.size());
    }

    // Claims the next chunk and encodes it with the lock released; returns with it held.
    void encodeClaimed(std::unique_lock<std::mutex> &lock)
    {
        const qsizetype chunk = m_next++;
        Slot &slot = slotOf(chunk);
        lock.unlock();
        const qsizetype from = chunk * m_perChunk;
        const qsizetype to = std::min(from + m_perChunk, m_s.clips.size());
        slot.error = nullptr;
        try {
            slot.writer.clear();
            slot.writer.reserve(estimateClipBytes(m_s, from, to) + 2);
            slot.writer.beginArray();
            for (qsizetype i = from; i < to; ++i)
                write(slot.writer, m_s.clips[i]);
            slot.writer.endArray();
        } catch (...) {
            slot.error = std::current_exception();
        }
        lock.lock();
        slot.ready = true;
        m_changed.notify_all();
    }

    void helperLoop()
    {
        std::unique_lock lock(m_mutex);
        while (true) {
            m_changed.wait(lock, [this] { return m_stop || m_next >= m_chunkCount || canClaim(); });
            if (m_stop || m_next >= m_chunkCount)
                return;
            encodeClaimed(lock);
        }
    }

    const LibrarySnapshot &m_s;
    const qsizetype m_perChunk;
    const qsizetype m_chunkCount;
    std::vector<Slot> m_slots; // the window: chunk i lives in slot i % size
    std::vector<std::thread> m_helpers;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    qsizetype m_next = 0;    // the next chunk to encode
    qsizetype m_written = 0; // chunks handed to the writer
    bool m_stop = false;
};

void writeLibrary(JsonWriter &w, const LibrarySnapshot &s, const LibraryEncoding &how)
{
    const qsizetype perChunk = std::max<qsizetype>(1, how.clipsPerChunk);
    const qsizetype chunkCount = (s.clips.size() + perChunk - 1) / perChunk;
    const int threads = encodingThreads(s, how, chunkCount);
    if (threads <= 1) {
        writeLibrary(w, s, [&s](JsonWriter &out) { writeClipsSerially(out, s); });
        return;
    }
    writeLibrary(w, s, [&](JsonWriter &out) {
        ChunkedClipEncoder encoder(s, perChunk, threads);
        encoder.writeTo(out);
    });
}
} // namespace

QByteArray encodeLibrary(const LibrarySnapshot &s)
{
    JsonWriter w;
    w.reserve(2048 + estimateClipBytes(s, 0, s.clips.size()));
    writeLibrary(w, s, LibraryEncoding{});
    return w.take();
}

void encodeLibrary(const LibrarySnapshot &s, const std::function<void(const char *, qsizetype)> &sink,
                   LibraryEncoding how)
{
    JsonWriter w(sink);
    writeLibrary(w, s, how);
    w.finish();
}

QByteArray encodeClip(const Clip &clip)
{
    JsonWriter w;
    write(w, clip);
    return w.take();
}

// ---- reading ----

Shortcut readShortcut(const ObjectReader &o)
{
    Shortcut s;
    s.id = o.required("id").toString();
    s.key = o.required("key").toUInt32();
    s.modifiers = o.required("modifiers").toUInt32();
    s.enabled = o.required("enabled").toBool();
    return s;
}

CombinedPart readCombinedPart(const ObjectReader &o)
{
    CombinedPart p;
    p.text = o.required("text").toString();
    p.assetPaths = readStringList(o.required("assetPaths").toArray());
    return p;
}

namespace {

// Texts that repeat across the clips of a library (application names and identifiers, board
// columns), held once: a text read before is shared instead of converted and stored again. A
// few dozen distinct texts per field are kept; further ones are read as they come. The views
// point into the parsed document, so an instance lives only while it is read.
class RepeatedTexts {
public:
    QString read(const ObjectReader &o, std::string_view key, const QString &fallback)
    {
        const auto v = o.get(key);
        if (!v)
            return fallback;
        const std::string_view utf8 = v->toUtf8View();
        for (const auto &[seen, text] : m_seen) {
            if (seen == utf8)
                return text;
        }
        QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
        if (m_seen.size() < kMostTexts)
            m_seen.emplace_back(utf8, text);
        return text;
    }

private:
    static constexpr size_t kMostTexts = 48;
    std::vector<std::pair<std::string_view, QString>> m_seen;
};

struct ClipTexts {
    RepeatedTexts source, bundle, column;
};

Clip readClip(const ObjectReader &o, ClipTexts &repeated)
{
    Clip c;
    c.id = o.required("id").toUuid();
    c.kind = parseKind(o.required("kind"));
    c.title = o.string("title").value_or(QStringLiteral("Untitled clip"));
    c.text = o.string("text").value_or(QString());
    c.source = repeated.source.read(o, "source", QStringLiteral("Ondrel"));
    c.sourceBundleID = repeated.bundle.read(o, "sourceBundleID", QStringLiteral("unknown"));
    c.createdAt = readDate(o, "createdAt").value_or(Clock::now());
    c.modifiedAt = readDate(o, "modifiedAt").value_or(c.createdAt);
    c.lastUsedAt = readDate(o, "lastUsedAt").value_or(c.createdAt);
    c.favorite = o.boolean("favorite").value_or(false);
    c.pinned = o.boolean("pinned").value_or(false);
    if (auto s = o.object("customShortcut"))
        c.customShortcut = readShortcut(*s);
    c.useCount = std::max<qint64>(0, o.int64("useCount").value_or(0));
    const double order = o.number("manualOrder").value_or(-c.createdAt.toUnix());
    c.manualOrder = std::isfinite(order) ? order : -c.createdAt.toUnix();
    c.collectionID = o.uuid("collectionID");
    c.column = repeated.column.read(o, "column", QStringLiteral("Saved"));
    if (auto a = o.array("assetPaths"))
        c.assetPaths = readStringList(*a);
    c.fingerprint = o.string("fingerprint");
    c.richText = o.base64("richText");
    if (auto a = o.array("parts")) {
        QList<CombinedPart> parts;
        parts.reserve(a->size());
        a->forEach([&](const ValueReader &v, qsizetype) { parts.append(readCombinedPart(v.toObject())); });
        c.parts = std::move(parts);
    }
    c.ocr = o.string("ocr").value_or(QString());
    c.trigger = o.string("trigger").value_or(QString());
    c.reminder = readDate(o, "reminder");
    c.remindOnReturn = o.boolean("remindOnReturn").value_or(false);
    c.isDemo = o.boolean("isDemo").value_or(false);
    return c;
}

} // namespace

Clip readClip(const ObjectReader &o)
{
    ClipTexts repeated;
    return readClip(o, repeated);
}

QStringList cleanColumns(const QStringList &names)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString &name : names) {
        const QString cut = text::leftGraphemes(text::trimmed(name), 40);
        if (cut.isEmpty() || seen.contains(cut))
            continue;
        seen.insert(cut);
        out.append(cut);
        if (out.size() == 12)
            break;
    }
    if (out.isEmpty())
        out.append(QStringLiteral("Saved"));
    return out;
}

ClipCollection readCollection(const ObjectReader &o)
{
    static const QRegularExpression colorRe = text::wholeTextRegex(QStringLiteral("^#[0-9a-fA-F]{6}$"));
    ClipCollection c;
    c.id = o.required("id").toUuid();
    c.name = o.required("name").toString();
    const QString color = o.string("color").value_or(QStringLiteral("#0080FF"));
    c.color = text::matches(colorRe, color) ? color : QStringLiteral("#0080FF");
    c.modifiedAt = readDate(o, "modifiedAt").value_or(ClipCollection::legacyModifiedAt);
    if (auto a = o.array("columns"))
        c.columns = cleanColumns(readStringList(*a));
    else
        c.columns = ClipCollection::defaultColumns();
    return c;
}

SmartRule readRule(const ObjectReader &o)
{
    SmartRule r;
    r.id = o.uuid("id").value_or(newUuid());
    r.contains = o.string("contains").value_or(QString());
    r.source = o.string("source").value_or(QString());
    if (auto k = o.get("kind"))
        r.kind = parseKind(*k);
    r.collectionID = o.uuid("collectionID");
    r.favorite = o.boolean("favorite").value_or(false);
    r.enabled = o.boolean("enabled").value_or(true);
    return r;
}

namespace {

void appendMissingShortcut(QList<Shortcut> &list, const Shortcut &wanted)
{
    for (const Shortcut &s : list)
        if (s.id == wanted.id)
            return;
    bool clash = false;
    for (const Shortcut &s : list)
        if (s.enabled && s.key == wanted.key && s.modifiers == wanted.modifiers)
            clash = true;
    Shortcut added = wanted;
    added.enabled = !clash;
    list.append(added);
}

} // namespace

Preferences readPreferences(const ObjectReader &o)
{
    const Preferences d;
    Preferences p;
    p.watchScreenshots = o.boolean("watchScreenshots");
    p.screenshotBookmark = o.base64("screenshotBookmark");
    p.screenshotFolderName = o.string("screenshotFolderName");
    p.captureApproved = o.boolean("captureApproved").value_or(d.captureApproved);
    p.onboardingCompleted = o.boolean("onboardingCompleted").value_or(p.captureApproved);
    if (auto a = o.array("allowedCaptureKinds")) {
        QList<ClipKind> kinds;
        a->forEach([&](const ValueReader &v, qsizetype) { kinds.append(parseKind(v)); });
        p.allowedCaptureKinds = std::move(kinds);
    } else {
        p.allowedCaptureKinds = clipkind::allKinds();
    }
    p.captureSound = o.boolean("captureSound").value_or(d.captureSound);
    p.captureNotifications = o.boolean("captureNotifications").value_or(d.captureNotifications);
    p.captureMode = readEnum<CaptureMode>(o, "captureMode", capturemode::fromRawValue).value_or(d.captureMode);
    p.paused = o.boolean("paused").value_or(d.paused);
    p.sensitiveGuard = o.boolean("sensitiveGuard").value_or(d.sensitiveGuard);
    if (auto a = o.array("ignoredApps"))
        p.ignoredApps = readStringList(*a);
    else
        p.ignoredApps = Preferences::defaultIgnoredApps();
    p.limit = o.int64("limit").value_or(d.limit);
    p.limitEnabled = o.boolean("limitEnabled").value_or(d.limitEnabled);
    p.safetyVersion = o.int64("safetyVersion").value_or(1);
    p.menuBarOnly = o.boolean("menuBarOnly").value_or(d.menuBarOnly);
    p.retentionDays = o.int64("retentionDays").value_or(d.retentionDays);
    p.appearance = o.string("appearance").value_or(d.appearance);
    p.shelfEnabled = o.boolean("shelfEnabled").value_or(d.shelfEnabled);
    p.shelfEdge = readEnum<ShelfEdge>(o, "shelfEdge", shelfedge::fromRawValue).value_or(d.shelfEdge);
    p.shelfHoverDelay = o.number("shelfHoverDelay").value_or(d.shelfHoverDelay);
    p.shelfOnHover = o.boolean("shelfOnHover");
    p.shelfWidth = o.number("shelfWidth").value_or(d.shelfWidth);
    p.shelfCardSize = o.number("shelfCardSize").value_or(d.shelfCardSize);
    p.clickBehavior = o.string("clickBehavior").value_or(d.clickBehavior);
    p.showFilters = o.boolean("showFilters").value_or(d.showFilters);
    p.showCollections = o.boolean("showCollections").value_or(d.showCollections);
    p.sorting = o.string("sorting").value_or(d.sorting);
    p.defaultView = o.string("defaultView").value_or(d.defaultView);
    p.defaultCollection = o.string("defaultCollection").value_or(d.defaultCollection);
    p.videoAutoplay = o.boolean("videoAutoplay").value_or(d.videoAutoplay);
    p.inlineEnabled = o.boolean("inlineEnabled").value_or(d.inlineEnabled);
    if (auto a = o.array("shortcuts")) {
        QList<Shortcut> list;
        a->forEach([&](const ValueReader &v, qsizetype) { list.append(readShortcut(v.toObject())); });
        p.shortcuts = std::move(list);
    } else {
        p.shortcuts = Shortcut::defaults();
    }
    p.iCloudEnabled = o.boolean("iCloudEnabled").value_or(d.iCloudEnabled);
    p.cloudAccountIdentity = o.string("cloudAccountIdentity");
    p.cloudAccountNeedsConfirmation =
        o.boolean("cloudAccountNeedsConfirmation").value_or(d.cloudAccountNeedsConfirmation);

    // Cleaning.
    if (p.appearance != u"System" && p.appearance != u"Light" && p.appearance != u"Dark")
        p.appearance = QStringLiteral("Dark");
    p.shelfHoverDelay = std::clamp(p.shelfHoverDelay, 0.15, 2.0);

    // Account check.
    if (p.cloudAccountIdentity && !CloudAccountPolicy::validIdentity(*p.cloudAccountIdentity))
        p.cloudAccountIdentity.reset();
    if (p.iCloudEnabled && (!p.cloudAccountIdentity || p.cloudAccountNeedsConfirmation)) {
        p.iCloudEnabled = false;
        p.cloudAccountNeedsConfirmation = true;
    }

    // Shortcuts added in later versions.
    appendMissingShortcut(p.shortcuts, Shortcut::saveClipboard());
    appendMissingShortcut(p.shortcuts, Shortcut::multiClip());

    // Safer defaults: no automatic deletion, no Command-Down Arrow sequential paste.
    if (p.safetyVersion < 2) {
        p.retentionDays = 0;
        p.limitEnabled = false;
        for (Shortcut &s : p.shortcuts)
            if (s.id == u"Sequential paste" && s.key == 125 && s.modifiers == Shortcut::kCommand)
                s.enabled = false;
        p.safetyVersion = 2;
    }
    return p;
}

namespace {
// A large library is parsed with a parser of its own, whose buffers (several times the size of
// the document) are freed afterwards instead of staying with the thread.
constexpr qsizetype kReusedParserLimit = 1 << 20;
} // namespace

LibrarySnapshot decodeLibrary(const QByteArray &bytes)
{
    if (bytes.size() > kReusedParserLimit) {
        const std::shared_ptr<json::JsonDocument> document = json::JsonDocument::parse(bytes);
        return readLibrary(document->root().toObject());
    }
    return readLibrary(json::JsonDocument::parseReusing(bytes).toObject());
}

LibrarySnapshot decodeLibrary(QByteArray &&bytes)
{
    if (bytes.size() > kReusedParserLimit) {
        const std::shared_ptr<json::JsonDocument> document = json::JsonDocument::parse(bytes);
        // The document holds its own copy of every value.
        bytes = QByteArray();
        return readLibrary(document->root().toObject());
    }
    return decodeLibrary(std::as_const(bytes));
}

namespace {

// The clips of a library. A large list is read in slices on several threads (the parsed
// document is only read); the first failure in list order is the one reported.
ClipList readClips(const ArrayReader &clips)
{
    const qsizetype count = clips.size();
    std::vector<ValueReader> values;
    values.reserve(size_t(count));
    clips.forEach([&](const ValueReader &v, qsizetype) { values.push_back(v); });

    static constexpr qsizetype kClipsPerThread = 4000;
    static constexpr int kMostThreads = 8;
    const int cores = std::max(1, int(std::thread::hardware_concurrency()));
    const int threads = int(std::clamp<qsizetype>(count / kClipsPerThread, 1, std::min(cores, kMostThreads)));
    std::vector<QList<ClipRef>> slices;
    slices.resize(size_t(threads));
    std::vector<std::exception_ptr> failures;
    failures.resize(size_t(threads));
    const auto readSlice = [&](int t) {
        const qsizetype begin = count * t / threads;
        const qsizetype end = count * (t + 1) / threads;
        try {
            QList<ClipRef> &out = slices[size_t(t)];
            out.reserve(end - begin);
            ClipTexts repeated;
            for (qsizetype i = begin; i < end; ++i)
                out.append(makeClipRef(readClip(values[size_t(i)].toObject(), repeated)));
        } catch (...) {
            failures[size_t(t)] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back(readSlice, t);
    readSlice(0);
    for (std::thread &h : helpers)
        h.join();
    for (const std::exception_ptr &failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
    QList<ClipRef> all = std::move(slices[0]);
    all.reserve(count);
    for (int t = 1; t < threads; ++t)
        all.append(slices[size_t(t)]);
    return ClipList(std::move(all));
}

} // namespace

LibrarySnapshot readLibrary(const ObjectReader &o)
{
    LibrarySnapshot s;
    const qint64 version = o.int64("version").value_or(1);

    s.clips = readClips(o.required("clips").toArray());
    if (auto a = o.array("collections"))
        a->forEach([&](const ValueReader &v, qsizetype) { s.collections.append(readCollection(v.toObject())); });
    if (auto a = o.array("rules"))
        a->forEach([&](const ValueReader &v, qsizetype) { s.rules.append(readRule(v.toObject())); });
    if (auto p = o.object("preferences"))
        s.preferences = readPreferences(*p);
    if (auto t = o.get("tombstones"))
        s.tombstones = readMap(*t);
    if (auto t = o.get("collectionTombstones"))
        s.collectionTombstones = readMap(*t);
    else
        s.collectionTombstones.reset();

    bool accepted = version == 1 || version == 2;
    if (accepted) {
        QSet<QUuid> ids;
        ids.reserve(s.clips.size());
        for (const Clip &c : s.clips) {
            if (ids.contains(c.id)) {
                accepted = false;
                break;
            }
            ids.insert(c.id);
        }
        QSet<QUuid> collectionIds;
        for (const ClipCollection &c : s.collections) {
            if (collectionIds.contains(c.id)) {
                accepted = false;
                break;
            }
            collectionIds.insert(c.id);
        }
    }
    if (!accepted)
        throw DecodingError(kUnsupportedLibrary);
    s.version = 2;
    return s;
}

Clip decodeClip(const QByteArray &bytes)
{
    const auto doc = json::JsonDocument::parse(bytes);
    return readClip(doc->root().toObject());
}

} // namespace ondrel::coding
