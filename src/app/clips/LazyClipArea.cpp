/*
 * Shows sections of clips in a scroll area while keeping widgets just for the items in or near
 * view. The layout computes as if scrolling went down, and a sideways strip swaps the axes on the
 * way to and from the viewport. A change of sections, mode or size first takes an anchor from the
 * old layout, then changes the layout, then calls relayout(), which sets the scroll range,
 * restores the place and binds the widgets. Widgets move between m_bound and m_pool as items come
 * and go. Presses can arrive through an item's event filter or the viewport, and their timestamp
 * keeps one press from being reported twice.
 */
#include "LazyClipArea.h"

#include "ClipItemFactory.h"
#include "ui/OffScreenDrawing.h"
#include "ui/Theme.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace ondrel {

namespace {

std::optional<ClipAreaMove> moveForKey(int key)
{
    switch (key) {
    case Qt::Key_Left:
        return ClipAreaMove::left;
    case Qt::Key_Right:
        return ClipAreaMove::right;
    case Qt::Key_Up:
        return ClipAreaMove::up;
    case Qt::Key_Down:
        return ClipAreaMove::down;
    case Qt::Key_PageUp:
        return ClipAreaMove::pageUp;
    case Qt::Key_PageDown:
        return ClipAreaMove::pageDown;
    case Qt::Key_Home:
        return ClipAreaMove::home;
    case Qt::Key_End:
        return ClipAreaMove::end;
    default:
        return std::nullopt;
    }
}

// How far from its old display position an anchor item is looked for before the whole list is.
constexpr int kAnchorReach = 512;

} // namespace

LazyClipArea::LazyClipArea(ClipItemFactory *factory, QWidget *parent)
    : QAbstractScrollArea(parent), m_factory(factory),
      m_layout(ClipAreaMode::grid, ClipAreaMetrics::forMode(ClipAreaMode::grid), 0)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
    m_layout.setWidth(viewport()->width());
}

LazyClipArea::~LazyClipArea()
{
    // Deletes the items while m_bound and m_pool still exist, ahead of the base class deleting its
    // child widgets.
    clearItems();
}

void LazyClipArea::clearItems()
{
    for (const Bound &b : std::as_const(m_bound))
        delete b.widget;
    qDeleteAll(m_pool);
    m_bound.clear();
    m_pool.clear();
}

void LazyClipArea::setItemFactory(ClipItemFactory *factory)
{
    // Widgets made by the old factory must not reach the new one's bindItem(), so both the bound
    // and the pooled ones go before the switch. With a null factory the area then stays without
    // items.
    clearItems();
    m_factory = factory;
    updateItems();
}

void LazyClipArea::setMode(ClipAreaMode mode)
{
    setMode(mode, ClipAreaMetrics::forMode(mode));
}

