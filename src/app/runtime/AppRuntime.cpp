#include "AppRuntime.h"
#include "RuntimeServices.h"

#include "BuildInfo.h"
#include "clipboard/ClipboardService.h"
#include "hotkeys/KeyboardService.h"
#include "hotkeys/ShortcutDispatch.h"
#include "logic/ClipLogic.h"
#include "pasteboard/DropPayload.h"
#include "reminders/ReminderScheduler.h"
#include "reminders/TimedReminderNotifications.h"
#include "store/ClipStore.h"
#include "store/MultiClip.h"
#include "transfer/TransferDialogs.h"
#include "triggers/TriggerIndex.h"
#include "util/Errors.h"
#include "util/Uuid.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace ondrel {

namespace {

// Runs a drop import by itself on the main thread; an error other than cancellation goes to the
// store's error line with the given prefix.
template <typename Start>
void runLater(QPointer<AppRuntime> runtime, QString prefix, Start start)
{
    QTimer::singleShot(0, runtime, [runtime, prefix = std::move(prefix), start = std::move(start)]() mutable {
        if (!runtime)
            return;
        [](QPointer<AppRuntime> runtime, QString prefix, Start start) -> QCoro::Task<void> {
            try {
                QCoro::Task<bool> work = start(*runtime);
                co_await work;
            } catch (const Cancelled &) {
            } catch (const std::exception &e) {
                if (!runtime)
                    co_return;
                const auto *own = dynamic_cast<const Error *>(&e);
                runtime->store().setError(prefix + (own ? own->description() : QString::fromLocal8Bit(e.what())));
            }
        }(runtime, std::move(prefix), std::move(start));
    });
}

} // namespace

AppRuntime::AppRuntime(Setup setup, QObject *parent)
    : QObject(parent),
      m_store(std::make_unique<ClipStore>(setup.libraryFolder, setup.loading)),
      m_clipboard(std::make_unique<ClipboardService>(*m_store, setup.platform)),
      m_services(setup.services ? std::move(setup.services) : std::make_shared<RuntimeServices>()),
      m_dialogs(setup.dialogs ? std::move(setup.dialogs) : std::make_shared<TransferDialogs>()),
      m_shortcutDispatch(std::make_unique<ShortcutDispatch>(*this)),
      m_workspace(setup.platform.workspace),
      m_keys(setup.keys),
      m_reminderCheckIntervalMs(setup.reminderCheckIntervalMs),
      m_reminderStateFile(std::move(setup.reminderStateFile)),
      m_updateAcknowledgementDelayMs(setup.updateAcknowledgementDelayMs),
      m_notifications(setup.platform.notifications),
      m_triggerIndex(std::make_unique<TriggerIndex>(*m_store))
{
    // The first-run card follows the loaded preferences, not the empty library shown while the
    // file is still being read.
    if (m_store->isLoaded()) {
        m_showingOnboarding = !m_store->snapshot().preferences.onboardingCompleted;
    } else {
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(m_store.get(), &ClipStore::loadedChanged, this, [this, connection](bool loaded) {
            if (!loaded)
                return;
            disconnect(*connection);
            setShowingOnboarding(!m_store->snapshot().preferences.onboardingCompleted);
        });
    }
    installPaste(setup.platform.secureInput, std::move(setup.pasteTimer));
    // The "Quick Paste" and "Shelf" shortcuts open or close the panels.
    m_shortcutDispatch->hooks.togglePanel = [this](bool shelf) { showPanel(shelf); };
}

AppRuntime::~AppRuntime() = default;

namespace {

template <typename T>
bool assign(T &field, T value)
{
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}

} // namespace

void AppRuntime::setWindowAvailable(Window window, bool available)
{
    const unsigned windows = available ? m_windows | unsigned(window) : m_windows & ~unsigned(window);
    if (assign(m_windows, windows))
        emit windowsChanged();
}

void AppRuntime::setSettings(bool value)
{
    if (value && !hasWindow(Window::settings))
        return;
    if (assign(m_settings, value))
        emit settingsChanged();
}

