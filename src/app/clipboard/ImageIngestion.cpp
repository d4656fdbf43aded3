/*
 * Takes image bytes through text recognition, the sensitive-text guard, staging on disk and the
 * commit to the library. Each wait can outlast the store, the permission or the token, so these
 * are checked again before the next step. Once staging has succeeded, refusals and failures are
 * held in locals until the staging folder is removed.
 */
#include "ImageIngestion.h"

#include "image/ImageDecoding.h"
#include "logic/ClipLogic.h"
#include "model/Models.h"
#include "store/ClipStore.h"
#include "store/PreparedAsset.h"
#include "store/StagedImport.h"
#include "tools/ImageTextRecognizer.h"
#include "util/Errors.h"

#include <QPointer>

#include <exception>

namespace ondrel::ImageIngestion {

namespace {

bool flagged(const ClipStore &store, const QString &text)
{
    return store.snapshot().preferences.sensitiveGuard && ClipLogic::sensitive(text);
}

} // namespace

QCoro::Task<Result> save(QByteArray data, QString title, QString source, QString bundle, QString extension,
                         QString name, ClipStore *store, std::function<bool()> authorized, CancellationToken token)
{
    QPointer<ClipStore> library(store);
    // An empty function means no restriction.
    const auto allowed = [&] { return !authorized || authorized(); };
    const auto checkAlive = [&] {
        token.throwIfCancelled();
        if (!library)
            throw Cancelled();
    };

    checkAlive();
    // A refusal is an ordinary result without an id, not an exception.
    if (!allowed())
        co_return Result{};
    // Checked before recognition, so oversized data is never decoded for its text.
    if (data.size() > ImageDecoding::maxDataBytes)
        throw FileError(FileError::Code::fileReadTooLarge);

    // The bytes are passed without a move because staging needs them below.
    QCoro::Task<QString> recognizing = ImageTextRecognizer::recognize(data);
    const QString text = co_await recognizing;

    checkAlive();
    if (!allowed())
        co_return Result{};
    // Stops flagged images before their bytes are staged on disk.
    if (flagged(*library, text))
        co_return Result{std::nullopt, true};

    Clip clip = Clip::create(ClipKind::image, title, QString(), source, bundle);
    clip.ocr = text;

    QCoro::Task<PreparedAsset> staging =
        PreparedAsset::prepare(std::move(data), library->directory(), extension, name, std::nullopt, token);
    const PreparedAsset asset = co_await staging;

    Result result;
    // co_await is not allowed inside a catch handler, so the failure is kept here and rethrown
    // after the cleanup.
    std::exception_ptr failure;
    try {
        checkAlive();
        if (!allowed()) {
            // refused: nothing is committed
        } else if (flagged(*library, text)) {
            // The guard may have been switched on during staging, so the same text is tested
            // again.
            result.sensitive = true;
        } else {
            try {
                QCoro::Task<StagedImport::Result> committing =
                    library->stagedImport().commit(asset, std::move(clip), authorized, token);
                const StagedImport::Result committed = co_await committing;
                result.id = committed.id;
                result.deduplicated = committed.deduplicated;
            } catch (const FileError &error) {
                // The commit asks the check once more; a refusal there is a refusal, not a fault.
                if (error.code() != FileError::Code::fileWriteNoPermission || !library || allowed())
                    throw;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }

    QCoro::Task<void> removal = asset.cleanup();
    co_await removal;
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

} // namespace ondrel::ImageIngestion
