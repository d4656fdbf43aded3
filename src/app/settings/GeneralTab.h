#pragma once

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ondrel {

class SettingsSession;

// The General tab: capture, feedback, launch at login, the tray-only mode, the watched
// screenshot folder, the history limit and automatic deletion, the panels, backups, recovery,
// the welcome card and the way to the default preferences.
class GeneralTab : public QWidget {
    Q_OBJECT
public:
    GeneralTab(SettingsSession &session, QWidget *parent = nullptr);

signals:
    // "Replay welcome" and "Restore default preferences…" ask the sheet.
    void replayWelcome();
    void restoreRequested();

private:
    void refresh();

    SettingsSession &m_session;
    QWidget *m_recovery = nullptr;
    QCheckBox *m_capture = nullptr;
    QComboBox *m_mode = nullptr;
    QLabel *m_modeNote = nullptr;
    QCheckBox *m_paused = nullptr;
    QCheckBox *m_sound = nullptr;
    QCheckBox *m_notifications = nullptr;
    QCheckBox *m_login = nullptr;
    QCheckBox *m_menuBarOnly = nullptr;
    QCheckBox *m_screenshots = nullptr;
    QPushButton *m_folder = nullptr;
    QCheckBox *m_limitEnabled = nullptr;
    QWidget *m_limitRow = nullptr;
    QLineEdit *m_limit = nullptr;
    QComboBox *m_retention = nullptr;
    QWidget *m_customRow = nullptr;
    QLineEdit *m_customDays = nullptr;
    QPushButton *m_export = nullptr;
    QPushButton *m_import = nullptr;
};

} // namespace ondrel
