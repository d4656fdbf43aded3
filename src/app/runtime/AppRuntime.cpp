#include "AppRuntime.h"
#include "RuntimeServices.h"

#include "BuildInfo.h"
#include "clipboard/ClipboardService.h"
#include "clips/cards/MediaPreviewFactory.h"
#include "connections/Integrations.h"
#include "update/UpdateService.h"
#include "hotkeys/KeyboardService.h"
#include "imagetools/ImageToolsService.h"
#include "hotkeys/ShortcutDispatch.h"
#include "hotkeys/ShortcutService.h"
#include "logic/ClipLogic.h"
#include "panel/PanelService.h"
#include "paste/PasteService.h"
#include "linkpreview/LinkPreviewService.h"
#include "previews/PreviewService.h"
#include "pasteboard/DropPayload.h"
#include "reminders/ReminderScheduler.h"
#include "reminders/ReminderService.h"
#include "reminders/TimedReminderNotifications.h"
#include "store/ClipStore.h"
#include "store/MultiClip.h"
#include "transfer/TransferDialogs.h"
#include "transfer/TransferService.h"
#include "triggers/TriggerIndex.h"
#include "triggers/TriggerService.h"
#include "ui/SheetRouter.h"
#include "util/Errors.h"
#include "util/Uuid.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

