/*
 * Draws the library's navigation column and turns clicks on its rows into a destination and a kind
 * in the window state. Selection is not set by the click: it follows when the state sends derived
 * and updateSelection compares each row with it. Store changes arrive in onLibraryChanged, which
 * decides whether the collection rows are rebuilt, the counts are taken again or the status line
 * is rewritten. Counts are kept in m_counts, so rebuilt rows can show numbers before the next
 * recount. The constructor has to create the placeholder for the collections before the first
 * rebuildCollections call.
 */
#include "LibrarySidebar.h"

#include "clips/ClipDropTarget.h"
#include "ui/CollectionColorMenu.h"
#include "ui/Symbols.h"
#include "CollectionEdits.h"
#include "LibraryWindowState.h"
#include "logic/ColorValues.h"
#include "store/ClipStore.h"
#include "ui/AppDeps.h"
#include "ui/CollectionColorMenu.h"
#include "ui/Controls.h"
#include "ui/DiscardLater.h"
#include "ui/SheetRouter.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ondrel {

namespace {

// Both the fixed height and the size hint of a row use this value, so they cannot drift apart.
constexpr int kRowHeight = 34;
// Applied left and right: of the sidebar's 214, the rows get 198.
constexpr int kColumnInset = 8;

using ui::pixelFont;

} // namespace

// ---- SidebarRow -----------------------------------------------------------------------------

SidebarRow::SidebarRow(const QString &title, const QString &icon, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon)
{
    setText(title);
    setObjectName(QStringLiteral("nav-") + title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    // A click on a row does not take the keyboard away from the widget that has it.
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(kRowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// updateSelection calls this for each row whenever the state is derived, so an unchanged row
// returns early and is not repainted. The description tells screen readers what is otherwise shown
// only by colour.
void SidebarRow::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
    update();
}

// No value means that no number is drawn, which differs from zero: a count of 0 is drawn as "0".
void SidebarRow::setCount(std::optional<qsizetype> count)
{
    if (m_count == count)
        return;
    m_count = count;
    update();
}

// A row with a colour shows a dot in place of its icon; without one it goes back to the icon.
void SidebarRow::setColor(std::optional<QColor> color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

// Changes only the colour of the icon and title to the quieter one. It does not disable the row,
// which updateSettingsRow does separately.
void SidebarRow::setSecondary(bool secondary)
{
    m_secondary = secondary;
    update();
}

QSize SidebarRow::sizeHint() const { return {160, kRowHeight}; }

// Paints from both ends: the icon or dot at the left, the count at the right, and the title in
// what remains between them.
void SidebarRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Scheme scheme = ui::Theme::schemeOf(this);
    if (m_selected) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 7, 7);
        p.fillPath(path, ui::Theme::accent());
    }
    // Selection wins over the secondary look, as white is needed on the accent background.
    const QColor content = m_selected    ? QColor(Qt::white)
                           : m_secondary ? ui::Theme::secondary(scheme)
                                         : ui::Theme::primary(scheme);

    // The icon, centred in a frame 20 wide after 13 of padding.
    const QRect iconFrame(13, 0, 20, height());
    if (m_color) {
        // On the accent background a collection's own colour could vanish, so the dot turns white
        // as well.
        const QColor dot = m_selected ? QColor(Qt::white) : *m_color;
        p.setPen(Qt::NoPen);
        p.setBrush(dot);
        // QRect's centre is rounded down: for a frame from 13 to 32 it is 22. The dot then starts
        // at 18 and is 9 wide; in a row 34 high its top is at 12.5.
        p.drawEllipse(QRectF(iconFrame.center().x() - 4.5 + 0.5, height() / 2.0 - 4.5, 9, 9));
    } else {
        const QPixmap pixmap = ui::Symbols::pixmap(m_icon, 15, content, devicePixelRatioF());
        // A symbol that yields no pixmap leaves its frame empty, and the title keeps its place.
        if (!pixmap.isNull()) {
            // A pixmap's size is in device pixels while the painter works in logical ones. At a
            // ratio of 2, a pixmap 30 wide counts as 15 here; without the division it would be
            // placed too far left and too high.
            const QSize logical = pixmap.size() / pixmap.devicePixelRatio();
            p.drawPixmap(QPoint(iconFrame.center().x() - logical.width() / 2 + 1, (height() - logical.height()) / 2),
                         pixmap);
        }
    }

    // This marks where the title has to end. In a row 198 wide it starts at 185; a count 18 wide
    // moves it to 155, its own width plus a gap of 12.
    int right = width() - 13;
    if (m_count) {
        QFont countFont = pixelFont(font(), 10);
        p.setFont(countFont);
        QColor countColor = m_selected ? QColor(255, 255, 255, 204) : ui::Theme::secondary(scheme);
        p.setPen(countColor);
        const QString digits = QString::number(*m_count);
        const int w = p.fontMetrics().horizontalAdvance(digits);
        p.drawText(QRect(right - w, 0, w, height()), Qt::AlignVCenter | Qt::AlignRight, digits);
        right -= w + 12;
    }
    p.setFont(pixelFont(font(), 12, m_selected ? QFont::Medium : QFont::Normal));
    p.setPen(content);
    // QRect::right() is the last pixel inside, here 32, hence the extra 1: the title starts at 45.
    // Its width is the right limit less 45, so 140 without a count and 110 with a count 18 wide.
    const QRect titleRect(iconFrame.right() + 1 + 12, 0, right - iconFrame.right() - 13, height());
    p.drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(text(), Qt::ElideRight, titleRect.width()));
}

