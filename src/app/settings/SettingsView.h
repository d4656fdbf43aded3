#pragma once

#include "ui/AppDeps.h"

#include <QDialog>
#include <QList>
#include <QMessageBox>
#include <QPointer>

class QLabel;
class QPushButton;
class QScrollArea;

namespace ondrel {

namespace update {
struct InstallLocation;
}

class SettingsSession;

// The settings sheet: a window-modal dialog (opened with open()) of fixed size with a title
// row ("Settings" and "Close settings"), a sidebar of six tabs, the selected tab's body in a
// scrolling area, and a footer with the version and Done (Return). It opens on the router's
// tab and follows it; choosing a tab in the sidebar changes only the sheet. However it closes
// (Done, the close button, Escape, the window going away) it saves once and the router's tab
// goes back to "General". Only one exists at a time (SheetRouter::showSettings raises it).
class SettingsView : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize kSize{740, 570};

    explicit SettingsView(const AppDeps &app, QWidget *parent = nullptr);
    ~SettingsView() override;

    SettingsSession &session() const { return *m_session; }
    // The body of the selected tab.
    QWidget *body() const;
    // The restore-defaults confirmation while it shows.
    QMessageBox *restoreAlert() const { return m_restoreAlert; }
    // The footer's "Ondrel <version> (<build>)": the version installed at `location` (in a
    // directory install bundle.json's, which updates compare), then the build's number.
    static QString versionLabel(const update::InstallLocation &location);

    void done(int result) override;

private:
    void showTab();
    void syncSidebar();
    void applyLook();
    void askRestore();
    void replayWelcome();
    void finish();

    const AppDeps &m_app;
    SettingsSession *m_session = nullptr;
    QWidget *m_sidebar = nullptr;
    QList<QPushButton *> m_tabButtons;
    QScrollArea *m_scroll = nullptr;
    QPointer<QMessageBox> m_restoreAlert;
    QString m_appearance;
    bool m_finished = false;
};

} // namespace ondrel
