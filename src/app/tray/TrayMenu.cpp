/*
 * Fills the tray menu from the library and turns chosen items into calls on the services. The top
 * level and the history are cleared and made anew at each showing, while the favourites' actions
 * are kept in m_favoriteItems and merged with the current list. syncFavorites() does that merge
 * for two callers: the submenu about to open, without a limit, and prepareFavorites(), a chain of
 * zero timers with a budget per pass. Clip items in both submenus come from clipItem() and hold
 * only an identifier.
 */
#include "TrayMenu.h"

#include "hotkeys/ShortcutText.h"
#include "clipboard/ClipboardService.h"
#include "clips/ClipMenu.h"
#include "logic/NewestFirst.h"
#include "model/ClipList.h"
#include "paste/PasteService.h"
#include "store/CaptureSession.h"
#include "store/ClipStore.h"
#include "store/MultiClip.h"
#include "ui/AppDeps.h"
#include "ui/SheetRouter.h"
#include "ui/SupportPage.h"
#include "util/Text.h"

#include <QHash>
#include <QKeySequence>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace ondrel {

TrayMenu::TrayMenu(const AppDeps &app, QWidget *parent) : QMenu(parent), m_app(app)
{
    // The items read `deps` when they are chosen, so a function replaced after construction takes
    // effect. The two screen tools are also tested when the menu is rebuilt, to enable their
    // items.
    deps.showPanel = [this](bool shelf) { m_app.togglePanel(shelf); };
    deps.paste = [this](const Clip &clip) { m_app.paste.paste(clip, QStringLiteral("Original")); };
    deps.quit = [this] { m_app.quit(); };

    m_history = new QMenu(QStringLiteral("History"), this);
    m_favorites = new QMenu(QStringLiteral("Favorites"), this);
    connect(this, &QMenu::aboutToShow, this, &TrayMenu::rebuild);
    connect(m_favorites, &QMenu::aboutToShow, this, &TrayMenu::rebuildFavorites);
    // Only a reset starts the batches again; smaller changes wait until the submenu is about to
    // show.
    connect(&app.store, &ClipStore::snapshotChanged, this,
            [this](const LibrarySnapshot &, const LibraryChange &change) {
                if (change.reset)
                    prepareFavorites();
            });
    // Covers the clips already in the library when the menu is made, for which no further signal
    // need come.
    prepareFavorites();
}

void TrayMenu::prepareFavorites()
{
    // Several resets in a row share the one pass already queued, which reads the snapshot as it is
    // when it runs.
    if (m_preparing)
        return;
    m_preparing = true;
    QTimer::singleShot(0, this, [this] {
        // Lowered before the sync, or the follow-up call below would return at the guard and the
        // chain would stop. With 600 new favourites the passes make 250, 250 and 100 items; the
        // items made earlier cost no budget.
        m_preparing = false;
        if (!syncFavorites(kFavoritesBatch))
            prepareFavorites();
    });
}

namespace {

// A clip item's text: the cut title, then the label part (empty, or three spaces and a label).
QString itemTitle(const Clip &clip, const QString &label)
{
    // The cut comes before the ampersands are doubled, so doubled ones don't count towards the
    // limit and no pair is split.
    return ClipMenu::menuText(text::leftGraphemes(clip.title, TrayMenu::kTitleLength)) + label;
}

// No shortcut gives an empty string, so callers can append the result without a test.
QString labelPart(const Shortcut *shortcut)
{
    return shortcut ? QStringLiteral("   ") + ShortcutText::label(*shortcut) : QString();
}

} // namespace

QString TrayMenu::clipTitle(const Clip &clip, const QString &shortcutID, const QList<Shortcut> &shortcuts)
{
    return itemTitle(clip, labelPart(ShortcutText::enabled(shortcuts, shortcutID)));
}

QString TrayMenu::quickPasteTitle(const QList<Shortcut> &shortcuts)
{
    QString title = QStringLiteral("Quick Paste");
    // The label is only part of the item's text; no key is bound to the action here.
    if (const Shortcut *shortcut = ShortcutText::enabled(shortcuts, QStringLiteral("Quick Paste")))
        title += QStringLiteral("   ") + ShortcutText::label(*shortcut);
    return title;
}

void TrayMenu::openLibrary()
{
    // With neither function set this does nothing, and the callers still go on to their sheet.
    if (deps.openLibrary)
        deps.openLibrary();
    else if (m_app.sheets.openLibraryWindow)
        m_app.sheets.openLibraryWindow();
}

QAction *TrayMenu::clipItem(QMenu &menu, const QUuid &id, const QString &title)
{
    // The menu owns the action as its parent, but it is not in the menu yet: the caller appends it
    // or inserts it at a position.
    auto *action = new QAction(title, &menu);
    connect(action, &QAction::triggered, this, [this, id] {
        // The record is copied: pasting marks it used, which replaces the stored one.
        const Clip *stored = m_app.store.clip(id);
        if (!stored || !deps.paste)
            return;
        const Clip chosen = *stored;
        deps.paste(chosen);
    });
    return action;
}

