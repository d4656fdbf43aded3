#pragma once

#include "UpdateReceipt.h"
#include "connections/UpdateOperations.h"
#include "util/CancellationToken.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace ondrel::update {

// Runs one command: program, arguments, time limit (s), output cap (bytes) → output.
using CommandRunner = std::function<QString(const QString &program, const QStringList &arguments, double timeout,
                                            qint64 maximumOutput)>;

struct UpdatePreparationContext {
    // The running bundle (the folder above bin/ondrel).
    QString current;
    QString bundleID;
    // "UpdateReceipt.json" in the data folder.
    QString installedReceipt;
    // The user's cache folder for Ondrel; work and command folders go below it.
    QString workRoot;
    // The build's update key (32 raw bytes) that signs the bundle's file list.
    QByteArray publicKey;
    // Whether the bundle's folder may be written to; none: the real test (access, a read-only
    // mount, an AppImage mount).
    std::function<bool(const QString &folder)> writable;
};

// What a successful preparation leaves for the swap: the lock and the staged bundle beside the
// running one, and the pending receipt beside the installed receipt's place.
struct PreparedUpdate {
    QString nonce;
    QString currentPath;
    QString version;
    QString pendingReceipt;
    QString installedReceipt;
    QString lock;

    UpdateReceipt receipt() const { return {nonce, currentPath, version}; }
    // Removes the staged bundle, the pending receipt and the lock.
    void discard() const;
};

// Blocking work run on the pool, with its value or its exception: co_await
// startOffMain(work) and take the result with valueOf(), which rethrows on the awaiting
// thread. Cancellation reaches the work through the token it was given. (The work is handed
// to a plain function, never to a coroutine: a temporary passed by value into a coroutine
// inside a co_await is not safe with this compiler.)
template <typename T>
struct OffMainOutcome {
    std::optional<T> value;
    std::exception_ptr error;
};
template <>
struct OffMainOutcome<void> {
    std::exception_ptr error;
};

template <typename F>
QFuture<OffMainOutcome<std::invoke_result_t<F>>> startOffMain(F work)
{
    using T = std::invoke_result_t<F>;
    return QtConcurrent::run([work = std::move(work)]() mutable {
        OffMainOutcome<T> outcome;
        try {
            if constexpr (std::is_void_v<T>)
                work();
            else
                outcome.value.emplace(work());
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
}

template <typename T>
T valueOf(OffMainOutcome<T> outcome)
{
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

namespace UpdatePreparation {

// The texts of the preparation.
QString checksumText();
QString unsafePathsText();
QString notMatchingText();
QString teamText();
QString locationText();
QString pendingText();
QString recoveryText();
QString occupiedText();

// SHA-256 of the bytes against the manifest's (either case). Throws IntegrationError or Cancelled.
void verifyChecksum(const QByteArray &data, const QString &expected, const CancellationToken &token);

// Refuses an empty listing, an absolute entry, an entry with a ".." component, and an entry
// that is not a folder but lies on the path of another (a link written through). Throws
// IntegrationError(unsafePathsText()).
void checkListing(const QString &listing);

// The blocking preparation (worker threads): unpacks the archive in a private work folder,
// checks the bundle inside against the manifest and its signed file list, takes the lock
// beside the running bundle and stages the new bundle there with a pending receipt. The work
// folder is removed on every path; a failure removes whatever it made beside the bundle.
PreparedUpdate prepareOnWorker(const QByteArray &data, const UpdateManifest &manifest,
                               const UpdatePreparationContext &context, const CommandRunner &runner,
                               const CancellationToken &token);

// The same, started on the pool (co_await it, then valueOf()); `runner` none: the update
// command runner.
QFuture<OffMainOutcome<PreparedUpdate>> prepare(const QByteArray &data, const UpdateManifest &manifest,
                                                const UpdatePreparationContext &context, const CommandRunner &runner,
                                                const CancellationToken &token);

} // namespace UpdatePreparation

} // namespace ondrel::update
