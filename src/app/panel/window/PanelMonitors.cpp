/*
 * Turns pointer events into callbacks that carry a desktop position. Presses arrive by two routes,
 * the PointerMonitor's signals and an event filter on the application, and both pass through
 * leftOrRight() first. The filter also maps the pressed window to its widget and drops the press
 * when that widget belongs to a PanelWindow.
 */
#include "PanelMonitors.h"

#include "PanelWindow.h"
#include "PointerMonitor.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace ondrel {

namespace {

bool leftOrRight(Qt::MouseButton button)
{
    return button == Qt::LeftButton || button == Qt::RightButton;
}

// The top-level widget shown in a window, or none.
QWidget *widgetOf(const QWindow *window)
{
    // A widget without a native window has a null handle, so a null `window` would match it; the
    // caller passes the window that received the event.
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets)
        if (widget->windowHandle() == window)
            return widget;
    return nullptr;
}

bool inPanel(const QWidget *widget)
{
    // parentWidget() leads on from a dialog or menu to the widget that owns it, so the walk
    // reaches the panel across window borders. A null widget gives false and counts as outside.
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (qobject_cast<const PanelWindow *>(w))
            return true;
    return false;
}

} // namespace

void PanelMonitors::connectHover(platform::PointerMonitor &monitor, QObject *context, std::function<void(QPoint)> moved)
{
    // The connection ends when `context` is destroyed, so the callback may use what lives as long
    // as that object.
    QObject::connect(&monitor, &platform::PointerMonitor::moved, context, std::move(moved));
}

void PanelMonitors::connectOutsideClicks(platform::PointerMonitor &monitor, QObject *context,
                                         std::function<void(QPoint)> clicked)
{
    QObject::connect(&monitor, &platform::PointerMonitor::pressed, context,
                     [clicked = std::move(clicked)](QPoint position, Qt::MouseButton button) {
                         if (leftOrRight(button))
                             clicked(position);
                     });
}

LocalClickMonitor::LocalClickMonitor(std::function<bool()> active, std::function<void(QPoint)> clicked, QObject *parent)
    : QObject(parent), m_active(std::move(active)), m_clicked(std::move(clicked))
{
    qApp->installEventFilter(this);
}

LocalClickMonitor::~LocalClickMonitor()
{
    // qApp is null once the application object is gone, and a monitor may outlive it.
    if (qApp)
        qApp->removeEventFilter(this);
}

bool LocalClickMonitor::eventFilter(QObject *watched, QEvent *event)
{
    // A press reaches the window once and then each widget it propagates through: the window's
    // delivery is the one counted.
    if (event->type() != QEvent::MouseButtonPress || !watched->isWindowType())
        return false;
    const auto *press = static_cast<QMouseEvent *>(event);
    // An empty `m_active` counts as always active.
    if (!leftOrRight(press->button()) || (m_active && !m_active()))
        return false;
    // The cast relies on the isWindowType() test above.
    if (inPanel(widgetOf(static_cast<QWindow *>(watched))))
        return false;
    m_clicked(press->globalPosition().toPoint());
    return false;
}

} // namespace ondrel
