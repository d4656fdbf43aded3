#include "ClipItemWidget.h"

#include "ClipPresentation.h"
#include "RelativeTime.h"
#include "clipboard/ClipboardService.h"
#include "model/ClipKind.h"
#include "ui/AppDeps.h"
#include "util/Clock.h"
#include "util/Uuid.h"

#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QPointingDevice>

namespace ondrel {

namespace {

// A card or row as one element: its name (kind and title), a description, the selected state
// and the item's actions. Its children are the parts, without the body.
class ClipItemAccessible : public QAccessibleWidget {
public:
    explicit ClipItemAccessible(ClipItemWidget *item) : QAccessibleWidget(item, QAccessible::ListItem) {}

    ClipItemWidget *item() const { return static_cast<ClipItemWidget *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Description)
            return item()->description();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = item()->isSelected();
        return s;
    }

    int childCount() const override { return int(parts().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<QWidget *> list = parts();
        return index >= 0 && index < list.size() ? QAccessible::queryAccessibleInterface(list.at(index)) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child ? int(parts().indexOf(qobject_cast<QWidget *>(child->object()))) : -1;
    }

    QStringList actionNames() const override { return item()->accessibleActions(); }
    QString localizedActionName(const QString &name) const override
    {
        return name == showMenuAction() ? QAccessibleWidget::localizedActionName(name) : name;
    }
    void doAction(const QString &name) override { item()->performAccessibleAction(name); }

private:
    QList<QWidget *> parts() const
    {
        QList<QWidget *> list;
        for (QObject *o : item()->children())
            if (auto *w = qobject_cast<QWidget *>(o); w && !w->isWindow() && w != item()->body())
                list.append(w);
        return list;
    }
};

QAccessibleInterface *clipItemAccessible(const QString &key, QObject *object)
{
    Q_UNUSED(key);
    if (auto *item = qobject_cast<ClipItemWidget *>(object))
        return new ClipItemAccessible(item);
    return nullptr;
}

} // namespace

ClipItemBody::ClipItemBody(ClipItemWidget *item) : QWidget(item), m_item(item)
{
    setObjectName(QStringLiteral("clip-body"));
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

bool ClipItemBody::take(const QWidget *from, const QMouseEvent &event)
{
    QMouseEvent mapped(event.type(), mapFrom(m_item, from->mapTo(m_item, event.position())), event.scenePosition(), event.globalPosition(),
                       event.button(), event.buttons(), event.modifiers(), event.source(), event.pointingDevice());
    mapped.setTimestamp(event.timestamp());
    // Straight to the handlers, not sent: a sent event the body leaves would also travel on to
    // the item, and the original goes there as well.
    switch (event.type()) {
    case QEvent::MouseButtonPress:
        mousePressEvent(&mapped);
        break;
    case QEvent::MouseMove:
        mouseMoveEvent(&mapped);
        break;
    case QEvent::MouseButtonRelease:
        mouseReleaseEvent(&mapped);
        break;
    case QEvent::MouseButtonDblClick:
        mouseDoubleClickEvent(&mapped);
        break;
    default:
        return false;
    }
    return mapped.isAccepted();
}

void ClipItemBody::mousePressEvent(QMouseEvent *event)
{
    // Other buttons go on to the item (a secondary press is the menu's).
    if (!m_gesture.press(*event)) {
        event->ignore();
        return;
    }
    event->accept();
}

void ClipItemBody::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (!m_gesture.move(*event))
        return;
    const auto &request = m_item->presentation().dragRequested;
    if (request && !m_item->clipID().isNull())
        request(m_item, m_item->clipID());
}

void ClipItemBody::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (m_gesture.release(*event))
        m_item->click(event->modifiers());
}

void ClipItemBody::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click is no click of its own: the item reports the double
    // click.
    m_gesture.cancel();
    event->ignore();
}

