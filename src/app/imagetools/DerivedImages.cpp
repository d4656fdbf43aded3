/*
 * Reads the text of a finished image, stages its bytes as an attachment and commits both to the
 * store as a new clip. One coroutine takes these steps in order and repeats its checks after the
 * waits, because the token, the store and the preferences can change while it is suspended.
 */
#include "DerivedImages.h"

#include "logic/ClipLogic.h"
#include "store/ClipStore.h"
#include "store/PreparedAsset.h"
#include "store/StagedImport.h"
#include "tools/ImageTextRecognizer.h"
#include "util/Errors.h"

#include <QPointer>

#include <exception>

namespace ondrel::DerivedImages {

Recognizer defaultRecognizer()
{
    return [](QByteArray data) { return ImageTextRecognizer::recognize(std::move(data)); };
}

QCoro::Task<std::optional<QUuid>> saveDerived(TransformedImage image, Clip original, QString title, QString filename,
                                              ClipStore *store, Recognizer recognize, CancellationToken token)
{
    // Wrapped before the first wait, so that a store destroyed meanwhile reads as null.
    QPointer<ClipStore> library(store);
    const auto checkpoint = [&] {
        token.throwIfCancelled();
        if (!library)
            throw Cancelled();
    };

    checkpoint();
    if (library->needsRecovery())
        co_return std::nullopt;
    if (image.data.size() > ImageTransforms::maximumFileBytes)
        throw ImageTransformError(ImageTransformError::Code::tooLarge);

    // Held here while it runs: a coroutine lambda's captures live in the function object.
    const Recognizer reader = recognize ? std::move(recognize) : defaultRecognizer();
    QCoro::Task<QString> recognizing = reader(image.data);
    const QString text = co_await recognizing;

    checkpoint();
    // Reads the store and the preferences anew on each call. A store that is gone counts as
    // refused, so the commit can ask this without a test of its own.
    const auto refused = [&] {
        return !library || library->needsRecovery() ||
               (library->snapshot().preferences.sensitiveGuard && ClipLogic::sensitive(text));
    };
    if (refused())
        co_return std::nullopt;

    Clip clip = Clip::create(ClipKind::image, title, QString(), kSource, kBundleID);
    clip.ocr = text;
    clip.collectionID = original.collectionID;
    clip.column = original.column;

    // Staging stands outside the try block: if it throws, there is no asset here to remove and the
    // error goes straight to the caller.
    QCoro::Task<PreparedAsset> staging =
        PreparedAsset::prepare(image.data, library->directory(), ImageFormats::fileExtension(image.format), filename,
                               std::nullopt, token);
    const PreparedAsset asset = co_await staging;

    std::optional<QUuid> id;
    std::exception_ptr failure;
    try {
        checkpoint();
        if (!refused()) {
            try {
                QCoro::Task<StagedImport::Result> committing = library->stagedImport().commit(
                    asset, std::move(clip), [&refused] { return !refused(); }, token, false);
                const StagedImport::Result committed = co_await committing;
                id = committed.id;
            } catch (const FileError &error) {
                // The commit asks once more; a refusal there is a refusal, not a fault.
                if (error.code() != FileError::Code::fileWriteNoPermission || !refused())
                    throw;
            }
        }
    } catch (...) {
        // A catch block cannot contain co_await, so the error is kept until the staged copy has
        // been removed and is thrown again after that.
        failure = std::current_exception();
    }

    QCoro::Task<void> removal = asset.cleanup();
    co_await removal;
    if (failure)
        std::rethrow_exception(failure);
    co_return id;
}

} // namespace ondrel::DerivedImages
