/*
 * Stores library changes as checksummed lines appended to a journal and replays them over the
 * library file they belong to. Reading goes from scanBytes, which checks the lines and picks the
 * entries after the last point naming the given library, to applyScan, which decodes them side by
 * side and applies them in order. Writing goes from recordOf through encode to Writer::append. A
 * Writer learns from opened or forget how much of the file is whole; markFolded belongs before the
 * library file is rewritten and reset after it.
 */
#include "ChangeJournal.h"

#include "CrashSteps.h"
#include "io/AtomicFile.h"
#include "io/FileSystem.h"
#include "json/JsonReader.h"
#include "json/JsonWriter.h"
#include "model/LibraryCoding.h"
#include "util/ContentHash.h"
#include "util/PosixError.h"
#include "util/Uuid.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

namespace ondrel::changejournal {

using json::JsonWriter;
using json::ObjectReader;
using json::ValueReader;

namespace {

// Two hex digits for each byte of a 64-bit hash.
constexpr qsizetype kHashDigits = 16;
// How the JSON of a change and of a capture begins (see encode).
constexpr char kChangeStart[] = "{\"change\":";
constexpr char kCaptureStart[] = "{\"capture\":";

// A line is the hash digits, a space, the JSON and a newline, so 100 bytes of JSON make a line of
// 118. The JSON itself must hold no raw newline, because scanBytes splits the journal at each one.
QByteArray framed(const QByteArray &json)
{
    QByteArray line;
    line.reserve(json.size() + kHashDigits + 2);
    line += ContentHash::hex(ContentHash::of(json));
    line += ' ';
    line += json;
    line += '\n';
    return line;
}

void writeBase(JsonWriter &w, const LibraryBase &library)
{
    // (A null value reads as a missing one.)
    if (!library.exists) {
        w.value(false);
        return;
    }
    w.beginObject();
    w.key("hash");
    w.value(std::string_view(ContentHash::hex(library.hash).constData()));
    w.key("size");
    w.valueInt(library.size);
    w.endObject();
}

// Nullopt means the value is malformed. The value false is well formed and stands for a journal
// begun without a library file, so true is refused.
std::optional<LibraryBase> readBase(const ValueReader &v)
{
    if (!v.isObject()) {
        if (v.toBool())
            return std::nullopt;
        return LibraryBase{};
    }
    const ObjectReader o = v.toObject();
    const auto hash = o.string("hash");
    const auto size = o.int64("size");
    if (!hash || !size || hash->size() != kHashDigits)
        return std::nullopt;
    bool ok = false;
    const quint64 value = hash->toULongLong(&ok, 16);
    if (!ok)
        return std::nullopt;
    return LibraryBase{true, value, *size};
}

// Each deletion becomes a pair of identifier and date. A null date is kept in the pair because it
// tells the replay to remove the tombstone instead of setting it.
void writeTombstones(JsonWriter &w, const QList<QPair<QUuid, std::optional<Date>>> &tombstones)
{
    w.beginArray();
    for (const auto &[id, date] : tombstones) {
        w.beginArray();
        w.value(uuidText(id));
        if (date)
            w.valueDouble(date->seconds);
        else
            w.valueNull();
        w.endArray();
    }
    w.endArray();
}

TombstoneMap readTombstoneMap(const ValueReader &v)
{
    // The library's own form: identifier and date after each other in one array.
    TombstoneMap map;
    const json::ArrayReader a = v.toArray();
    // An odd length would leave an identifier without its date.
    if (a.size() % 2 != 0)
        throw JournalError(QStringLiteral("a change holds a malformed list of deletions"));
    std::optional<QUuid> key;
    // The identifier at an even index waits in key for the date at the next odd one, so key is set
    // whenever it is read.
    a.forEach([&](const ValueReader &e, qsizetype i) {
        if (i % 2 == 0)
            key = e.toUuid();
        else
            map.insert(*key, Date(e.toDouble()));
    });
    return map;
}

// The index of every clip by identifier while changes are applied.
struct ReplayState {
    LibrarySnapshot &snapshot;
    // The working copy in library order; the snapshot keeps its old list until finish.
    QList<ClipRef> clips;
    // These pointers do not keep their clips alive, so an entry has to be replaced or erased
    // whenever its clip leaves the list.
    QHash<QUuid, const Clip *> byId;

    explicit ReplayState(LibrarySnapshot &s) : snapshot(s), clips(s.clips.refs())
    {
        byId.reserve(clips.size());
        for (const ClipRef &ref : std::as_const(clips))
            byId.insert(ref->id, ref.get());
    }

