#pragma once

#include "KeyInjector.h"
#include "Workspace.h"
#include "clipboard/ClipboardService.h"
#include "model/Models.h"
#include "store/ClipStore.h"
#include "util/Date.h"

#include <QMap>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QMimeData;
class QTimer;

namespace ondrel {

class RuntimeServices;
class RuntimeDialogs;
class ReminderScheduler;
class ShortcutDispatch;
class PasteIntoApplication;
class PanelWindow;
class ShelfHover;
class TriggerIndex;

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
        // The services the runtime switches on and reconfigures but does not build (hot keys,
        // reminders, sync, ...); none gives services that do nothing.
        std::shared_ptr<RuntimeServices> services;
        // Synthetic key presses (the paste into the previous application, inline triggers);
        // none pastes nothing and types nothing.
        platform::KeyInjector *keys = nullptr;
        // The file and password dialogs of the import and backup commands; none gives the
        // real dialogs.
        std::shared_ptr<RuntimeDialogs> dialogs;
        // Where reminder notifications still pending are kept across runs; empty: they end with
        // the process.
        QString reminderStateFile;
        // The period of the reminder check and the wait before a just-installed update is
        // confirmed as healthy.
        int reminderCheckIntervalMs = 20'000;
        int updateAcknowledgementDelayMs = 2'000;
        // Runs a step of the paste into another application after a delay on the main loop
        // (ms, context, step); none gives single-shot timers. Tests step time by hand.
        std::function<void(int ms, QObject *context, std::function<void()> step)> pasteTimer;
    };

    // Our own application identity on the desktop.
    static constexpr const char *kOwnIdentifier = "local.ondrel.app";
    // The most files one "Import files…" takes.
    static constexpr qsizetype kMaxImportedFiles = 200;

    explicit AppRuntime(Setup setup, QObject *parent = nullptr);
    ~AppRuntime() override;

    ClipStore &store() const { return *m_store; }
    ClipboardService &clipboard() const { return *m_clipboard; }
    platform::Workspace *workspace() const { return m_workspace; }
    platform::KeyInjector *keyInjector() const { return m_keys; }

    // --- Start-up and quit ---

    // Runs the start-up sequence once; later calls do nothing. The sequence reads the
    // preferences, so while the library is still loading it runs as soon as the load is done.
    // `started` turns true when it has run.
    void start();
    bool isStarted() const { return m_started; }
    // Saves (saveBeforeQuit) and leaves the event loop.
    void quit();
    // Stops capture and saves the library once more, waiting for the write; true when it was
    // written. Only the first call does anything: quit() and the application's end share it.
    bool saveBeforeQuit();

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

    // --- The windows a request opens ---

    // The settings, the clip editor and the clip preview. The library window declares the ones
    // this build has (its sheets); a request for any other changes nothing, and every entry to
    // it (menu items, buttons, hints) is disabled or hidden.
    enum class Window : unsigned { settings = 1, editor = 2, preview = 4 };
    bool hasWindow(Window window) const { return m_windows & unsigned(window); }
    void setWindowAvailable(Window window, bool available);

    // --- The quick panel and the shelf (RuntimePanel.cpp) ---

    // Whether the quick panel or the shelf is showing.
    bool panelShowing() const;
    // Opens the quick panel (false) or the shelf (true), or closes the one showing.
    void showPanel(bool shelf);
    // Empties the panel's sheet slots and closes the panel or shelf showing, if any.
    void closePanel();

    // --- Application switches ---

    // The application that was active before the present one (at start: the frontmost one),
    // and the last other application that can be pasted into.
    const std::optional<platform::RunningApplication> &lastActiveApp() const { return m_lastActiveApp; }
    const std::optional<platform::RunningApplication> &lastExternalApp() const { return m_lastExternalApp; }
    // Another application became active (the activation observer calls this).
    void returned(const platform::RunningApplication &application);
    // Whether an application can be pasted into: running, with a process, and not Ondrel.
    bool eligiblePasteTarget(const std::optional<platform::RunningApplication> &application) const;

    // --- Pasting into the previous application (RuntimePaste.cpp) ---

    // The application a paste should go to: the frontmost one when it can be pasted into, else
    // the one remembered before while it still can; none otherwise.
    std::optional<platform::RunningApplication> rememberPasteTarget();
    // Copies the clip with the transform ("Original" leaves it as it is) and pastes it into the
    // application the user was working in.
    void paste(const Clip &clip, const QString &transform = QStringLiteral("Original"));
    // The paste after the clip is on the clipboard: brings the target application forward and
    // sends Ctrl+V there once it is frontmost, or says in the toast why not.
    void pasteIntoPreviousApplication();
    // True while a paste closes the panel and brings its target forward: the panel then leaves
    // the activation to the paste and re-activates nothing itself.
    bool panelClosingForPaste() const { return m_panelClosingForPaste; }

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
    // Sets or clears (none) the clip's dated reminder and its return reminder.
    void schedule(const Clip &clip, std::optional<Date> date, bool onReturn);
    // The periodic check of dated reminders.
    void checkReminders();
    // The one reminder scheduler, made on first use from the library as it is then; its status
    // and failure lines go to the store's toast and error.
    ReminderScheduler &reminderScheduler();
    // The desktop's notifications (none in some tests).
    platform::Notifications *notifications() const { return m_notifications; }

    // --- Commands ---

    // "Import files…": asks for files, then imports them one by one with a progress panel.
    void importFiles();
    // "Import library…" and "Export library…": the backup commands.
    void importLibrary();
    void exportLibrary();
    // "Ondrel Support": opens the support page in the browser (nothing in builds without one).
    void openSupportPage();
    bool hasSupportPage() const;
    // The support page of a web site host: https://<host>/support; empty without a host.
    static QUrl supportPageUrl(const QString &host);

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
    // The bindings last handed to the hot keys.
    const QList<Shortcut> &shortcutSignature() const { return m_shortcutSignature; }
    // The hot keys to register for a library: the global shortcuts in stored order (without the
    // shelf's while the shelf is off), then each clip's own enabled shortcut, the clips taken
    // by identifier text.
    static QList<Shortcut> bindings(const LibrarySnapshot &snapshot);
    // The same for the store's library as it is now, from the clips' shortcuts the runtime
    // keeps in step with each change (no walk over the library).
    QList<Shortcut> bindings();
    // A hot key fired with this action identifier.
    void shortcut(const QString &id);
    // What the shortcuts do; the paste and panel services install their hooks on it.
    ShortcutDispatch &shortcutDispatch() const { return *m_shortcutDispatch; }
    // Finishes the running Multi-Clip session, or begins one.
    void toggleMultiClip();
    // The replacement text of an inline trigger that the typed text ends with, or none.
    std::optional<QString> expansion(const QString &typed) const;
    // An inline trigger's clip was too long to type: the user is told to paste it instead.
    void expansionTooLong();

    // --- Pointer monitors (the shelf and the panel come later) ---

    void trackShelfEdge(QPoint position);
    void outsideClick(QPoint position);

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
    void windowsChanged();

