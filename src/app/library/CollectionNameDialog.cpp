/*
 * Builds the heading, the field and the two buttons, and wires the buttons to the dialog's accept
 * and reject. Nothing here looks at the text: an empty field is accepted like a filled one, so
 * checking the name is left to whoever reads field() afterwards.
 */
#include "CollectionNameDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ondrel {

CollectionNameDialog::CollectionNameDialog(const QString &title, const QString &placeholder,
                                           const QString &actionText, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(320);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(12);
    auto *heading = new QLabel(title, this);
    // The label would otherwise guess the format, and a title that looks like markup would lose
    // its tags.
    heading->setTextFormat(Qt::PlainText);
    QFont bold = heading->font();
    bold.setWeight(QFont::DemiBold);
    heading->setFont(bold);
    column->addWidget(heading);
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(placeholder);
    column->addWidget(m_field);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_action = new QPushButton(actionText, this);
    // Return in the text field then presses the action button.
    m_action->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_action);
    column->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_action, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace ondrel
