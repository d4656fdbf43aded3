/*
 * Builds the account form, fills it from the stored account and hands the user's edits to the
 * account layer. Saving first checks the address and user locally, then awaits the layer; a
 * refusal from either step appears in the error label and leaves the dialog open. Both saving and
 * removing run as coroutines on the dialog, with the buttons disabled until the layer has
 * answered. Since the dialog may be destroyed during such a wait, each coroutine holds a guarded
 * pointer and checks it before touching a member again.
 */
#include "SyncAccountDialog.h"

#include "CouchDatabase.h"
#include "SyncAccount.h"
#include "SyncIdentity.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace ondrel {

SyncAccountDialog::SyncAccountDialog(SyncAccountLayer &accounts, QWidget *parent)
    : QDialog(parent), m_accounts(accounts)
{
    setObjectName(QStringLiteral("sync-account-dialog"));
    setWindowTitle(QStringLiteral("Sync account"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    m_address = new QLineEdit(this);
    m_address->setObjectName(QStringLiteral("sync-address"));
    m_address->setPlaceholderText(QStringLiteral("https://sync.example.org/ondrel-library"));
    m_user = new QLineEdit(this);
    m_user->setObjectName(QStringLiteral("sync-user"));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("sync-password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_address->setAccessibleName(QStringLiteral("Database address"));
    m_user->setAccessibleName(QStringLiteral("User name"));
    m_password->setAccessibleName(QStringLiteral("Password"));
    form->addRow(QStringLiteral("Database address"), m_address);
    form->addRow(QStringLiteral("User name"), m_user);
    form->addRow(QStringLiteral("Password"), m_password);
    layout->addLayout(form);

    auto *note = new QLabel(kReadableNote, this);
    note->setObjectName(QStringLiteral("sync-readable-note"));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    layout->addWidget(note);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("sync-account-error"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->hide();
    layout->addWidget(m_error);

    auto *buttons = new QHBoxLayout;
    m_remove = new QPushButton(QStringLiteral("Remove account"), this);
    m_remove->setObjectName(QStringLiteral("sync-account-remove"));
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("sync-account-cancel"));
    m_save = new QPushButton(QStringLiteral("Save"), this);
    m_save->setObjectName(QStringLiteral("sync-account-save"));
    m_save->setDefault(true);
    buttons->addWidget(m_remove);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);
    setMinimumWidth(460);

    if (const auto stored = m_accounts.stored()) {
        m_address->setText(stored->address.toString());
        m_user->setText(stored->user);
        // The stored password is not loaded into the field; the placeholder only hints that one
        // exists. If the user types nothing, save() passes on an empty string.
        m_password->setPlaceholderText(QStringLiteral("Unchanged"));
    } else {
        m_remove->setEnabled(false);
    }
    // The returned task is dropped here. QCoro tasks start at once and keep running without their
    // handle, so the click handler returns at the first suspension.
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { removeAccount(); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void SyncAccountDialog::setWorking(bool working)
{
    m_save->setEnabled(!working);
    m_cancel->setEnabled(!working);
    // Asks the layer again instead of restoring an earlier state, because the operation just
    // finished may have created or deleted the account.
    m_remove->setEnabled(!working && m_accounts.stored().has_value());
}

QCoro::Task<void> SyncAccountDialog::save()
{
    const QPointer<SyncAccountDialog> self(this);
    // Strict parsing leaves a malformed address as an invalid URL instead of letting QUrl repair
    // it, so the check below judges what was really typed.
    const QUrl address(m_address->text().trimmed(), QUrl::StrictMode);
    const QString user = m_user->text().trimmed();
    // The address is judged first and its reason wins; the user name is only looked at once the
    // address has passed. A user such as "anna b" then fails because of the space inside it, which
    // trimming does not remove.
    std::optional<QString> wrong = CouchDatabase::refusedAddress(address);
    if (!wrong && !syncidentity::validUser(user))
        wrong = ServerSyncAccount::kUserRule;
    if (wrong) {
        m_error->setText(*wrong);
        m_error->show();
        co_return;
    }
    setWorking(true);
    // Unlike the address and user, the password is passed untrimmed, as spaces at its ends may
    // belong to it.
    QCoro::Task<std::optional<QString>> saving = m_accounts.save(address, user, m_password->text());
    const std::optional<QString> refused = co_await saving;
    if (!self)
        co_return;
    setWorking(false);
    if (refused) {
        m_error->setText(*refused);
        m_error->show();
        co_return;
    }
    // Emptied before closing, so a dialog object that outlives its window does not keep the typed
    // password.
    m_password->clear();
    accept();
}

QCoro::Task<void> SyncAccountDialog::removeAccount()
{
    const QPointer<SyncAccountDialog> self(this);
    setWorking(true);
    QCoro::Task<void> removing = m_accounts.remove();
    co_await removing;
    if (!self)
        co_return;
    setWorking(false);
    accept();
}

} // namespace ondrel
