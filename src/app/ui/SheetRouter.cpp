/*
 * Keeps the state of the sheets on the library window and in the quick panel, and commits the clip
 * editor's result to the store. Requests pass through open(), which drops those whose window is
 * not declared and otherwise picks the panel or the window; the setters then store the state and
 * emit the signal that views follow. save() is a coroutine that reads the open editor's copy,
 * applies the change, waits for the write and closes the editors only if that did not fail. The
 * copy in m_editor or m_panelEditor must therefore stay as it was opened until save() has read it.
 */
#include "SheetRouter.h"

#include "store/ClipStore.h"
#include "store/MultiClip.h"

#include <QPointer>

#include <memory>

namespace ondrel {

namespace {

// Tells the setters whether the value changed, so setting the same value again emits nothing.
template <typename T>
bool assign(T &field, T value)
{
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}

} // namespace

SheetRouter::SheetRouter(ClipStore &store, QObject *parent) : QObject(parent), m_store(store)
{
    // The first-run card follows the loaded preferences, not the empty library shown while the
    // file is still being read.
    if (m_store.isLoaded()) {
        m_showingOnboarding = !m_store.snapshot().preferences.onboardingCompleted;
    } else {
        // The lambda has to disconnect a connection that does not exist yet when the lambda is
        // made, so both share a handle filled in afterwards. Once a load has been seen, later ones
        // no longer touch the card.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(&m_store, &ClipStore::loadedChanged, this, [this, connection](bool loaded) {
            if (!loaded)
                return;
            disconnect(*connection);
            setShowingOnboarding(!m_store.snapshot().preferences.onboardingCompleted);
        });
    }
}

void SheetRouter::setWindowAvailable(Window window, bool available)
{
    // Windows are bits: editor and preview together are 6, and taking the editor (2) away leaves
    // 4.
    const unsigned windows = available ? m_windows | unsigned(window) : m_windows & ~unsigned(window);
    if (assign(m_windows, windows))
        emit windowsChanged();
}

void SheetRouter::setSettings(bool value)
{
    // Only opening needs the window; closing goes through even after the window was withdrawn.
    if (value && !hasWindow(Window::settings))
        return;
    if (assign(m_settings, value))
        emit settingsChanged();
}

void SheetRouter::setSettingsTab(const QString &tab)
{
    if (assign(m_settingsTab, tab))
        emit settingsTabChanged();
}

void SheetRouter::setEditor(std::optional<Clip> clip)
{
    if (clip && !hasWindow(Window::editor))
        return;
    // Unlike the bool setters this does not compare, so the signal goes out on each accepted call,
    // also when an empty editor is emptied again.
    m_editor = std::move(clip);
    emit editorChanged();
}

void SheetRouter::setPreview(std::optional<Clip> clip)
{
    if (clip && !hasWindow(Window::preview))
        return;
    m_preview = std::move(clip);
    emit previewChanged();
}

void SheetRouter::setPanelEditor(std::optional<Clip> clip)
{
    if (clip && !hasWindow(Window::editor))
        return;
    m_panelEditor = std::move(clip);
    emit panelEditorChanged();
}

void SheetRouter::setPanelPreview(std::optional<Clip> clip)
{
    if (clip && !hasWindow(Window::preview))
        return;
    m_panelPreview = std::move(clip);
    emit panelPreviewChanged();
}

void SheetRouter::setPanelSettings(bool value)
{
    if (value && !hasWindow(Window::settings))
        return;
    if (assign(m_panelSettings, value))
        emit panelSettingsChanged();
}

void SheetRouter::setShowingOnboarding(bool value)
{
    if (assign(m_showingOnboarding, value))
        emit showingOnboardingChanged();
}

void SheetRouter::clearPanelSheets()
{
    setPanelEditor(std::nullopt);
    setPanelPreview(std::nullopt);
    setPanelSettings(false);
}

void SheetRouter::open(Window window, const std::function<void()> &inThePanel, const std::function<void()> &onTheWindow)
{
    if (!hasWindow(window))
        return;
    if (inPanel()) {
        inThePanel();
        return;
    }
    // The window is brought up before the sheet's state changes, so it is there when the change
    // signal goes out.
    if (openLibraryWindow)
        openLibraryWindow();
    onTheWindow();
}

void SheetRouter::showSettings(const QString &tab)
{
    // A request that cannot show changes nothing: no tab, no window brought up.
    if (!hasWindow(Window::settings))
        return;
    // The tab is set before the raise signal, whose receivers read settingsTab.
    setSettingsTab(tab);
    if (m_settings || m_panelSettings) {
        emit settingsRaiseRequested();
        return;
    }
    open(
        Window::settings,
        [this] {
            // The panel's editor and preview are emptied first so that they do not stay open
            // alongside the settings.
            setPanelEditor(std::nullopt);
            setPanelPreview(std::nullopt);
            setPanelSettings(true);
        },
        [this] { setSettings(true); });
}

