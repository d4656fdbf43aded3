#pragma once

#include "util/CancellationToken.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace ondrel {

// An attachment staged off the main thread in a hidden folder of the library
// (".asset-import-<UUID>/<folder>/<name>"), moved into Assets only when its clip is committed
// (StagedImport::commit). Calling order: prepare, commit, then cleanup whatever commit did.
struct PreparedAsset {
    // The staging folder (absolute path inside the library folder).
    QString staging;
    // The attachment folder's name (a UUID), inside the staging folder and later inside Assets.
    QString folder;
    // "Assets/<folder>/<file name>": the path the clip stores.
    QString relativePath;
    // The given fingerprint, or the SHA-256 of the data in lowercase hexadecimal.
    QString fingerprint;

    // Writes the data into a new staging folder of `directory` on a background thread. Throws
    // FileError fileReadTooLarge (over 100 MiB), fileWriteInvalidFileName, Cancelled or the file
    // system's error; on failure or cancellation the staging folder is gone.
    static QCoro::Task<PreparedAsset> prepare(QByteArray data, QString directory, QString extension,
                                              std::optional<QString> name, std::optional<QString> fingerprint,
                                              CancellationToken token);

    // Moves the staged folder to Assets/<folder> inside `directory`; the move error is thrown.
    void promote(const QString &directory) const;
    // Moves Assets/<folder> back into the staging folder when it is there. Never fails.
    void rollback(const QString &directory) const noexcept;
    // Removes the staging folder on a background thread. Never fails.
    QCoro::Task<void> cleanup() const;

    QString stagedFolderPath() const { return staging + u'/' + folder; }
};

} // namespace ondrel
