#pragma once

#include "model/Models.h"
#include "ui/AppDeps.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace ondrel {

// What one settings sheet holds while it shows, and what it does at its fixed moments: the
// selected tab, the shortcut row that records, the ignored-applications text, the smart rule
// being composed, custom retention, launch at login. Edits of the preferences are published at
// once to every window and service, unwritten; the library is written only at the moments below
// and only when the preferences differ from what this session last wrote (or found at opening):
// - at once when capture approval, the capture mode, the appearance or the saved kinds change;
// - by `save` (Done, the close button, the sheet going away), which also folds in the pending
//   custom retention and, when its text was edited, the ignored applications;
// - by `restoreDefaults`, once.
// The change handlers follow the store's change descriptions while the session lives, never the
// values found at opening. Main thread only.
class SettingsSession : public QObject {
    Q_OBJECT

public:
    static const QStringList &tabs();
    static inline const QString kGeneral = QStringLiteral("General");
    static inline const QString kConnections = QStringLiteral("Connections");
    // The presets of "Delete unused clips after", in order; -1 stands for "Custom…".
    static const QList<int> &retentionPresets();

    explicit SettingsSession(const AppDeps &app, QObject *parent = nullptr);
    // Ends a recording still running (the global shortcuts come back).
    ~SettingsSession() override;

    const AppDeps &app() const { return m_app; }
    const Preferences &preferences() const;
    // Publishes an edit of the preferences without writing it.
    void edit(const std::function<void(Preferences &)> &change);

    QString tab() const { return m_tab; }
    // Selecting another tab ends a recording.
    void setTab(const QString &tab);

    // The shortcut whose row shows the recorder. While one does, the global hot keys are off.
    const std::optional<QString> &recording() const { return m_recording; }
    void setRecording(const std::optional<QString> &id);
    // A combination recorded on the row at `position`; a row that is gone changes nothing.
    void recordShortcut(qsizetype position, quint32 keyCode, quint32 mask);

    const QString &ignored() const { return m_ignored; }
    void setIgnored(const QString &text);
    // Appends an application's identifier on a line of its own unless the text holds it anywhere.
    void addIgnoredApp(const QString &identifier);
    // The lines of an ignored-applications text: trimmed of spaces and tabs, empty ones dropped.
    static QStringList ignoredLines(const QString &text);

    bool customRetention() const { return m_customRetention; }
    int customRetentionDays() const { return m_customRetentionDays; }
    void setCustomRetentionDays(int days);
    // The retention picker's value (-1: "Custom…").
    int retentionChoice() const;
    void chooseRetention(int value);
    void applyCustomRetention();

    const SmartRule &rule() const { return m_rule; }
    void setRule(const SmartRule &rule);
    static bool hasCondition(const SmartRule &rule);
    void addRule();
    void deleteRule(const QUuid &id);

    bool loginEnabled() const { return m_loginEnabled; }
    // Writes or removes the autostart entry; a failure is the store's error and the switch stays.
    void setLoginEnabled(bool enabled);

    // "Save new screenshot files": asks for a folder when none was chosen; cancelled → off.
    QCoro::Task<void> setWatchScreenshots(bool on);
    // Recovery from a chosen library file (read and checked off the main thread).
    QCoro::Task<void> recover(QString path);

    void save();
    void restoreDefaults();

    // "Ondrel <version>", then " (<build>)" when the build has a number.
    static QString versionLabel(const QString &version, const QString &build);

signals:
    void tabChanged();
    void recordingChanged();
    void ignoredChanged();
    void retentionChanged();
    void ruleChanged();
    void loginEnabledChanged();

private:
    void followChange(const LibraryChange &change);
    // Writes the library when the preferences differ from those last written.
    void write();
    void applyPending();

    const AppDeps &m_app;
    QString m_tab;
    std::optional<QString> m_recording;
    QString m_ignored;
    bool m_ignoredEdited = false;
    SmartRule m_rule;
    bool m_loginEnabled = false;
    bool m_customRetention = false;
    int m_customRetentionDays = 30;
    // What the handlers compare a change with, and what the library file was last given.
    Preferences m_seen;
    Preferences m_written;
};

} // namespace ondrel
