/*
 * Detaches widgets at once and defers their deletion; discardItems() passes on each item's widget,
 * null for a spacer, which discardLater() ignores.
 */
#include "DiscardLater.h"

#include <QLayout>
#include <QWidget>

namespace ondrel::ui {

void discardLater(QWidget *widget)
{
    if (!widget)
        return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

void discardItems(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        discardLater(item->widget());
        delete item;
    }
}

} // namespace ondrel::ui
