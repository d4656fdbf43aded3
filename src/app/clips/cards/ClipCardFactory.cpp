/*
 * Makes and fills the pooled item widgets of two views, cards and rows, by forwarding to each
 * widget's bind() and unbind(). The casts are unchecked, so a factory may be handed only widgets
 * that its own createItem() made; the focused flag is not used here.
 */
#include "ClipCardFactory.h"

#include "ClipCardWidget.h"
#include "ClipRowWidget.h"
#include "store/ClipStore.h"

namespace ondrel {

QWidget *ClipCardFactory::createItem(QWidget *parent)
{
    return new ClipCardWidget(m_presentation, parent);
}

void ClipCardFactory::bindItem(QWidget *item, const QUuid &id, bool selected, bool)
{
    static_cast<ClipCardWidget *>(item)->bind(m_presentation.store.clipRef(id), selected);
}

void ClipCardFactory::recycleItem(QWidget *item)
{
    static_cast<ClipCardWidget *>(item)->unbind();
}

QWidget *ClipRowFactory::createItem(QWidget *parent)
{
    return new ClipRowWidget(m_presentation, parent);
}

void ClipRowFactory::bindItem(QWidget *item, const QUuid &id, bool selected, bool)
{
    static_cast<ClipRowWidget *>(item)->bind(m_presentation.store.clipRef(id), selected);
}

void ClipRowFactory::recycleItem(QWidget *item)
{
    static_cast<ClipRowWidget *>(item)->unbind();
}

} // namespace ondrel
