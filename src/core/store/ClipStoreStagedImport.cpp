// Attachments: the direct write, and the commit of a staged attachment with its clip.
#include "ClipStore.h"

#include "AssetPaths.h"
#include "AtomicFile.h"
#include "FileSystem.h"
#include "PreparedAsset.h"
#include "Pruning.h"
#include "model/LibraryCoding.h"
#include "util/CancellationToken.h"
#include "util/Errors.h"
#include "util/Uuid.h"

namespace ondrel {

QString ClipStore::storeAsset(const QByteArray &data, const QString &extension, const std::optional<QString> &name)
{
    if (m_needsRecovery)
        throw FileError(FileError::Code::fileWriteNoPermission);
    if (data.size() > AssetPaths::kMaxAttachmentBytes)
        throw FileError(FileError::Code::fileWriteOutOfSpace);
    const QString fileName = AssetPaths::fileName(extension, name);
    const QString folder = uuidText(newUuid());
    const QString folderPath = assetsPath() + u'/' + folder;
    fs::makePrivateFolders(folderPath);
    AtomicFile::write(folderPath + u'/' + fileName, data);
    return AssetPaths::kFolderName + u'/' + folder + u'/' + fileName;
}

std::optional<QList<Clip>> ClipStore::clipsOnDisk() const
{
    try {
        if (!fs::exists(libraryPath()))
            return QList<Clip>();
        return coding::decodeLibrary(fs::readAll(libraryPath(), fs::kMaxLibraryFileBytes)).clips;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

QUuid ClipStore::commit(const PreparedAsset &asset, Clip clip, const std::function<bool()> &authorized,
                        const CancellationToken &token)
{
    // A missing test means the caller has nothing to ask again.
    const auto allowed = [&] { return !m_needsRecovery && (!authorized || authorized()); };
    token.throwIfCancelled();
    if (!allowed())
        throw FileError(FileError::Code::fileWriteNoPermission);

    const LibrarySnapshot remembered = m_snapshot;
    std::optional<InsertResult> inserted;
    try {
        asset.promote(m_directory);
        token.throwIfCancelled();
        if (!allowed())
            throw FileError(FileError::Code::fileWriteNoPermission);
        clip.assetPaths = {asset.relativePath};
        clip.fingerprint = asset.fingerprint;
        inserted = insert(std::move(clip), true);
        if (inserted->stored())
            return *inserted->id;
        throw FileError(FileError::Code::fileWriteUnknown);
    } catch (...) {
        std::optional<QUuid> storedID;
        settleFailedCommit(asset, remembered, inserted, storedID);
        if (storedID)
            return *storedID;
        throw;
    }
}

void ClipStore::settleFailedCommit(const PreparedAsset &asset, const LibrarySnapshot &remembered,
                                   const std::optional<InsertResult> &inserted, std::optional<QUuid> &storedID)
{
    if (!inserted) {
        // Nothing reached the library: memory and file are as before the commit.
        asset.rollback(m_directory);
        return;
    }

    const QString folderKey = AssetPaths::folderKey(asset.relativePath);
    const std::optional<QList<Clip>> onDisk = clipsOnDisk();
    const auto diskLists = [&] {
        if (!onDisk)
            return true; // unknown: the attachment stays for the orphan cleanup to judge
        QSet<QString> keys;
        Pruning::addFolderKeys(*onDisk, keys);
        return keys.contains(folderKey);
    };

    if (inserted->saved || (onDisk && *onDisk == m_snapshot.clips)) {
        // The file holds exactly the library in memory (a save wrote it, possibly before a later
        // step failed): nothing is rolled back in memory. The clip is stored when it is still
        // in the library; it is not when pruning removed it at once.
        if (inserted->id && !inserted->saved && onDisk) {
            storedID = inserted->id;
            return;
        }
        if (!diskLists())
            asset.rollback(m_directory);
        return;
    }

    // The file still holds the library from before the insert: memory goes back to it.
    setSnapshot(remembered);
    if (!diskLists())
        asset.rollback(m_directory);
}

} // namespace ondrel
