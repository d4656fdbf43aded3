#pragma once

#include "model/ClipList.h"
#include "model/Models.h"
#include "ui/AppDeps.h"

#include <QMenu>
#include <QString>

#include <functional>
#include <vector>

namespace ondrel {

// The tray icon's menu: the library window, the quick panel and the shelf, saving the
// clipboard, the ten newest clips and the favourites to paste, Multi-Clip, a quick note, the
// screen tools, pausing capture, settings, help and quit.
//
// Its items are made again from the library every time it is about to show. The "Favorites"
// submenu, whose list has no limit, is brought up to date only when it is about to show, and
// keeps its items from one showing to the next: an item is made for a favourite new since the
// last showing, given a new text when its clip or its shortcut label changed, and dropped when
// the clip is no longer a favourite, so opening costs the changes, not the list; the items of a
// library just opened are made beforehand, a batch at a time between other events. The clip items
// remember the clip's identifier and act on the clip as the library holds it when the item is
// chosen (nothing, when it is gone by then).
class TrayMenu : public QMenu {
    Q_OBJECT
public:
    // What the items call outside the services, and the service calls a test wants to see.
    // The constructor fills showPanel, paste and quit with the services' own; openLibrary falls
    // back to the sheet router's openLibraryWindow. The two screen tools are disabled while unset.
    struct Deps {
        // Brings the library window up (shows, raises and activates it).
        std::function<void()> openLibrary;
        // Opens the quick panel (false) or the shelf (true).
        std::function<void(bool shelf)> showPanel;
        // Pastes the clip unchanged into the application the user was working in.
        std::function<void(const Clip &clip)> paste;
        // The screen tools: recognised text of a screen area as a clip; a colour picked from the
        // screen as a clip.
        std::function<void()> captureScreenText;
        std::function<void()> pickColor;
        // Saves and leaves.
        std::function<void()> quit;
    };

    static constexpr qsizetype kRecentClips = 10;
    static constexpr qsizetype kTitleLength = 42;
    // Favourites' items made in one batch ahead of the first opening.
    static constexpr qsizetype kFavoritesBatch = 250;

    explicit TrayMenu(const AppDeps &app, QWidget *parent = nullptr);

    Deps deps;

    QMenu *historyMenu() const { return m_history; }
    QMenu *favoritesMenu() const { return m_favorites; }

    // A clip's item title: its title cut to 42 user-perceived characters (no ellipsis), '&'
    // doubled, then three spaces and the label of the first enabled shortcut with the given
    // identifier, when there is one.
    static QString clipTitle(const Clip &clip, const QString &shortcutID, const QList<Shortcut> &shortcuts);
    // "Quick Paste", with three spaces and the label of the enabled Quick Paste shortcut.
    static QString quickPasteTitle(const QList<Shortcut> &shortcuts);

private:
    void rebuild();
    void rebuildHistory();
    void rebuildFavorites();
    // Brings the favourites' items up to date, making at most `budget` new items (all when
    // negative); false when the budget ran out first.
    bool syncFavorites(qsizetype budget);
    // Makes the items of a library just opened in batches between other events, so that the
    // first opening of "Favorites" finds them made.
    void prepareFavorites();
    QAction *clipItem(QMenu &menu, const QUuid &id, const QString &title);
    void addClipItem(QMenu &menu, const Clip &clip, const QString &shortcutID, const QList<Shortcut> &shortcuts);
    void openLibrary();

    // One item of the favourites, with what its text was made from.
    struct FavoriteItem {
        ClipRef clip;
        QString label;
        QAction *action = nullptr;
    };

    AppDeps m_app;
    QMenu *m_history = nullptr;
    QMenu *m_favorites = nullptr;
    QList<FavoriteItem> m_favoriteItems;
    QAction *m_noFavorites = nullptr;
    bool m_preparing = false;
};

} // namespace ondrel
