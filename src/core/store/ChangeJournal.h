#pragma once

#include "model/Models.h"
#include "util/Errors.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace ondrel {

// The change journal: durable changes without rewriting the library.
//
// Every change of the library is appended to `library.journal` beside `library.json` (0600)
// and flushed with fdatasync by the store's writer thread; a change counts as saved once its
// record is flushed. `library.json` itself is rewritten in the background only rarely (once the
// journal passes kFoldBytes, after a long idle without changes, and at quit; a change the
// journal cannot take is rewritten at once), and the journal then starts again empty. Whenever the program is not running,
// `library.json` plus the journal hold every saved change; after a clean quit `library.json`
// alone does.
//
// Format. UTF-8 text, one entry a line; each line is the 16 hexadecimal digits of the
// ContentHash of its JSON, one space, the JSON (one line: texts are escaped), and "\n":
//   {"journal":1,"library":{"hash":"<16 hex>","size":<bytes>}}   the header, always first:
//                                      the library.json the entries apply to ("library":false:
//                                      no library.json, an empty library);
//   {"change":{...}}                   one change of the library, in the order they were made;
//   {"capture":{"clip":{...}}}         a clip captured while the library was still being read:
//                                      it joins the library as `joinCapture` says, which only
//                                      the loaded library can decide;
//   {"folded":{"hash":"<16 hex>","size":<bytes>}}   written (and flushed) just before a
//                                      rewritten library.json with that content replaces the
//                                      old one: every change above is in it.
// A change holds what it set, never how: "removed" (clip identifiers taken out), "clips" (whole
// clip records; with "at", the clip's position in the library after the change, for new and
// moved clips; without, a record replaced where it stands), and only when they changed
// "preferences", "rules", "collections" (each the whole value), "tombstones" (per identifier
// the date of deletion or null) and "collectionTombstones" (the whole map, or false for none).
//
// Opening reads the journal before it decodes the library: its header and points are checked
// and the preferences it changed are known first, so that capture can start (appending capture
// entries to this journal) while the clips are still being read. The bytes read then are the
// ones replayed; whatever is appended afterwards is the running store's own and is already in
// its memory.
//
// Replay. Opening reads library.json and the journal and applies, in memory, the changes after
// the last point (the header or a "folded" line) whose hash and size are those of the
// library.json it read; it writes nothing, and the first rewrite folds the journal in. A crash
// between the rename of a rewritten library.json and the new journal is thus harmless: the
// "folded" line names the new file and nothing before it is applied twice. A last line that
// is incomplete or fails its hash is a torn append and is dropped (the next append cuts it
// off). Any other fault (a damaged line followed by others, no point naming this
// library.json while changes follow, a change that does not fit the library) makes the
// journal unreadable: it is kept as it is and the library opens in its recovery state, as for
// an unreadable library.json; a recovery moves it aside together with library.json.
//
// Limits. A change touching more than kMostClipsPerChange clips, or replacing the whole
// library, is not journalled: it asks for a rewrite instead, which costs what the record
// would. While rewrites fail the journal keeps every change up to kMaxBytes; past that the
// store refuses changes with its save error rather than keep them in memory only.
namespace changejournal {

inline const QString kFileName = QStringLiteral("library.journal");
// The journal is folded into library.json once it holds this much: what a copy costs does not
// grow with the library until then, and opening replays a journal of this size within its
// start-up time at 50,000 clips.
inline constexpr qint64 kFoldBytes = qint64(8) << 20;
// Past this, changes are refused until a rewrite succeeds.
inline constexpr qint64 kMaxBytes = qint64(64) << 20;
inline constexpr qsizetype kMostClipsPerChange = 512;

QString path(const QString &directory);

// Which library.json a journal applies to: none, or the file with this content.
struct LibraryBase {
    bool exists = false;
    quint64 hash = 0;
    qint64 size = 0;
    friend bool operator==(const LibraryBase &, const LibraryBase &) = default;
};

// One change as the main thread hands it to the writer (shared records only: nothing is
// encoded on the main thread).
struct Record {
    QList<QUuid> removed;
    // Clips replaced where they stand.
    QList<ClipRef> replaced;
    // New and moved clips with their position after the change, by position.
    QList<QPair<qsizetype, ClipRef>> placed;
    std::optional<Preferences> preferences;
    std::optional<QList<SmartRule>> rules;
    std::optional<QList<ClipCollection>> collections;
    // Per identifier its tombstone after the change (none: no tombstone).
    QList<QPair<QUuid, std::optional<Date>>> tombstones;
    bool collectionTombstonesChanged = false;
    std::optional<TombstoneMap> collectionTombstones;
    // A clip captured before the library was loaded (a capture entry; nothing else is set).
    ClipRef captured;
};

// A capture joins the library, the same way in replay and in the store that captured it: the
// first clip in library order with the same content (sameContent) is
// re-dated to the capture's creation date (created, last used, modified) and moved to the top;
// otherwise the clip is filed by the rules (fileByRules), takes a substitute identifier while
// its own is taken, and goes to the top. Nothing is pruned here: opening prunes afterwards.
//
// Whether a stored clip holds the same content as a new one: same application, source and kind,
// then equal fingerprints, or else equal text, attachments, rich text and parts.
bool sameContent(const Clip &stored, const Clip &added);
// Files a new clip by the enabled smart rules: the last matching collection wins; a rule only
// ever sets the favourite flag.
void fileByRules(Clip &clip, const QList<SmartRule> &rules);
// The identifier a captured clip takes when its own is already in the library: derived from
// it, so that replay and the running store agree on it.
QUuid substituteIdentifier(const QUuid &id);
// The stored clip re-dated by a capture of the same content made at `when`.
Clip redatedBy(Clip stored, Date when);

// The record of a published change, or none when it cannot be journalled (a reset, too many
// clips): the library must then be rewritten. `byId` is the store's index after the change.
std::optional<Record> recordOf(const LibrarySnapshot &snapshot, const QHash<QUuid, ClipRef> &byId,
                               const LibraryChange &change);

// One line of the journal (hash, JSON, newline).
QByteArray encode(const Record &record);
QByteArray headerLine(const LibraryBase &library);
QByteArray foldedLine(const LibraryBase &library);

// The journal cannot be used (kept as it is; the library needs recovery).
class JournalError final : public Error {
public:
    explicit JournalError(QString reason) : m_reason(std::move(reason)) {}
    QString description() const override;

private:
    QString m_reason;
};

// What opening found in the journal.
struct Reading {
    bool exists = false;
    // Bytes up to the end of the last whole line (a torn tail excluded), and in the file.
    qint64 wholeBytes = 0;
    qint64 fileBytes = 0;
    // Changes in the file after its header or last fold (applied or not).
    int changes = 0;
    // Changes applied to the library.
    int replayed = 0;
    // Some point of the journal names the library.json read (else appends need a new journal).
    bool matches = false;
    bool tornTail = false;
};

// The journal checked but not yet applied: what opening found, and the entries (changes and
// captures) after the point naming the library.json read, in order.
struct Scan {
    Reading reading;
    QList<QByteArray> entries;
};
// Splits and checks the journal's bytes for the library.json described by `library`. Throws
// JournalError.
Scan scanBytes(const QByteArray &journal, const LibraryBase &library);
// Applies the scanned entries to `snapshot` (the library.json they belong to); counts them in
// `scan.reading.replayed`. Throws JournalError.
void applyScan(Scan &scan, LibrarySnapshot &snapshot);
// The preferences after the scanned entries, from those of library.json (only the entries that
// changed them are read). Throws JournalError.
Preferences preferencesAfter(const Scan &scan, Preferences preferences);

// Reads the journal of the library folder and applies its changes to `snapshot`, the content
// of the library.json described by `library`. Throws JournalError; writes nothing.
Reading replay(const QString &directory, const LibraryBase &library, LibrarySnapshot &snapshot);
// The same on the journal's bytes.
Reading replayBytes(const QByteArray &journal, const LibraryBase &library, LibrarySnapshot &snapshot);

// The library as opening would find it: library.json with the journal applied (for tests and
// tools; the store itself reads through its own opening). Throws like both readers.
LibrarySnapshot readFolder(const QString &directory);

// The journal as the writer thread keeps it: only ever used from that thread.
class Writer {
public:
    explicit Writer(QString directory);
    ~Writer();
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    // What opening found: the journal file (if any) and the library.json it applies to.
    void opened(const Reading &reading, const LibraryBase &library);
    // The journal was moved aside (recovery): the next append starts a new one.
    void forget(const LibraryBase &library);

    // Appends the records and flushes them (fdatasync); the journal is created (atomically,
    // with its header) when there is none. On failure the file is cut back to its last whole
    // line and the error thrown (FileError/PosixError).
    void append(const QList<Record> &records);
    // Before a rewritten library.json with this content replaces the old one: records the
    // fold, when the journal holds changes.
    void markFolded(const LibraryBase &next);
    // After it did: a journal with only the header for it (written atomically), or nothing
    // while there is no journal file.
    void reset(const LibraryBase &next);

    qint64 bytes() const { return m_wholeBytes; }
    bool holdsChanges() const { return m_changes > 0; }
    const LibraryBase &library() const { return m_library; }

private:
    void appendLines(const QByteArray &lines, const char *stepPrefix);
    void closeFile();

    QString m_path;
    int m_fd = -1;
    bool m_exists = false;
    LibraryBase m_library;
    qint64 m_wholeBytes = 0;
    // -1: unknown (a failed cut); the next append cuts the file first.
    qint64 m_fileBytes = 0;
    int m_changes = 0;
};

} // namespace changejournal
} // namespace ondrel
