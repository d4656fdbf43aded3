/*
 * Passes the handle's left-over decisions to one press gesture: its answers to the press, moves
 * and release decide between a drag request and a click.
 */
#include "ClipDragHandle.h"

#include <QMouseEvent>

namespace ondrel {

ClipDragHandle::ClipDragHandle(QSize frame, int symbolSize, QWidget *parent) : SymbolView(frame, symbolSize, parent)
{
    // A SymbolView lets presses through; the handle keeps them.
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setCursor(Qt::OpenHandCursor);
}

void ClipDragHandle::mousePressEvent(QMouseEvent *event)
{
    // A press the gesture turns down is ignored, so Qt offers it to the parent widget.
    if (!m_gesture.press(*event)) {
        event->ignore();
        return;
    }
    event->accept();
}

void ClipDragHandle::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    // The gesture is asked first, so it follows the pointer even while no request or clip is set.
    if (m_gesture.move(*event) && m_request && !m_id.isNull())
        m_request(this, m_id);
}

void ClipDragHandle::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // Unlike a drag, a click needs no clip id.
    if (m_gesture.release(*event) && m_click)
        m_click(event->modifiers());
}

} // namespace ondrel