void LazyClipArea::setMode(ClipAreaMode mode, const ClipAreaMetrics &metrics)
{
    if (mode == m_layout.mode() && metrics == m_layout.metrics())
        return;
    const bool wasSideways = sideways();
    // Read before the layout changes, since the offsets come from the old item rectangles and the
    // old scroll bar.
    const Anchor a = anchor();
    m_layout.setMode(mode);
    m_layout.setMetrics(metrics);
    if (wasSideways != sideways()) {
        // The strip scrolls sideways; the other modes scroll down.
        setHorizontalScrollBarPolicy(sideways() ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(sideways() ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
        (sideways() ? verticalScrollBar() : horizontalScrollBar())->setRange(0, 0);
        scrollBar()->setSingleStep(24);
        // The layout's width is measured across the scrolling direction: a viewport of 900 by 600
        // gives 900 when scrolling down and 600 for a strip.
        m_layout.setWidth(across());
    }
    relayout(a);
}

// The offset in the scrolling direction, which for a strip is the horizontal bar's value.
int LazyClipArea::scrollY() const
{
    return scrollBar()->value();
}

QScrollBar *LazyClipArea::scrollBar() const
{
    return sideways() ? horizontalScrollBar() : verticalScrollBar();
}

int LazyClipArea::along() const
{
    return sideways() ? viewport()->width() : viewport()->height();
}

int LazyClipArea::across() const
{
    return sideways() ? viewport()->height() : viewport()->width();
}

// For a strip scrolled by 100, a layout rectangle at x 8, y 300, 150 wide and 200 high lands at x
// 200, y 8, 200 wide and 150 high.
QRect LazyClipArea::toViewport(const QRect &rect) const
{
    const QRect moved = rect.translated(0, -scrollY());
    if (!sideways())
        return moved;
    return {moved.y(), moved.x(), moved.height(), moved.width()};
}

// The inverse of toViewport(): in the same strip scrolled by 100, the viewport point (200, 8)
// becomes (8, 300).
QPoint LazyClipArea::toLayout(QPoint viewportPoint) const
{
    if (sideways())
        return {viewportPoint.y(), viewportPoint.x() + scrollY()};
    return viewportPoint + QPoint(0, scrollY());
}

void LazyClipArea::setBackground(std::optional<QColor> color)
{
    m_background = std::move(color);
    viewport()->update();
}

// Remembers the items in view and how far each starts from the top edge, so that restore() can put
// one of them back in the same place. At the very top nothing is recorded and the view stays at
// the top, which lets newly inserted first items show.
LazyClipArea::Anchor LazyClipArea::anchor() const
{
    Anchor a;
    const int top = scrollY();
    if (top <= 0)
        return a;
    a.atTop = false;
    const QList<ClipAreaRange> ranges = m_layout.itemsIn(top, top + along());
    if (!ranges.isEmpty())
        a.flat = m_layout.flatIndex({ranges.constFirst().section, ranges.constFirst().first});
    for (const ClipAreaRange &r : ranges) {
        for (int i = r.first; i < r.last; ++i) {
            const ClipAreaPos pos{r.section, i};
            a.ids.append(idAt(pos));
            // Negative for an item cut by the edge: one starting at 480 under a scroll offset of
            // 500 gets -20. The two lists grow together, so one index serves both.
            a.offsets.append(m_layout.itemRect(pos).top() - top);
        }
    }
    return a;
}

// Searches outward from the hint, trying the later neighbour first: hint 5 with reach 2 in a list
// of 8 tries 5, 6, 4, 7, 3. The hint is clamped because the list may have shrunk since it was
// taken.
std::optional<ClipAreaPos> LazyClipArea::findNear(const QUuid &id, int hint, int reach) const
{
    const int total = m_layout.itemCount();
    if (total == 0)
        return std::nullopt;
    hint = std::clamp(hint, 0, total - 1);
    for (int d = 0; d <= reach && (hint - d >= 0 || hint + d < total); ++d) {
        if (hint + d < total) {
            const ClipAreaPos pos = m_layout.posOf(hint + d);
            if (idAt(pos) == id)
                return pos;
        }
        if (d > 0 && hint - d >= 0) {
            const ClipAreaPos pos = m_layout.posOf(hint - d);
            if (idAt(pos) == id)
                return pos;
        }
    }
    return std::nullopt;
}

void LazyClipArea::restore(const Anchor &a)
{
    QScrollBar *bar = scrollBar();
    if (a.atTop) {
        bar->setValue(0);
        return;
    }
    if (a.ids.isEmpty())
        return;
    // The first item in view, looked for near its old place; else whichever of the items that
    // were in view comes first in one pass over the list.
    std::optional<ClipAreaPos> found = findNear(a.ids.constFirst(), a.flat, kAnchorReach);
    int rank = 0;
    if (!found) {
        QHash<QUuid, int> wanted;
        // Starts at 1 because the first item was already looked for. One that moved beyond the
        // reach is not followed, and the view holds on to its former neighbours.
        for (int i = 1; i < a.ids.size(); ++i)
            wanted.insert(a.ids[i], i);
        int best = int(a.ids.size());
        // The lowest rank wins, wherever it now stands in the list. Rank 1 cannot be beaten, so no
        // further section is searched after it. If A, B, C and D were in view and A and B are
        // gone, C is found with rank 2.
        for (int s = 0; s < m_sections.size() && best > 1; ++s) {
            const QList<QUuid> &ids = m_sections[s].ids;
            for (int i = 0; i < ids.size(); ++i) {
                const auto it = wanted.constFind(ids[i]);
                if (it != wanted.constEnd() && *it < best) {
                    best = *it;
                    found = ClipAreaPos{s, i};
                }
            }
        }
        rank = best;
    }
    // When nothing was found, rank is one past the last offset, so this must return before the
    // offset is read.
    if (!found)
        return;
    // An item with offset -20 that now starts at 680 gives 700, so it is cut by the edge exactly
    // as before.
    bar->setValue(m_layout.itemRect(*found).top() - a.offsets[rank]);
}

void LazyClipArea::relayout(const Anchor &a)
{
    // Moving the bar calls scrollContentsBy(), and the flag keeps that from binding items at a
    // passing position. The range must be set before restore(), because the bar clamps its value
    // to it.
    m_relayingOut = true;
    updateScrollRange();
    restore(a);
    m_relayingOut = false;
    updateItems();
    viewport()->update();
}

void LazyClipArea::setSections(const QList<ClipSection> &sections)
{
    // Must come first, as it needs the identifiers and positions of the list still laid out.
    const Anchor a = anchor();
    m_sections = sections;
    // The layout is told just each section's size and whether it has a title. Its section numbers
    // are used as indexes into m_sections, so the two lists must keep the same order.
    QList<ClipAreaLayout::Section> shape;
    shape.reserve(sections.size());
    for (const ClipSection &s : sections)
        shape.append({int(s.ids.size()), !s.title.isEmpty()});
    m_layout.setSections(shape);
    relayout(a);
}

void LazyClipArea::updateScrollRange()
{
    QScrollBar *bar = scrollBar();
    const int page = along();
    bar->setPageStep(std::max(1, page));
    // Content 1000 high in a page of 600 scrolls from 0 to 400; content shorter than the page
    // leaves nothing to scroll.
    bar->setRange(0, std::max(0, m_layout.totalHeight() - page));
    // A bar shown only as needed would come or go in a later turn of the event loop, and every
    // item would be laid out again for the viewport's new size: the scroll area places its bar
    // and viewport now instead (it does so when told the policy), so the items are made once.
    const Qt::ScrollBarPolicy policy = sideways() ? horizontalScrollBarPolicy() : verticalScrollBarPolicy();
    if (policy == Qt::ScrollBarAsNeeded && isVisible() && (bar->maximum() > 0) != bar->isVisibleTo(this)) {
        const int width = across();
        if (sideways())
            setHorizontalScrollBarPolicy(policy);
        else
            setVerticalScrollBarPolicy(policy);
        // Placing the bar can change the viewport's size, and a new width can change the content's
        // height, so the range is worked out again.
        if (along() != page || across() != width) {
            m_layout.setWidth(across());
            bar->setPageStep(std::max(1, along()));
            bar->setRange(0, std::max(0, m_layout.totalHeight() - along()));
        }
    }
}

// Matches the widgets to the items in view plus the preload margin, then places them. It is called
// after scrolling as well as after layout changes, so unchanged items are not bound again.
void LazyClipArea::updateItems()
{
    if (m_relayingOut || !m_factory)
        return;
    const int top = scrollY();
    const int height = along();
    const QList<ClipAreaRange> ranges = m_layout.itemsIn(top - m_preloadMargin, top + height + m_preloadMargin);

    QList<Bound> wanted;
    for (const ClipAreaRange &r : ranges) {
        for (int i = r.first; i < r.last; ++i)
            wanted.append({nullptr, idAt({r.section, i}), {r.section, i}});
    }

    // Items that keep their clip keep their widget; the rest go back to the pool first, so
    // that the new items reuse them.
    QList<bool> kept(m_bound.size(), false);
    for (Bound &w : wanted) {
        for (int b = 0; b < m_bound.size(); ++b) {
            // A widget already taken is skipped, so an identifier listed twice gets two widgets.
            if (!kept[b] && m_bound[b].id == w.id) {
                kept[b] = true;
                w.widget = m_bound[b].widget;
                w.selected = m_bound[b].selected;
                w.focused = m_bound[b].focused;
                break;
            }
        }
    }
    for (int b = 0; b < m_bound.size(); ++b) {
        if (kept[b])
            continue;
        QWidget *widget = m_bound[b].widget;
        // The widget is hidden before it is recycled and stays a hidden child of the viewport
        // until it is needed again.
        widget->hide();
        m_factory->recycleItem(widget);
        m_pool.append(widget);
    }

    for (Bound &w : wanted) {
        const bool selected = m_selected.contains(w.id);
        const bool focused = !w.id.isNull() && w.id == m_focused;
        if (!w.widget) {
            // A widget is created only when the pool is empty, so their number never exceeds the
            // most items wanted at one time.
            if (!m_pool.isEmpty()) {
                w.widget = m_pool.takeLast();
            } else {
                w.widget = m_factory->createItem(viewport());
                w.widget->setParent(viewport());
                // Installed once at creation; the filter stays on the widget while it goes through
                // the pool.
                w.widget->installEventFilter(this);
                // Made while the window is drawn off the screen, it would keep the updates the
                // drawing turned off for a moment, and never paint.
                if (!w.widget->updatesEnabled())
                    ui::restoreUpdates(w.widget);
            }
            // A widget from the pool may still show another clip, so it is bound whatever its
            // selection state.
            m_factory->bindItem(w.widget, w.id, selected, focused);
        } else if (selected != w.selected || focused != w.focused) {
            // A kept widget is bound again just for a new selection or focus state. Changed clip
            // contents arrive through itemsChanged() or allItemsChanged().
            m_factory->bindItem(w.widget, w.id, selected, focused);
        }
        w.selected = selected;
        w.focused = focused;
        // Geometry is relative to the viewport, so kept widgets must be moved as well after each
        // scroll.
        w.widget->setGeometry(toViewport(m_layout.itemRect(w.pos)));
        if (w.widget->isHidden())
            w.widget->show();
    }
    m_bound = std::move(wanted);
}

// Binds again just the clips that have a widget now; the others are bound when they come near
// view.
void LazyClipArea::itemsChanged(const QList<QUuid> &ids)
{
    if (!m_factory || ids.isEmpty())
        return;
    const QSet<QUuid> changed(ids.cbegin(), ids.cend());
    for (const Bound &b : std::as_const(m_bound)) {
        if (changed.contains(b.id))
            m_factory->bindItem(b.widget, b.id, b.selected, b.focused);
    }
}

void LazyClipArea::allItemsChanged()
{
    if (!m_factory)
        return;
    for (const Bound &b : std::as_const(m_bound))
        m_factory->bindItem(b.widget, b.id, b.selected, b.focused);
}

void LazyClipArea::setSelection(const QSet<QUuid> &selected, const QUuid &focused)
{
    // Stored even without a factory, because updateItems() reads both when it binds items later.
    m_selected = selected;
    m_focused = focused;
    if (!m_factory)
        return;
    for (Bound &b : m_bound) {
        const bool isSelected = m_selected.contains(b.id);
        // A null focus stands for no focus, so an item with a null identifier must not match it.
        const bool isFocused = !b.id.isNull() && b.id == m_focused;
        if (isSelected != b.selected || isFocused != b.focused) {
            b.selected = isSelected;
            b.focused = isFocused;
            m_factory->bindItem(b.widget, b.id, isSelected, isFocused);
        }
    }
}

// Tries the items with widgets first, which saves a pass over the whole list for clips near view.
// Their positions agree with the layout because relayout() ends by rebuilding m_bound.
std::optional<ClipAreaPos> LazyClipArea::positionOf(const QUuid &id) const
{
    for (const Bound &b : m_bound) {
        if (b.id == id)
            return b.pos;
    }
    for (int s = 0; s < m_sections.size(); ++s) {
        const qsizetype i = m_sections[s].ids.indexOf(id);
        if (i >= 0)
            return ClipAreaPos{s, int(i)};
    }
    return std::nullopt;
}

void LazyClipArea::scrollToCentre(const QUuid &id)
{
    const auto pos = positionOf(id);
    if (!pos)
        return;
    const QRect rect = m_layout.itemRect(*pos);
    // An item starting at 1000 and 100 high in a viewport of 600 gives 750, which puts its middle
    // at 300. The bar clamps the value near either end of the list.
    scrollBar()->setValue(rect.top() + rect.height() / 2 - along() / 2);
}

void LazyClipArea::ensureVisible(const QUuid &id)
{
    const auto pos = positionOf(id);
    if (!pos)
        return;
    const QRect rect = m_layout.itemRect(*pos);
    const int top = scrollY();
    const int height = along();
    // An item taller than the viewport is aligned by its start. Otherwise the view moves just far
    // enough: bottom() is the last pixel inside, so an item ending at 1099 in a viewport of 600
    // gives 1100 - 600 = 500.
    if (rect.top() < top || rect.height() > height)
        scrollBar()->setValue(rect.top());
    else if (rect.bottom() >= top + height)
        scrollBar()->setValue(rect.bottom() + 1 - height);
}

QUuid LazyClipArea::itemAt(QPoint viewportPoint) const
{
    const auto pos = m_layout.itemAt(toLayout(viewportPoint));
    return pos ? idAt(*pos) : QUuid();
}

// The rectangle can lie outside the viewport for a clip scrolled away, and is null for one not in
// the list.
QRect LazyClipArea::itemRect(const QUuid &id) const
{
    const auto pos = positionOf(id);
    return pos ? toViewport(m_layout.itemRect(*pos)) : QRect();
}

QUuid LazyClipArea::neighbour(const QUuid &from, ClipAreaMove move) const
{
    const auto pos = positionOf(from);
    // An unknown starting clip is passed on as -1, -1 rather than refused here, and the layout
    // decides where the move leads.
    const auto to = m_layout.neighbour(pos.value_or(ClipAreaPos{-1, -1}), move, along());
    return to ? idAt(*to) : QUuid();
}

void LazyClipArea::setPreloadMargin(int pixels)
{
    m_preloadMargin = std::max(0, pixels);
    updateItems();
}

// Null when the clip has no widget at the moment. The pointer should not be held across a scroll,
// since the widget may then be bound to another clip.
QWidget *LazyClipArea::itemWidget(const QUuid &id) const
{
    for (const Bound &b : m_bound) {
        if (b.id == id)
            return b.widget;
    }
    return nullptr;
}

// The result points into m_bound and holds until updateItems() replaces that list. Pooled widgets
// are not found.
const LazyClipArea::Bound *LazyClipArea::boundFor(const QWidget *widget) const
{
    for (const Bound &b : m_bound) {
        if (b.widget == widget)
            return &b;
    }
    return nullptr;
}

// Paints the background and the section titles; the items are child widgets that paint themselves.
void LazyClipArea::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    const QRect exposed = event->rect();
    p.fillRect(exposed, m_background.value_or(ui::Theme::canvas(this)));

    const int top = scrollY();
    QFont font = this->font();
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    p.setPen(ui::Theme::secondary(this));
    const QFontMetrics metrics(font);
    // The end is exclusive, hence the added 1: bottom() is still an exposed pixel. Sections
    // outside the exposed part are not visited.
    const auto [first, last] = m_layout.sectionsIn(top + exposed.top(), top + exposed.bottom() + 1);
    for (int s = first; s < last; ++s) {
        const QRect header = m_layout.headerRect(s);
        if (header.isNull())
            continue;
        const QRect text(header.left(), header.top() - top + 6, header.width(), metrics.height());
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   metrics.elidedText(m_sections[s].title, Qt::ElideRight, header.width()));
    }
}