void AppRuntime::setSettingsTab(const QString &tab)
{
    if (assign(m_settingsTab, tab))
        emit settingsTabChanged();
}

void AppRuntime::setEditor(std::optional<Clip> clip)
{
    if (clip && !hasWindow(Window::editor))
        return;
    m_editor = std::move(clip);
    emit editorChanged();
}

void AppRuntime::setPreview(std::optional<Clip> clip)
{
    if (clip && !hasWindow(Window::preview))
        return;
    m_preview = std::move(clip);
    emit previewChanged();
}

void AppRuntime::setPanelEditor(std::optional<Clip> clip)
{
    if (clip && !hasWindow(Window::editor))
        return;
    m_panelEditor = std::move(clip);
    emit panelEditorChanged();
}

void AppRuntime::setPanelPreview(std::optional<Clip> clip)
{
    if (clip && !hasWindow(Window::preview))
        return;
    m_panelPreview = std::move(clip);
    emit panelPreviewChanged();
}

void AppRuntime::setPanelSettings(bool value)
{
    if (value && !hasWindow(Window::settings))
        return;
    if (assign(m_panelSettings, value))
        emit panelSettingsChanged();
}

void AppRuntime::setShowingOnboarding(bool value)
{
    if (assign(m_showingOnboarding, value))
        emit showingOnboardingChanged();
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
    // while the library is read waits for it and is captured by the first poll after loading,
    // before the windows derive their first views of the library. The other steps follow the
    // loaded preferences; starting capture again then changes nothing.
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
    m_lastActiveApp = m_workspace ? m_workspace->frontmostApplication() : std::nullopt;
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
            self->trackShelfEdge(position);
    });
    // 8. Hot keys and inline triggers.
    applyShortcuts();
    // 9. Later libraries: shortcuts re-applied when their bindings change.
    connect(m_store.get(), &ClipStore::snapshotChanged, this, &AppRuntime::snapshotPublished);
    // 10, 11. Clicks in our windows and in other applications' windows.
    services.installLocalClickMonitor(*this, [self](QPoint position) {
        if (self)
            self->outsideClick(position);
    });
    services.installOutsideClickMonitor(*this, [self](QPoint position) {
        if (self)
            self->outsideClick(position);
    });
    // 12. Application switches, handled in a later turn of the main loop.
    if (m_workspace)
        connect(m_workspace, &platform::Workspace::applicationActivated, this,
                [this](const platform::RunningApplication &application) { returned(application); },
                Qt::QueuedConnection);
    // 13. Dated reminders are checked periodically; the first check comes one period after start.
    m_reminderTimer = new QTimer(this);
    m_reminderTimer->setInterval(m_reminderCheckIntervalMs);
    connect(m_reminderTimer, &QTimer::timeout, this, &AppRuntime::checkReminders);
    m_reminderTimer->start();
    // 14. A just-installed update is confirmed once the application has run a moment.
    QTimer::singleShot(m_updateAcknowledgementDelayMs, this, [this] {
        m_services->acknowledgeHealthyUpdate(*this, !m_store->needsRecovery());
    });
    m_started = true;
    emit startedChanged();
}

