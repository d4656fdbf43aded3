#pragma once

#include "LibraryArchive.h"
#include "model/Models.h"
#include "util/CancellationToken.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace ondrel {

// A validated backup whose attachments wait in a hidden staging folder of the library folder.
//
// Each attachment is staged as <staging>/<entry UUID>/<name> and the rewritten library refers
// to it as "Assets/<entry UUID>/<name>", the ordinary three-piece attachment path. promote()
// moves every entry folder to <library folder>/Assets/<entry UUID>.
struct PreparedLibraryImport {
    LibrarySnapshot library;     // the backup's library with new identifiers and paths
    QString staging;             // absolute path of the staging folder
    QStringList entryFolders;    // the entry UUID texts, one per staged attachment
    QStringList promoted;        // entry folders promote() moved into Assets (for rollback)

    // The live library with this import appended. Pure. Throws FileError fileReadTooLarge when
    // the result would hold more than 50,000 clips.
    LibrarySnapshot merged(const LibrarySnapshot &into) const;

    // Moves each staged entry folder into <libraryFolder>/Assets, never replacing anything.
    // When one move fails, the folders already moved are moved back and the error is thrown.
    void promote(const QString &libraryFolder);

    // Moves every promoted entry folder back under the staging folder. Never throws.
    void rollback(const QString &libraryFolder) noexcept;

    // Removes the staging folder and everything in it. Never throws.
    void cleanup() const noexcept;
    // The same on a background thread, awaited. Never fails.
    QCoro::Task<void> cleanupAsync() const;
};

// The file work of backup export and import. Every operation here blocks; callers run it off
// the main thread and pass the token of their task. Cancellation throws Cancelled.
class ArchivePreparation {
public:
    ArchivePreparation() = delete;

    static constexpr qint64 maxArchiveTextBytes = 300'000'000;
    static constexpr qint64 maxBackupFileBytes = 300'000'058;
    static constexpr qint64 maxAttachmentBytes = 100'000'000;
    static constexpr qint64 maxAttachmentTotalBytes = 200'000'000;
    static constexpr qsizetype maxClips = 50'000;
    static constexpr qsizetype maxCollections = 1'000;
    static constexpr qsizetype maxAssetEntries = 50'000;
    static constexpr qsizetype maxPathsPerClip = 2'000;
    static constexpr qsizetype maxPartsPerClip = 1'000;
    static constexpr qsizetype maxCollectionNameLength = 80;
    static constexpr qsizetype maxColumns = 100;
    static constexpr qsizetype maxPathBytes = 4'096;
    static constexpr qsizetype stagedNameLength = 180;

    static QString exportPrefix() { return QStringLiteral(".Ondrel-export-"); }
    static QString importPrefix() { return QStringLiteral(".archive-import-"); }

    // The attachment path rule: at most 4,096 UTF-8 bytes, no NUL, at least three pieces
    // split at "/", the first exactly "Assets", no piece empty, "." or "..".
    static bool validPath(QStringView path);

    // The file an attachment path names inside <libraryFolder>/Assets, links resolved; nullopt
    // when the path breaks the rule or leads outside Assets. The file need not exist. The
    // resolution is the store's own (AssetPaths::resolve, behind ClipStore::assetURL).
    static std::optional<QString> assetLocation(const QString &libraryFolder, const QString &path);

    // Builds the archive of a library: default preferences, no tombstones, every attachment
    // any clip or part refers to (at most 100,000,000 bytes each, 200,000,000 together).
    static LibraryArchive archiveOf(const LibrarySnapshot &snapshot, const QString &libraryFolder,
                                    const CancellationToken &token);

    // Writes the backup (sealed when a password is given) to a new hidden 0600 file beside
    // the destination and returns its path; the caller moves it into place with
    // moveIntoPlace() or removes it. Nothing is left behind when this throws.
    static QString exported(const LibrarySnapshot &snapshot, const QString &libraryFolder,
                            const QString &destination, const std::optional<QString> &password,
                            const CancellationToken &token);

    // Renames the finished temporary file over the destination in one step. On failure the
    // temporary file is removed and PosixError is thrown; the destination is untouched.
    static void moveIntoPlace(const QString &temporaryFile, const QString &destination);

    // Whether the file starts as a sealed backup (reads at most 30 bytes). PosixError when the
    // file cannot be opened or read.
    static bool needsPassword(const QString &file);

    // Checks a decoded backup against every import rule; throws FileError fileReadCorruptFile.
    static void validate(const LibraryArchive &archive);

    // Reads, opens, decodes and validates a backup and stages its attachments in a new hidden
    // folder of the library folder. On any failure the staging folder is gone again.
    static PreparedLibraryImport imported(const QString &source, const QString &libraryFolder,
                                          const std::optional<QString> &password, const CancellationToken &token);

    // The asynchronous forms: the blocking work above runs on a background thread
    // (BackgroundFileIO::run) with the caller's token. A result that arrives after the caller
    // was cancelled is discarded (the temporary file or the staging folder removed) and the
    // caller gets Cancelled. The password is wiped from memory once the work is done.
    static QCoro::Task<QString> exportedAsync(LibrarySnapshot snapshot, QString libraryFolder, QString destination,
                                              std::optional<QString> password, CancellationToken token);
    static QCoro::Task<bool> needsPasswordAsync(QString file, CancellationToken token);
    static QCoro::Task<PreparedLibraryImport> importedAsync(QString source, QString libraryFolder,
                                                            std::optional<QString> password, CancellationToken token);
};

} // namespace ondrel