void TrayMenu::addClipItem(QMenu &menu, const Clip &clip, const QString &shortcutID, const QList<Shortcut> &shortcuts)
{
    menu.addAction(clipItem(menu, clip.id, clipTitle(clip, shortcutID, shortcuts)));
}

void TrayMenu::rebuild()
{
    // Deletes the actions this menu owns. Those of the two submenus belong to the submenus, which
    // therefore survive and are added again below.
    clear();
    ClipStore &store = m_app.store;
    const Preferences &preferences = store.snapshot().preferences;

    addAction(QStringLiteral("Open Library"), this, &TrayMenu::openLibrary);
    addAction(quickPasteTitle(preferences.shortcuts), this, [this] {
        if (deps.showPanel)
            deps.showPanel(false);
    });
    addAction(QStringLiteral("Show shelf"), this, [this] {
        if (deps.showPanel)
            deps.showPanel(true);
    });
    addAction(QStringLiteral("Save Current Clipboard"), this, [this] { m_app.clipboard.saveCurrentClipboard(); });
    addSeparator();

    rebuildHistory();
    addMenu(m_history);
    // Brought up to date when it is about to show.
    addMenu(m_favorites);
    addSeparator();

    if (const std::optional<CaptureSession> &session = store.multiClip().session()) {
        const qsizetype collected = session->clipIDs().size();
        // A disabled item, there only to show the count.
        addAction(QStringLiteral("Multi-Clip · %1/%2").arg(collected).arg(CaptureSession::kMaxSlots))->setEnabled(false);
        QAction *finish = addAction(QStringLiteral("Finish Multi-Clip"), this,
                                    [this] { m_app.store.multiClip().finish(); });
        // Finishing needs at least two collected clips and no slot still being filled: three clips
        // with one pending leave it disabled. The state is that of the moment the menu opens.
        finish->setEnabled(collected >= 2 && session->pending() == 0);
        addAction(QStringLiteral("Cancel Multi-Clip"), this, [this] { m_app.store.multiClip().cancel(); });
    } else {
        addAction(QStringLiteral("Start Multi-Clip"), this, [this] { m_app.store.multiClip().begin(); });
    }

    addAction(QStringLiteral("Quick note"), this, [this] {
        openLibrary();
        m_app.sheets.note();
    })->setEnabled(m_app.sheets.hasWindow(SheetRouter::Window::editor));
    addAction(QStringLiteral("Capture screen text"), this, [this] {
        if (deps.captureScreenText)
            deps.captureScreenText();
    })->setEnabled(bool(deps.captureScreenText));
    addAction(QStringLiteral("Pick a color"), this, [this] {
        if (deps.pickColor)
            deps.pickColor();
    })->setEnabled(bool(deps.pickColor));
    addAction(preferences.paused ? QStringLiteral("Resume capture") : QStringLiteral("Pause capture"), this, [this] {
        // The flag as stored now, not as it was when the menu was made.
        m_app.store.updatePreferences([](Preferences &p) { p.paused = !p.paused; });
    });
    addSeparator();

    addAction(QStringLiteral("Settings…"), this, [this] {
        // On whatever tab the settings showed last.
        openLibrary();
        SheetRouter &sheets = m_app.sheets;
        // One settings sheet at a time: one already open comes forward instead.
        if (sheets.settings() || sheets.panelSettings())
            sheets.showSettings(sheets.settingsTab());
        else
            sheets.setSettings(true);
    })->setEnabled(m_app.sheets.hasWindow(SheetRouter::Window::settings));
    // Disabled in a build without a support page, as the window's Help item is.
    addAction(QStringLiteral("Help && support"), this, [] { SupportPage::open(); })
        ->setEnabled(SupportPage::available());
    QAction *quit = addAction(QStringLiteral("Quit Ondrel"), this, [this] {
        if (deps.quit)
            deps.quit();
    });
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Keeps Ctrl+Q to this menu while it has the focus; the default context would let it act
    // throughout the window.
    quit->setShortcutContext(Qt::WidgetShortcut);
}

void TrayMenu::rebuildHistory()
{
    m_history->clear();
    const LibrarySnapshot &snapshot = m_app.store.snapshot();
    const std::vector<qsizetype> recent = NewestFirst::positions(snapshot.clips, kRecentClips, false);
    // These identifiers count from 0, so the newest clip is "Recent 0" and the tenth "Recent 9";
    // the favourites count from 1.
    for (size_t i = 0; i < recent.size(); ++i)
        addClipItem(*m_history, snapshot.clips[recent[i]], QStringLiteral("Recent %1").arg(i),
                    snapshot.preferences.shortcuts);
}

void TrayMenu::rebuildFavorites()
{
    // A negative budget is never used up, so the sync always completes and its result needs no
    // test.
    syncFavorites(-1);
}