void AppRuntime::snapshotPublished(const LibrarySnapshot &snapshot, const LibraryChange &change)
{
    // Bindings depend on the preferences and on the clips' own shortcuts, never on order; the
    // clips' shortcuts follow the change, so this costs the changed clips only.
    const bool mayChangeBindings = change.reset || change.preferences || !change.inserted.isEmpty()
                                   || !change.removed.isEmpty() || !change.updated.isEmpty();
    if (mayChangeBindings && bindings() != m_shortcutSignature)
        QTimer::singleShot(0, this, &AppRuntime::applyShortcuts);
    // A shelf turned off closes an open shelf and stops a pending opening.
    if (change.preferences || change.reset)
        shelfPreferencesChanged(snapshot.preferences);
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

void AppRuntime::returned(const platform::RunningApplication &application)
{
    // The clipboard service records which application was active before the switch itself.
    m_lastActiveApp = application;
    if (!eligiblePasteTarget(application))
        return;
    m_lastExternalApp = application;
    m_services->returnReminders(*this, application);
}

bool AppRuntime::eligiblePasteTarget(const std::optional<platform::RunningApplication> &application) const
{
    if (!application || application->pid <= 0 || application->pid == QCoreApplication::applicationPid())
        return false;
    if (application->identifier == QLatin1String(kOwnIdentifier) || application->identifier == QLatin1String("local.vantorel.app"))
        return false;
    return !m_workspace || m_workspace->isRunning(*application);
}

void AppRuntime::showSettings(const QString &tab)
{
    // A request that cannot show changes nothing: no tab, no window brought up.
    if (!hasWindow(Window::settings))
        return;
    setSettingsTab(tab);
    if (panelShowing()) {
        setPanelEditor(std::nullopt);
        setPanelPreview(std::nullopt);
        setPanelSettings(true);
        return;
    }
    if (openLibraryWindow)
        openLibraryWindow();
    setSettings(true);
}

void AppRuntime::edit(const Clip &clip)
{
    if (!hasWindow(Window::editor))
        return;
    if (panelShowing()) {
        setPanelPreview(std::nullopt);
        setPanelEditor(clip);
        return;
    }
    if (openLibraryWindow)
        openLibraryWindow();
    setEditor(clip);
}

void AppRuntime::inspect(const Clip &clip)
{
    if (!hasWindow(Window::preview))
        return;
    if (panelShowing()) {
        setPanelEditor(std::nullopt);
        setPanelPreview(clip);
        return;
    }
    if (openLibraryWindow)
        openLibraryWindow();
    setPreview(clip);
}

void AppRuntime::note(const std::optional<ClipCollection> &collection)
{
    Clip clip = Clip::create(ClipKind::text, QString(), QString(), QStringLiteral("Ondrel"),
                           QStringLiteral("local.ondrel.app"));
    if (collection) {
        clip.collectionID = collection->id;
        clip.column = collection->columns.isEmpty() ? QStringLiteral("Saved") : collection->columns.first();
    } else {
        clip.column = QStringLiteral("Saved");
    }
    edit(clip);
}

void AppRuntime::save(const Clip &edited)
{
    if (m_store->needsRecovery()) {
        m_store->setError(QStringLiteral("Recover your library in Settings first."));
        return;
    }
    if (m_store->clip(edited.id)) {
        // The editor's copy was taken when it opened; uses, merges and fired reminders may have
        // changed the stored clip since. Only what the editor changed is applied onto it: a field
        // equal to the copy it opened with is left as it is stored now.
        std::optional<Clip> opened;
        if (m_editor && m_editor->id == edited.id)
            opened = m_editor;
        else if (m_panelEditor && m_panelEditor->id == edited.id)
            opened = m_panelEditor;
        m_store->update(edited.id, [&](Clip &current) {
            auto take = [&](auto member) {
                if (!opened || edited.*member != (*opened).*member)
                    current.*member = edited.*member;
            };
            take(&Clip::title);
            take(&Clip::text);
            take(&Clip::kind);
            take(&Clip::favorite);
            take(&Clip::pinned);
            take(&Clip::customShortcut);
            take(&Clip::trigger);
            take(&Clip::reminder);
            take(&Clip::remindOnReturn);
            if (edited.collectionID != current.collectionID && (!opened || edited.collectionID != opened->collectionID)) {
                current.collectionID = edited.collectionID;
                current.column = edited.column;
            }
        });
    } else {
        const std::optional<QUuid> ticket = m_store->multiClip().reserve();
        const ClipStore::InsertResult result = m_store->insert(edited, false);
        m_store->multiClip().complete(ticket, result.id);
    }
    setEditor(std::nullopt);
    setPanelEditor(std::nullopt);
}

bool AppRuntime::canRemindOnReturn(const Clip &clip) const
{
    // Desktop-file ids often have no dot ("firefox"): an identity that names an installed
    // desktop entry is enough, while the identities the model never reminds about stay out.
    if (!ClipLogic::supportsSourceReminder(clip.sourceBundleID, ClipLogic::SourceIdentity::desktopEntry) || !m_workspace)
        return false;
    return m_workspace->installedApplicationPath(clip.sourceBundleID).has_value();
}

void AppRuntime::schedule(const Clip &clip, std::optional<Date> date, bool onReturn)
{
    if (onReturn && !canRemindOnReturn(clip)) {
        m_store->setToast(QStringLiteral("App reminders need a clip copied from an installed app"));
        return;
    }
    // `clip` may be the store's own record, which the update below replaces and frees: only the
    // id, copied first, is used after it.
    const QUuid id = clip.id;
    const EditResult result = m_store->update(id, [&](Clip &current) {
        current.reminder = date;
        current.remindOnReturn = onReturn;
    });
    if (result.status == EditStatus::notFound) {
        m_store->setError(QStringLiteral("This clip was deleted, so no reminder was set."));
        return;
    }
    if (result.status == EditStatus::refused) {
        if (m_store->needsRecovery())
            m_store->setError(QStringLiteral("Recover your library in Settings first."));
        return;
    }
    if (const Clip *stored = m_store->clip(id))
        m_services->schedule(*this, *stored);
}

ReminderScheduler &AppRuntime::reminderScheduler()
{
    if (!m_reminderScheduler) {
        m_reminderScheduler = std::make_unique<ReminderScheduler>(
            m_store->clips(), std::make_shared<TimedReminderNotifications>(m_notifications, m_reminderStateFile));
        const QPointer<AppRuntime> self(this);
        m_reminderScheduler->onStatus = [self](const QString &text) {
            if (self)
                self->m_store->setToast(text);
        };
        m_reminderScheduler->onError = [self](const QString &text) {
            if (self)
                self->m_store->setError(text);
        };
    }
    return *m_reminderScheduler;
}

void AppRuntime::checkReminders()
{
    m_services->checkReminders(*this);
}

QUrl AppRuntime::supportPageUrl(const QString &host)
{
    if (host.trimmed().isEmpty())
        return {};
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host.trimmed());
    url.setPath(QStringLiteral("/support"));
    return url.isValid() ? url : QUrl();
}

