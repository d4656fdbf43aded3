/*
 * Brings attachment bytes into the library in two stages: a background job writes them to a fresh
 * staging folder, and a rename later moves the inner folder to its final place. The rename and its
 * reversal expect the library directory that staging used. Reversal moves the folder back into
 * staging, so the staging folder may be removed only after it.
 */
#include "PreparedAsset.h"

#include "io/AssetPaths.h"
#include "io/BackgroundFileIO.h"
#include "io/FileSystem.h"
#include "util/Errors.h"
#include "util/Uuid.h"

namespace ondrel {

namespace {

QString assetFolderPath(const QString &directory, const QString &folder)
{
    return directory + u'/' + AssetPaths::kFolderName + u'/' + folder;
}

QCoro::Task<void> removeStaging(PreparedAsset asset)
{
    QCoro::Task<void> removal = BackgroundFileIO::remove(asset.staging);
    co_await removal;
}

} // namespace

QCoro::Task<PreparedAsset> PreparedAsset::prepare(QByteArray data, QString directory, QString extension,
                                                  std::optional<QString> name, std::optional<QString> fingerprint,
                                                  CancellationToken token)
{
    auto work = [data = std::move(data), directory = std::move(directory), extension = std::move(extension),
                 name = std::move(name), fingerprint = std::move(fingerprint)](const CancellationToken &token) {
        if (data.size() > AssetPaths::kMaxAttachmentBytes)
            throw FileError(FileError::Code::fileReadTooLarge);
        const QString fileName = AssetPaths::fileName(extension, name);
        PreparedAsset asset;
        // Two separate UUIDs: with A for staging and B for the folder, the file starts below A/B
        // and ends up in Assets/B, while A stays behind for cleanup.
        asset.staging = directory + u'/' + AssetPaths::kStagingPrefix + uuidText(newUuid());
        asset.folder = uuidText(newUuid());
        // Folder creation is inside the try because it can fail with the staging folder already
        // made; removeTree does not throw, so the original error is the one passed on.
        try {
            fs::makePrivateFolders(asset.stagedFolderPath());
            // A given fingerprint is taken as it is, without hashing the data.
            asset.fingerprint = fingerprint ? *fingerprint : BackgroundFileIO::fingerprint(data, token);
            BackgroundFileIO::write(data, asset.stagedFolderPath() + u'/' + fileName, token);
        } catch (...) {
            fs::removeTree(asset.staging);
            throw;
        }
        asset.relativePath = AssetPaths::kFolderName + u'/' + asset.folder + u'/' + fileName;
        return asset;
    };
    QCoro::Task<PreparedAsset> running =
        BackgroundFileIO::run(std::move(token), std::move(work), std::function<QCoro::Task<void>(PreparedAsset)>(removeStaging));
    co_return co_await running;
}

void PreparedAsset::promote(const QString &directory) const
{
    fs::moveNoReplace(stagedFolderPath(), assetFolderPath(directory, folder));
}

void PreparedAsset::rollback(const QString &directory) const noexcept
{
    const QString promoted = assetFolderPath(directory, folder);
    try {
        // Without a promoted folder there is nothing to move back.
        if (fs::exists(promoted))
            fs::moveNoReplace(promoted, stagedFolderPath());
    } catch (...) {
    }
}

QCoro::Task<void> PreparedAsset::cleanup() const
{
    QCoro::Task<void> removal = BackgroundFileIO::remove(staging);
    co_await removal;
}

} // namespace ondrel
