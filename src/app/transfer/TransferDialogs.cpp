#include "TransferDialogs.h"

#include "PasswordPrompt.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <qcoro/qcorosignal.h>

namespace ondrel {

namespace {

// Opens the dialog and waits for its answer; the dialog goes away afterwards. False when it was
// not accepted (or went away meanwhile).
QCoro::Task<bool> answered(QPointer<QDialog> dialog)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog)
        co_return false;
    const bool accepted = dialog->result() == QDialog::Accepted;
    dialog->deleteLater();
    co_return accepted;
}

// A Qt file dialog (the same on every desktop) with a line of explanation above its buttons.
QFileDialog *fileDialog(QWidget *parent, const QString &title, const QString &message)
{
    auto *dialog = new QFileDialog(parent, title);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowModality(Qt::WindowModal);
    if (!message.isEmpty()) {
        if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout())) {
            auto *label = new QLabel(message, dialog);
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    return dialog;
}

} // namespace

TransferDialogs::TransferDialogs(std::function<QWidget *()> parent) : m_parent(std::move(parent)) {}

QWidget *TransferDialogs::parentWindow() const
{
    if (m_parent)
        return m_parent();
    return QApplication::activeWindow();
}

QCoro::Task<std::optional<QList<QUrl>>> TransferDialogs::chooseFiles()
{
    QPointer<QFileDialog> dialog = fileDialog(parentWindow(), QStringLiteral("Import files"), QString());
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    const QPointer<QDialog> asDialog(dialog.data());
    if (!co_await answered(asDialog) || !dialog)
        co_return std::nullopt;
    co_return dialog->selectedUrls();
}

QCoro::Task<std::optional<QUrl>> TransferDialogs::chooseBackup(QString message)
{
    QPointer<QFileDialog> dialog = fileDialog(parentWindow(), QStringLiteral("Import library"), message);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilters({kBackupFilter, QStringLiteral("All files (*)")});
    const QPointer<QDialog> asDialog(dialog.data());
    if (!co_await answered(asDialog) || !dialog || dialog->selectedUrls().isEmpty())
        co_return std::nullopt;
    co_return dialog->selectedUrls().first();
}

QCoro::Task<std::optional<QUrl>> TransferDialogs::chooseBackupDestination(QString proposedName, QString message)
{
    QPointer<QFileDialog> dialog = fileDialog(parentWindow(), QStringLiteral("Export library"), message);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter(kBackupFilter);
    dialog->setDefaultSuffix(QStringLiteral("ondrel"));
    dialog->selectFile(proposedName);
    const QPointer<QDialog> asDialog(dialog.data());
    if (!co_await answered(asDialog) || !dialog || dialog->selectedUrls().isEmpty())
        co_return std::nullopt;
    co_return dialog->selectedUrls().first();
}

QCoro::Task<RuntimeDialogs::BackupForm> TransferDialogs::chooseBackupForm()
{
    QPointer<QMessageBox> box = new QMessageBox(parentWindow());
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Question);
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("Protect your library backup"));
    box->setInformativeText(QStringLiteral(
        "An encrypted backup requires your password to restore. Ondrel cannot recover a forgotten password."));
    QPushButton *encrypt = box->addButton(QStringLiteral("Encrypt backup"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *plain = box->addButton(QStringLiteral("Export unencrypted"), QMessageBox::DestructiveRole);
    box->setDefaultButton(encrypt);
    box->open();
    co_await qCoro(box.data(), &QDialog::finished);
    if (!box)
        co_return BackupForm::cancelled;
    QAbstractButton *clicked = box->clickedButton();
    box->deleteLater();
    if (clicked == encrypt)
        co_return BackupForm::encrypted;
    if (clicked == plain)
        co_return BackupForm::plain;
    co_return BackupForm::cancelled;
}

QCoro::Task<std::optional<QString>> TransferDialogs::backupPassword(bool confirm)
{
    QPointer<PasswordPrompt> prompt =
        new PasswordPrompt(confirm ? PasswordPrompt::Mode::choose : PasswordPrompt::Mode::unlock, parentWindow());
    const QPointer<QDialog> asDialog(prompt.data());
    const bool accepted = co_await answered(asDialog);
    if (!accepted || !prompt)
        co_return std::nullopt;
    co_return prompt->takePassword();
}

} // namespace ondrel
