#pragma once

#include <QDialog>

#include <QCoro/QCoroTask>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ondrel {

class SyncAccountLayer;

// "Sync account…": the address of the user's database on their sync server, the user name and
// the password. Saving stores the address and user in the settings and the password only in the
// keyring; "Remove account" forgets all three. A refused entry keeps the dialog open with the
// reason; nothing stored changes.
class SyncAccountDialog final : public QDialog {
    Q_OBJECT
public:
    static inline const QString kReadableNote = QStringLiteral(
        "Your sync server stores your clips as Ondrel sends them, without end-to-end encryption: whoever runs the "
        "server can read them.");

    explicit SyncAccountDialog(SyncAccountLayer &accounts, QWidget *parent = nullptr);

private:
    QCoro::Task<void> save();
    QCoro::Task<void> removeAccount();
    void setWorking(bool working);

    SyncAccountLayer &m_accounts;
    QLineEdit *m_address = nullptr;
    QLineEdit *m_user = nullptr;
    QLineEdit *m_password = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_remove = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace ondrel
