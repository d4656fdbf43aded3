/*
 * Filters the drag events of one widget and sorts them by origin. A drag from this process is
 * checked with the accepts callback for its position, and a drop then passes the clip identifiers
 * to the drop callback from the event loop. Other drags are re-sent to the top-level window in its
 * coordinates, and the window's answer is copied back to the original event.
 */
#include "ClipDropTarget.h"

#include "ClipBatchActions.h"
#include "ClipMimeData.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace ondrel {

// The widget is also the QObject parent, so the filter is destroyed with it.
ClipDropTarget::ClipDropTarget(QWidget *widget, Accepts accepts, Drop drop)
    : QObject(widget), m_widget(widget), m_accepts(std::move(accepts)), m_drop(std::move(drop))
{
    widget->setAcceptDrops(true);
    widget->installEventFilter(this);
}

bool ClipDropTarget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_widget)
        return false;
    const QEvent::Type type = event->type();
    if (type == QEvent::DragLeave)
        return true;
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return false;
    // The enter and move events derive from QDropEvent, so one cast serves the three types. A
    // leave event does not, which is why it is handled above.
    auto *drop = static_cast<QDropEvent *>(event);
    if (!ClipDrops::fromThisProcess(*drop)) {
        forwardToWindow(drop);
        return true;
    }
    const QPoint pos = drop->position().toPoint();
    // An empty accepts callback refuses every position.
    if (!m_accepts || !m_accepts(pos)) {
        drop->ignore();
        return true;
    }
    if (type == QEvent::Drop) {
        // No value refuses the drop, while an empty list is accepted without calling the callback.
        const auto ids = ClipBatchActions::loadIDs(*drop->mimeData());
        if (!ids) {
            drop->ignore();
            return true;
        }
        // The drop is taken even when the identifiers cannot be read. The change runs after the
        // drop has returned: it may rebuild the very widgets the drag is over.
        if (!ids->isEmpty()) {
            QPointer<QObject> self(this);
            // The identifiers and position are captured by value because the event is gone when
            // the timer fires. With this object as context, the call is dropped if the object is
            // destroyed first.
            QTimer::singleShot(0, this, [this, self, ids = *ids, pos] {
                if (self && m_drop)
                    m_drop(ids, pos);
            });
        }
    }
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    return true;
}

bool ClipDropTarget::forwardToWindow(QDropEvent *event)
{
    QWidget *window = m_widget->window();
    // When the widget is itself the window, sending the event on would come back into this filter
    // and recurse without end.
    if (!window || window == m_widget || !window->acceptDrops()) {
        event->ignore();
        return false;
    }
    // The position goes through global coordinates: with the widget at (100, 40) in the window,
    // (5, 6) becomes (105, 46).
    const QPointF pos = window->mapFromGlobal(m_widget->mapToGlobal(event->position()));
    const Qt::DropActions actions = event->possibleActions();
    const QMimeData *data = event->mimeData();
    const Qt::MouseButtons buttons = event->buttons();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    bool accepted = false;
    Qt::DropAction action = event->dropAction();
    switch (event->type()) {
    case QEvent::DragEnter: {
        QDragEnterEvent forwarded(pos.toPoint(), actions, data, buttons, modifiers);
        QCoreApplication::sendEvent(window, &forwarded);
        accepted = forwarded.isAccepted();
        action = forwarded.dropAction();
        break;
    }
    case QEvent::DragMove: {
        QDragMoveEvent forwarded(pos.toPoint(), actions, data, buttons, modifiers);
        QCoreApplication::sendEvent(window, &forwarded);
        accepted = forwarded.isAccepted();
        action = forwarded.dropAction();
        break;
    }
    // The filter lets three types through, so this branch is the drop itself.
    default: {
        QDropEvent forwarded(pos, actions, data, buttons, modifiers);
        QCoreApplication::sendEvent(window, &forwarded);
        accepted = forwarded.isAccepted();
        action = forwarded.dropAction();
        break;
    }
    }
    // The drag system reads its answer from the original event, not from the forwarded copy.
    event->setDropAction(action);
    event->setAccepted(accepted);
    return accepted;
}

} // namespace ondrel
