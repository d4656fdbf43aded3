// The quick panel and the shelf: opening and closing their window, the shelf opening when the
// pointer rests at its screen edge, and clicks outside the panel.
//
// Focus. X11 gives keys only to the focused window, so the panel takes the focus when it opens.
// When it closes without a paste (Escape, the shortcut again, closePanel() from the content),
// the application remembered as the paste target gets the focus back, but only when the panel
// still had it: after a click into another window that window keeps it. Whether it had it is
// asked of the desktop, not of the toolkit, which hears of a lost focus only some time later
// (a panel opened again just after closing looks focused to it before the window manager has
// given it the focus). A panel not yet seen with the focus counts as having it, since its
// request (or the window manager's own focusing of a new window) may still be on the way: the
// window manager handles that first, and the activation of the target after it. A paste
// activates its target itself: it closes the panel through closeForPaste(), which sets
// m_closingForPaste; closing reads and clears that flag and then leaves the focus alone.
#include "PanelService.h"

#include "QuickPanel.h"
#include "paste/PasteService.h"
#include "store/ClipStore.h"
#include "ui/AppDeps.h"
#include "ui/SheetRouter.h"
#include "window/PanelGeometry.h"
#include "window/PanelWindow.h"
#include "window/ReduceMotion.h"
#include "window/ShelfHover.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <utility>

namespace ondrel {

bool PanelService::panelShowing() const
{
    return m_panel && m_panel->isVisible() && !m_panel->isDismissing();
}

void PanelService::showPanel(bool shelf)
{
    const Preferences &preferences = m_deps.store.snapshot().preferences;
    if (shelf && !preferences.shelfEnabled) {
        m_deps.store.setToast(QStringLiteral("Shelf is off · enable it in Appearance settings"));
        return;
    }
    m_deps.paste.rememberPasteTarget();
    // The shortcuts toggle: either one closes the panel showing, whichever it is.
    if (panelShowing()) {
        closePanel();
        return;
    }
    PanelWindow *window = keptWindow(shelf);
    if (!window)
        return;
    m_panel = window;
    m_panelIsShelf = shelf;
    window->open();
}

PanelWindow *PanelService::keptWindow(bool shelf)
{
    const Preferences &preferences = m_deps.store.snapshot().preferences;
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return nullptr;
    const ShelfEdge edge = preferences.shelfEdge;
    const QRect area = PanelGeometry::usableArea(screen->geometry(), screen->availableGeometry());
    const QRect frame = PanelGeometry::frame(area, shelf, edge, preferences.shelfWidth);
    const QPoint slideOffset = PanelGeometry::slideOffset(shelf, edge);
    const bool reduceMotion = ReduceMotion::instance().isOn();
    // The window of this kind is kept from its last showing, unless the preferences changed its
    // layout meanwhile.
    QPointer<PanelWindow> &kept = shelf ? m_keptShelf : m_keptPanel;
    if (kept && !kept->content()->fitsPreferences()) {
        kept->hide();
        kept->deleteLater();
        kept = nullptr;
    }
    PanelWindow *window = kept;
    if (window) {
        window->place(frame, slideOffset, reduceMotion);
        return window;
    }
    window = new PanelWindow(*m_app, shelf, frame, slideOffset, reduceMotion);
    // A window kept (or still fading out) when the service goes must not outlive it.
    connect(this, &QObject::destroyed, window, [window] { delete window; });
    connect(window, &PanelWindow::focusLost, this, [this, window] {
        if (m_panel == window)
            panelClickedOutside();
    });
    kept = window;
    return window;
}

void PanelService::prepareAhead(int delayMs)
{
    if (m_preparing)
        return;
    m_preparing = true;
    QTimer::singleShot(delayMs, this, [this] {
        m_preparing = false;
        // Not while a panel shows (the kept one may be it), and not twice.
        if (!m_app || m_panel || (m_keptPanel && m_keptPanel->content()->fitsPreferences()))
            return;
        if (PanelWindow *window = keptWindow(false))
            window->prepare();
    });
}

PanelService::PanelService(Deps deps, QObject *parent) : QObject(parent), m_deps(std::move(deps)) {}

PanelService::~PanelService() = default;

void PanelService::closePanel()
{
    dismissPanel(true);
}

void PanelService::closeForPaste()
{
    m_closingForPaste = true;
    closePanel();
}

void PanelService::dismissPanel(bool returnFocus)
{
    if (m_shelfHover)
        m_shelfHover->cancel();
    m_deps.sheets.clearPanelSheets();
    const bool forPaste = std::exchange(m_closingForPaste, false);
    PanelWindow *window = m_panel;
    if (!window)
        return;
    // Gone at once, so a new panel may open while this one fades out (the same one, opened
    // again, stops fading).
    m_panel = nullptr;
    const bool hadFocus = window->isFocused() || window->awaitsFocus();
    window->dismiss();
    const auto &target = m_deps.paste.lastExternalApp();
    if (returnFocus && hadFocus && !forPaste && m_deps.workspace && m_deps.paste.eligiblePasteTarget(target))
        m_deps.workspace->activate(*target);
}

void PanelService::panelClickedOutside()
{
    // A panel busy with an editor, a preview or the settings stays open.
    if (m_deps.sheets.panelEditor() || m_deps.sheets.panelPreview() || m_deps.sheets.panelSettings())
        return;
    dismissPanel(false);
}

void PanelService::outsideClick(QPoint position)
{
    if (m_panel && m_panel->isVisible() && m_panel->frameGeometry().contains(position))
        return;
    // Without a panel this still cancels a pending shelf opening.
    panelClickedOutside();
}

void PanelService::trackShelfEdge(QPoint position)
{
    shelfHover().moved(position);
}

void PanelService::followPreferences(const Preferences &preferences)
{
    if (m_keptPanel && !m_keptPanel->content()->fitsPreferences())
        prepareAhead(kRemakeDelayMs);
    if (preferences.shelfEnabled)
        return;
    if (m_shelfHover)
        m_shelfHover->reset();
    if (m_panelIsShelf && m_panel)
        closePanel();
}

ShelfHover &PanelService::shelfHover()
{
    if (m_shelfHover)
        return *m_shelfHover;
    ShelfHover::Deps host;
    host.conditions = [this] {
        const Preferences &preferences = m_deps.store.snapshot().preferences;
        ShelfHover::Conditions conditions;
        conditions.onboarding = m_deps.sheets.showingOnboarding();
        conditions.shelfEnabled = preferences.shelfEnabled;
        conditions.shelfOnHover = preferences.shelfOnHover;
        conditions.edge = preferences.shelfEdge;
        conditions.delaySeconds = preferences.shelfHoverDelay;
        conditions.panelVisible = panelShowing();
        return conditions;
    };
    host.screenAt = [](QPoint point) -> std::optional<QRect> {
        if (QScreen *screen = QGuiApplication::screenAt(point))
            return screen->geometry();
        return std::nullopt;
    };
    host.pointer = [] { return QCursor::pos(); };
    host.open = [this] { showPanel(true); };
    m_shelfHover = std::make_shared<ShelfHover>(std::move(host), ShelfHover::mainLoopTimer());
    return *m_shelfHover;
}

} // namespace ondrel
