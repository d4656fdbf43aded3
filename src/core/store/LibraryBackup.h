#pragma once

#include "util/CancellationToken.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <functional>
#include <optional>

namespace ondrel {

class ClipStore;
struct PreparedLibraryImport;

// Backup export and import: the store's side of the backup file. Both run on the main thread;
// the file work runs on a background thread. Cancelling `token` stops them at their next check
// with Cancelled. The password (none for a plain backup) is wiped from memory after use; pass it
// with std::move so that no other copy of its characters stays behind. It lives with its store.
class LibraryBackup final {
public:
    explicit LibraryBackup(ClipStore &store) : m_store(store) {}

    // Writes the library as it is now to a backup file: a hidden temporary file beside
    // `destination` is renamed over it, so the destination holds the old file or the whole new
    // one. FileError fileWriteNoPermission while the library needs recovery.
    QCoro::Task<void> exportTo(QString destination, std::optional<QString> password,
                               CancellationToken token = CancellationToken());
    // Merges a backup file into the library in one published change followed by a write, and
    // shows "Imported <n> clips". On any failure the imported clips and collections are taken
    // out again and Assets is as before. `afterPreparation` (optional) is awaited between the
    // background work and the commit.
    QCoro::Task<void> importFrom(QString source, std::optional<QString> password,
                                 CancellationToken token = CancellationToken(),
                                 std::function<QCoro::Task<void>()> afterPreparation = {});

private:
    QCoro::Task<void> commit(PreparedLibraryImport &prepared, CancellationToken token);

    ClipStore &m_store;
};

} // namespace ondrel
