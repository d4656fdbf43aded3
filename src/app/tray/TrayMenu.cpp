#include "TrayMenu.h"

#include "ShortcutText.h"
#include "library/ClipMenu.h"
#include "model/ClipList.h"
#include "runtime/AppRuntime.h"
#include "store/CaptureSession.h"
#include "store/ClipStore.h"
#include "util/Text.h"

#include <QKeySequence>

#include <algorithm>

namespace ondrel {

TrayMenu::TrayMenu(AppRuntime &runtime, QWidget *parent) : QMenu(parent), m_runtime(runtime)
{
    hooks.showPanel = [&runtime](bool shelf) { runtime.showPanel(shelf); };
    hooks.paste = [&runtime](const Clip &clip) { runtime.paste(clip, QStringLiteral("Original")); };
    hooks.quit = [&runtime] { runtime.quit(); };

    m_history = new QMenu(QStringLiteral("History"), this);
    m_favorites = new QMenu(QStringLiteral("Favorites"), this);
    connect(this, &QMenu::aboutToShow, this, &TrayMenu::rebuild);
    connect(m_favorites, &QMenu::aboutToShow, this, &TrayMenu::rebuildFavorites);
}

QString TrayMenu::clipTitle(const Clip &clip, const QString &shortcutID, const QList<Shortcut> &shortcuts)
{
    QString title = ClipMenu::menuText(text::leftGraphemes(clip.title, kTitleLength));
    if (const Shortcut *shortcut = ShortcutText::enabled(shortcuts, shortcutID))
        title += QStringLiteral("   ") + ShortcutText::label(*shortcut);
    return title;
}

QString TrayMenu::quickPasteTitle(const QList<Shortcut> &shortcuts)
{
    QString title = QStringLiteral("Quick Paste");
    if (const Shortcut *shortcut = ShortcutText::enabled(shortcuts, QStringLiteral("Quick Paste")))
        title += QStringLiteral("   ") + ShortcutText::label(*shortcut);
    return title;
}

std::vector<qsizetype> TrayMenu::newestFirst(const ClipList &clips, qsizetype limit, bool favoritesOnly)
{
    std::vector<qsizetype> positions;
    positions.reserve(favoritesOnly ? 0 : size_t(clips.size()));
    for (qsizetype i = 0; i < clips.size(); ++i)
        if (!favoritesOnly || clips[i].favorite)
            positions.push_back(i);
    // Newer first; equal dates by library position. A total order, so the partial sort puts
    // in front what a stable sort of the whole list would.
    auto before = [&clips](qsizetype a, qsizetype b) {
        const double da = clips[a].createdAt.seconds;
        const double db = clips[b].createdAt.seconds;
        return da != db ? da > db : a < b;
    };
    const size_t count = limit < 0 ? positions.size() : std::min(positions.size(), size_t(limit));
    std::partial_sort(positions.begin(), positions.begin() + qsizetype(count), positions.end(), before);
    positions.resize(count);
    return positions;
}

void TrayMenu::openLibrary()
{
    if (hooks.openLibrary)
        hooks.openLibrary();
    else if (m_runtime.openLibraryWindow)
        m_runtime.openLibraryWindow();
}

void TrayMenu::addClipItem(QMenu &menu, const Clip &clip, const QString &shortcutID, const QList<Shortcut> &shortcuts)
{
    const QUuid id = clip.id;
    menu.addAction(clipTitle(clip, shortcutID, shortcuts), this, [this, id] {
        // The record is copied: pasting marks it used, which replaces the stored one.
        const Clip *stored = m_runtime.store().clip(id);
        if (!stored || !hooks.paste)
            return;
        const Clip chosen = *stored;
        hooks.paste(chosen);
    });
}

void TrayMenu::rebuild()
{
    clear();
    ClipStore &store = m_runtime.store();
    const Preferences &preferences = store.snapshot().preferences;

    addAction(QStringLiteral("Open Library"), this, &TrayMenu::openLibrary);
    addAction(quickPasteTitle(preferences.shortcuts), this, [this] {
        if (hooks.showPanel)
            hooks.showPanel(false);
    });
    addAction(QStringLiteral("Show shelf"), this, [this] {
        if (hooks.showPanel)
            hooks.showPanel(true);
    });
    addAction(QStringLiteral("Save Current Clipboard"), this, [this] { m_runtime.clipboard().saveCurrentClipboard(); });
    addSeparator();

    rebuildHistory();
    addMenu(m_history);
    // Made when it is about to show.
    m_favorites->clear();
    addMenu(m_favorites);
    addSeparator();

    if (const std::optional<CaptureSession> &session = store.captureSession()) {
        const qsizetype collected = session->clipIDs().size();
        addAction(QStringLiteral("Multi-Clip · %1/%2").arg(collected).arg(CaptureSession::kMaxSlots))->setEnabled(false);
        QAction *finish = addAction(QStringLiteral("Finish Multi-Clip"), this,
                                    [this] { m_runtime.store().finishCaptureSession(); });
        finish->setEnabled(collected >= 2 && session->pending() == 0);
        addAction(QStringLiteral("Cancel Multi-Clip"), this, [this] { m_runtime.store().cancelCaptureSession(); });
    } else {
        addAction(QStringLiteral("Start Multi-Clip"), this, [this] { m_runtime.store().beginCaptureSession(); });
    }

    addAction(QStringLiteral("Quick note"), this, [this] {
        openLibrary();
        m_runtime.note();
    })->setEnabled(m_runtime.hasWindow(AppRuntime::Window::editor));
    addAction(QStringLiteral("Capture screen text"), this, [this] {
        if (hooks.captureScreenText)
            hooks.captureScreenText();
    })->setEnabled(bool(hooks.captureScreenText));
    addAction(QStringLiteral("Pick a color"), this, [this] {
        if (hooks.pickColor)
            hooks.pickColor();
    })->setEnabled(bool(hooks.pickColor));
    addAction(preferences.paused ? QStringLiteral("Resume capture") : QStringLiteral("Pause capture"), this, [this] {
        // The flag as stored now, not as it was when the menu was made.
        m_runtime.store().updatePreferences([](Preferences &p) { p.paused = !p.paused; });
    });
    addSeparator();

    addAction(QStringLiteral("Settings…"), this, [this] {
        // On whatever tab the settings showed last.
        openLibrary();
        m_runtime.setSettings(true);
    })->setEnabled(m_runtime.hasWindow(AppRuntime::Window::settings));
    // Disabled in a build without a support page, as the window's Help item is.
    addAction(QStringLiteral("Help && support"), this, [this] { m_runtime.openSupportPage(); })
        ->setEnabled(m_runtime.hasSupportPage());
    QAction *quit = addAction(QStringLiteral("Quit Ondrel"), this, [this] {
        if (hooks.quit)
            hooks.quit();
    });
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::WidgetShortcut);
}

void TrayMenu::rebuildHistory()
{
    m_history->clear();
    const LibrarySnapshot &snapshot = m_runtime.store().snapshot();
    const std::vector<qsizetype> recent = newestFirst(snapshot.clips, kRecentClips, false);
    for (size_t i = 0; i < recent.size(); ++i)
        addClipItem(*m_history, snapshot.clips[recent[i]], QStringLiteral("Recent %1").arg(i),
                    snapshot.preferences.shortcuts);
}

void TrayMenu::rebuildFavorites()
{
    m_favorites->clear();
    const LibrarySnapshot &snapshot = m_runtime.store().snapshot();
    const std::vector<qsizetype> favorites = newestFirst(snapshot.clips, -1, true);
    if (favorites.empty()) {
        m_favorites->addAction(QStringLiteral("Star a clip to keep it here"))->setEnabled(false);
        return;
    }
    for (size_t i = 0; i < favorites.size(); ++i)
        addClipItem(*m_favorites, snapshot.clips[favorites[i]], QStringLiteral("Favorite %1").arg(i + 1),
                    snapshot.preferences.shortcuts);
}

} // namespace ondrel