// Works in three steps: collect the shortcut labels by position, delete the items of clips that
// are no longer favourites, then walk the favourites and the kept items side by side, reusing,
// inserting or relabelling.
bool TrayMenu::syncFavorites(qsizetype budget)
{
    const LibrarySnapshot &snapshot = m_app.store.snapshot();
    const std::vector<qsizetype> favorites = NewestFirst::positions(snapshot.clips, -1, true);
    if (favorites.empty()) {
        // Clearing the submenu deletes its actions, an earlier placeholder among them, so the list
        // that points to them is emptied and the placeholder pointer set anew.
        m_favorites->clear();
        m_favoriteItems.clear();
        m_noFavorites = m_favorites->addAction(QStringLiteral("Star a clip to keep it here"));
        m_noFavorites->setEnabled(false);
        return true;
    }
    // The placeholder goes before real items are added; deleting an action also takes it out of
    // the menu.
    if (m_noFavorites) {
        delete m_noFavorites;
        m_noFavorites = nullptr;
    }

    // Only the "Favorite n" shortcuts label items: their labels by position, found once.
    const QList<Shortcut> &shortcuts = snapshot.preferences.shortcuts;
    QHash<qsizetype, QString> labels;
    const QString prefix = QStringLiteral("Favorite ");
    for (const Shortcut &shortcut : shortcuts) {
        if (!shortcut.id.startsWith(prefix))
            continue;
        bool number = false;
        const QString digits = shortcut.id.mid(prefix.size());
        const qsizetype position = digits.toLongLong(&number);
        // Only the plain spelling of a number counts: "Favorite 3" labels the third item, while
        // "Favorite 03" is skipped. Once a position has a label, later entries for it are ignored.
        if (!number || QString::number(position) != digits || labels.contains(position))
            continue;
        if (const Shortcut *enabled = ShortcutText::enabled(shortcuts, shortcut.id))
            labels.insert(position, labelPart(enabled));
    }

    // The items of clips still favourites stay, in their order (the list is by creation date,
    // which a favourite keeps); the others go.
    QSet<QUuid> wanted;
    wanted.reserve(qsizetype(favorites.size()));
    for (const qsizetype i : favorites)
        wanted.insert(snapshot.clips[i].id);
    QList<FavoriteItem> kept;
    kept.reserve(m_favoriteItems.size());
    for (FavoriteItem &item : m_favoriteItems) {
        if (wanted.contains(item.clip->id))
            kept.append(std::move(item));
        else
            delete item.action;
    }

    QList<FavoriteItem> items;
    items.reserve(qsizetype(favorites.size()));
    qsizetype next = 0; // the first kept item not placed yet
    bool done = true;
    // Both lists run in the same order, so one index into the kept items is enough. With A and C
    // kept and A, B, C wanted, A is reused, B is inserted before C's action, and C is reused.
    for (size_t n = 0; n < favorites.size(); ++n) {
        const ClipRef &clip = snapshot.clips.ref(favorites[n]);
        const QString label = labels.value(qsizetype(n) + 1);
        if (next < kept.size() && kept.at(next).clip->id == clip->id) {
            FavoriteItem item = std::move(kept[next++]);
            // A label belongs to a position, not to a clip: a new favourite at the top moves the
            // others down one, so their texts may change although their clips did not.
            if (item.clip != clip || item.label != label) {
                item.action->setText(itemTitle(*clip, label));
                item.clip = clip;
                item.label = label;
            }
            items.append(std::move(item));
            continue;
        }
        // Only new items count against the budget, and the test comes before the decrement: with
        // 250, the 251st new item stops the loop. A negative budget skips the countdown.
        if (budget >= 0 && budget-- == 0) {
            // Out of budget: the items not reached yet stay as they are, in their order.
            done = false;
            break;
        }
        // A new favourite (or, rarely, one whose place changed: its old item goes).
        for (qsizetype k = next; k < kept.size(); ++k) {
            if (kept.at(k).clip->id == clip->id) {
                delete kept.at(k).action;
                kept.removeAt(k);
                break;
            }
        }
        // With no kept item left the pointer is null, which makes insertAction() append at the
        // end.
        QAction *before = next < kept.size() ? kept.at(next).action : nullptr;
        QAction *action = clipItem(*m_favorites, clip->id, itemTitle(*clip, label));
        m_favorites->insertAction(before, action);
        items.append({clip, label, action});
    }
    if (done) {
        // Kept items never placed (a clip listed twice) go too.
        for (qsizetype k = next; k < kept.size(); ++k)
            delete kept.at(k).action;
    } else {
        // Unplaced items are carried over with the label they had; the next pass brings them up to
        // date.
        for (qsizetype k = next; k < kept.size(); ++k)
            items.append(std::move(kept[k]));
    }
    // The list must stay in step with the submenu's actions, in content and order, because the
    // next sync takes its insert positions from it and deletes through its pointers.
    m_favoriteItems = std::move(items);
    return done;
}

} // namespace ondrel
