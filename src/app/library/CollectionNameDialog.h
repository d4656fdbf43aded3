#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace ondrel {

// The small dialog of "New collection" and "Rename collection": a title, one text field and
// "Cancel" beside the action button. Window-modal; opened with open().
class CollectionNameDialog : public QDialog {
    Q_OBJECT
public:
    CollectionNameDialog(const QString &title, const QString &placeholder, const QString &actionText,
                         QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    QPushButton *actionButton() const { return m_action; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    QLineEdit *m_field = nullptr;
    QPushButton *m_action = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace ondrel
