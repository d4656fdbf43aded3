#pragma once

#include "util/CancellationToken.h"

#include <QCoro/QCoroTask>

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;

namespace ondrel {

// The small panel shown while a long transfer runs (backup export and import, importing
// files): a status line, a spinner and Cancel. It is not modal. Cancel, Escape and the close
// button ask the running operation to stop ("Stopping…", Cancel disabled); the panel stays
// until the operation has ended and then closes itself.
class LibraryTransferProgress : public QDialog {
    Q_OBJECT
public:
    // The work shown by the panel. It may rewrite the status line at any time and should stop
    // with Cancelled once `token()` is cancelled.
    using Operation = std::function<QCoro::Task<void>(LibraryTransferProgress &progress)>;

    // Shows the panel centred, without taking the focus, and runs the operation on the main
    // thread. With an `owner` window the panel belongs to it for the window manager and stays
    // above it (a panel of no window that does not take the focus is stacked under the active
    // window, out of sight). An operation that ends with Cancelled runs `onCancel`, one that ends with any
    // other error runs `onError` with the error's description; in every case the panel then
    // closes and goes away. The returned pointer follows the panel while it exists.
    static QPointer<LibraryTransferProgress> start(const QString &title, std::function<void()> onCancel,
                                                   std::function<void(const QString &description)> onError,
                                                   Operation operation, QWidget *owner = nullptr);

    static inline const QString kStoppingText = QStringLiteral("Stopping…");

    void setStatus(const QString &text);
    QString status() const;
    QPushButton *cancelButton() const { return m_cancel; }
    const CancellationToken &token() const { return m_token; }

    // Asks the operation to stop (what Cancel does).
    void stop();

signals:
    void statusChanged(const QString &text);

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    LibraryTransferProgress(const QString &title, QWidget *owner);
    static QCoro::Task<void> run(QPointer<LibraryTransferProgress> progress, Operation operation,
                                 std::function<void()> onCancel, std::function<void(const QString &)> onError);

    QLabel *m_label = nullptr;
    QPushButton *m_cancel = nullptr;
    CancellationToken m_token;
    bool m_ended = false;
};

} // namespace ondrel