void SheetRouter::edit(const Clip &clip)
{
    open(
        Window::editor,
        [&] {
            setPanelPreview(std::nullopt);
            setPanelEditor(clip);
        },
        [&] { setEditor(clip); });
}

void SheetRouter::inspect(const Clip &clip)
{
    open(
        Window::preview,
        [&] {
            setPanelEditor(std::nullopt);
            setPanelPreview(clip);
        },
        [&] { setPreview(clip); });
}

void SheetRouter::note(const std::optional<ClipCollection> &collection)
{
    // Nothing is stored here. The clip lives in the editor until save(), which inserts it because
    // the store has no clip with its id.
    Clip clip = Clip::create(ClipKind::text, QString(), QString(), QStringLiteral("Ondrel"),
                             QStringLiteral("local.ondrel.app"));
    // Empty, title too: Save takes the title from the text unless one is typed.
    clip.title.clear();
    if (collection) {
        clip.collectionID = collection->id;
        clip.column = collection->columns.isEmpty() ? QStringLiteral("Saved") : collection->columns.first();
    } else {
        clip.column = QStringLiteral("Saved");
    }
    edit(clip);
}

QCoro::Task<EditOutcome> SheetRouter::save(Clip edited)
{
    using Status = EditOutcome::Status;
    if (m_store.needsRecovery())
        co_return EditOutcome{Status::refused, kRecoverFirst};
    ClipStore &store = m_store;
    const QUuid id = edited.id;
    EditResult result;
    if (store.clip(id)) {
        // The editor's copy was taken when it opened; uses, merges and fired reminders may have
        // changed the stored clip since. Only what the editor changed is applied onto it: a field
        // equal to the copy it opened with is left as it is stored now.
        std::optional<Clip> opened;
        // Looked up before the first co_await, while the editor that asked for the save still
        // holds the copy it opened with.
        if (m_editor && m_editor->id == id)
            opened = m_editor;
        else if (m_panelEditor && m_panelEditor->id == id)
            opened = m_panelEditor;
        result = store.update(id, [&](Clip &current) {
            // If the editor opened with title "A" and still has "A" while the store now says "B",
            // "B" stays; an edited "C" replaces it. With no opened copy to compare against, each
            // field listed below is taken from the editor.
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
            // The column belongs to its collection, so the two move together; with the collection
            // unchanged, the stored column is kept even if the edited one differs.
            if (edited.collectionID != current.collectionID && (!opened || edited.collectionID != opened->collectionID)) {
                current.collectionID = edited.collectionID;
                current.column = edited.column;
            }
        });
        // Applied by an earlier save whose write failed: written again now.
        if (result.status == EditStatus::unchanged && m_unwritten.contains(id))
            result = EditResult{EditStatus::done, store.save()};
    } else {
        // The slot is reserved before the insert, and complete() gets the ticket back whether or
        // not the insert gave an id.
        const std::optional<QUuid> ticket = store.multiClip().reserve();
        const ClipStore::InsertResult inserted = store.insert(edited, false);
        store.multiClip().complete(ticket, inserted.id);
        result = inserted.id ? EditResult{EditStatus::done, inserted.saved}
                             : EditResult{EditStatus::refused, QtFuture::makeReadyFuture(false)};
    }
    // The router can be destroyed while the write is pending. The guard is tested on resuming,
    // before any member is used; id and outcome belong to the coroutine and outlive the router.
    const QPointer<SheetRouter> self(this);
    EditOutcome outcome = co_await store.outcome(result);
    if (!self)
        co_return outcome;
    if (outcome.status == Status::notSaved || outcome.status == Status::refused) {
        // The change is already in the store's memory, so saving again would report unchanged and
        // write nothing; remembering the id makes the next save() write anyway. A refused change
        // was not applied and needs no entry.
        if (outcome.status == Status::notSaved)
            m_unwritten.insert(id);
        // A failure gets a text where one can be found: the outcome's own error first, then the
        // store's, then the general prefix.
        if (outcome.error.isEmpty())
            outcome.error = m_store.error().isEmpty() ? ClipStore::kSaveFailedPrefix.trimmed() : m_store.error();
        co_return outcome;
    }
    // Reached only when the outcome is neither notSaved nor refused, so a failed save leaves the
    // editor and the typed text in place.
    m_unwritten.remove(id);
    setEditor(std::nullopt);
    setPanelEditor(std::nullopt);
    co_return outcome;
}

} // namespace ondrel
