#pragma once

#include "model/Models.h"

#include <QList>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ondrel {

class SettingsSession;
class ShortcutRecorder;

// The Shortcuts tab: whether direct paste can work, inline shortcuts, one row per global
// shortcut (its switch, and its label button that turns into the shortcut recorder) and the
// default list. The rows stay while the list changes and show the shortcuts at their positions.
class ShortcutsTab : public QWidget {
    Q_OBJECT
public:
    ShortcutsTab(SettingsSession &session, QWidget *parent = nullptr);

    // The recorder on screen, if a row records.
    ShortcutRecorder *recorder() const;

private:
    // One row: its switch, its label button, and while it records the recorder and its Cancel
    // in the label's place.
    struct Row {
        QWidget *line = nullptr;
        QCheckBox *enabled = nullptr;
        QPushButton *label = nullptr;
        ShortcutRecorder *recorder = nullptr;
        QPushButton *cancel = nullptr;
    };

    Row makeRow(qsizetype position);
    void startRecorder(Row &row, qsizetype position);
    void showRows();
    void refresh();

    SettingsSession &m_session;
    QLabel *m_access = nullptr;
    QCheckBox *m_inline = nullptr;
    QWidget *m_rows = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QList<Row> m_lines;
    // The list the rows show, a row a position.
    std::optional<QList<Shortcut>> m_shown;
};

} // namespace ondrel
