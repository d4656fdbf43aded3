/*
 * Collects the global shortcuts from the preferences and the clips, hands them to the desktop side
 * through the callbacks in Deps and passes a fired identifier on to the dispatcher. applyShortcuts
 * does the registering, reports refusals and switches inline expansion; recording and library
 * changes both lead back to it. It keeps the list it handed over in m_signature, which
 * followChange compares with freshly built bindings to decide whether another pass is needed. The
 * clips' part of that list comes from a map filled on first use and then updated from the store's
 * change signal.
 */
#include "ShortcutService.h"

#include "KeyboardService.h"
#include "clipboard/ClipboardService.h"
#include "store/ClipStore.h"
#include "triggers/TriggerService.h"
#include "ui/SheetRouter.h"
#include "util/Uuid.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace ondrel {

// The dispatcher is built from m_deps, not from the moved-from parameter, so m_deps must stay
// declared before m_dispatch in the class.
ShortcutService::ShortcutService(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_dispatch(m_deps.store, m_deps.clipboard)
{
}

ShortcutService::~ShortcutService() = default;

void ShortcutService::applyShortcuts()
{
    // The callbacks passed out below can outlive this object, so they hold a guarded pointer and
    // do nothing, or give no expansion, once it is gone.
    const QPointer<ShortcutService> self(this);
    if (m_deps.followPreferences)
        m_deps.followPreferences();
    const Preferences &preferences = m_deps.store.snapshot().preferences;
    const bool allowed = preferences.onboardingCompleted && !m_deps.sheets.showingOnboarding() && m_recordingDepth == 0;
    // Stays empty when shortcuts are not allowed and is registered all the same, which is how the
    // earlier hot keys are released.
    QList<Shortcut> list;
    if (allowed) {
        // The flag takes the callback's answer, so a start that returns false is tried again on
        // the next allowed pass.
        if (!m_updateChecksStarted && m_deps.startUpdateChecks)
            m_updateChecksStarted = m_deps.startUpdateChecks();
        list = bindings();
    }
    // While shortcuts are held back this is the empty list, so a followed change that finds any
    // binding schedules a new pass.
    m_signature = list;
    const QStringList refused = !m_deps.registerHotKeys ? QStringList()
                                                         : m_deps.registerHotKeys(list, [self](const QString &id) {
                                                               if (self)
                                                                   self->shortcut(id);
                                                           });
    // Invalid combinations (they can arrive through an import or sync) and combinations taken
    // by another shortcut or application are told apart, each raised when its set changes.
    if (allowed) {
        const QStringList invalid = KeyboardService::invalidIdentifiers(list);
        QStringList busy = refused;
        // An invalid shortcut that was refused as well is named in one message only: with A and B
        // refused and A invalid, busy keeps B.
        for (const QString &id : invalid)
            busy.removeOne(id);
        QStringList messages;
        if (!invalid.isEmpty() && invalid != m_reportedInvalid)
            messages.append(QStringLiteral("These shortcuts are invalid: ") + invalid.join(QStringLiteral(", ")));
        if (!busy.isEmpty() && busy != m_reportedBusy)
            messages.append(QStringLiteral("These shortcuts are already in use: ") + busy.join(QStringLiteral(", ")));
        // Stored even when empty, so a problem that goes away and returns is reported again. A
        // pass that is not allowed skips this block and keeps both lists, so ending a recording
        // does not repeat an old message.
        m_reportedInvalid = invalid;
        m_reportedBusy = busy;
        if (!messages.isEmpty())
            m_deps.store.setError(messages.join(u'\n'));
    }
    const bool inlineWanted = allowed && preferences.inlineEnabled;
    const bool inlineOn = !m_deps.configureInline
                          || m_deps.configureInline(inlineWanted, [self](const QString &typed) -> std::optional<QString> {
                                 if (!self)
                                     return std::nullopt;
                                 return self->m_deps.triggers.expansion(typed);
                             });
    if (!inlineOn)
        m_deps.store.setToast(QStringLiteral("Allow Accessibility to use inline shortcuts"));
}

QList<Shortcut> ShortcutService::bindings(const LibrarySnapshot &snapshot)
{
    QMap<QString, Shortcut> own;
    for (const Clip &clip : snapshot.clips)
        addClipShortcut(own, clip);
    return bindings(snapshot.preferences, own);
}

QList<Shortcut> ShortcutService::bindings()
{
    if (!m_clipShortcuts) {
        // Built once from the whole library; from then on each change updates the clips it names
        // (connected here, so this follows a change before anything that reads the bindings).
        m_clipShortcuts.emplace();
        // The map must exist by now, because followClipShortcuts dereferences the optional. This
        // branch runs once, which also keeps the signal from being connected twice.
        followClipShortcuts(LibraryChange::everything());
        connect(&m_deps.store, &ClipStore::snapshotChanged, this,
                [this](const LibrarySnapshot &, const LibraryChange &change) { followClipShortcuts(change); });
    }
    return bindings(m_deps.store.snapshot().preferences, *m_clipShortcuts);
}

QList<Shortcut> ShortcutService::bindings(const Preferences &preferences, const QMap<QString, Shortcut> &clipShortcuts)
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

void ShortcutService::addClipShortcut(QMap<QString, Shortcut> &shortcuts, const Clip &clip)
{
    const QString id = uuidText(clip.id);
    // Removing here lets a caller pass any clip: one whose shortcut was cleared or disabled loses
    // its entry, and one that had none is unaffected.
    if (!clip.customShortcut || !clip.customShortcut->enabled) {
        shortcuts.remove(id);
        return;
    }
    shortcuts.insert(id, Shortcut(QStringLiteral("Clip ") + id, clip.customShortcut->key,
                                  clip.customShortcut->modifiers, true));
}

void ShortcutService::followClipShortcuts(const LibraryChange &change)
{
    QMap<QString, Shortcut> &shortcuts = *m_clipShortcuts;
    // A reset names no single clips, so the map and the set are both rebuilt. They must change
    // together: the set answers whether a clip has an entry without building its identifier text.
    if (change.reset) {
        shortcuts.clear();
        m_clipsWithShortcuts.clear();
        for (const Clip &clip : m_deps.store.clips()) {
            if (clip.customShortcut && clip.customShortcut->enabled) {
                m_clipsWithShortcuts.insert(clip.id);
                addClipShortcut(shortcuts, clip);
            }
        }
        return;
    }
    for (const QList<QUuid> *ids : {&change.inserted, &change.removed, &change.updated}) {
        for (const QUuid &id : *ids) {
            // A clip the store no longer finds counts as not wanted, so removed clips need no
            // branch of their own.
            const Clip *clip = m_deps.store.clip(id);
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

void ShortcutService::shortcut(const QString &id)
{
    m_dispatch.run(id);
}

void ShortcutService::toggleMultiClip()
{
    ShortcutDispatch::toggleMultiClip(m_deps.store);
}

void ShortcutService::followChange(const LibraryChange &change)
{
    // Bindings depend on the preferences and on the clips' own shortcuts, never on order; the
    // clips' shortcuts follow the change, so this costs the changed clips only.
    const bool mayChangeBindings = change.reset || change.preferences || !change.inserted.isEmpty()
                                   || !change.removed.isEmpty() || !change.updated.isEmpty();
    // The pass runs from the event loop, after the current change has been delivered, and is
    // dropped if this object is destroyed first.
    if (mayChangeBindings && bindings() != m_signature)
        QTimer::singleShot(0, this, &ShortcutService::applyShortcuts);
}

void ShortcutService::beginShortcutRecording()
{
    // A count rather than a flag, so that overlapping recorders work: after two begins and one end
    // the depth is 1 and the hot keys stay off.
    ++m_recordingDepth;
    applyShortcuts();
}

void ShortcutService::endShortcutRecording()
{
    // Stops at 0, since an unmatched end would otherwise give -1 and the next begin would leave
    // the hot keys registered.
    m_recordingDepth = std::max(0, m_recordingDepth - 1);
    applyShortcuts();
}

std::optional<quint32> ShortcutService::baseKeysym(quint32 keycode) const
{
    return m_deps.baseKeysym ? m_deps.baseKeysym(keycode) : std::nullopt;
}

} // namespace ondrel
