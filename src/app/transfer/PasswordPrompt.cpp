/*
 * Asks for a backup password and holds the accepted text until the caller collects it. accept()
 * validates what was typed and either explains the problem in the information line or moves the
 * password into m_accepted and closes. The caller then fetches it with takePassword(), which
 * empties the prompt's copy. One class serves both modes: m_confirmation exists only when
 * choosing, and the other methods test it for null instead of checking the mode.
 */
#include "PasswordPrompt.h"

#include "archive/ArchiveEncryption.h"
#include "archive/SecretText.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ondrel {

PasswordPrompt::PasswordPrompt(Mode mode, QWidget *parent) : QDialog(parent), m_mode(mode)
{
    const bool choosing = mode == Mode::choose;
    setObjectName(QStringLiteral("backupPasswordPrompt"));
    setWindowTitle(choosing ? QStringLiteral("Backup password") : QStringLiteral("Unlock backup"));
    setWindowModality(Qt::WindowModal);

    auto *message = new QLabel(choosing ? QStringLiteral("Choose a backup password") : QStringLiteral("Unlock this backup"), this);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    message->setTextFormat(Qt::PlainText);

    m_information = new QLabel(
        choosing ? QStringLiteral("Use at least 8 characters. Save this password somewhere safe; it is not stored by Ondrel.")
                 : QStringLiteral("Enter the password used when this backup was exported."),
        this);
    m_information->setObjectName(QStringLiteral("passwordInformation"));
    m_information->setTextFormat(Qt::PlainText);
    m_information->setWordWrap(true);
    m_information->setFixedWidth(320);

    auto makeField = [this](const QString &placeholder, const QString &accessibleName) {
        auto *field = new QLineEdit(this);
        field->setEchoMode(QLineEdit::Password);
        field->setPlaceholderText(placeholder);
        field->setAccessibleName(accessibleName);
        field->setFixedSize(320, 26);
        return field;
    };
    m_password = makeField(QStringLiteral("Password"), QStringLiteral("Backup password"));
    if (choosing)
        m_confirmation = makeField(QStringLiteral("Confirm password"), QStringLiteral("Confirm backup password"));

    auto *buttons = new QDialogButtonBox(this);
    m_continue = buttons->addButton(choosing ? QStringLiteral("Continue") : QStringLiteral("Unlock"),
                                    QDialogButtonBox::AcceptRole);
    m_continue->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &PasswordPrompt::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PasswordPrompt::reject);

    auto *layout = new QVBoxLayout(this);
    // Ties the window to the layout's size hint, so it follows the information text when a new
    // message wraps to a different number of lines, and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(message);
    layout->addWidget(m_information);
    layout->addSpacing(6);
    layout->addWidget(m_password);
    if (m_confirmation)
        layout->addWidget(m_confirmation);
    layout->addSpacing(6);
    layout->addWidget(buttons);
    m_password->setFocus();
}

PasswordPrompt::~PasswordPrompt()
{
    // The fields are child widgets, which are destroyed only after this body, so they can still be
    // cleared here. m_accepted still holds a password if nobody took it.
    clearFields();
    if (m_accepted)
        SecretText::wipe(*m_accepted);
}

QString PasswordPrompt::information() const
{
    return m_information->text();
}

std::optional<QString> PasswordPrompt::takePassword()
{
    std::optional<QString> password = std::move(m_accepted);
    // Moving out of an optional leaves it engaged with a moved-from string. The reset makes a
    // second call return none rather than an empty password.
    m_accepted.reset();
    return password;
}

void PasswordPrompt::accept()
{
    QString entered = m_password->text();
    // Length is checked before agreement, so two short entries that differ get the length message.
    // Both refusals leave the fields as typed and the prompt open.
    if (!ArchiveEncryption::isAcceptablePassword(entered)) {
        SecretText::wipe(entered);
        m_information->setText(kLengthText);
        return;
    }
    if (m_confirmation && m_confirmation->text() != entered) {
        SecretText::wipe(entered);
        m_information->setText(kMismatchText);
        return;
    }
    // Must be stored before QDialog::accept(), which emits finished; code waiting on that signal
    // may ask for the password right away.
    m_accepted = std::move(entered);
    clearFields();
    QDialog::accept();
}

// Escape and the window's close button also arrive here, so these ways of leaving empty the fields
// like Cancel does.
void PasswordPrompt::reject()
{
    clearFields();
    QDialog::reject();
}

void PasswordPrompt::clearFields()
{
    m_password->clear();
    if (m_confirmation)
        m_confirmation->clear();
}

} // namespace ondrel
