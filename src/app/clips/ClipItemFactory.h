#pragma once

#include <QUuid>

class QWidget;

namespace ondrel {

// Makes and fills the item widgets of a clip area (cards, list rows). The area keeps a pool of
// them: an item widget is created once, then bound again and again to whichever clip scrolls
// into its place, so a widget must show exactly what its last bind() gave it.
//
// Clicks: the area reports a press on an item (the item itself or any child that leaves the
// press unaccepted) as a click; a child that accepts its presses (a button) keeps them.
class ClipItemFactory {
public:
    virtual ~ClipItemFactory() = default;

    // A new item widget, a child of `parent`; the area sets its geometry and visibility.
    virtual QWidget *createItem(QWidget *parent) = 0;
    // Shows clip `id` in `item`. Called when the item takes a new clip, when the clip's data
    // changed, and when its selected or focused state changed.
    virtual void bindItem(QWidget *item, const QUuid &id, bool selected, bool focused) = 0;
    // The item left the viewport and waits in the pool: a chance to drop loads and previews.
    virtual void recycleItem(QWidget *item) { Q_UNUSED(item); }
};

} // namespace ondrel
