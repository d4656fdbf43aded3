#pragma once

#include "CommandDialogs.h"

#include <functional>

class QWidget;

namespace ondrel {

// The real dialogs of the import and backup commands: file dialogs, the encryption question
// and the password prompt, each window-modal over the window in front (opened with open(),
// awaited without a nested event loop).
class TransferDialogs final : public CommandDialogs {
public:
    // `parent` gives the window the dialogs belong to while it shows; otherwise they belong to
    // the active window, or to none.
    explicit TransferDialogs(std::function<QWidget *()> parent = {});

    static inline const QString kBackupFilter = QStringLiteral("Ondrel backups (*.ondrel)");

    QCoro::Task<std::optional<QList<QUrl>>> chooseFiles() override;
    QCoro::Task<std::optional<QUrl>> chooseBackup(QString message) override;
    QCoro::Task<std::optional<QUrl>> chooseBackupDestination(QString proposedName, QString message) override;
    QCoro::Task<BackupForm> chooseBackupForm() override;
    QCoro::Task<std::optional<QString>> backupPassword(bool confirm) override;
    QWidget *panelOwner() const override { return parentWindow(); }

private:
    QWidget *parentWindow() const;
    std::function<QWidget *()> m_parent;
};

} // namespace ondrel