// ---- LibrarySidebar -------------------------------------------------------------------------

LibrarySidebar::LibrarySidebar(LibraryWindowState &state, const AppDeps &app, QWidget *parent)
    : QWidget(parent), m_state(state), m_app(app)
{
    setObjectName(QStringLiteral("library-sidebar"));
    setFixedWidth(214);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kColumnInset, 0, kColumnInset, 0);
    column->setSpacing(5);

    auto *brand = new ui::Brand(this);
    auto *brandBox = new QHBoxLayout;
    // The column adds its spacing of 5 below this box, so 5 is taken off the margin to leave a gap
    // of 20. The status line and the section labels subtract it in the same way.
    brandBox->setContentsMargins(19, 28, 19, 20 - 5);
    brandBox->addWidget(brand);
    brandBox->addStretch();
    column->addLayout(brandBox);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // It scrolls by wheel and touchpad, without a scroll bar taking the rows' width.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content is given the width of the viewport, so the rows fill it and long titles are cut
    // with an ellipsis instead of running out of view.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(5);

    m_all = addRow(rows, LibraryWindowState::kAllClips, QStringLiteral("square.on.square"));
    m_favorites = addRow(rows, LibraryWindowState::kFavorites, QStringLiteral("star"));
    m_pinned = addRow(rows, LibraryWindowState::kPinned, QStringLiteral("pin"));
    for (SidebarRow *row : {m_all, m_favorites, m_pinned}) {
        // The row's text is used as the destination, and updateSelection compares against the same
        // constants. Showing another text on these rows would therefore break both the click and
        // the highlight. The kind is cleared so that a type chosen earlier does not narrow the
        // list.
        connect(row, &QAbstractButton::clicked, this, [this, row] {
            m_state.setDestination(row->text());
            m_state.setKind(std::nullopt);
        });
    }

    rows->addSpacing(22);
    rows->addWidget(sectionLabel(QStringLiteral("TYPES")));
    for (ClipKind kind : clipkind::allCases) {
        // Combined clips get no row of their own, so there is no type row to choose them by.
        if (kind == ClipKind::combined)
            continue;
        SidebarRow *row = addRow(rows, clipkind::label(kind), clipkind::icon(kind));
        m_kindRows.append({kind, row});
        // A type is always shown across the whole library, so the destination goes back to all
        // clips along with it.
        connect(row, &QAbstractButton::clicked, this, [this, kind] {
            m_state.setKind(kind);
            m_state.setDestination(LibraryWindowState::kAllClips);
        });
    }

    m_rows = rows;
    // An empty placeholder that holds the place between the types and the stretch.
    // rebuildCollections looks up its position and puts the real area there.
    m_collectionsArea = new QWidget(content);
    rows->addWidget(m_collectionsArea);
    rows->addStretch(1);
    // QScrollArea::setWidget switches on the background fill of the widget it is given, so the
    // flag cleared earlier has to be cleared again after this call.
    scroll->setWidget(content);
    // The sidebar paints its own background under the rows.
    content->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    m_settings = new SidebarRow(QStringLiteral("Settings"), QStringLiteral("gearshape"), this);
    column->addWidget(m_settings);
    connect(m_settings, &QAbstractButton::clicked, this, [this] { m_app.sheets.setSettings(true); });
    // The settings window may become available only after the sidebar is built, so the row is
    // checked again whenever the router's windows change.
    connect(&m_app.sheets, &SheetRouter::windowsChanged, this, &LibrarySidebar::updateSettingsRow);
    updateSettingsRow();

    // The capture status: a dot and one line; it takes no clicks.
    auto *status = new QHBoxLayout;
    status->setContentsMargins(22, 12 - 5, 22, 20);
    status->setSpacing(8);
    // This widget draws nothing itself. It reserves the place in the layout and carries the
    // "paused" property; paintEvent of the sidebar draws the circle over its geometry.
    m_statusDot = new QWidget(this);
    m_statusDot->setFixedSize(6, 6);
    m_statusText = new QLabel(this);
    m_statusText->setObjectName(QStringLiteral("capture-status"));
    m_statusText->setTextFormat(Qt::PlainText);
    m_statusText->setFont(pixelFont(font(), 10));
    m_secondaryLabels.append(m_statusText);
    status->addWidget(m_statusDot, 0, Qt::AlignVCenter);
    status->addWidget(m_statusText, 1);
    column->addLayout(status);

    m_countTimer.setSingleShot(true);
    // With an interval of 0 the recount runs once control is back in the event loop. Several
    // changes made in one go, such as ten clips moved one by one, then cost one pass over the
    // library and not ten.
    m_countTimer.setInterval(0);
    connect(&m_countTimer, &QTimer::timeout, this, &LibrarySidebar::recount);
    connect(&m_state.store(), &ClipStore::snapshotChanged, this,
            [this](const LibrarySnapshot &, const LibraryChange &change) { onLibraryChanged(change); });
    connect(&m_state, &LibraryWindowState::derived, this, &LibrarySidebar::updateSelection);

    // Set before the first rebuild, which reads it to decide whether the area is filled at all.
    m_showCollections = m_state.store().snapshot().preferences.showCollections;
    // The rows must exist before recount and updateSelection can give them numbers and a
    // highlight. The counts they are built with are still zero at this point.
    rebuildCollections();
    recount();
    updateSelection();
    updateStatus();
    recolourTexts();
}

