#pragma once

#include "model/Models.h"

#include <QString>
#include <QStringList>

#include <functional>

class QMenu;

namespace ondrel {

struct AppDeps;

// The context menu of one clip: copying (as is or through a text transform), preview, edit,
// pin, favourite, the clip's own shortcut, the image tools, moving between collections and
// board columns, reminders and deletion. The clip cards, the list rows and the quick panel
// fill a new menu with it right before they pop it up.
//
// Which items show and their titles come from the clip value given here. The items themselves
// act on the clip's identifier against the library as it is when the item is chosen: they
// change only their own fields, and do nothing when the clip is gone by then.
class ClipMenu {
public:
    struct Options {
        // The board columns of the collection the clip is shown in (the board only): adds
        // "Move to column" with one item per column, in this order.
        QStringList boardColumns;
        // Adds the image tools for an image clip to the menu (after the shortcut item). Unset,
        // the application's own (AppDeps::imageTools) are added, when there are any.
        std::function<void(QMenu &menu, const Clip &clip)> imageTools;
    };

    // Appends the clip's items to `menu` (the submenus are children of `menu`).
    static void populate(QMenu &menu, const Clip &clip, const AppDeps &app, const Options &options = {});

    // The text transforms offered under "Copy as", in order.
    static QStringList copyTransforms();
    // A title that shows user data as it is: '&' doubled, so none becomes a mnemonic.
    static QString menuText(QString text);
};

} // namespace ondrel
