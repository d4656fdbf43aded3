#pragma once

#include "Workspace.h"
#include "model/Models.h"

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <memory>

namespace ondrel {

struct AppDeps;
class ClipStore;
class PanelWindow;
class PasteService;
class SheetRouter;
class ShelfHover;

// The quick panel and the shelf: opening and closing their window, the shelf opening when the
// pointer rests at its screen edge, and clicks outside the panel.
class PanelService : public QObject {
    Q_OBJECT
public:
    struct Deps {
        ClipStore &store;
        SheetRouter &sheets;
        PasteService &paste;
        platform::Workspace *workspace = nullptr;
    };

    explicit PanelService(Deps deps, QObject *parent = nullptr);
    ~PanelService() override;

    // The services the panel's windows are built with; set once before the first showing.
    void setWindowDeps(const AppDeps &app) { m_app = &app; }

    // Whether the quick panel or the shelf is showing.
    bool panelShowing() const;
    // Opens the quick panel (false) or the shelf (true), or closes the one showing.
    void showPanel(bool shelf);
    // Empties the panel's sheet slots and closes the panel or shelf showing, if any.
    void closePanel();
    // Closes the panel for a paste: the paste activates its target itself, so the focus is left
    // alone. True while such a closing runs.
    void closeForPaste();
    bool closingForPaste() const { return m_closingForPaste; }

    // The pointer monitors: a pointer move anywhere (the shelf edge) and a press anywhere.
    void trackShelfEdge(QPoint position);
    void outsideClick(QPoint position);
    // A shelf turned off closes an open shelf and stops a pending opening; a quick panel kept
    // in a layout the preferences changed is made again ahead of its next showing.
    void followPreferences(const Preferences &preferences);
    // Makes the quick panel's window ahead of its first showing, hidden, `delayMs` from now
    // (when no window that fits the preferences is kept by then), so that the hot key finds it
    // made.
    void prepareAhead(int delayMs);

    // How long after a change of layout the quick panel is made again.
    static constexpr int kRemakeDelayMs = 1000;

private:
    ShelfHover &shelfHover();
    // The kept window of the panel or the shelf placed for a showing on the screen under the
    // pointer, made when none fits the preferences; none without a screen.
    PanelWindow *keptWindow(bool shelf);
    // Closes the panel; `returnFocus`: the remembered application gets the focus back when the
    // panel had it (and no paste is under way).
    void dismissPanel(bool returnFocus);
    // The panel closes unless it shows an editor, a preview or the settings.
    void panelClickedOutside();

    Deps m_deps;
    const AppDeps *m_app = nullptr;
    QPointer<PanelWindow> m_panel;
    // The windows of the quick panel and of the shelf, kept between showings.
    QPointer<PanelWindow> m_keptPanel;
    QPointer<PanelWindow> m_keptShelf;
    bool m_panelIsShelf = false;
    std::shared_ptr<ShelfHover> m_shelfHover;
    bool m_closingForPaste = false;
    bool m_preparing = false;
};

} // namespace ondrel