    // Compares addresses, not contents, and walks the list each time: insertions and removals
    // shift the positions, so the index does not hold them.
    qsizetype positionOf(const Clip *record) const
    {
        for (qsizetype i = 0; i < clips.size(); ++i) {
            if (clips.at(i).get() == record)
                return i;
        }
        return -1;
    }

    // An identifier the library does not hold is passed over, which lets applyChange take out
    // placed clips without asking whether they are new or moved.
    void take(const QUuid &id)
    {
        const auto found = byId.constFind(id);
        if (found == byId.constEnd())
            return;
        clips.removeAt(positionOf(*found));
        byId.erase(found);
    }

    // Moves the list out, so the state is spent afterwards.
    void finish() { snapshot.clips = ClipList(std::move(clips)); }
};

// One entry of the journal as a record (decoding is the costly part of a replay, and needs
// nothing of the library: entries are decoded side by side, then applied in order).
Record decodeEntry(const QByteArray &entry)
{
    Record record;
    // (Entries are small and many: the thread's parser keeps its buffers from one to the next.)
    const ObjectReader o = json::JsonDocument::parseReusing(entry).toObject();
    // A capture stands alone in its entry; the rest of the record keeps its defaults.
    if (const auto capture = o.object("capture")) {
        record.captured = makeClipRef(coding::readClip(capture->required("clip").toObject()));
        return record;
    }
    const ObjectReader change = o.required("change").toObject();
    if (const auto removed = change.array("removed"))
        removed->forEach([&](const ValueReader &v, qsizetype) { record.removed.append(v.toUuid()); });
    if (const auto clips = change.array("clips")) {
        clips->forEach([&](const ValueReader &v, qsizetype) {
            const ObjectReader entry = v.toObject();
            ClipRef clip = makeClipRef(coding::readClip(entry.required("clip").toObject()));
            // A clip with a position is inserted there; one without replaces the clip of the same
            // identifier where it stands.
            if (const auto at = entry.int64("at"))
                record.placed.append({qsizetype(*at), std::move(clip)});
            else
                record.replaced.append(std::move(clip));
        });
    }
    if (const auto p = change.object("preferences"))
        record.preferences = coding::readPreferences(*p);
    if (const auto rules = change.array("rules")) {
        // Set even for an empty array: that clears the rules, while a missing key leaves them as
        // they are. Collections work the same way.
        record.rules.emplace();
        rules->forEach([&](const ValueReader &v, qsizetype) { record.rules->append(coding::readRule(v.toObject())); });
    }
    if (const auto collections = change.array("collections")) {
        record.collections.emplace();
        collections->forEach(
            [&](const ValueReader &v, qsizetype) { record.collections->append(coding::readCollection(v.toObject())); });
    }
    if (const auto tombstones = change.array("tombstones")) {
        tombstones->forEach([&](const ValueReader &v, qsizetype) {
            const json::ArrayReader pair = v.toArray();
            // With exactly two elements the identifier is certain to be set when it is read below.
            if (pair.size() != 2)
                throw JournalError(QStringLiteral("a change holds a malformed deletion"));
            std::optional<QUuid> id;
            std::optional<Date> date;
            pair.forEach([&](const ValueReader &e, qsizetype i) {
                if (i == 0)
                    id = e.toUuid();
                else if (!e.isNull())
                    date = Date(e.toDouble());
            });
            record.tombstones.append({*id, date});
        });
    }
    if (const auto t = change.get("collectionTombstones")) {
        // The key's presence alone marks the change. An array brings the new map, and the value
        // false leaves the record without one, which clears the snapshot's map.
        record.collectionTombstonesChanged = true;
        if (t->isArray())
            record.collectionTombstones = readTombstoneMap(*t);
    }
    return record;
}

// The entries decoded, each a record or the error that stops the replay when it is reached.
struct Decoded {
    std::optional<Record> record;
    std::exception_ptr failure;
};

// Gives each thread one contiguous slice and keeps every result at its entry's own index. Below
// 2000 entries the calling thread does all the work; 5500 entries on four cores give min(5, 4) = 4
// threads with 1375 entries each.
QList<Decoded> decodeEntries(const QList<QByteArray> &entries)
{
    const qsizetype count = entries.size();
    // Sized up front, so the threads fill elements that stay in place and the list never grows
    // under them.
    QList<Decoded> decoded(count);
    static constexpr qsizetype kEntriesPerThread = 1000;
    static constexpr int kMostThreads = 8;
    // hardware_concurrency may return 0 when the number is unknown, and clamp needs an upper bound
    // of at least 1.
    const int cores = std::max(1, int(std::thread::hardware_concurrency()));
    const int threads = int(std::clamp<qsizetype>(count / kEntriesPerThread, 1, std::min(cores, kMostThreads)));
    // Each thread fills its own elements.
    Decoded *const out = decoded.data();
    const auto decodeSlice = [&](int t) {
        for (qsizetype i = count * t / threads; i < count * (t + 1) / threads; ++i) {
            Decoded &d = out[i];
            // An exception that left a helper thread would end the program. It is kept with its
            // entry instead, and applyScan throws it when that entry's turn comes, after the
            // entries before it were applied.
            try {
                d.record = decodeEntry(entries.at(i));
            } catch (const JournalError &) {
                d.failure = std::current_exception();
            } catch (const std::exception &) {
                d.failure = std::make_exception_ptr(JournalError(QStringLiteral("a change inside it is damaged")));
            }
        }
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back(decodeSlice, t);
    decodeSlice(0);
    for (std::thread &h : helpers)
        h.join();
    return decoded;
}

// The order of the steps matters: removed and moved clips leave first, then clips are replaced
// where they stand, and the placed ones go in last, because their positions are those of the
// finished list.
void applyChange(ReplayState &state, Record &change)
{
    for (const QUuid &id : std::as_const(change.removed))
        state.take(id);
    // A moved clip comes under an identifier the library already holds. Its old copy has to go
    // first, or the check before the insertion would refuse it.
    for (const auto &[at, clip] : std::as_const(change.placed))
        state.take(clip->id);
    for (ClipRef &clip : change.replaced) {
        const auto found = state.byId.constFind(clip->id);
        if (found == state.byId.constEnd())
            throw JournalError(QStringLiteral("a change edits a clip the library does not hold"));
        // The position is found through the old pointer, so it is looked up before the index
        // receives the new one. The index in turn is set before the clip is moved into the list.
        const qsizetype i = state.positionOf(*found);
        state.byId.insert(clip->id, clip.get());
        state.clips.replace(i, std::move(clip));
    }
    std::stable_sort(change.placed.begin(), change.placed.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    // Going upwards, each insertion finds everything above it already in place. When A B C becomes
    // X A C B, C was taken out and the record places X at 0 and C at 2: A B turns into X A B, then
    // into X A C B.
    for (auto &[at, clip] : change.placed) {
        // A position equal to the size is valid and appends at the end.
        if (at < 0 || at > state.clips.size() || state.byId.contains(clip->id))
            throw JournalError(QStringLiteral("a change places a clip where the library has no room for it"));
        state.byId.insert(clip->id, clip.get());
        state.clips.insert(at, std::move(clip));
    }

    LibrarySnapshot &s = state.snapshot;
    // A section replaces the snapshot's whole one; a section the record lacks leaves it alone.
    // Only the clip tombstones below are changed one by one.
    if (change.preferences)
        s.preferences = std::move(*change.preferences);
    if (change.rules)
        s.rules = std::move(*change.rules);
    if (change.collections)
        s.collections = std::move(*change.collections);
    for (const auto &[id, date] : std::as_const(change.tombstones)) {
        if (date)
            s.tombstones.insert(id, *date);
        else
            s.tombstones.remove(id);
    }
    if (change.collectionTombstonesChanged)
        s.collectionTombstones = std::move(change.collectionTombstones);
}

// The first stored clip with the same content goes to the top with new dates and keeps its
// identifier, collection and favorite mark. Only a capture without such a clip is added as a new
// one.
void applyCapture(ReplayState &state, const Clip &captured)
{
    for (qsizetype i = 0; i < state.clips.size(); ++i) {
        if (!sameContent(*state.clips.at(i), captured))
            continue;
        ClipRef ref = makeClipRef(redatedBy(*state.clips.at(i), captured.createdAt));
        // Same identifier, new object: the index must point to the copy before the old clip leaves
        // the list.
        state.byId.insert(ref->id, ref.get());
        state.clips.removeAt(i);
        state.clips.prepend(std::move(ref));
        return;
    }
    Clip clip = captured;
    // The rules are those replayed so far, so a rule change journalled before this capture counts
    // and one after it does not.
    fileByRules(clip, state.snapshot.rules);
    // The substitute may be taken too, so this repeats until an identifier is free. It depends on
    // nothing but the previous identifier, so another replay of the same journal arrives at the
    // same one.
    while (state.byId.contains(clip.id))
        clip.id = substituteIdentifier(clip.id);
    ClipRef ref = makeClipRef(std::move(clip));
    state.byId.insert(ref->id, ref.get());
    state.clips.prepend(std::move(ref));
}

struct Line {
    enum class Kind { header, change, capture, folded } kind;
    QByteArray json;
    LibraryBase library; // header and folded
};

} // namespace

QString path(const QString &directory) { return directory + u'/' + kFileName; }

// Kind and both source fields have to agree in any case. Equal fingerprints then settle the match,
// while missing or different ones do not rule it out: the contents are compared field by field
// instead.
bool sameContent(const Clip &stored, const Clip &added)
{
    if (stored.kind != added.kind || stored.sourceBundleID != added.sourceBundleID || stored.source != added.source)
        return false;
    if (stored.fingerprint && added.fingerprint && *stored.fingerprint == *added.fingerprint)
        return true;
    return stored.text == added.text && stored.assetPaths == added.assetPaths && stored.richText == added.richText
           && stored.parts == added.parts;
}

// Every matching rule is applied in order, so the last one that names a collection wins, while the
// favorite mark can only be switched on. A later rule is matched against the clip as earlier rules
// left it.
void fileByRules(Clip &clip, const QList<SmartRule> &rules)
{
    for (const SmartRule &rule : rules) {
        if (!rule.matches(clip))
            continue;
        if (rule.collectionID)
            clip.collectionID = rule.collectionID;
        if (rule.favorite)
            clip.favorite = true;
    }
}

// A version 5 UUID is computed from a namespace and a name, so the same identifier gives the same
// substitute every time.
QUuid substituteIdentifier(const QUuid &id) { return QUuid::createUuidV5(id, QByteArrayLiteral("capture")); }

// Works on its own copy, so the stored clip stays as it was.
Clip redatedBy(Clip stored, Date when)
{
    stored.createdAt = when;
    stored.lastUsedAt = when;
    stored.modifiedAt = when;
    return stored;
}

QString JournalError::description() const
{
    // The reason is the end of a sentence: it starts in lower case and has no full stop of its
    // own.
    return QStringLiteral("The change journal “library.journal” cannot be read: ") + m_reason + u'.';
}

// Turns the identifiers noted in a change into the clips and settings as they stand in the
// snapshot after it. There is no record for a reset, for more than kMostClipsPerChange clips, or
// when a clip has no place in the snapshot. The pointers in byId must be those of the snapshot's
// list, because positions are looked up by pointer.
std::optional<Record> recordOf(const LibrarySnapshot &snapshot, const QHash<QUuid, ClipRef> &byId,
                               const LibraryChange &change)
{
    if (change.reset)
        return std::nullopt;
    Record record;
    QSet<QUuid> seen;
    QList<ClipRef> toPlace;
    // A change past the bound is known for one once the bound is passed: the rest of a large
    // change (a column renamed on thousands of clips) is not looked at.
    const auto tooLarge = [&] { return toPlace.size() + record.replaced.size() > kMostClipsPerChange; };
    for (const QList<QUuid> *ids : {&change.inserted, &change.moved}) {
        for (const QUuid &id : *ids) {
            if (seen.contains(id))
                continue;
            seen.insert(id);
            if (const ClipRef ref = byId.value(id))
                toPlace.append(ref);
            if (tooLarge())
                return std::nullopt;
        }
    }
    // A clip that is really gone costs only its identifier in the record, so it does not count
    // towards the bound; one that was put back is written whole and does.
    for (const QUuid &id : change.removed) {
        if (seen.contains(id))
            continue;
        seen.insert(id);
        if (const ClipRef ref = byId.value(id))
            toPlace.append(ref); // taken out and put back within the change
        else
            record.removed.append(id);
        if (tooLarge())
            return std::nullopt;
    }
    for (const QUuid &id : change.updated) {
        // A clip already placed is written whole in its present state, so its update needs no
        // entry of its own.
        if (seen.contains(id))
            continue;
        seen.insert(id);
        if (const ClipRef ref = byId.value(id))
            record.replaced.append(ref);
        if (tooLarge())
            return std::nullopt;
    }

    // New clips are at the top: found at once. Many are found in one pass over the library.
    const QList<ClipRef> &refs = snapshot.clips.refs();
    if (toPlace.size() <= 8) {
        for (const ClipRef &ref : std::as_const(toPlace)) {
            const qsizetype at = snapshot.clips.indexOf(ref.get());
            // A clip without a position could not be replayed, so the whole change goes without a
            // record.
            if (at < 0)
                return std::nullopt;
            record.placed.append({at, ref});
        }
    } else if (!toPlace.isEmpty()) {
        QSet<const Clip *> wanted;
        for (const ClipRef &ref : std::as_const(toPlace))
            wanted.insert(ref.get());
        // The walk ends as soon as all wanted clips were met, and it yields their positions in
        // ascending order by itself.
        for (qsizetype i = 0; i < refs.size() && record.placed.size() < toPlace.size(); ++i) {
            if (wanted.contains(refs.at(i).get()))
                record.placed.append({i, refs.at(i)});
        }
        if (record.placed.size() != toPlace.size())
            return std::nullopt;
    }
    // The single lookups above follow the order of the change, not that of the library; replay
    // inserts by ascending position.
    std::sort(record.placed.begin(), record.placed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });

    if (change.preferences)
        record.preferences = snapshot.preferences;
    if (change.rules)
        record.rules = snapshot.rules;
    if (change.collections)
        record.collections = snapshot.collections;
    if (change.tombstones) {
        // Tombstones change with the clips that leave or come back.
        for (const QList<QUuid> *ids : {&change.removed, &change.inserted}) {
            for (const QUuid &id : *ids) {
                // The snapshot already shows the state after the change: a tombstone found is
                // written with its date, and one not found without, which makes the replay remove
                // it.
                const auto found = snapshot.tombstones.constFind(id);
                record.tombstones.append(
                    {id, found == snapshot.tombstones.constEnd() ? std::nullopt : std::optional<Date>(*found)});
            }
        }
        record.collectionTombstonesChanged = true;
        // Collection tombstones are not followed one by one; the whole map goes in.
        record.collectionTombstones = snapshot.collectionTombstones;
    }
    return record;
}

// Writes just the sections the record carries, since decodeEntry takes a missing key for
// unchanged. A captured clip is written alone, whatever else the record holds.
QByteArray encode(const Record &record)
{
    JsonWriter w;
    w.beginObject();
    if (record.captured) {
        w.key("capture");
        w.beginObject();
        w.key("clip");
        coding::write(w, *record.captured);
        w.endObject();
        w.endObject();
        return framed(w.take());
    }
    // This key, like the one of a capture, has to open the JSON: scanBytes knows the line by
    // kChangeStart or kCaptureStart, and a line without such a beginning is parsed during the scan
    // as well.
    w.key("change");
    w.beginObject();
    if (!record.removed.isEmpty()) {
        w.key("removed");
        w.beginArray();
        for (const QUuid &id : record.removed)
            w.value(uuidText(id));
        w.endArray();
    }
    if (!record.replaced.isEmpty() || !record.placed.isEmpty()) {
        w.key("clips");
        w.beginArray();
        for (const auto &[at, clip] : record.placed) {
            w.beginObject();
            w.key("at");
            w.valueInt(at);
            w.key("clip");
            coding::write(w, *clip);
            w.endObject();
        }
        for (const ClipRef &clip : record.replaced) {
            w.beginObject();
            w.key("clip");
            coding::write(w, *clip);
            w.endObject();
        }
        w.endArray();
    }
    if (record.preferences) {
        w.key("preferences");
        coding::write(w, *record.preferences);
    }
    if (record.rules) {
        w.key("rules");
        w.beginArray();
        for (const SmartRule &rule : *record.rules)
            coding::write(w, rule);
        w.endArray();
    }
    if (record.collections) {
        w.key("collections");
        w.beginArray();
        for (const ClipCollection &c : *record.collections)
            coding::write(w, c);
        w.endArray();
    }
    if (!record.tombstones.isEmpty()) {
        w.key("tombstones");
        writeTombstones(w, record.tombstones);
    }
    if (record.collectionTombstonesChanged) {
        w.key("collectionTombstones");
        if (record.collectionTombstones)
            coding::write(w, *record.collectionTombstones);
        else
            w.value(false);
    }
    w.endObject();
    w.endObject();
    return framed(w.take());
}

// Opens a journal: the version scanBytes insists on, and the library file the first changes build
// on.
QByteArray headerLine(const LibraryBase &library)
{
    JsonWriter w;
    w.beginObject();
    w.key("journal");
    w.valueInt(1);
    w.key("library");
    writeBase(w, library);
    w.endObject();
    return framed(w.take());
}

// States that the library file described here contains all changes above this line, so a replay on
// that file can start below it.
QByteArray foldedLine(const LibraryBase &library)
{
    JsonWriter w;
    w.beginObject();
    w.key("folded");
    writeBase(w, library);
    w.endObject();
    return framed(w.take());
}

// Checks every line before anything is applied. A faulty last line is left out as torn; damage
// further up, an unreadable header, or changes that belong to another library throw.
Scan scanBytes(const QByteArray &journal, const LibraryBase &library)
{
    Scan scan;
    Reading &reading = scan.reading;
    reading.exists = true;
    reading.fileBytes = journal.size();
    // Returns without setting matches, so Writer::opened counts the journal as absent and the next
    // append creates it anew with a header.
    if (journal.isEmpty())
        return scan;

    // Split into whole, intact lines; a faulty last line is a torn append.
    QList<Line> lines;
    qsizetype at = 0;
    while (at < journal.size()) {
        const qsizetype end = journal.indexOf('\n', at);
        if (end < 0) {
            reading.tornTail = true;
            break;
        }
        const bool last = end + 1 == journal.size();
        const QByteArrayView text(journal.constData() + at, end - at);
        // The shortest acceptable line has 16 digits, a space and one byte of JSON, 18 bytes
        // before its newline.
        bool ok = text.size() > kHashDigits + 1 && text.at(kHashDigits) == ' ';
        QByteArray json;
        if (ok) {
            json = text.sliced(kHashDigits + 1).toByteArray();
            bool parsed = false;
            const quint64 hash = text.first(kHashDigits).toULongLong(&parsed, 16);
            ok = parsed && hash == ContentHash::of(json);
        }
        if (!ok) {
            // An interrupted append can only damage the end, because the writer cuts a torn tail
            // off before it adds anything. A faulty line with others after it means a lost change,
            // and the later ones would be applied to the wrong state.
            if (last) {
                reading.tornTail = true;
                break;
            }
            throw JournalError(QStringLiteral("a record inside it is damaged"));
        }
        Line line{Line::Kind::change, json, {}};
        // A change or a capture (every line after the header but the folds) is parsed once, when
        // it is applied: the writer starts each with its key.
        if (!lines.isEmpty() && (json.startsWith(kChangeStart) || json.startsWith(kCaptureStart))) {
            line.kind = json.startsWith(kChangeStart) ? Line::Kind::change : Line::Kind::capture;
            lines.append(std::move(line));
            at = end + 1;
            continue;
        }
        try {
            const auto document = json::JsonDocument::parse(json);
            const ObjectReader o = document->root().toObject();
            // The first line has to be the header; a header further down is refused as an unknown
            // record.
            if (lines.isEmpty()) {
                const auto version = o.int64("journal");
                const auto base = o.get("library");
                if (version != 1 || !base)
                    throw JournalError(QStringLiteral("it is not a journal this version of Ondrel can read"));
                const auto described = readBase(*base);
                if (!described)
                    throw JournalError(QStringLiteral("its header is damaged"));
                line.kind = Line::Kind::header;
                line.library = *described;
            } else if (const auto folded = o.get("folded")) {
                const auto described = readBase(*folded);
                if (!described)
                    throw JournalError(QStringLiteral("a record inside it is damaged"));
                line.kind = Line::Kind::folded;
                line.library = *described;
            } else if (o.has("capture")) {
                line.kind = Line::Kind::capture;
            } else if (!o.has("change")) {
                throw JournalError(QStringLiteral("it holds a record this version of Ondrel cannot read"));
            }
        } catch (const JournalError &) {
            // Errors raised above keep their own wording; other parse errors all become the same
            // message below.
            throw;
        } catch (const std::exception &) {
            throw JournalError(QStringLiteral("a record inside it is damaged"));
        }
        lines.append(std::move(line));
        at = end + 1;
    }
    // This is the end of the last intact line, where the next append goes; a torn tail lies beyond
    // it.
    reading.wholeBytes = at;
    if (lines.isEmpty())
        throw JournalError(QStringLiteral("its header is missing"));

    // The changes after the last point that names this library.json.
    qsizetype start = -1;
    // Searching backwards finds the latest point that fits. Take a header for A, two changes, a
    // fold to B and one more change: on library B one entry is replayed, on library A, where the
    // rewrite never took hold, all three are.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (lines.at(i).kind != Line::Kind::change && lines.at(i).library == library) {
            start = i;
            break;
        }
    }
    // Starts again at each fold, whichever library the fold names. In the example above it ends at
    // 1 even for library A, which needs three entries; hence the larger of both numbers is taken
    // at the end.
    int changesAfterLastPoint = 0;
    int changesAnywhere = 0;
    for (const Line &line : std::as_const(lines)) {
        if (line.kind == Line::Kind::change || line.kind == Line::Kind::capture) {
            ++changesAnywhere;
            ++changesAfterLastPoint;
        } else if (line.kind == Line::Kind::folded) {
            changesAfterLastPoint = 0;
        }
    }
    // Changes without a point naming this library cannot be applied to it. A journal without
    // changes has nothing to lose and is merely reported as not matching.
    if (start < 0) {
        if (changesAnywhere > 0)
            throw JournalError(QStringLiteral("its changes belong to another library file"));
        return scan;
    }
    reading.changes = changesAfterLastPoint;
    reading.matches = true;
    for (qsizetype i = start + 1; i < lines.size(); ++i) {
        if (lines.at(i).kind == Line::Kind::change || lines.at(i).kind == Line::Kind::capture)
            scan.entries.append(lines.at(i).json);
    }
    // Changes after a fold whose rewrite never replaced library.json still count as unfolded.
    reading.changes = std::max(reading.changes, int(scan.entries.size()));
    return scan;
}

