#pragma once

#include <QString>

#include <optional>

namespace ondrel {

// The attachment folder's layout and its rules on names and paths. A stored attachment path is
// "Assets/<folder>/<file name>"; every reader resolves it through resolve() (the store's
// assetURL), never by joining it to the library folder itself.
class AssetPaths {
public:
    static inline const QString kFolderName = QStringLiteral("Assets");
    static inline const QString kStagingPrefix = QStringLiteral(".asset-import-");
    static constexpr qint64 kMaxAttachmentBytes = 104857600;
    static constexpr qsizetype kMaxNameCharacters = 180;
    static constexpr qsizetype kMaxNameBytes = 255;
    static constexpr qsizetype kMaxExtensionCharacters = 12;

    // The extension with every character that is neither a letter nor a number removed, cut to
    // 12 characters.
    static QString cleanExtension(const QString &extension);

    // The file name of a new attachment: the last path component of `name` when given, else
    // "Clip." and the cleaned extension. Control characters (NUL included) become "_"; the name
    // is cut to 180 characters and 255 UTF-8 bytes, keeping its extension. Throws FileError
    // fileWriteInvalidFileName for an empty name, "." or "..".
    static QString fileName(const QString &extension, const std::optional<QString> &name);

    // The absolute path of a stored relative path inside `libraryFolder`/Assets, links resolved,
    // or none when the path is malformed (fewer than three pieces, not starting with "Assets",
    // an empty, "." or ".." piece) or leads outside the attachment folder. The file need not exist.
    static std::optional<QString> resolve(const QString &libraryFolder, const QString &relativePath);

    // The attachment folder a stored path belongs to: its first two non-empty pieces joined by
    // "/" (for example "Assets/<UUID>").
    static QString folderKey(const QString &relativePath);

    // The absolute path with every symbolic link of its existing part resolved; the part that
    // does not exist yet is appended as it is. None when a piece is a dangling link.
    static std::optional<QString> resolveLinks(const QString &absolutePath);
};

} // namespace ondrel
