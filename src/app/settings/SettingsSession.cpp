/*
 * Keeps the state of an open settings sheet and turns its actions into changes of the store and
 * the services. A preference edit goes to the store, whose snapshotChanged comes back to
 * followChange; that compares the new preferences with the last ones seen, runs what depends on
 * the difference, and writes if needed. The custom retention days and the ignored-applications
 * text wait in the session until applyPending moves them into the preferences, so it has to run
 * before a final write. The smart rule draft stays here until addRule hands it to the store.
 */
#include "SettingsSession.h"

#include "LoginItem.h"
#include "capture/CapturePreferences.h"
#include "clipboard/ClipboardService.h"
#include "hotkeys/ShortcutService.h"
#include "store/ClipStore.h"
#include "ui/Appearance.h"
#include "ui/SheetRouter.h"
#include "util/Errors.h"

#include <QPointer>

#include <algorithm>

namespace ondrel {

// The sidebar uses these names as button texts and SettingsView::showTab compares against them
// literally, so a renamed tab must change there too; a name it does not match opens the
// connections page.
const QStringList &SettingsSession::tabs()
{
    static const QStringList names = {QStringLiteral("General"), QStringLiteral("Appearance"),
                                      QStringLiteral("Shortcuts"), QStringLiteral("Privacy"),
                                      QStringLiteral("Smart rules"), QStringLiteral("Connections")};
    return names;
}

const QList<int> &SettingsSession::retentionPresets()
{
    static const QList<int> presets = {0, 7, 15, 30, 90, 365, -1};
    return presets;
}

SettingsSession::SettingsSession(const AppDeps &app, QObject *parent)
    : QObject(parent), m_app(app), m_tab(app.sheets.settingsTab()), m_rule(SmartRule::create())
{
    const Preferences &p = preferences();
    // Both copies start from the stored preferences, so opening and closing the sheet without an
    // edit writes nothing.
    m_seen = p;
    m_written = p;
    m_ignored = p.ignoredApps.join(u'\n');
    // A stored value outside the presets counts as custom: 45 turns custom on with 45 days. A
    // preset such as 30 leaves it off but offers 30 as the custom start, and values below 2 offer
    // 1.
    m_customRetention = !retentionPresets().contains(int(p.retentionDays));
    m_customRetentionDays = p.retentionDays >= 2 ? int(p.retentionDays) : 1;
    m_loginEnabled = LoginItem(m_app.autostartFolder).isEnabled();
    connect(&m_app.store, &ClipStore::snapshotChanged, this,
            [this](const LibrarySnapshot &, const LibraryChange &change) { followChange(change); });
    connect(&m_app.sheets, &SheetRouter::settingsTabChanged, this, [this] { setTab(m_app.sheets.settingsTab()); });
}

// Calls the service directly instead of setRecording, so that no recordingChanged goes out from an
// object being destroyed.
SettingsSession::~SettingsSession()
{
    if (m_recording)
        m_app.shortcuts.endShortcutRecording();
}

const Preferences &SettingsSession::preferences() const
{
    return m_app.store.snapshot().preferences;
}

void SettingsSession::edit(const std::function<void(Preferences &)> &change)
{
    m_app.store.updatePreferencesUnwritten(change);
}

void SettingsSession::setTab(const QString &tab)
{
    if (tab == m_tab)
        return;
    // m_tab changes before the signals so that listeners read the new tab, and the recording ends
    // before tabChanged replaces the page that shows the recorder.
    m_tab = tab;
    setRecording(std::nullopt);
    emit tabChanged();
}

void SettingsSession::setRecording(const std::optional<QString> &id)
{
    if (id == m_recording)
        return;
    // Begin and end calls stay paired: none to A begins, A to B calls neither, B to none ends.
    const bool was = m_recording.has_value();
    m_recording = id;
    // One recorder at most shows; moving it from row to row keeps the hot keys off. The
    // service never lets the depth fall below zero.
    if (!was && id)
        m_app.shortcuts.beginShortcutRecording();
    else if (was && !id)
        m_app.shortcuts.endShortcutRecording();
    emit recordingChanged();
}

void SettingsSession::recordShortcut(qsizetype position, quint32 keyCode, quint32 mask)
{
    if (!m_recording)
        return;
    // A copy, because publishing the edit can lead followChange to clear m_recording while the ID
    // is still being compared.
    const QString id = *m_recording;
    // The row may be gone: the list was restored or changed elsewhere while it recorded.
    edit([&](Preferences &p) {
        // Position and ID must both match. If the list was reordered, the position may hold
        // another shortcut, which must not receive the keys. The recording ends below in either
        // case.
        if (position < 0 || position >= p.shortcuts.size() || p.shortcuts[position].id != id)
            return;
        Shortcut &s = p.shortcuts[position];
        s.key = keyCode;
        s.modifiers = mask;
        s.enabled = true;
    });
    setRecording(std::nullopt);
}

void SettingsSession::setIgnored(const QString &text)
{
    if (text == m_ignored)
        return;
    m_ignored = text;
    // Marks the text for applyPending. Until then the preferences keep the old list.
    m_ignoredEdited = true;
    emit ignoredChanged();
}

void SettingsSession::addIgnoredApp(const QString &identifier)
{
    if (identifier.isEmpty() || m_ignored.contains(identifier))
        return;
    // With an empty text this leaves a blank first line, which ignoredLines drops later.
    setIgnored(m_ignored + u'\n' + identifier);
}

// Only the ends of a line are trimmed: "  My App " becomes "My App", inner space included, and a
// line of blanks vanishes. Order and duplicates are kept.
QStringList SettingsSession::ignoredLines(const QString &text)
{
    QStringList lines;
    for (const QString &raw : text.split(u'\n')) {
        qsizetype begin = 0;
        qsizetype end = raw.size();
        while (begin < end && (raw.at(begin) == u' ' || raw.at(begin) == u'\t'))
            ++begin;
        while (end > begin && (raw.at(end - 1) == u' ' || raw.at(end - 1) == u'\t'))
            --end;
        if (end > begin)
            lines.append(raw.mid(begin, end - begin));
    }
    return lines;
}

// Takes the number as it is, without a range check; chooseRetention and applyCustomRetention limit
// it to 1 to 3650 before it reaches the preferences.
void SettingsSession::setCustomRetentionDays(int days)
{
    if (days == m_customRetentionDays)
        return;
    m_customRetentionDays = days;
    emit retentionChanged();
}

int SettingsSession::retentionChoice() const
{
    return m_customRetention ? -1 : int(preferences().retentionDays);
}

void SettingsSession::chooseRetention(int value)
{
    // -1 is the picker's mark for custom and is replaced before the edit: with 5000 custom days
    // the preference becomes 3650. Choosing 7 turns custom off and stores 7, while the custom
    // number is kept for later.
    m_customRetention = value == -1;
    if (m_customRetention)
        value = std::clamp(m_customRetentionDays, 1, 3650);
    edit([&](Preferences &p) { p.retentionDays = value; });
    emit retentionChanged();
}

void SettingsSession::applyCustomRetention()
{
    // The limited number is also put back into the session, so the field shows what was stored: 0
    // becomes 1.
    m_customRetentionDays = std::clamp(m_customRetentionDays, 1, 3650);
    const int days = m_customRetentionDays;
    edit([&](Preferences &p) { p.retentionDays = days; });
    emit retentionChanged();
}

// Emits even when the rule is unchanged, so listeners must update their controls without calling
// back here.
void SettingsSession::setRule(const SmartRule &rule)
{
    m_rule = rule;
    emit ruleChanged();
}

// A collection or the favorite mark is what a rule does, not what it looks for, so neither counts
// as a condition.
bool SettingsSession::hasCondition(const SmartRule &rule)
{
    return !rule.contains.isEmpty() || !rule.source.isEmpty() || rule.kind.has_value();
}

void SettingsSession::addRule()
{
    if (!hasCondition(m_rule))
        return;
    // The draft is replaced before the store is touched, so a form that refreshes on the store's
    // change already finds the empty one.
    const SmartRule added = m_rule;
    m_rule = SmartRule::create();
    emit ruleChanged();
    // The store writes the rules as it publishes them.
    m_app.store.updateRules([&](QList<SmartRule> &rules) { rules.append(added); });
}

// An ID that no rule has leaves the list as it was.
void SettingsSession::deleteRule(const QUuid &id)
{
    m_app.store.updateRules([&](QList<SmartRule> &rules) {
        rules.removeIf([&](const SmartRule &r) { return r.id == id; });
    });
}

void SettingsSession::setLoginEnabled(bool enabled)
{
    const LoginItem item(m_app.autostartFolder);
    if (const std::optional<QString> failure = item.setEnabled(enabled))
        m_app.store.setError(LoginItem::kFailurePrefix + *failure);
    else
        m_loginEnabled = item.isEnabled();
    // Either way the switch shows what is now true.
    emit loginEnabledChanged();
}

QCoro::Task<void> SettingsSession::setWatchScreenshots(bool on)
{
    // The sheet may close while the folder chooser is open. After the wait, self is tested before
    // any member is used, m_app included.
    QPointer<SettingsSession> self(this);
    edit([&](Preferences &p) { p.watchScreenshots = on; });
    if (on && !preferences().screenshotBookmark && m_app.chooseScreenshotFolder) {
        co_await m_app.chooseScreenshotFolder();
        if (!self)
            co_return;
        // Still no folder means the choice was cancelled, so the switch goes back off.
        // configureScreenshots runs after that and sees the final value.
        if (!preferences().screenshotBookmark)
            edit([](Preferences &p) { p.watchScreenshots = false; });
    }
    if (m_app.configureScreenshots)
        m_app.configureScreenshots();
}

// The path is taken by value because the coroutine can outlive the caller's string. After the wait
// only the guarded store is used, never the session, so closing the sheet meanwhile does not lose
// the error message.
QCoro::Task<void> SettingsSession::recover(QString path)
{
    ClipStore &store = m_app.store;
    QPointer<ClipStore> guard(&store);
    try {
        co_await store.recover(path);
    } catch (const Error &e) {
        if (guard)
            guard->setError(ClipStore::kRecoveryFailedPrefix + e.description());
    } catch (const std::exception &e) {
        if (guard)
            guard->setError(ClipStore::kRecoveryFailedPrefix + QString::fromUtf8(e.what()));
    }
}

void SettingsSession::applyPending()
{
    if (m_customRetention)
        applyCustomRetention();
    // Without an edit the text is skipped, since it dates from the opening and could overwrite a
    // list changed elsewhere in the meantime.
    if (m_ignoredEdited) {
        const QStringList lines = ignoredLines(m_ignored);
        edit([&](Preferences &p) { p.ignoredApps = lines; });
        m_ignoredEdited = false;
    }
}

// The pending values go in first so that write can see the difference they make. Shortcuts are
// applied even if nothing needed writing.
void SettingsSession::save()
{
    applyPending();
    write();
    m_app.shortcuts.applyShortcuts();
}

void SettingsSession::restoreDefaults()
{
    // A row that records keeps recording only while its shortcut still exists; the change
    // handler ends it otherwise.
    applyPending();
    edit([](Preferences &p) { p = CapturePreferences::restored(p); });
    m_customRetention = false;
    m_customRetentionDays = 30;
    emit retentionChanged();
    const QString kept = preferences().ignoredApps.join(u'\n');
    if (kept != m_ignored) {
        m_ignored = kept;
        emit ignoredChanged();
    }
    m_ignoredEdited = false;
    // The edit above may already have caused a write through followChange; write then finds
    // nothing new and does not save twice.
    write();
    m_app.shortcuts.applyShortcuts();
}

void SettingsSession::write()
{
    const Preferences &now = preferences();
    if (now == m_written)
        return;
    // Recorded before saving, so a write triggered during the save finds no difference and
    // returns.
    m_written = now;
    m_app.store.save();
}

void SettingsSession::followChange(const LibraryChange &change)
{
    if (!change.preferences && !change.reset)
        return;
    // The old values are copied and m_seen moves on before any handler runs, so a further change
    // arriving meanwhile is compared with the newest state.
    const Preferences before = m_seen;
    m_seen = preferences();
    const Preferences &now = m_seen;
    if (m_recording && std::none_of(now.shortcuts.begin(), now.shortcuts.end(),
                                    [&](const Shortcut &s) { return s.id == *m_recording; }))
        setRecording(std::nullopt);
    if (change.reset) {
        // A recovered library: what is written is what was read.
        m_written = now;
        return;
    }
    bool writeNow = false;
    // A change of menuBarOnly applies the shortcuts again but does not cause a write by itself.
    bool applyShortcuts = now.menuBarOnly != before.menuBarOnly;
    if (now.captureApproved != before.captureApproved || now.captureMode != before.captureMode) {
        m_app.clipboard.resetCaptureBaseline();
        writeNow = true;
        applyShortcuts = true;
    }
    if (now.appearance != before.appearance) {
        ui::Appearance::apply(now.appearance);
        writeNow = true;
    }
    if (now.allowedCaptureKinds != before.allowedCaptureKinds) {
        writeNow = true;
        if (m_app.configureScreenshots)
            m_app.configureScreenshots();
    }
    if (writeNow)
        write();
    if (applyShortcuts)
        m_app.shortcuts.applyShortcuts();
}

// Version "1.2" with build "34" gives "Ondrel 1.2 (34)"; with both empty it gives "Ondrel
// Development".
QString SettingsSession::versionLabel(const QString &version, const QString &build)
{
    QString text = QStringLiteral("Ondrel ") + (version.isEmpty() ? QStringLiteral("Development") : version);
    if (!build.isEmpty())
        text += QStringLiteral(" (") + build + u')';
    return text;
}

} // namespace ondrel
