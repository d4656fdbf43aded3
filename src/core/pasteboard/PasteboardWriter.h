#pragma once

#include "model/Models.h"
#include "pasteboard/PasteboardOffer.h"
#include "util/CancellationToken.h"

#include <QByteArrayView>
#include <QHash>

#include <functional>
#include <optional>

namespace ondrel {

// Plans what clips put on the clipboard or a drag. Every limit and every attachment file is
// checked from metadata before a single attachment byte is read. Synchronous and without
// state; it knows nothing of the store and is given the clips and an export context.
namespace PasteboardWriter {

inline constexpr qsizetype maxClips = 2000;
inline constexpr qsizetype maxReferences = 2000;
inline constexpr qint64 maxTextBytes = 20'000'000;
inline constexpr qint64 maxClipRichTextBytes = 5'000'000;
inline constexpr qint64 maxRichTextBytes = 20'000'000;
inline constexpr qint64 maxAttachmentBytes = 100'000'000;
inline constexpr qint64 maxTotalBytes = 200'000'000;
inline constexpr qsizetype maxDocumentLength = 10'000'000; // UTF-16 units
inline constexpr qint64 maxRTFBytes = 20'000'000;
inline constexpr qint64 maxRTFDBytes = 200'000'000;

// Turns a stored attachment path ("Assets/<folder>/<name>") into the real path of the file in
// the library's attachment folder, with symbolic links resolved; none for a malformed path or
// one that leads outside the attachment folder.
using AssetResolver = std::function<std::optional<QString>(const QString &storedPath)>;

// Reads the text of stored RTF for the rich document; none (or a thrown error) when the bytes
// do not parse, and the clip's plain parts are used instead.
using RichTextReader = std::function<std::optional<QString>(QByteArrayView rtf)>;

struct ExportContext {
    AssetResolver resolveAsset;
    RichTextReader readRichText; // unset: stored RTF is not parsed

    // The attachment rules applied to a library folder: at least three pieces, the first
    // "Assets", no empty, "." or ".." piece, and after resolving links still inside the
    // library's Assets folder. A missing file still resolves (the checks find it missing).
    static ExportContext forLibrary(const QString &libraryDirectory);
};

// The result of the limit checks of one write.
struct PayloadPlan {
    QHash<QString, QString> urlByPath; // stored path → validated file path
    QStringList urls;                  // validated file paths, first-seen order of their stored paths
    qint64 remaining = 0;              // attachment budget of the rich document
};

// What a multi-clip copy or a drag offers.
struct ExportPayload {
    QString text;                  // non-empty exportable texts joined by a blank line
    std::optional<QByteArray> rtf; // the rich document as RTF; only without attachment files
    QStringList urls;              // validated attachment files, each once
};

// Validated files of attachment paths, in input order. Throws FileError (fileReadTooLarge,
// fileReadInvalidFileName, fileReadCorruptFile) or the file system's PosixError.
QStringList validatedURLs(const QStringList &paths, const ExportContext &context);

// The validated attachment files of a list of clips (the plan's urls); used by drag sources.
QStringList validatedExportURLs(const QList<Clip> &clips, const ExportContext &context);

// Checks every limit of one write of 1 to 2000 clips and validates its attachments.
PayloadPlan prepare(const QList<Clip> &clips, const ExportContext &context);

// The plain text, RTF and files of a list of clips, for a batch copy or a drag. The rich
// document is built with its limits; attachments are checked against the byte budget as they
// would be embedded (each opened without following links, its size taken after opening), but
// no RTFD is made: no Linux receiver reads it. Throws Cancelled when the token is cancelled.
ExportPayload payload(const QList<Clip> &clips, const ExportContext &context,
                      const CancellationToken &token = CancellationToken::none());

// What copying one clip writes. "Original" keeps the clip; any other transform name writes
// only the transformed plain text (fails with validationMissingMandatoryProperty when the
// clip has no exportable text). Without attachments: the text, and the stored RTF verbatim.
// With attachments: a combined clip gives its payload's text and the files; an image clip its
// image (PNG, plus the original TIFF bytes for a TIFF), or the files when it does not load;
// any other clip the files alone.
PasteboardOffer contents(const Clip &clip, const ExportContext &context, const QString &transform);

// What copying several clips writes: one clip is copied as "Original"; otherwise the payload's
// text, its RTF when present and its files.
PasteboardOffer batchContents(const QList<Clip> &clips, const ExportContext &context,
                                const CancellationToken &token = CancellationToken::none());

// The representations of a payload (text, RTF when present, files).
PasteboardOffer contents(const ExportPayload &payload);

} // namespace PasteboardWriter
} // namespace ondrel
