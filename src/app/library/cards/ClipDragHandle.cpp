/*
 * Tells a click from a drag: a left press arms the handle, then either a long enough move spends
 * it on the drag request or the release makes it a click, never both.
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
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = true;
    m_pressAt = event->position().toPoint();
    event->accept();
}

void ClipDragHandle::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    // Measured from the press and compared as squares, which needs no root.
    const QPoint moved = event->position().toPoint() - m_pressAt;
    if (!m_pressed || moved.x() * moved.x() + moved.y() * moved.y() < kDragDistance * kDragDistance)
        return;
    // Cleared before the request, since a drag can run its own event loop and later moves must not
    // ask again.
    m_pressed = false;
    if (m_request && !m_id.isNull())
        m_request(this, m_id);
}

void ClipDragHandle::mouseReleaseEvent(QMouseEvent *event)
{
    // Still pressed: the press never became a drag.
    const bool click = m_pressed && event->button() == Qt::LeftButton;
    m_pressed = false;
    event->accept();
    if (click && m_click)
        m_click(event->modifiers());
}

} // namespace ondrel