bool AppRuntime::hasSupportPage() const
{
    return !supportPageUrl(QString::fromUtf8(buildinfo::supportHost)).isEmpty();
}

void AppRuntime::openSupportPage()
{
    const QUrl url = supportPageUrl(QString::fromUtf8(buildinfo::supportHost));
    if (!url.isEmpty())
        QDesktopServices::openUrl(url);
}

// --- Global shortcuts ---

void AppRuntime::applyShortcuts()
{
    RuntimeServices &services = *m_services;
    const QPointer<AppRuntime> self(this);
    services.configureScreenshots(*this);
    const Preferences &preferences = m_store->snapshot().preferences;
    services.applyMenuBarOnly(*this, preferences.menuBarOnly);
    const bool allowed = preferences.onboardingCompleted && !m_showingOnboarding && m_shortcutRecordingDepth == 0;
    QList<Shortcut> list;
    if (allowed) {
        if (!m_updateChecksStarted)
            m_updateChecksStarted = services.startAutomaticUpdateChecks(*this);
        list = bindings();
    }
    m_shortcutSignature = list;
    const QStringList refused = services.registerHotKeys(*this, list, [self](const QString &id) {
        if (self)
            self->shortcut(id);
    });
    // Invalid combinations (they can arrive through an import or sync) and combinations taken
    // by another shortcut or application are told apart, each raised when its set changes.
    if (allowed) {
        const QStringList invalid = KeyboardService::invalidIdentifiers(list);
        QStringList busy = refused;
        for (const QString &id : invalid)
            busy.removeOne(id);
        QStringList messages;
        if (!invalid.isEmpty() && invalid != m_reportedInvalidShortcuts)
            messages.append(QStringLiteral("These shortcuts are invalid: ") + invalid.join(QStringLiteral(", ")));
        if (!busy.isEmpty() && busy != m_reportedBusyShortcuts)
            messages.append(QStringLiteral("These shortcuts are already in use: ") + busy.join(QStringLiteral(", ")));
        m_reportedInvalidShortcuts = invalid;
        m_reportedBusyShortcuts = busy;
        if (!messages.isEmpty())
            m_store->setError(messages.join(u'\n'));
    }
    const bool inlineWanted = allowed && preferences.inlineEnabled;
    const bool inlineOn = services.configureInline(*this, inlineWanted, [self](const QString &typed) -> std::optional<QString> {
        if (!self)
            return std::nullopt;
        return self->expansion(typed);
    });
    if (!inlineOn)
        m_store->setToast(QStringLiteral("Allow Accessibility to use inline shortcuts"));
}