// Clips reach the snapshot only through finish, but settings are stored entry by entry. After an
// exception the snapshot can therefore hold part of the changes and must not be used.
void applyScan(Scan &scan, LibrarySnapshot &snapshot)
{
    if (scan.entries.isEmpty())
        return;
    QList<Decoded> decoded = decodeEntries(scan.entries);
    ReplayState state(snapshot);
    for (Decoded &entry : decoded) {
        if (entry.failure)
            std::rethrow_exception(entry.failure);
        Record &record = *entry.record;
        if (record.captured)
            applyCapture(state, *record.captured);
        else
            applyChange(state, record);
        // Frees the decoded record at once instead of keeping all of them until the replay ends.
        entry.record.reset();
        ++scan.reading.replayed;
    }
    state.finish();
}

// Finds the preferences a replay would end with, without needing the library: entries are read in
// order and the last one that holds preferences wins.
Preferences preferencesAfter(const Scan &scan, Preferences preferences)
{
    for (const QByteArray &entry : scan.entries) {
        // Only an entry that names preferences is parsed.
        if (!entry.contains("\"preferences\""))
            continue;
        try {
            const auto document = json::JsonDocument::parse(entry);
            // The text search also lets through an entry where the word is merely a string value,
            // such as a clip's whole text, so the key is looked for in the parsed change.
            if (const auto change = document->root().toObject().object("change")) {
                if (const auto p = change->object("preferences"))
                    preferences = coding::readPreferences(*p);
            }
        } catch (const std::exception &) {
            throw JournalError(QStringLiteral("a change inside it is damaged"));
        }
    }
    return preferences;
}