private:
    void runStart();
    void snapshotPublished(const LibrarySnapshot &snapshot, const LibraryChange &change);
    // The bindings of a library: the global shortcuts, then the clips' own, by identifier text.
    static QList<Shortcut> bindings(const Preferences &preferences, const QMap<QString, Shortcut> &clipShortcuts);
    static void addClipShortcut(QMap<QString, Shortcut> &shortcuts, const Clip &clip);
    // Follows one change of the library in the clips' shortcuts: only the clips it names.
    void followClipShortcuts(const LibraryChange &change);

    std::unique_ptr<ClipStore> m_store;
    std::unique_ptr<ClipboardService> m_clipboard;
    std::shared_ptr<RuntimeServices> m_services;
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
    unsigned m_windows = 0;
    int m_shortcutRecordingDepth = 0;
    QList<Shortcut> m_shortcutSignature;
    // The clips' own enabled shortcuts by clip identifier text, once first wanted.
    std::optional<QMap<QString, Shortcut>> m_clipShortcuts;
    QSet<QUuid> m_clipsWithShortcuts;
    std::unique_ptr<ShortcutDispatch> m_shortcutDispatch;
    // The refused shortcuts last reported, so the same refusal is not raised again.
    QStringList m_reportedInvalidShortcuts;
    QStringList m_reportedBusyShortcuts;
    bool m_updateChecksStarted = false;
    bool m_startRequested = false;
    std::optional<bool> m_savedBeforeQuit;
    platform::Workspace *m_workspace = nullptr;
    platform::KeyInjector *m_keys = nullptr;
    std::optional<platform::RunningApplication> m_lastActiveApp;
    std::optional<platform::RunningApplication> m_lastExternalApp;
    int m_reminderCheckIntervalMs = 20'000;
    QString m_reminderStateFile;
    int m_updateAcknowledgementDelayMs = 2'000;
    QTimer *m_reminderTimer = nullptr;
    platform::Notifications *m_notifications = nullptr;
    std::unique_ptr<ReminderScheduler> m_reminderScheduler;
    // The paste into another application (a child), and whether it is closing the panel.
    void installPaste(const platform::SecureInput *secureInput,
                      std::function<void(int, QObject *, std::function<void()>)> timer);
    PasteIntoApplication *m_pasteIntoApplication = nullptr;

    // The quick panel and the shelf (RuntimePanel.cpp).
    ShelfHover &shelfHover();
    // Closes the panel; `returnFocus`: the remembered application gets the focus back when the
    // panel had it (and no paste is under way).
    void dismissPanel(bool returnFocus);
    // The panel closes unless it shows an editor, a preview or the settings.
    void panelClickedOutside();
    void shelfPreferencesChanged(const Preferences &preferences);
    QPointer<PanelWindow> m_panel;
    // The windows of the quick panel and of the shelf, kept between showings.
    QPointer<PanelWindow> m_keptPanel;
    QPointer<PanelWindow> m_keptShelf;
    bool m_panelIsShelf = false;
    std::shared_ptr<ShelfHover> m_shelfHover;
    // Set by the paste just before it closes the panel, so the focus is not handed back to the
    // target application while the paste activates it itself; closing clears it.
    bool m_panelClosingForPaste = false;
    // The clips' inline triggers, rebuilt after the clips change (expansion()).
    std::unique_ptr<TriggerIndex> m_triggerIndex;
};

} // namespace ondrel