ClipItemWidget::ClipItemWidget(const ClipPresentation &presentation, QWidget *parent)
    : QWidget(parent), m_presentation(presentation), m_body(new ClipItemBody(this))
{
    static const bool installed = [] {
        QAccessible::installFactory(clipItemAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

void ClipItemWidget::stackBody(std::initializer_list<QWidget *> controls, std::initializer_list<QWidget *> hosts)
{
    m_body->raise();
    for (QWidget *host : hosts) {
        host->raise();
        // Filtered on the host itself: what reaches it has passed every control inside it.
        host->installEventFilter(this);
        m_hosts.append(host);
    }
    for (QWidget *part : controls)
        part->raise();
}

bool ClipItemWidget::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        break;
    default:
        return QWidget::eventFilter(watched, event);
    }
    auto *host = qobject_cast<QWidget *>(watched);
    if (!host || !m_hosts.contains(host))
        return QWidget::eventFilter(watched, event);
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (!m_body->take(host, *mouse))
        return false; // on to the host, which leaves it to the item
    mouse->accept();
    return true;
}

bool ClipItemWidget::adopt(ClipRef clip, bool selected, const QString &objectPrefix)
{
    const bool selectionChanged = selected != m_selected;
    m_selected = selected;
    m_clip = std::move(clip);
    const Clip &c = *m_clip;
    if (c.id != m_id) {
        m_id = c.id;
        setObjectName(objectPrefix + uuidText(c.id));
    }
    setAccessibleName(clipkind::label(c.kind) + QStringLiteral(", ") + c.title);
    return selectionChanged;
}

void ClipItemWidget::announceSelection()
{
    if (!QAccessible::isActive())
        return;
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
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
        event->ignore();
        return;
    }
    event->accept();
    m_presentation.menuRequested(m_id, event->globalPos());
}

void ClipItemWidget::mousePressEvent(QMouseEvent *event)
{
    // Presses go on to the clip area, which reports them; the item's own clicks end here.
    event->setAccepted(m_delivering);
}

void ClipItemWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->setAccepted(m_delivering);
}

void ClipItemWidget::deliver(QEvent::Type type, Qt::KeyboardModifiers modifiers)
{
    if (m_id.isNull())
        return;
    // A pointer of its own: a press made with the system's mouse would become that mouse's last
    // press, and the real second press of a double click would no longer be seen as one.
    // Made once, never destroyed (events may refer to it until the end of the run).
    static const QPointingDevice *device =
        new QPointingDevice(QStringLiteral("Ondrel clip clicks"), 0, QInputDevice::DeviceType::Mouse,
                            QPointingDevice::PointerType::Generic, QInputDevice::Capability::Position, 1, 3);
    const QPointF at = QRectF(rect()).center();
    QMouseEvent event(type, at, at, mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, modifiers,
                      Qt::MouseEventSynthesizedByApplication, device);
    // The area tells presses apart by their time stamp; zero means none.
    event.setTimestamp(quint64(QDateTime::currentMSecsSinceEpoch()));
    QPointer<ClipItemWidget> self(this);
    m_delivering = true;
    QCoreApplication::sendEvent(this, &event);
    if (self)
        m_delivering = false;
}

void ClipItemWidget::click(Qt::KeyboardModifiers modifiers) { deliver(QEvent::MouseButtonPress, modifiers); }

void ClipItemWidget::doubleClick() { deliver(QEvent::MouseButtonDblClick, Qt::NoModifier); }

void ClipItemWidget::showMenu()
{
    if (!m_id.isNull() && m_presentation.menuRequested)
        m_presentation.menuRequested(m_id, mapToGlobal(rect().center()));
}

void ClipItemWidget::copy()
{
    if (m_clip && m_presentation.app)
        m_presentation.app->clipboard.copy(*m_clip, QStringLiteral("Original"));
}

QStringList ClipItemWidget::accessibleActions() const
{
    QStringList names{kSelectAction, kPreviewAction};
    if (m_presentation.menuRequested)
        names.append(QAccessibleActionInterface::showMenuAction());
    return names;
}

void ClipItemWidget::performAccessibleAction(const QString &name)
{
    if (name == kSelectAction)
        click();
    else if (name == kPreviewAction)
        doubleClick();
    else if (name == kCopyAction && accessibleActions().contains(kCopyAction))
        copy();
    else if (name == QAccessibleActionInterface::showMenuAction())
        showMenu();
}

QString ClipItemWidget::description() const
{
    if (!m_clip)
        return QString();
    const Clip &c = *m_clip;
    QStringList parts;
    parts << (c.source.isEmpty() ? relativeTime(c.createdAt, Clock::now())
                                 : QStringLiteral("From ") + c.source + QStringLiteral(", ")
                                       + relativeTime(c.createdAt, Clock::now()));
    if (c.pinned)
        parts << QStringLiteral("pinned");
    if (c.favorite)
        parts << QStringLiteral("favorite");
    return parts.join(QStringLiteral(", "));
}

} // namespace ondrel
