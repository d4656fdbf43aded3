#pragma once

#include "model/Models.h"

#include <QList>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace ondrel {

class SettingsSession;
class ShortcutRecorder;

// The Shortcuts tab: whether direct paste can work, inline shortcuts, one row per global
// shortcut (its switch, and its label button that turns into the shortcut recorder) and the
// default list. The rows are rebuilt when the list changes.
class ShortcutsTab : public QWidget {
    Q_OBJECT
public:
    ShortcutsTab(SettingsSession &session, QWidget *parent = nullptr);

    // The recorder on screen, if a row records.
    ShortcutRecorder *recorder() const;

private:
    void rebuildRows();
    void refresh();

    SettingsSession &m_session;
    QLabel *m_access = nullptr;
    QCheckBox *m_inline = nullptr;
    QWidget *m_rows = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    // The list the rows show.
    std::optional<QList<Shortcut>> m_shown;
    // The shortcut whose row recorded last: its label takes the keys back when recording ends.
    QString m_keysAt;
};

} // namespace ondrel