// The row is made without a parent; adding it to a layout that is installed on a widget gives it
// one, and with it an owner.
SidebarRow *LibrarySidebar::addRow(QVBoxLayout *column, const QString &title, const QString &icon)
{
    auto *row = new SidebarRow(title, icon);
    column->addWidget(row);
    return row;
}

// The label has no parent until the caller puts it into a layout. It is also listed in
// m_secondaryLabels, and its colour is set only when recolourTexts next runs.
QLabel *LibrarySidebar::sectionLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QFont f = pixelFont(font(), 9, QFont::Medium);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
    label->setFont(f);
    label->setContentsMargins(15, 0, 15, 7 - 5);
    m_secondaryLabels.append(label);
    return label;
}

void LibrarySidebar::updateSettingsRow()
{
    const bool available = m_app.sheets.hasWindow(SheetRouter::Window::settings);
    m_settings->setEnabled(available);
    m_settings->setSecondary(!available);
}

// Sorts one store change into the work it needs, so that a new clip does not rebuild the rows and
// a changed preference does not set off a count.
void LibrarySidebar::onLibraryChanged(const LibraryChange &change)
{
    const Preferences &preferences = m_state.store().snapshot().preferences;
    // Besides the flags, the collections are compared with those last shown, so a difference is
    // picked up even when the change does not announce it. Collections that are hidden or shown
    // also need a rebuild.
    if (change.reset || change.collections || preferences.showCollections != m_showCollections
        || m_state.store().snapshot().collections != m_shownCollections) {
        m_showCollections = preferences.showCollections;
        rebuildCollections();
    }
    // Updated clips count too, since an update may change the favourite mark, the pin or the
    // collection without changing the number of clips.
    if (change.reset || change.collections || !change.inserted.isEmpty() || !change.removed.isEmpty()
        || !change.updated.isEmpty())
        m_countTimer.start();
    if (change.preferences || change.reset)
        updateStatus();
}

// Takes all totals in one pass, from the snapshot alone. A clip can add to several: one that is
// both favourite and pinned in a collection raises four numbers by one.
LibrarySidebar::Counts LibrarySidebar::count(const LibrarySnapshot &library)
{
    Counts counts;
    // Each known collection starts at zero, so empty ones have an entry. A clip whose collection
    // is not in the list finds none and adds only to the other totals.
    for (const ClipCollection &c : library.collections)
        counts.collections.insert(c.id, 0);
    for (const Clip &clip : library.clips) {
        ++counts.all;
        if (clip.favorite)
            ++counts.favorites;
        if (clip.pinned)
            ++counts.pinned;
        if (clip.collectionID) {
            auto it = counts.collections.find(*clip.collectionID);
            if (it != counts.collections.end())
                ++*it;
        }
    }
    return counts;
}