Reading replayBytes(const QByteArray &journal, const LibraryBase &library, LibrarySnapshot &snapshot)
{
    Scan scan = scanBytes(journal, library);
    applyScan(scan, snapshot);
    return scan.reading;
}

// The library passed in must describe the file the snapshot was decoded from. A missing journal
// leaves the snapshot unchanged and is no error.
Reading replay(const QString &directory, const LibraryBase &library, LibrarySnapshot &snapshot)
{
    const QString file = path(directory);
    if (!fs::exists(file))
        return Reading{};
    QByteArray bytes;
    try {
        bytes = fs::readAll(file, fs::kMaxLibraryFileBytes);
    } catch (const Error &e) {
        // A journal that cannot be read at all is reported in the same way as a damaged one.
        throw JournalError(e.description());
    }
    return replayBytes(bytes, library, snapshot);
}

LibrarySnapshot readFolder(const QString &directory)
{
    const QString file = directory + QStringLiteral("/library.json");
    LibrarySnapshot snapshot;
    LibraryBase library;
    if (fs::exists(file)) {
        const QByteArray bytes = fs::readAll(file, fs::kMaxLibraryFileBytes);
        // Hash and size come from the very bytes decoded next, so the journal is matched against
        // exactly the state it is applied to. Without a library file the base keeps its defaults,
        // and a journal begun from nothing can still be replayed.
        library = LibraryBase{true, ContentHash::of(bytes), bytes.size()};
        snapshot = coding::decodeLibrary(bytes);
    }
    replay(directory, library, snapshot);
    return snapshot;
}

