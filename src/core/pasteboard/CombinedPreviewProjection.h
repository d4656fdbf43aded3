#pragma once

#include "model/Models.h"

#include <optional>

namespace ondrel {

// One row of a combined clip as it is previewed: a part's text, or one attachment of a part.
struct CombinedPreviewItem {
    enum class Content { text, asset };

    // "<part>:text" or "<part>:asset:<attachment>", both indices counted from 0; unique within
    // one projection, and the same for the same part and attachment when the clip changes.
    QString id;
    Content content = Content::text;
    // The part's text, unchanged, or the stored attachment path (relative, as in assetPaths).
    QString value;
    // For a text: the kind ClipLogic::classify gives it; for an attachment: svg, image, video or
    // file, by its name's extension.
    ClipKind kind = ClipKind::text;

    friend bool operator==(const CombinedPreviewItem &, const CombinedPreviewItem &) = default;
};

// A clip flattened into the rows of its preview, over ClipExport::parts: per part, its text
// when not empty (blanks count), then each of its attachments (a path that occurs twice gets two
// rows). Any clip works: one that is not combined, or has no parts, is its own part 0. Pure.
class CombinedPreviewProjection {
public:
    // The largest attachment that is previewed, in bytes.
    static constexpr qint64 kMaximumAssetBytes = 104'857'600;

    // Throws as ClipExport::parts does (FileError fileReadTooLarge past its limits).
    explicit CombinedPreviewProjection(const Clip &clip);

    const QList<CombinedPreviewItem> &items() const { return m_items; }
    // Every attachment path of the rows, each once, in order of first occurrence.
    const QStringList &assetPaths() const { return m_assetPaths; }

    // The kind of an attachment by its file name's extension, in any case: "svg" first, then
    // the registered MIME type of the extension: image/* an image, video/* a video, else a file.
    static ClipKind kind(const QString &storedPath);

    // The file an attachment row may show: the store's resolution of the stored path (its links
    // resolved, and only when it stays inside the library's attachment folder), when what it
    // resolves to is a regular file (lstat) of at most kMaximumAssetBytes. None otherwise. Reads
    // the file system: never on the main thread.
    static std::optional<QString> assetFile(const QString &libraryFolder, const QString &storedPath);

private:
    QList<CombinedPreviewItem> m_items;
    QStringList m_assetPaths;
};

} // namespace ondrel
