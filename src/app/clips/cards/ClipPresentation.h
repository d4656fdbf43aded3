#pragma once

#include <QPoint>
#include <QStringList>
#include <QUuid>

#include <functional>

class QWidget;

namespace ondrel {

struct AppDeps;
class ClipPreviewFactory;
class ClipStore;

// What the clip cards and list rows of one view share: the store they read and change, the
// application's services (for copying; may be null where only the store is needed, and copying then does
// nothing), their form, and how they ask their owner for a context menu or a drag. It must
// outlive the widgets made with it.
struct ClipPresentation {
    ClipStore &store;
    const AppDeps *app = nullptr;
    // Compact cards: lower, less padding, no metadata line (board columns, the quick panel).
    bool compact = false;
    // The board's column names, for the owner's "Move to column" menu; empty outside a board.
    QStringList boardColumns = {};
    // A secondary click on a card or row: the owner builds and shows the clip's menu.
    std::function<void(const QUuid &id, QPoint globalPos)> menuRequested = {};
    // A press that moved on a drag handle or on a card's or row's body: the owner starts the
    // drag of that clip (and of the selection it belongs to) from the given widget. Absent: a
    // press that moves does nothing.
    std::function<void(QWidget *handle, const QUuid &id)> dragRequested = {};
    // The previews of links, pictures, files, drawings, videos and combined clips; null gives
    // plain placeholders.
    ClipPreviewFactory *previews = nullptr;
};

} // namespace ondrel
