// Importing files: clipboard file URLs, dropped and chosen files, screen captures.
#include "ClipboardService.h"

#include "ClipFilePreparation.h"
#include "ImageIngestion.h"
#include "io/FileUrls.h"
#include "store/MultiClip.h"
#include "store/PreparedAsset.h"
#include "store/StagedImport.h"
#include "ErrorText.h"

#include <QTimer>

#include <exception>

namespace ondrel {

namespace {

const QString kFileFailurePrefix = QStringLiteral("Couldn’t save this file. ");

} // namespace

struct ClipboardService::FileImport {
    QUrl url;
    QString source;
    QString bundle;
    CapturePolicy::ImportRules rules; // with enforceTypePreferences resolved
    std::optional<QUuid> ticket;
    std::function<bool()> additionalAuthorization;
    // Set once the slot has been completed: with the saved clip by the import, or with none
    // by the wrapper that started it.
    mutable bool ticketCompleted = false;

    void completeTicket(ClipStore *store, const std::optional<QUuid> &clipID) const
    {
        if (ticketCompleted || !store)
            return;
        ticketCompleted = true;
        store->multiClip().complete(ticket, clipID);
    }

    // The import check (no kind) or the kind check, asked of the service as it is now.
    bool allowed(const QPointer<ClipboardService> &self, const std::shared_ptr<const bool> &alive,
                 std::optional<ClipKind> kind = std::nullopt) const
    {
        return self && *alive &&
               self->importAllowed(bundle, rules, kind) &&
               (!additionalAuthorization || additionalAuthorization());
    }
};

bool ClipboardService::queueFileImport(const QUrl &url, const QString &source, const QString &bundle,
                                       bool requiresConsent, bool enforceTypePreferences, bool automaticClipboard,
                                       std::optional<QUuid> ticket)
{
    auto import = std::make_shared<FileImport>();
    import->url = url;
    import->source = source;
    import->bundle = bundle;
    import->rules = {requiresConsent, enforceTypePreferences, automaticClipboard};
    if (!isLocalFileUrl(url) || !import->allowed(QPointer<ClipboardService>(this), m_alive)) {
        m_store.multiClip().complete(ticket, std::nullopt); // a slot reserved by the caller is given back
        return false;
    }
    import->ticket = ticket ? ticket : m_store.multiClip().reserve();
    // Started in a later main-thread turn, after the caller has shown its own message; a
    // service gone by then makes the import end as cancelled, which still gives the slot back.
    QTimer::singleShot(0, &m_store,
                       [self = QPointer<ClipboardService>(this), alive = m_alive, store = QPointer<ClipStore>(&m_store),
                        import = std::shared_ptr<const FileImport>(std::move(import)), token = m_importCancellation] {
                           runQueuedFileImport(self, alive, store, import, token); // runs by itself
                       });
    return true;
}

QCoro::Task<void> ClipboardService::runQueuedFileImport(QPointer<ClipboardService> self,
                                                        std::shared_ptr<const bool> alive, QPointer<ClipStore> store,
                                                        std::shared_ptr<const FileImport> import,
                                                        CancellationToken token)
{
    std::optional<QString> failure;
    try {
        QCoro::Task<bool> importing = performFileImport(self, alive, store, import, token);
        co_await importing;
    } catch (const Cancelled &) {
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    // A failure is shown only while the import would still be allowed (not, say, after the
    // library came to need recovery).
    if (failure && store && import->allowed(self, alive))
        store->setError(kFileFailurePrefix + *failure);
    import->completeTicket(store.data(), std::nullopt);
}

QCoro::Task<bool> ClipboardService::importFileAsync(QUrl url, QString source, QString bundle, bool requiresConsent,
                                                    std::optional<bool> enforceTypePreferences,
                                                    bool automaticClipboard,
                                                    std::function<bool()> additionalAuthorization,
                                                    CancellationToken token)
{
    auto import = std::make_shared<FileImport>();
    import->url = std::move(url);
    import->source = std::move(source);
    import->bundle = std::move(bundle);
    import->rules = {requiresConsent, enforceTypePreferences.value_or(requiresConsent), automaticClipboard};
    import->additionalAuthorization = std::move(additionalAuthorization);
    import->ticket = m_store.multiClip().reserve();
    return runFileImportAsync(QPointer<ClipboardService>(this), m_alive, QPointer<ClipStore>(&m_store),
                              std::move(import), std::move(token));
}

QCoro::Task<bool> ClipboardService::runFileImportAsync(QPointer<ClipboardService> self,
                                                       std::shared_ptr<const bool> alive, QPointer<ClipStore> store,
                                                       std::shared_ptr<FileImport> import, CancellationToken token)
{
    bool result = false;
    std::exception_ptr failure;
    try {
        QCoro::Task<bool> importing = performFileImport(self, alive, store, import, token);
        result = co_await importing;
    } catch (...) {
        failure = std::current_exception();
    }
    // A slot the import filled stays as it is; one it did not fill is dropped.
    import->completeTicket(store.data(), std::nullopt);
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<bool> ClipboardService::performFileImport(QPointer<ClipboardService> self,
                                                      std::shared_ptr<const bool> alive, QPointer<ClipStore> store,
                                                      std::shared_ptr<const FileImport> import,
                                                      CancellationToken token)
{
    token.throwIfCancelled();
    if (!self || !*alive || !store)
        throw Cancelled();
    if (!isLocalFileUrl(import->url) || !import->allowed(self, alive))
        co_return false;

    QPointer<FileImportGate> gate(&self->m_imports.gate());
    QCoro::Task<void> admission = gate->acquire(token);
    co_await admission; // a failure leaves the gate neither held nor to be released

    bool result = false;
    std::exception_ptr failure;
    try {
        QCoro::Task<bool> held = importHeldFile(self, alive, store, import, token);
        result = co_await held;
    } catch (...) {
        failure = std::current_exception();
    }
    // The gate passes on in a later main-thread turn, once the caller has settled this result.
    if (gate)
        ImportQueue::releaseLater(*gate);
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<bool> ClipboardService::importHeldFile(QPointer<ClipboardService> self, std::shared_ptr<const bool> alive,
                                                   QPointer<ClipStore> store, std::shared_ptr<const FileImport> import,
                                                   CancellationToken token)
{
    const auto checkCancelled = [&] {
        token.throwIfCancelled();
        if (!self || !*alive || !store)
            throw Cancelled();
    };

    checkCancelled();
    if (!import->allowed(self, alive))
        co_return false;

    std::optional<QList<ClipKind>> kinds;
    if (import->rules.enforceTypePreferences)
        kinds = store->snapshot().preferences.allowedCaptureKinds;
    QCoro::Task<std::optional<PreparedClipFile>> reading = ClipFilePreparation::read(import->url, kinds, token);
    const std::optional<PreparedClipFile> prepared = co_await reading;
    checkCancelled();
    if (!prepared) {
        if (!import->rules.requiresConsent)
            store->setToast(QStringLiteral("This file type is off in Settings → Privacy → Saved types"));
        co_return false;
    }

    if (self->m_afterFilePreparation) {
        const auto hook = self->m_afterFilePreparation;
        QCoro::Task<void> waiting = hook();
        co_await waiting;
    }
    checkCancelled();
    const ClipKind kind = prepared->kind;
    if (!import->allowed(self, alive, kind))
        co_return false;
    const auto kindCheck = [self, alive, import, kind] { return import->allowed(self, alive, kind); };

    std::optional<QUuid> id;
    // The commit moved an equal clip the library held: no feedback for it.
    bool deduplicated = false;
    if (kind == ClipKind::image) {
        QCoro::Task<ImageIngestion::Result> saving =
            ImageIngestion::save(prepared->data, prepared->name, import->source, import->bundle, prepared->suffix,
                                 prepared->name, store.data(), kindCheck, token);
        const ImageIngestion::Result saved = co_await saving;
        id = saved.id;
        deduplicated = saved.deduplicated;
    } else {
        // The verdict on the text came with the preparation; the guard is read as it is now.
        const auto secret = [&] { return prepared->sensitive && store->snapshot().preferences.sensitiveGuard; };
        if (secret())
            co_return false;
        QCoro::Task<PreparedAsset> staging = PreparedAsset::prepare(
            prepared->data, store->directory(), prepared->suffix, prepared->name, prepared->fingerprint, token);
        const PreparedAsset asset = co_await staging;

        std::exception_ptr failure;
        try {
            checkCancelled();
            if (kindCheck() && !secret()) {
                Clip clip = Clip::create(kind, prepared->name, prepared->text, import->source, import->bundle);
                try {
                    QCoro::Task<StagedImport::Result> committing =
                        store->stagedImport().commit(asset, std::move(clip), kindCheck, token);
                    const StagedImport::Result committed = co_await committing;
                    id = committed.id;
                    deduplicated = committed.deduplicated;
                } catch (const FileError &error) {
                    // The commit asks the kind check once more; a refusal there is a refusal.
                    if (error.code() != FileError::Code::fileWriteNoPermission || kindCheck())
                        throw;
                }
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (id && store) {
            import->completeTicket(store.data(), id);
            if (self && *alive && !deduplicated)
                self->captured(*id, {});
        }
        QCoro::Task<void> removal = asset.cleanup();
        co_await removal;
        if (failure)
            std::rethrow_exception(failure);
        co_return id.has_value();
    }

    if (!id)
        co_return false;
    import->completeTicket(store.data(), id);
    if (self && *alive && !deduplicated)
        self->captured(*id, {});
    co_return true;
}

} // namespace ondrel