namespace ondrel {

AppRuntime::AppRuntime(Deps deps, QObject *parent)
    : QObject(parent),
      m_services(deps.services ? std::move(deps.services) : std::make_shared<RuntimeServices>()),
      m_workspace(deps.platform.workspace),
      m_keys(deps.keys),
      m_updateAcknowledgementDelayMs(deps.updateAcknowledgementDelayMs),
      m_panelAheadMs(deps.panelAheadMs),
      m_store(std::make_unique<ClipStore>(deps.libraryFolder, deps.loading)),
      m_clipboard(std::make_unique<ClipboardService>(*m_store, deps.platform)),
      m_sheets(std::make_unique<SheetRouter>(*m_store)),
      m_triggers(std::make_unique<TriggerService>(TriggerService::Deps{*m_store, m_workspace})),
      m_reminders(std::make_unique<ReminderService>(ReminderService::Deps{
          *m_store, m_workspace, deps.platform.notifications, std::move(deps.reminderStateFile),
          deps.reminderCheckIntervalMs})),
      m_transfer(std::make_unique<TransferService>(TransferService::Deps{*m_store, *m_clipboard, std::move(deps.dialogs)})),
      m_integrations(std::make_unique<Integrations>(*m_store))
{
    const QPointer<AppRuntime> self(this);
    // Self-update: quitting for an update saves the library like any quit.
    m_updates = std::make_unique<UpdateService>(UpdateService::Deps{*m_integrations, *m_store, [self] {
                                                    if (self)
                                                        self->quit();
                                                }});
    m_paste = std::make_unique<PasteService>(PasteService::Deps{
        *m_store, *m_clipboard, m_workspace, m_keys, deps.platform.secureInput, std::move(deps.pasteTimer), [self] {
            if (self)
                self->m_panel->closeForPaste();
        }});
    ShortcutService::Deps shortcuts{*m_store, *m_clipboard, *m_sheets, *m_triggers};
    shortcuts.followPreferences = [self] {
        if (!self)
            return;
        self->m_services->configureScreenshots(*self);
        self->m_services->applyMenuBarOnly(*self, self->m_store->snapshot().preferences.menuBarOnly);
    };
    shortcuts.startUpdateChecks = [self] { return self && self->m_services->startAutomaticUpdateChecks(*self); };
    shortcuts.registerHotKeys = [self](const QList<Shortcut> &bindings, std::function<void(const QString &)> fired) {
        return self ? self->m_services->registerHotKeys(*self, bindings, std::move(fired)) : QStringList();
    };
    shortcuts.configureInline = [self](bool enabled, std::function<std::optional<QString>(const QString &)> expansion) {
        return !self || self->m_services->configureInline(*self, enabled, std::move(expansion));
    };
    shortcuts.baseKeysym = [self](quint32 keycode) {
        return self ? self->m_services->baseKeysym(*self, keycode) : std::nullopt;
    };
    m_shortcuts = std::make_unique<ShortcutService>(std::move(shortcuts));
    m_panel = std::make_unique<PanelService>(PanelService::Deps{*m_store, *m_sheets, *m_paste, m_workspace});
    m_previews = std::make_unique<PreviewService>(*m_store);
    m_linkPreviews = std::make_unique<LinkPreviewService>();
    m_cardPreviews = std::make_unique<MediaPreviewFactory>(*m_previews, m_linkPreviews.get());
    m_imageTools = std::make_unique<ImageToolsService>(ImageToolsView::Deps{
        *m_store, m_previews.get(), m_cardPreviews.get(), DerivedImages::defaultRecognizer()});
    m_deps = std::make_unique<AppDeps>(AppDeps{*m_store, *m_clipboard, *m_sheets, *m_panel, *m_paste, *m_shortcuts,
                                               *m_reminders, *m_transfer, *m_integrations, m_workspace,
                                               m_cardPreviews.get()});
    m_deps->togglePanel = [panel = m_panel.get()](bool shelf) { panel->showPanel(shelf); };
    m_deps->quit = [self] {
        if (self)
            self->quit();
    };
    m_deps->chooseScreenshotFolder = [self]() -> QCoro::Task<void> {
        if (!self)
            return []() -> QCoro::Task<void> { co_return; }();
        return self->m_services->chooseScreenshotFolder(*self);
    };
    m_deps->configureScreenshots = [self] {
        if (self)
            self->m_services->configureScreenshots(*self);
    };
    m_deps->directPasteAvailable = [self] { return self && self->m_keys && self->m_keys->isAvailable(); };
    m_deps->autostartFolder =
        deps.autostartFolder.isEmpty()
            ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart")
            : deps.autostartFolder;
    m_deps->imageTools = [tools = m_imageTools.get()](QMenu &menu, const Clip &clip) { tools->addMenu(menu, clip); };
    m_deps->previews = m_previews.get();
    m_deps->linkPreviews = m_linkPreviews.get();
    connectServices();
}

AppRuntime::~AppRuntime()
{
    // The panel's windows show blocks made with the preview services: they go first.
    m_panel.reset();
}

void AppRuntime::connectServices()
{
    m_panel->setWindowDeps(*m_deps);
    m_sheets->panelShowing = [panel = m_panel.get()] { return panel->panelShowing(); };
    // The clip shortcuts put the clip on the clipboard themselves and then paste it; the
    // "Quick Paste" and "Shelf" shortcuts open or close the panels.
    ShortcutDispatch::Deps &dispatch = m_shortcuts->dispatch().deps;
    PasteService *paste = m_paste.get();
    dispatch.rememberPasteTarget = [paste] { paste->rememberPasteTarget(); };
    dispatch.pasteIntoPreviousApplication = [paste](const Clip &) { paste->pasteIntoPreviousApplication(); };
    dispatch.togglePanel = m_deps->togglePanel;
    // An application that can be pasted into came back: its clips' return reminders.
    connect(m_paste.get(), &PasteService::returnedTo, this,
            [this](const platform::RunningApplication &application) { m_services->returnReminders(*this, application); });
}

void AppRuntime::start()
{
    if (m_startRequested)
        return;
    m_startRequested = true;
    if (m_store->isLoaded()) {
        runStart();
        return;
    }
    // Capture starts at launch: what is on the clipboard now is the baseline, and a copy made
    // while the library is read is captured as soon as the library's files are read and its
    // preferences known (the store keeps it, journalled, until the clips are loaded), before the
    // windows derive their first views of the library. The other steps follow the loaded
    // preferences; starting capture again then changes nothing.
    m_clipboard->start();
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(m_store.get(), &ClipStore::loadedChanged, this, [this, connection](bool loaded) {
        if (!loaded)
            return;
        disconnect(*connection);
        runStart();
    });
}

void AppRuntime::runStart()
{
    const QPointer<AppRuntime> self(this);
    RuntimeServices &services = *m_services;
    // 1. Menu-bar-only mode before anything else.
    services.applyMenuBarOnly(*this, m_store->snapshot().preferences.menuBarOnly);
    // 2. The application in front when we start is the one active before the next switch.
    m_paste->noteFrontmost();
    // 3. Clipboard capture.
    m_clipboard->start();
    // 4. The watched screenshot folder.
    services.configureScreenshots(*this);
    // 5. Automatic sync.
    services.startAutomaticSync(*this);
    // 6. Reminders follow every published library, starting with the present one.
    m_store->subscribe(this, [self](const LibrarySnapshot &snapshot, const LibraryChange &change) {
        if (self)
            self->m_services->reconcileReminders(*self, snapshot.clips, change);
    });
    // 7. The pointer at the shelf edge.
    services.installHoverMonitor(*this, [self](QPoint position) {
        if (self)
            self->m_panel->trackShelfEdge(position);
    });
    // 8. Hot keys and inline triggers.
    m_shortcuts->applyShortcuts();
    // 9. Later libraries: shortcuts re-applied when their bindings change; a shelf turned off
    // closes.
    connect(m_store.get(), &ClipStore::snapshotChanged, this,
            [this](const LibrarySnapshot &snapshot, const LibraryChange &change) {
                m_shortcuts->followChange(change);
                if (change.preferences || change.reset)
                    m_panel->followPreferences(snapshot.preferences);
            });
    // 10, 11. Clicks in our windows and in other applications' windows.
    services.installLocalClickMonitor(*this, [self](QPoint position) {
        if (self)
            self->m_panel->outsideClick(position);
    });
    services.installOutsideClickMonitor(*this, [self](QPoint position) {
        if (self)
            self->m_panel->outsideClick(position);
    });
    // 12. Application switches, handled in a later turn of the main loop.
    if (m_workspace)
        connect(m_workspace, &platform::Workspace::applicationActivated, this,
                [this](const platform::RunningApplication &application) { m_paste->returned(application); },
                Qt::QueuedConnection);
    // 13. Dated reminders are checked periodically; the first check comes one period after start.
    m_reminders->startPeriodicChecks([this] { checkReminders(); });
    // 14. A just-installed update is confirmed once the application has run a moment.
    QTimer::singleShot(m_updateAcknowledgementDelayMs, this, [this] {
        m_services->acknowledgeHealthyUpdate(*this, !m_store->needsRecovery());
    });
    // 15. The quick panel made ahead of the first hot key, once the start has settled.
    if (m_panelAheadMs >= 0)
        m_panel->prepareAhead(m_panelAheadMs);
    m_started = true;
    emit startedChanged();
}

void AppRuntime::checkReminders()
{
    m_services->checkReminders(*this);
}

bool AppRuntime::saveBeforeQuit()
{
    if (m_savedBeforeQuit)
        return *m_savedBeforeQuit;
    m_clipboard->stop();
    // Saved even when nothing changed since the last write.
    m_store->save();
    m_savedBeforeQuit = m_store->flush();
    return *m_savedBeforeQuit;
}

void AppRuntime::quit()
{
    saveBeforeQuit();
    // Leaves the event loop at once: quit() would first ask every window to close, and a sheet
    // that only its own buttons close (the first-run card) would refuse and keep the process.
    QCoreApplication::exit(0);
}

} // namespace ondrel
