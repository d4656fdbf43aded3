#pragma once

#include "model/Models.h"

#include <QMenu>
#include <QStringList>

namespace ondrel {
class ClipStore;
}

namespace ondrel::ui {

// The "Collection color" submenu of a collection: the palette's colours by name, the
// collection's current colour checked. Choosing one stores that colour text on the collection
// (found by identifier in the store's current library; a collection removed meanwhile is left
// alone). The items are built each time the menu is about to show.
class CollectionColorMenu : public QMenu {
    Q_OBJECT
public:
    CollectionColorMenu(ClipStore &store, ClipCollection collection, QWidget *parent = nullptr,
                        QStringList palette = defaultPalette());

    // "#0080FF" Blue, "#34C7C0" Teal, "#30B868" Green, "#F4A340" Amber, "#E96476" Rose,
    // "#A27DFF" Violet, "#9999A1" Gray.
    static QStringList defaultPalette();
    // The palette name of a colour text (exact text), else the text itself.
    static QString colorName(const QString &color);

    // Stores `color` on the collection and stamps it as modified now; nothing when the
    // collection no longer exists.
    void set(const QString &color);

    const ClipCollection &collection() const { return m_collection; }

private:
    void rebuild();

    ClipStore &m_store;
    ClipCollection m_collection;
    QStringList m_palette;
};

} // namespace ondrel::ui
