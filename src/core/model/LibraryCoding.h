#pragma once

#include "Models.h"

#include <QByteArray>

#include <functional>

namespace ondrel {

namespace json {
class JsonWriter;
class ObjectReader;
} // namespace json

// The library document and every record's JSON form.
namespace coding {

inline const QString kUnsupportedLibrary = QStringLiteral("Unsupported or duplicate library records");

// How the clips of a library are encoded. A large library is encoded a chunk of clips at a time
// on a few threads, each chunk into its own buffer, and the chunks go out in order, a bounded
// number of them in flight; a small one is encoded on the calling thread. The bytes are the
// same either way. The snapshot is only read, from several threads, while encoding runs.
struct LibraryEncoding {
    // 0: chosen from the machine and the library's size; 1: the calling thread alone.
    int threads = 0;
    qsizetype clipsPerChunk = 2000;
};

// Throws EncodingError when a number is not finite; nothing is produced then.
QByteArray encodeLibrary(const LibrarySnapshot &snapshot);
// The same bytes, handed to the sink in pieces (for writing a large library to a file without
// holding it whole in memory). Throws EncodingError before or while calling the sink; an
// exception from the sink comes out of encodeLibrary. Safe to call on any thread.
void encodeLibrary(const LibrarySnapshot &snapshot, const std::function<void(const char *, qsizetype)> &sink,
                   LibraryEncoding how = {});
// The tolerant reader. Throws DecodingError when the document is rejected.
LibrarySnapshot decodeLibrary(const QByteArray &bytes);
// The same, taking the bytes over: a large document's bytes are let go as soon as they are
// parsed, before the records are built, which then reuse their memory.
LibrarySnapshot decodeLibrary(QByteArray &&bytes);
// The same reader applied to a library object nested in another document (a backup).
LibrarySnapshot readLibrary(const json::ObjectReader &o);

void write(json::JsonWriter &w, const Clip &clip);
void write(json::JsonWriter &w, const CombinedPart &part);
void write(json::JsonWriter &w, const ClipCollection &collection);
void write(json::JsonWriter &w, const SmartRule &rule);
void write(json::JsonWriter &w, const Shortcut &shortcut);
void write(json::JsonWriter &w, const Preferences &prefs);
void write(json::JsonWriter &w, const TombstoneMap &map);

Clip readClip(const json::ObjectReader &o);
CombinedPart readCombinedPart(const json::ObjectReader &o);
ClipCollection readCollection(const json::ObjectReader &o);
SmartRule readRule(const json::ObjectReader &o);
Shortcut readShortcut(const json::ObjectReader &o);
Preferences readPreferences(const json::ObjectReader &o);

// Column names as stored collections keep them: trimmed, cut to 40 characters, no empty or
// repeated names, at most 12, never none.
QStringList cleanColumns(const QStringList &names);

// Single-record helpers (a clip alone, for packages and sync).
QByteArray encodeClip(const Clip &clip);
Clip decodeClip(const QByteArray &bytes);

} // namespace coding
} // namespace ondrel