QList<Shortcut> AppRuntime::bindings(const LibrarySnapshot &snapshot)
{
    QMap<QString, Shortcut> own;
    for (const Clip &clip : snapshot.clips)
        addClipShortcut(own, clip);
    return bindings(snapshot.preferences, own);
}

QList<Shortcut> AppRuntime::bindings()
{
    if (!m_clipShortcuts) {
        // Built once from the whole library; from then on each change updates the clips it names
        // (connected here, so this follows a change before anything that reads the bindings).
        m_clipShortcuts.emplace();
        followClipShortcuts(LibraryChange::everything());
        connect(m_store.get(), &ClipStore::snapshotChanged, this,
                [this](const LibrarySnapshot &, const LibraryChange &change) { followClipShortcuts(change); });
    }
    return bindings(m_store->snapshot().preferences, *m_clipShortcuts);
}

QList<Shortcut> AppRuntime::bindings(const Preferences &preferences, const QMap<QString, Shortcut> &clipShortcuts)
{
    QList<Shortcut> list;
    for (const Shortcut &entry : preferences.shortcuts) {
        if (!preferences.shelfEnabled && entry.id == QLatin1String("Shelf"))
            continue;
        list.append(entry);
    }
    // Only clips with their own shortcut take part; the map keeps them by identifier text.
    for (const Shortcut &entry : clipShortcuts)
        list.append(entry);
    return list;
}

void AppRuntime::addClipShortcut(QMap<QString, Shortcut> &shortcuts, const Clip &clip)
{
    const QString id = uuidText(clip.id);
    if (!clip.customShortcut || !clip.customShortcut->enabled) {
        shortcuts.remove(id);
        return;
    }
    shortcuts.insert(id, Shortcut(QStringLiteral("Clip ") + id, clip.customShortcut->key,
                                  clip.customShortcut->modifiers, true));
}

void AppRuntime::followClipShortcuts(const LibraryChange &change)
{
    QMap<QString, Shortcut> &shortcuts = *m_clipShortcuts;
    if (change.reset) {
        shortcuts.clear();
        m_clipsWithShortcuts.clear();
        for (const Clip &clip : m_store->clips()) {
            if (clip.customShortcut && clip.customShortcut->enabled) {
                m_clipsWithShortcuts.insert(clip.id);
                addClipShortcut(shortcuts, clip);
            }
        }
        return;
    }
    for (const QList<QUuid> *ids : {&change.inserted, &change.removed, &change.updated}) {
        for (const QUuid &id : *ids) {
            const Clip *clip = m_store->clip(id);
            const bool wanted = clip && clip->customShortcut && clip->customShortcut->enabled;
            // Most clips have no shortcut and had none: nothing to name.
            if (!wanted && !m_clipsWithShortcuts.contains(id))
                continue;
            if (wanted) {
                m_clipsWithShortcuts.insert(id);
                addClipShortcut(shortcuts, *clip);
            } else {
                m_clipsWithShortcuts.remove(id);
                shortcuts.remove(uuidText(id));
            }
        }
    }
}

void AppRuntime::shortcut(const QString &id)
{
    m_shortcutDispatch->run(id);
}

void AppRuntime::toggleMultiClip()
{
    if (m_store->multiClip().running())
        m_store->multiClip().finish();
    else
        m_store->multiClip().begin();
}

