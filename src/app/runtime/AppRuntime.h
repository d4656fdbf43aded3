#pragma once

#include "clipboard/ClipboardService.h"
#include "model/Models.h"
#include "store/ClipStore.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QMimeData;

namespace ondrel {

class RuntimeSteps;
class RuntimeDialogs;

// The application's one long-lived controller. It owns the store and the clipboard service for
// the whole run, publishes which sheet the library window (or, later, the quick panel) shows,
// and offers the clip actions, the import and backup commands and the start-up sequence.
// Everything here runs on the main thread.
//
// Views receive the runtime and read its store through it; they own nothing but their own view
// state. Callbacks the runtime hands out hold it through a QPointer.
class AppRuntime : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool settings READ settings WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(QString settingsTab READ settingsTab WRITE setSettingsTab NOTIFY settingsTabChanged)
    Q_PROPERTY(bool panelSettings READ panelSettings WRITE setPanelSettings NOTIFY panelSettingsChanged)
    Q_PROPERTY(bool showingOnboarding READ showingOnboarding WRITE setShowingOnboarding NOTIFY showingOnboardingChanged)
    Q_PROPERTY(bool started READ isStarted NOTIFY startedChanged)

public:
    // What the runtime is built on. The application passes the user's library folder, loading in
    // the background, and the Linux desktop; a test passes a temporary folder and fakes.
    struct Setup {
        QString libraryFolder;
        ClipStore::Loading loading = ClipStore::Loading::now;
        ClipboardService::Platform platform;
        // The start-up steps whose services come later (hot keys, reminders, sync, ...); none
        // gives steps that do nothing.
        std::shared_ptr<RuntimeSteps> steps;
        // The file and password dialogs of the import and backup commands; none gives the
        // real dialogs.
        std::shared_ptr<RuntimeDialogs> dialogs;
    };

    explicit AppRuntime(Setup setup, QObject *parent = nullptr);
    ~AppRuntime() override;

    ClipStore &store() const { return *m_store; }
    ClipboardService &clipboard() const { return *m_clipboard; }

    // --- Start-up and quit ---

    // Runs the start-up sequence once; later calls do nothing.
    void start();
    bool isStarted() const { return m_started; }
    // Stops capture, writes everything still unwritten and leaves the event loop.
    void quit();

    // --- Published sheet state ---

    bool settings() const { return m_settings; }
    void setSettings(bool value);
    QString settingsTab() const { return m_settingsTab; }
    void setSettingsTab(const QString &tab);
    const std::optional<Clip> &editor() const { return m_editor; }
    void setEditor(std::optional<Clip> clip);
    const std::optional<Clip> &preview() const { return m_preview; }
    void setPreview(std::optional<Clip> clip);
    const std::optional<Clip> &panelEditor() const { return m_panelEditor; }
    void setPanelEditor(std::optional<Clip> clip);
    const std::optional<Clip> &panelPreview() const { return m_panelPreview; }
    void setPanelPreview(std::optional<Clip> clip);
    bool panelSettings() const { return m_panelSettings; }
    void setPanelSettings(bool value);
    bool showingOnboarding() const { return m_showingOnboarding; }
    void setShowingOnboarding(bool value);

    // Installed by the library window whenever it is shown: brings the window up. The runtime
    // calls it before it opens a sheet on the window.
    std::function<void()> openLibraryWindow;

    // Whether the quick panel or the shelf is showing (they come later: always false for now).
    bool panelShowing() const { return false; }

    // --- Clip actions ---

    // Opens the settings on a tab ("General", ...), in the panel while it shows, else on the
    // library window.
    void showSettings(const QString &tab = QStringLiteral("General"));
    // Opens the clip editor, or the preview, in the panel while it shows, else on the window.
    void edit(const Clip &clip);
    void inspect(const Clip &clip);
    // Opens the editor on a new, unsaved text clip, in the collection when one is given.
    void note(const std::optional<ClipCollection> &collection = std::nullopt);
    // The editor's commit: an existing clip gets the editor's fields applied onto its current
    // stored record (by id); a new one is inserted into a running Multi-Clip session's slot.
    // Closes the editor in both places.
    void save(const Clip &edited);
    // Whether the clip can get a reminder for when its source application is next activated.
    bool canRemindOnReturn(const Clip &clip) const;

    // --- Commands ---

    // "Import files…": asks for files, then imports them one by one with a progress panel.
    void importFiles();
    // "Import library…" and "Export library…": the backup commands.
    void importLibrary();
    void exportLibrary();
    // "Ondrel Support": opens the support page in the browser (nothing in builds without one).
    void openSupportPage();

    // A drop on the library window or the quick panel: each item is imported by itself, in
    // order (files, images, formatted and plain text). True when at least one import was
    // started: not for an item refused at once (a file URL that names no local file, image data
    // that is no acceptable image, text that is not UTF-8). The imports finish later and report
    // through the store; a refusal inside a started import (secure input, the sensitive-text
    // guard) does not change the answer.
    bool dropped(const QMimeData &data);

    // --- Global shortcuts ---

    // Hands the current bindings to the hot keys and inline triggers: none while onboarding is
    // incomplete, the first-run card shows or a shortcut recorder records.
    void applyShortcuts();
    int shortcutRecordingDepth() const { return m_shortcutRecordingDepth; }
    void beginShortcutRecording();
    void endShortcutRecording();

signals:
    void settingsChanged();
    void settingsTabChanged();
    void editorChanged();
    void previewChanged();
    void panelEditorChanged();
    void panelPreviewChanged();
    void panelSettingsChanged();
    void showingOnboardingChanged();
    void startedChanged();

private:
    std::unique_ptr<ClipStore> m_store;
    std::unique_ptr<ClipboardService> m_clipboard;
    std::shared_ptr<RuntimeSteps> m_steps;
    std::shared_ptr<RuntimeDialogs> m_dialogs;
    bool m_started = false;
    bool m_settings = false;
    QString m_settingsTab = QStringLiteral("General");
    std::optional<Clip> m_editor;
    std::optional<Clip> m_preview;
    std::optional<Clip> m_panelEditor;
    std::optional<Clip> m_panelPreview;
    bool m_panelSettings = false;
    bool m_showingOnboarding = false;
    int m_shortcutRecordingDepth = 0;
};

} // namespace ondrel
