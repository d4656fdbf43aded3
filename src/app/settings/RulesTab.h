#pragma once

#include <QList>
#include <QUuid>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace ondrel {

class SettingsSession;
struct SmartRule;
struct LibrarySnapshot;

// The Smart rules tab: the library's rules (each with its summary, destination and delete
// button) and the form that composes a new one.
class RulesTab : public QWidget {
    Q_OBJECT
public:
    RulesTab(SettingsSession &session, QWidget *parent = nullptr);

    // " · "-joined conditions of a rule, and where it files clips.
    static QString summary(const SmartRule &rule);
    static QString destination(const SmartRule &rule, const LibrarySnapshot &library);

private:
    // One rule's row: what it looks for, where it files, and its delete button.
    struct Row {
        QWidget *line = nullptr;
        QLabel *summary = nullptr;
        QLabel *destination = nullptr;
        // The rule the row shows now.
        QUuid id;
    };

    Row makeRow(qsizetype position);
    void showList();
    void refreshForm();

    SettingsSession &m_session;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QList<Row> m_rows;
    QLineEdit *m_contains = nullptr;
    QLineEdit *m_source = nullptr;
    QComboBox *m_kind = nullptr;
    QComboBox *m_collection = nullptr;
    QCheckBox *m_favorite = nullptr;
    QPushButton *m_add = nullptr;
};

} // namespace ondrel
