/*
 * Filters the drag events of one widget and settles them here, so the widget's own handlers see
 * none of them. Clips of this process are tested against the accepts callback at the pointer on
 * enter, on move and once more on the drop, while other drags go to the window. The change a drop
 * causes is queued on the event loop, after the drop has been answered.
 */
#include "ClipDropTarget.h"

#include "ClipBatchActions.h"
#include "ClipMimeData.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace ondrel {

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
    // Enter and move events derive from QDropEvent, so one cast serves all three types.
    auto *drop = static_cast<QDropEvent *>(event);
    if (!ClipDrops::fromThisProcess(*drop)) {
        forwardToWindow(drop);
        return true;
    }
    const QPoint pos = drop->position().toPoint();
    if (!m_accepts || !m_accepts(pos)) {
        drop->ignore();
        return true;
    }
    if (type == QEvent::Drop) {
        const auto ids = ClipBatchActions::loadIDs(*drop->mimeData());
        if (!ids) {
            drop->ignore();
            return true;
        }
        // The drop is taken even when the identifiers cannot be read. The change runs after the
        // drop has returned: it may rebuild the very widgets the drag is over.
        if (!ids->isEmpty()) {
            QPointer<QObject> self(this);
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
    // DropImporter is no QObject, so dynamic_cast is what finds it on the window; a window without
    // it gives null and the drag is refused.
    auto *importer = dynamic_cast<DropImporter *>(m_widget->window());
    const QMimeData *data = event->mimeData();
    bool accepted = false;
    if (importer && data)
        accepted = event->type() == QEvent::Drop ? importer->importDrop(*data) : importer->acceptsDrop(*data);
    if (accepted)
        event->acceptProposedAction();
    else
        event->ignore();
    return accepted;
}

} // namespace ondrel