void LazyClipArea::resizeEvent(QResizeEvent *event)
{
    Q_UNUSED(event);
    // During a relayout (its scroll bar placed at once) the relayout under way finishes the work.
    if (m_relayingOut) {
        // A nested relayout() would clear m_relayingOut before the outer one is done, so just the
        // width is taken here.
        m_layout.setWidth(across());
        return;
    }
    const Anchor a = anchor();
    m_layout.setWidth(across());
    relayout(a);
}

// The distances are not needed: updateItems() places each widget from the bar's current value, and
// the repaint moves the section titles.
void LazyClipArea::scrollContentsBy(int dx, int dy)
{
    Q_UNUSED(dx);
    Q_UNUSED(dy);
    updateItems();
    viewport()->update();
}

void LazyClipArea::keyPressEvent(QKeyEvent *event)
{
    const auto move = moveForKey(event->key());
    // With a listener connected, all the navigation keys go to it. Without one, Home and End
    // scroll to the ends below and the others get the base class's handling.
    if (move && isSignalConnected(QMetaMethod::fromSignal(&LazyClipArea::navigationRequested))) {
        emit navigationRequested(*move, event->modifiers(), event->isAutoRepeat());
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Home || event->key() == Qt::Key_End) {
        QScrollBar *bar = scrollBar();
        bar->setValue(event->key() == Qt::Key_Home ? bar->minimum() : bar->maximum());
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void LazyClipArea::reportPress(const QUuid &id, const QMouseEvent *event, bool doubleClick)
{
    if (event->button() != Qt::LeftButton || id.isNull())
        return;
    // Noted before the signals go out. If the item leaves the press unaccepted, Qt hands it on to
    // the viewport with the same timestamp, and the handlers there recognise it.
    m_reportedPress = event->timestamp();
    if (focusPolicy() != Qt::NoFocus)
        setFocus(Qt::MouseFocusReason);
    if (doubleClick)
        emit doubleClicked(id);
    else
        emit clicked(id, event->modifiers());
}

// Only observes the items' presses: the event still goes on to the item, since the base class's
// answer is returned.
bool LazyClipArea::eventFilter(QObject *watched, QEvent *event)
{
    const bool press = event->type() == QEvent::MouseButtonPress;
    if (press || event->type() == QEvent::MouseButtonDblClick) {
        if (const Bound *b = boundFor(qobject_cast<QWidget *>(watched)))
            reportPress(b->id, static_cast<QMouseEvent *>(event), !press);
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void LazyClipArea::mousePressEvent(QMouseEvent *event)
{
    // A timestamp of 0 says nothing about which press this is, so such an event is never taken for
    // a repeat.
    if (event->timestamp() != 0 && event->timestamp() == m_reportedPress) {
        event->accept();
        return;
    }
    // A press on empty space, or with another button, takes the focus too, although reportPress()
    // then sends no signal.
    setFocus(Qt::MouseFocusReason);
    reportPress(itemAt(event->position().toPoint()), event, false);
    event->accept();
}

void LazyClipArea::mouseReleaseEvent(QMouseEvent *event)
{
    // Accepted so that the release does not travel on to the parent widget.
    event->accept();
}

void LazyClipArea::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->timestamp() != 0 && event->timestamp() == m_reportedPress) {
        event->accept();
        return;
    }
    // Qt delivers the first press of a double click as an ordinary one, so clicked() has normally
    // gone out before doubleClicked().
    reportPress(itemAt(event->position().toPoint()), event, true);
    event->accept();
}

void LazyClipArea::contextMenuEvent(QContextMenuEvent *event)
{
    // The menu key has no useful pointer position, so the menu opens at the middle of the focused
    // item. With no focus, or with that item out of view, the event is left to the parent.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const QRect rect = itemRect(m_focused);
        if (m_focused.isNull() || !rect.intersects(viewport()->rect())) {
            event->ignore();
            return;
        }
        event->accept();
        emit contextMenuRequested(m_focused, viewport()->mapToGlobal(rect.center()));
        return;
    }
    const QUuid id = itemAt(viewport()->mapFromGlobal(event->globalPos()));
    if (id.isNull()) {
        event->ignore();
        return;
    }
    event->accept();
    emit contextMenuRequested(id, event->globalPos());
}

void LazyClipArea::wheelEvent(QWheelEvent *event)
{
    // A strip scrolls sideways under the usual up and down wheel too.
    if (sideways() && event->angleDelta().x() == 0) {
        // Just for a purely vertical turn; an event with a sideways part is left to the base
        // class.
        QCoreApplication::sendEvent(horizontalScrollBar(), event);
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

} // namespace ondrel
