#pragma once

#include <QDialog>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ondrel {

// The backup password prompt: choosing a new password (typed twice) or unlocking a backup.
// It stays open until the password has 8 to 1,024-byte length (and, when choosing, both fields
// agree) or the user cancels; the explanation line says what is wrong. Both fields are emptied
// whenever the prompt closes.
class PasswordPrompt : public QDialog {
    Q_OBJECT
public:
    enum class Mode { choose, unlock };

    static inline const QString kLengthText = QStringLiteral("Use 8 or more characters, up to 1,024 UTF-8 bytes.");
    static inline const QString kMismatchText = QStringLiteral("The passwords do not match. Enter them again.");

    explicit PasswordPrompt(Mode mode, QWidget *parent = nullptr);
    ~PasswordPrompt() override;

    Mode mode() const { return m_mode; }
    QString information() const;
    QLineEdit *passwordField() const { return m_password; }
    // None when unlocking.
    QLineEdit *confirmationField() const { return m_confirmation; }
    QPushButton *continueButton() const { return m_continue; }

    // The accepted password, handed over once.
    std::optional<QString> takePassword();

    void accept() override;
    void reject() override;

private:
    void clearFields();

    Mode m_mode;
    QLabel *m_information = nullptr;
    QLineEdit *m_password = nullptr;
    QLineEdit *m_confirmation = nullptr;
    QPushButton *m_continue = nullptr;
    std::optional<QString> m_accepted;
};

} // namespace ondrel