std::optional<QString> AppRuntime::expansion(const QString &typed) const
{
    const Preferences &preferences = m_store->snapshot().preferences;
    if (preferences.paused)
        return std::nullopt;
    // The look-up comes first: it is one hash probe, while asking the desktop for the frontmost
    // application takes server round trips, and this runs for keys typed after a semicolon.
    std::optional<QString> replacement = m_triggerIndex->replacement(typed);
    if (!replacement)
        return std::nullopt;
    const auto front = m_workspace ? m_workspace->frontmostApplication() : std::nullopt;
    const QString bundle = front ? front->identifier : QString();
    if (preferences.ignoredApps.contains(bundle))
        return std::nullopt;
    return replacement;
}

void AppRuntime::expansionTooLong()
{
    m_store->setToast(QStringLiteral("This clip is too long to type. Paste it from the quick panel."));
}

void AppRuntime::beginShortcutRecording()
{
    ++m_shortcutRecordingDepth;
    applyShortcuts();
}

void AppRuntime::endShortcutRecording()
{
    m_shortcutRecordingDepth = std::max(0, m_shortcutRecordingDepth - 1);
    applyShortcuts();
}

bool AppRuntime::dropped(const QMimeData &data)
{
    if (m_store->needsRecovery())
        return false;
    const DropPayload::Items drop = DropPayload::items(data);
    if (drop.tooMany) {
        m_store->setError(QStringLiteral("Drop up to 200 items at a time."));
        return false;
    }
    const QPointer<AppRuntime> self(this);
    const QString dropSource = QString(DropPayload::kDropSource);
    const QString dropBundle = QString(DropPayload::kDropSourceBundleID);
    bool started = false;
    for (const DropPayload::Item &item : drop.items) {
        switch (item.kind) {
        case DropPayload::Item::Kind::file: {
            const auto url = DropPayload::fileUrl(QVariant(item.data));
            if (!url) {
                m_store->setError(QStringLiteral("Couldn’t read the dropped file."));
                break;
            }
            runLater(self, QString(), [url = *url](AppRuntime &rt) {
                return rt.clipboard().importFileAsync(url, QString(DropPayload::kFileSource),
                                                      QString(DropPayload::kFileSourceBundleID), false, std::nullopt,
                                                      false);
            });
            started = true;
            break;
        }
        case DropPayload::Item::Kind::png:
        case DropPayload::Item::Kind::tiff:
            if (item.data.isEmpty())
                m_store->setError(QStringLiteral("Couldn’t read the dropped image."));
            else if (m_clipboard->importImageData(item.data, dropSource, dropBundle))
                started = true;
            break;
        case DropPayload::Item::Kind::rtf:
            if (item.data.isEmpty()) {
                m_store->setError(QStringLiteral("Couldn’t read the formatted text. Try dropping plain text."));
                break;
            }
            runLater(self, QStringLiteral("Couldn’t read the formatted text. "),
                     [rtf = item.data, dropSource, dropBundle](AppRuntime &rt) {
                         return rt.clipboard().saveDroppedTextAsync(QString(), rtf, dropSource, dropBundle);
                     });
            started = true;
            break;
        case DropPayload::Item::Kind::text: {
            // Measured before it is decoded: oversized text is refused unread.
            if (DropPayload::tooLarge(item)) {
                m_store->setError(QStringLiteral("Couldn’t read the dropped text. ") +
                                  FileError(FileError::Code::fileReadTooLarge).description());
                break;
            }
            const auto text = DropPayload::text(item.data);
            if (!text) {
                m_store->setError(QStringLiteral("Couldn’t read the dropped text."));
                break;
            }
            runLater(self, QStringLiteral("Couldn’t read the dropped text. "),
                     [text = *text, dropSource, dropBundle](AppRuntime &rt) {
                         return rt.clipboard().saveDroppedTextAsync(text, std::nullopt, dropSource, dropBundle);
                     });
            started = true;
            break;
        }
        }
    }
    return started;
}

} // namespace ondrel
