/*
 * Passes resize and palette events to the subclass's layoutParts and restyle, and a context-menu
 * event to the presentation's callback with the bound clip's id.
 */
#include "ClipItemWidget.h"

#include "ClipPresentation.h"

#include <QContextMenuEvent>

namespace ondrel {

ClipItemWidget::ClipItemWidget(const ClipPresentation &presentation, QWidget *parent)
    : QWidget(parent), m_presentation(presentation)
{
}

void ClipItemWidget::resizeEvent(QResizeEvent *)
{
    layoutParts();
}

void ClipItemWidget::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

void ClipItemWidget::contextMenuEvent(QContextMenuEvent *event)
{
    if (m_id.isNull() || !m_presentation.menuRequested) {
        // An ignored event goes on to the parent widget.
        event->ignore();
        return;
    }
    event->accept();
    m_presentation.menuRequested(m_id, event->globalPos());
}

} // namespace ondrel
