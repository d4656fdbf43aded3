/*
 * Implements the command dialogs with real Qt windows that do not block the event loop. Each
 * method builds a window-modal dialog on a parent picked at that moment, opens it, suspends until
 * its finished signal and turns the answer into a value, with cancelling as none. The file and
 * password dialogs share answered() for opening and waiting, while the backup form waits by itself
 * because it must tell three answers apart. Dialogs are held in guarded pointers, since destroying
 * the parent window during a wait destroys them too.
 */
#include "TransferDialogs.h"

#include "PasswordPrompt.h"
#include "util/SignalWait.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace ondrel {

namespace {

// Opens the dialog and waits for its answer; the dialog goes away afterwards. False when it was
// not accepted (or went away meanwhile).
//
// g++ 12 miscompiles a co_await inside a condition or on a temporary (a chosen file came back as
// none): every await here is on a named value, in a statement of its own.
QCoro::Task<bool> answered(QPointer<QDialog> dialog)
{
    // Deleting on close would take the result and the selection away before they are read; the
    // dialog is disposed of explicitly below.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    // open() returns at once, so the wait is set up before the event loop can deliver an answer.
    SignalWait finished(dialog.data(), &QDialog::finished);
    co_await finished;
    if (!dialog)
        co_return false;
    const bool accepted = dialog->result() == QDialog::Accepted;
    // Deletion is deferred to the event loop, which lets the calling coroutine, resumed by the
    // co_return, still read the selected files or password from the dialog.
    dialog->deleteLater();
    co_return accepted;
}

// A Qt file dialog (the same on every desktop) with a line of explanation above its buttons.
QFileDialog *fileDialog(QWidget *parent, const QString &title, const QString &message)
{
    auto *dialog = new QFileDialog(parent, title);
    // Only Qt's own dialog has a widget layout to which the explanation can be added.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowModality(Qt::WindowModal);
    if (!message.isEmpty()) {
        // Should the layout not be a grid, the cast gives null and the dialog is used without the
        // explanation.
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
    // The callback is asked anew for each dialog and may be empty or return null. A hidden parent
    // is passed over in favour of the active window; with neither visible, the dialog gets no
    // parent.
    if (QWidget *parent = m_parent ? m_parent() : nullptr; parent && parent->isVisible())
        return parent->window();
    // Never a window on its way out (a file dialog just answered is hidden, then deleted, and
    // would take a prompt made its child with it).
    QWidget *active = QApplication::activeWindow();
    return active && active->isVisible() ? active : nullptr;
}

QCoro::Task<std::optional<QList<QUrl>>> TransferDialogs::chooseFiles()
{
    QPointer<QFileDialog> dialog = fileDialog(parentWindow(), QStringLiteral("Import files"), QString());
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    QCoro::Task<bool> answering = answered(QPointer<QDialog>(dialog.data()));
    const bool accepted = co_await answering;
    // Acceptance alone is not enough: the dialog is read after the wait, so it must also still
    // exist.
    if (!accepted || !dialog)
        co_return std::nullopt;
    co_return dialog->selectedUrls();
}

QCoro::Task<std::optional<QUrl>> TransferDialogs::chooseBackup(QString message)
{
    QPointer<QFileDialog> dialog = fileDialog(parentWindow(), QStringLiteral("Import library"), message);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilters({kBackupFilter, QStringLiteral("All files (*)")});
    QCoro::Task<bool> answering = answered(QPointer<QDialog>(dialog.data()));
    const bool accepted = co_await answering;
    if (!accepted || !dialog || dialog->selectedUrls().isEmpty())
        co_return std::nullopt;
    co_return dialog->selectedUrls().first();
}

QCoro::Task<std::optional<QUrl>> TransferDialogs::chooseBackupDestination(QString proposedName, QString message)
{
    QPointer<QFileDialog> dialog = fileDialog(parentWindow(), QStringLiteral("Export library"), message);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter(kBackupFilter);
    // Added when the typed name has no suffix: "library" becomes "library.ondrel".
    dialog->setDefaultSuffix(QStringLiteral("ondrel"));
    dialog->selectFile(proposedName);
    QCoro::Task<bool> answering = answered(QPointer<QDialog>(dialog.data()));
    const bool accepted = co_await answering;
    if (!accepted || !dialog || dialog->selectedUrls().isEmpty())
        co_return std::nullopt;
    co_return dialog->selectedUrls().first();
}

QCoro::Task<CommandDialogs::BackupForm> TransferDialogs::chooseBackupForm()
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
    // Enter picks the encrypted form; exporting without encryption takes a deliberate choice.
    box->setDefaultButton(encrypt);
    box->open();
    SignalWait finished(box.data(), &QDialog::finished);
    co_await finished;
    if (!box)
        co_return BackupForm::cancelled;
    // The answer is read from the clicked button, as accepted or rejected could not separate the
    // three choices. Escape counts as the button with the reject role, so it matches neither
    // pointer and falls through to cancelled. The button pointers stay valid after deleteLater(),
    // which acts only once control is back in the event loop.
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
    QCoro::Task<bool> answering = answered(QPointer<QDialog>(prompt.data()));
    const bool accepted = co_await answering;
    if (!accepted || !prompt)
        co_return std::nullopt;
    // Moves the password out, so the prompt has none left to wipe when it is deleted and the
    // caller holds the text from here on.
    co_return prompt->takePassword();
}

} // namespace ondrel