// Can be called directly as well as by the timer. Stopping the timer first drops a pass that is
// waiting, as this one already reads the newest snapshot.
void LibrarySidebar::recount()
{
    m_countTimer.stop();
    Counts counts = count(m_state.store().snapshot());
    m_counts = std::move(counts);
    m_all->setCount(m_counts.all);
    m_favorites->setCount(m_counts.favorites);
    m_pinned->setCount(m_counts.pinned);
    for (const auto &[collection, row] : std::as_const(m_collectionRows))
        row->setCount(m_counts.collections.value(collection.id));
}

// Replaces the whole collections area, then gives the new rows their highlight and colours.
// Numbers come from the last count, so a collection just added shows 0 until the recount that its
// change has started.
void LibrarySidebar::rebuildCollections()
{
    m_shownCollections = m_state.store().snapshot().collections;
    // The whole area is built again: collections change rarely, and never per clip.
    // The old rows go when the event loop is back: the change may come from inside one of them
    // (a click, or the menu of a row that is still handling its release).
    const int index = m_rows->indexOf(m_collectionsArea);
    ui::discardLater(m_collectionsArea);
    // The old rows are on their way out, so their pointers are dropped now; recount and
    // updateSelection walk this list and must not reach them.
    m_collectionRows.clear();
    m_collectionsArea = new QWidget;
    m_collectionsColumn = new QVBoxLayout(m_collectionsArea);
    m_collectionsColumn->setContentsMargins(0, 0, 0, 0);
    m_collectionsColumn->setSpacing(5);
    // Goes back to the same index, which keeps the collections below the types and above the
    // stretch. The layout also gives the new area its parent.
    m_rows->insertWidget(index, m_collectionsArea);
    m_collectionsArea->setVisible(m_showCollections);
    // While hidden, the empty area stays in the layout, so the next rebuild can still find its
    // place.
    if (!m_showCollections)
        return;

    m_collectionsColumn->addSpacing(13);
    auto *dividerRow = new QWidget(m_collectionsArea);
    auto *dividerBox = new QHBoxLayout(dividerRow);
    dividerBox->setContentsMargins(16, 0, 16, 0);
    auto *divider = new QFrame(dividerRow);
    divider->setObjectName(QStringLiteral("collections-divider"));
    divider->setFixedHeight(1);
    // The line is simply the frame's background, 1 high. recolourTexts finds it by its object name
    // and sets the Window colour that fills it.
    divider->setAutoFillBackground(true);
    dividerBox->addWidget(divider);
    m_collectionsColumn->addWidget(dividerRow);
    m_collectionsColumn->addSpacing(13);
    m_collectionsColumn->addWidget(sectionLabel(QStringLiteral("COLLECTIONS")));

    for (const ClipCollection &collection : std::as_const(m_shownCollections)) {
        auto *row = new SidebarRow(collection.name, QStringLiteral("circle.fill"), m_collectionsArea);
        row->setColor(ui::Theme::colorFromText(collection.color));
        row->setCount(m_counts.collections.value(collection.id));
        row->setContextMenuPolicy(Qt::CustomContextMenu);
        m_collectionsColumn->addWidget(row);
        m_collectionRows.append({collection, row});
        const QString destination = LibraryWindowState::destinationOf(collection);
        connect(row, &QAbstractButton::clicked, this, [this, destination] {
            m_state.setDestination(destination);
            m_state.setKind(std::nullopt);
        });
        // Clips dragged here join the collection (its first board column); the window's
        // destination and selection stay.
        const QUuid id = collection.id;
        new ClipDropTarget(row, [](QPoint) { return true; }, [this, id](const QSet<QUuid> &ids, QPoint) {
            m_state.store().move(ids, id, std::nullopt);
        });
        // The collection is captured by value as it was when the row was built; a change to it
        // rebuilds the rows and so renews the copy.
        connect(row, &QWidget::customContextMenuRequested, this, [this, row, collection](const QPoint &at) {
            QMenu *menu = collectionMenu(collection, row);
            // A new menu is made for each request, so it deletes itself on closing; otherwise they
            // would pile up as children of the row.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            // The position arrives in the row's own coordinates and popup wants global ones. popup
            // returns at once, so the handler is over before an item is chosen.
            menu->popup(row->mapToGlobal(at));
        });
    }
    auto *add = new SidebarRow(QStringLiteral("Add collection"), QStringLiteral("plus"), m_collectionsArea);
    add->setSecondary(true);
    m_collectionsColumn->addWidget(add);
    connect(add, &QAbstractButton::clicked, this, [this] { m_state.setAddCollection(true); });
    // The new rows start unselected, and no derived signal need follow a rebuild, so the highlight
    // is put back here.
    updateSelection();
    recolourTexts();
}

