#pragma once

#include "ClipAreaLayout.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace ondrel {

class ClipItemFactory;

// One titled group of clips, in display order. An empty title draws no header.
struct ClipSection {
    QString title;
    QList<QUuid> ids;
    bool operator==(const ClipSection &) const = default;
};

// The scrolling container of every clip list: sections of fixed-height items in a grid, a list
// or one compact column. Geometry comes from ClipAreaLayout; real item widgets exist only for
// the items near the viewport, made by a ClipItemFactory and recycled through a pool as the
// view scrolls. Section headers are painted. The area selects nothing itself: it reports
// clicks, double clicks and navigation keys, and draws the selection it is given.
class LazyClipArea : public QAbstractScrollArea {
    Q_OBJECT
public:
    // The factory must outlive the area.
    explicit LazyClipArea(ClipItemFactory *factory, QWidget *parent = nullptr);
    ~LazyClipArea() override;

    // Replaces the item widgets (all of them are deleted) with ones from another factory.
    void setItemFactory(ClipItemFactory *factory);
    ClipItemFactory *itemFactory() const { return m_factory; }
    // The mode with its usual sizes, or with the caller's.
    void setMode(ClipAreaMode mode);
    void setMode(ClipAreaMode mode, const ClipAreaMetrics &metrics);
    ClipAreaMode mode() const { return m_layout.mode(); }
    const ClipAreaLayout &layout() const { return m_layout; }

    // Shows these sections. Items still shown keep their widgets without being bound again.
    // The first item in view stays where it was, unless the view was at the top: then it
    // stays at the top.
    void setSections(const QList<ClipSection> &sections);
    const QList<ClipSection> &sections() const { return m_sections; }
    int itemCount() const { return m_layout.itemCount(); }

    // The data of these clips changed: the items showing them are bound again.
    void itemsChanged(const QList<QUuid> &ids);
    // Something every item may show changed (a collection's colour, the theme): all items in
    // view are bound again.
    void allItemsChanged();
    // The selection drawn; items whose state changes are bound again.
    void setSelection(const QSet<QUuid> &selected, const QUuid &focused);

    // Scrolls so that the clip's item sits in the vertical centre (as far as the ends allow).
    void scrollToCentre(const QUuid &id);
    // Scrolls the least needed to show the whole item.
    void ensureVisible(const QUuid &id);

    // The clip at a point of the viewport; null in gaps, headers and outside the items.
    QUuid itemAt(QPoint viewportPoint) const;
    // The item's rectangle in viewport coordinates; null for clips not shown.
    QRect itemRect(const QUuid &id) const;
    // Where a navigation key moves from a clip (from the first clip when `from` is not shown);
    // page moves go one viewport height. Null only when there are no clips.
    QUuid neighbour(const QUuid &from, ClipAreaMove move) const;
    std::optional<ClipAreaPos> positionOf(const QUuid &id) const;

    // The colour behind the items (the window's canvas colour when none is set).
    void setBackground(std::optional<QColor> color);

    // Extra height above and below the viewport where items are kept ready.
    void setPreloadMargin(int pixels);
    // The item widget showing a clip, when it is near the viewport.
    QWidget *itemWidget(const QUuid &id) const;
    // Item widgets bound to clips now, and all that exist (bound and pooled).
    int boundItemCount() const { return int(m_bound.size()); }
    int itemWidgetCount() const { return int(m_bound.size() + m_pool.size()); }

signals:
    // A press on an item, with the keyboard modifiers held (Control stands for Command).
    void clicked(const QUuid &id, Qt::KeyboardModifiers modifiers);
    void doubleClicked(const QUuid &id);
    // An arrow key, Home, End, Page Up or Page Down while the area has the focus. Without a
    // receiver the keys scroll the view.
    void navigationRequested(ClipAreaMove move, Qt::KeyboardModifiers modifiers, bool autoRepeat);
    // A secondary click on an item, or the menu key with the focused item in view: the place
    // for that clip's context menu, in global coordinates.
    void contextMenuRequested(const QUuid &id, const QPoint &globalPos);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Bound {
        QWidget *widget = nullptr;
        QUuid id;
        ClipAreaPos pos;
        bool selected = false;
        bool focused = false;
    };
    struct Anchor {
        bool atTop = true;
        QList<QUuid> ids;    // the items in view, top first
        QList<int> offsets; // their tops relative to the top of the viewport
        int flat = 0;       // display position of the first of them
    };

    Anchor anchor() const;
    void restore(const Anchor &anchor);
    std::optional<ClipAreaPos> findNear(const QUuid &id, int hint, int reach) const;
    const QUuid &idAt(ClipAreaPos pos) const { return m_sections.at(pos.section).ids.at(pos.index); }
    void relayout(const Anchor &anchor);
    void updateScrollRange();
    void updateItems();
    void clearItems();
    const Bound *boundFor(const QWidget *widget) const;
    void reportPress(const QUuid &id, const QMouseEvent *event, bool doubleClick);
    int scrollY() const;
    // Along the strip's row in strip mode, else down the column.
    bool sideways() const { return m_layout.mode() == ClipAreaMode::strip; }
    QScrollBar *scrollBar() const;
    // The viewport's extent along the scrolling direction, and across it.
    int along() const;
    int across() const;
    // A layout rectangle in viewport coordinates, and a viewport point in layout coordinates.
    QRect toViewport(const QRect &rect) const;
    QPoint toLayout(QPoint viewportPoint) const;

    ClipItemFactory *m_factory = nullptr;
    ClipAreaLayout m_layout;
    QList<ClipSection> m_sections;
    QSet<QUuid> m_selected;
    QUuid m_focused;
    QList<Bound> m_bound;
    QList<QWidget *> m_pool;
    int m_preloadMargin = 120;
    std::optional<QColor> m_background;
    bool m_relayingOut = false;
    // A press reported by an item is not reported again when it reaches the viewport.
    quint64 m_reportedPress = 0;
};

} // namespace ondrel