// --- The writer's side ---

Writer::Writer(QString directory) : m_path(path(directory)) {}

Writer::~Writer() { closeFile(); }

// May be called with nothing open. The descriptor goes back to -1, which makes the next append
// open the file by name.
void Writer::closeFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void Writer::opened(const Reading &reading, const LibraryBase &library)
{
    closeFile();
    // A journal naming another library.json (holding no changes, or opening would have failed)
    // is replaced by a new one at the first append.
    m_exists = reading.exists && reading.matches;
    m_library = library;
    // When these two sizes differ, the file has a torn tail, which the next append cuts off before
    // it writes.
    m_wholeBytes = reading.wholeBytes;
    m_fileBytes = reading.fileBytes;
    m_changes = reading.changes;
}

// Goes on as if there were no journal. The file itself is not touched here; the next append puts a
// new one for this library under its name.
void Writer::forget(const LibraryBase &library)
{
    closeFile();
    m_exists = false;
    m_library = library;
    m_wholeBytes = m_fileBytes = 0;
    m_changes = 0;
}

// Writes at m_wholeBytes and moves that mark only after the sync, so bytes counted as whole have
// reached the disk. A failure throws with the mark where it was, and the next append starts again
// from there.
void Writer::appendLines(const QByteArray &lines, const char *stepPrefix)
{
    // The prefix keeps the steps of different callers apart, as in journal.append.begin and
    // journal.fold.begin.
    const std::string prefix(stepPrefix);
    const auto step = [&prefix](const char *name) { crashsteps::reached((prefix + name).c_str()); };
    if (!m_exists) {
        // A new journal starts whole, with its header, under its name.
        step(".create");
        const QByteArray header = headerLine(m_library);
        AtomicFile::write(m_path, header);
        m_exists = true;
        m_wholeBytes = m_fileBytes = header.size();
        m_changes = 0;
        step(".created");
    }
    const QByteArray native = QFile::encodeName(m_path);
    if (m_fd >= 0) {
        // The journal this writer appends to must still be the one under its name: one removed
        // or replaced by someone else took the changes in it along, and only a rewrite of the
        // library saves them now.
        struct stat open {};
        struct stat named {};
        // Device and inode number together identify a file. lstat looks at the name itself, so a
        // symbolic link put in the journal's place counts as a replacement too.
        if (::fstat(m_fd, &open) != 0 || ::lstat(native.constData(), &named) != 0 || open.st_dev != named.st_dev
            || open.st_ino != named.st_ino) {
            closeFile();
            m_exists = false;
            m_changes = 0;
            throw FileError(FileError::Code::fileWriteUnknown, QStringLiteral("the change journal was moved or replaced"));
        }
    }
    if (m_fd < 0) {
        // The file is not created here: it was either found on opening or written above, so a
        // missing one is an error. O_NOFOLLOW refuses a symbolic link under the name.
        m_fd = ::open(native.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
        if (m_fd < 0)
            PosixError::throwForWrite(errno, m_path);
    }
    // The error number is passed in because ftruncate may overwrite errno before it is reported.
    const auto fail = [this](int err) {
        // Cut back to the last whole line; when even that fails the next append tries again.
        m_fileBytes = ::ftruncate(m_fd, m_wholeBytes) == 0 ? m_wholeBytes : -1;
        PosixError::throwForWrite(err, m_path);
    };
    // A torn tail (a crash, or a failed append) is cut off before anything follows it.
    if (m_fileBytes != m_wholeBytes) {
        if (::ftruncate(m_fd, m_wholeBytes) != 0)
            PosixError::throwForWrite(errno, m_path);
        m_fileBytes = m_wholeBytes;
    }
    // The file is not opened for appending, so the position is set by hand; cutting the file does
    // not move it.
    if (::lseek(m_fd, m_wholeBytes, SEEK_SET) < 0)
        fail(errno);
    step(".begin");
    const auto writeAll = [&](const char *data, qint64 size) {
        if (const int err = AtomicFile::writeAll(m_fd, data, size))
            fail(err);
    };
    // A crash in the middle of the append leaves half of it: the torn tail opening drops.
    const qint64 half = lines.size() / 2;
    writeAll(lines.constData(), half);
    step(".partial");
    writeAll(lines.constData() + half, lines.size() - half);
    step(".written");
    // Flushes the data and the new file size, which reading back needs, but may leave out times,
    // so it can cost less than fsync.
    if (::fdatasync(m_fd) != 0)
        fail(errno);
    m_wholeBytes += lines.size();
    m_fileBytes = m_wholeBytes;
    step(".synced");
}

// All records share one append and one sync. Each still has a line of its own, so after a crash
// the first records of a batch may survive without the rest.
void Writer::append(const QList<Record> &records)
{
    if (records.isEmpty())
        return;
    QByteArray lines;
    for (const Record &record : records)
        lines += encode(record);
    appendLines(lines, "journal.append");
    // Counted only once the lines are on disk, since a failed append throws before this.
    m_changes += int(records.size());
}

// Has to run before the new library file takes its place. The journal then fits the old file
// through its earlier point and the new one through this line, whichever of the two a crash leaves
// behind.
void Writer::markFolded(const LibraryBase &next)
{
    if (m_changes == 0)
        return;
    // The count of changes stays: until reset follows, the old library file may still be in place
    // and need them.
    appendLines(foldedLine(next), "journal.fold");
}

// Meant for the moment when the library file described by next is in place: a journal holding
// nothing but a header replaces the old one, and the changes now contained in the library go with
// it.
void Writer::reset(const LibraryBase &next)
{
    m_library = next;
    // No journal is created just to hold a header; the next append writes one for the library
    // noted above.
    if (!m_exists) {
        m_changes = 0;
        return;
    }
    crashsteps::reached("journal.reset.begin");
    const QByteArray header = headerLine(next);
    AtomicFile::write(m_path, header);
    // The descriptor still refers to the file that was replaced. Closing it makes the next append
    // open the new journal, where it would otherwise find that the name belongs to another file
    // and throw.
    closeFile();
    m_wholeBytes = m_fileBytes = header.size();
    m_changes = 0;
    crashsteps::reached("journal.reset.done");
}

} // namespace ondrel::changejournal