// The actions hold their own copy of the collection, because the menu is still open after the
// caller's reference may have ended.
QMenu *LibrarySidebar::collectionMenu(const ClipCollection &collection, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->addAction(QStringLiteral("Rename"), this, [this, collection] { rename(collection); });
    menu->addMenu(new ui::CollectionColorMenu(m_state.store(), collection, menu));
    menu->addSeparator();
    QAction *remove = menu->addAction(QStringLiteral("Delete collection"));
    remove->setObjectName(QStringLiteral("delete-collection"));
    // The local action is also called remove and hides the method of that name, hence the explicit
    // this.
    connect(remove, &QAction::triggered, this, [this, collection] { this->remove(collection); });
    return menu;
}

// Only fills in the window state with the present name and the collection to rename; the store is
// not changed here.
void LibrarySidebar::rename(const ClipCollection &collection)
{
    m_state.setCollectionName(collection.name);
    m_state.setRenameCollection(collection);
}

// Leaves for all clips after the removal, so the window does not keep a destination whose
// collection is gone.
void LibrarySidebar::remove(const ClipCollection &collection)
{
    m_state.store().removeCollection(collection.id);
    m_state.setDestination(LibraryWindowState::kAllClips);
}

// A type is shown with all clips as the destination, so the first row is highlighted only when no
// kind is set; otherwise two rows would light up. An empty kind equals none of the listed ones and
// clears all the type rows.
void LibrarySidebar::updateSelection()
{
    const QString &destination = m_state.destination();
    const auto &kind = m_state.kind();
    m_all->setSelected(destination == LibraryWindowState::kAllClips && !kind);
    m_favorites->setSelected(destination == LibraryWindowState::kFavorites);
    m_pinned->setSelected(destination == LibraryWindowState::kPinned);
    for (const auto &[k, row] : std::as_const(m_kindRows))
        row->setSelected(kind == k);
    for (const auto &[collection, row] : std::as_const(m_collectionRows))
        row->setSelected(destination == LibraryWindowState::destinationOf(collection));
}

// The order of the tests is the order of importance: a capture that is both paused and not
// approved reads "Capture paused", and manual mode is named only when neither applies.
void LibrarySidebar::updateStatus()
{
    const Preferences &p = m_state.store().snapshot().preferences;
    QString text;
    if (p.paused)
        text = QStringLiteral("Capture paused");
    else if (!p.captureApproved)
        text = QStringLiteral("Capture is off");
    else if (p.captureMode == CaptureMode::manual)
        text = QStringLiteral("Manual capture");
    else
        text = QStringLiteral("Saved on this computer");
    m_statusText->setText(text);
    m_statusDot->setProperty("paused", p.paused);
    m_statusDot->update();
    // The circle is painted by the sidebar and not by the dot widget, so the sidebar itself has to
    // be repainted.
    update();
}

// Colours are stored in each widget's palette, so they are set again after a theme change and
// after a rebuild that brought new labels.
void LibrarySidebar::recolourTexts()
{
    const QColor secondary = ui::Theme::secondary(this);
    // Section labels are deleted along with an old collections area, and their entries here turn
    // null. They are removed first, as the loop below uses each pointer without a check.
    m_secondaryLabels.removeIf([](const QPointer<QLabel> &label) { return label.isNull(); });
    for (QLabel *label : std::as_const(m_secondaryLabels)) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, secondary);
        label->setPalette(pal);
    }
    for (QFrame *divider : m_collectionsArea->findChildren<QFrame *>(QStringLiteral("collections-divider"))) {
        QPalette pal = divider->palette();
        pal.setColor(QPalette::Window, ui::Theme::border(this));
        divider->setPalette(pal);
    }
}

// Fills the ground that shows through the rows, whose own background fill is off, then draws the
// status circle where the layout has put the dot.
void LibrarySidebar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), ui::Theme::sidebar(this));
    // The status dot: orange while capture is paused, the accent otherwise.
    const bool paused = m_statusDot->property("paused").toBool();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(paused ? QColor(0xFF, 0x95, 0x00) : ui::Theme::accent());
    p.drawEllipse(QRectF(m_statusDot->geometry()));
}

void LibrarySidebar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // recolourTexts changes only the palettes of children, so it does not lead back to this
    // handler.
    if (event->type() == QEvent::PaletteChange)
        recolourTexts();
}

} // namespace ondrel
