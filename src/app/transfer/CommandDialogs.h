#pragma once

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

class QWidget;

namespace ondrel {

// The dialogs of the import and backup commands. The application opens real, window-modal
// dialogs; tests answer directly. Each resolves once the user has answered.
class CommandDialogs {
public:
    virtual ~CommandDialogs() = default;

    // Files to import (several allowed, no folders); none when the user cancels.
    virtual QCoro::Task<std::optional<QList<QUrl>>> chooseFiles() = 0;
    // A backup file to import, with a line of explanation; none when cancelled.
    virtual QCoro::Task<std::optional<QUrl>> chooseBackup(QString message) = 0;
    // Where to write a backup, proposing a file name; none when cancelled.
    virtual QCoro::Task<std::optional<QUrl>> chooseBackupDestination(QString proposedName, QString message) = 0;

    enum class BackupForm { encrypted, cancelled, plain };
    // Whether the backup is sealed with a password.
    virtual QCoro::Task<BackupForm> chooseBackupForm() = 0;
    // A backup password: a new one chosen and confirmed (`confirm`), or the one of an existing
    // backup. Only a password of acceptable length comes back; none when cancelled.
    virtual QCoro::Task<std::optional<QString>> backupPassword(bool confirm) = 0;
    // The window the transfer panel belongs to (it stays above it), if any.
    virtual QWidget *panelOwner() const { return nullptr; }
};

} // namespace ondrel
