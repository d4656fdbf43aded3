#pragma once

#include <QList>
#include <QWidget>

class QCheckBox;
class QMenu;
class QPlainTextEdit;

namespace ondrel {

class SettingsSession;

// The Privacy tab: the guard against likely secrets, the kinds capture may save, and the
// applications whose copies are ignored (free text, one desktop-file id per line, written when
// the sheet saves). Applications with windows open can be added from a menu.
class PrivacyTab : public QWidget {
    Q_OBJECT
public:
    PrivacyTab(SettingsSession &session, QWidget *parent = nullptr);

    // The menu of applications with windows open (filled when it shows).
    QMenu *runningAppsMenu() const { return m_running; }
    // Fills the menu now.
    void fillRunningApps();

private:
    void refresh();

    SettingsSession &m_session;
    QCheckBox *m_guard = nullptr;
    QList<QCheckBox *> m_kinds;
    QPlainTextEdit *m_ignored = nullptr;
    QMenu *m_running = nullptr;
};

} // namespace ondrel
