/*
 * Shows the clips of the view state as columns side by side and turns clicks, keys and drops into
 * commands, inspection or store changes. When m_state emits derived, refresh() calls
 * followState(), which sorts the clips into columns and hands ids and selection to the areas; the
 * column widgets are rebuilt when the column names have changed. While the board is hidden,
 * m_behind records the missed update, and event() catches up once it is shown. The areas share one
 * card factory, which has to outlive them, and this decides the order in which things are
 * destroyed.
 */
#include "BoardView.h"

#include "BoardColumnEditor.h"
#include "clips/ClipDropTarget.h"
#include "clips/ClipViewState.h"
#include "clips/LazyClipArea.h"
#include "clips/LibraryCommands.h"
#include "clips/cards/ClipCardFactory.h"
#include "store/BoardColumns.h"
#include "store/ClipStore.h"
#include "ui/AppDeps.h"
#include "ui/DiscardLater.h"
#include "ui/SheetRouter.h"
#include "ui/Theme.h"

#include <QEvent>
#include <algorithm>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaMethod>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ondrel {

namespace {

// Sets both roles because labels draw their text with WindowText and buttons with ButtonText, and
// this is used for both.
void useSecondary(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

// Hidden by itself, by the page it sits on or with its window: nobody sees the columns. (A
// window not shown yet is not hidden on purpose: what it will show is kept ready.)
bool hiddenOnPurpose(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        // A widget that has never been shown counts as hidden too, so isHidden() alone would hold
        // back the first fill. The attribute tells an explicit hide from that state.
        if (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide))
            return true;
        // The window itself has been tested by now; whether its owner is visible makes no
        // difference.
        if (w->isWindow())
            break;
    }
    return false;
}

} // namespace

BoardView::BoardView(ClipViewState &state, const AppDeps &app, QWidget *parent)
    : QWidget(parent), m_state(state), m_app(app), m_commands(new LibraryCommands(state, app, this))
{
    setObjectName(QStringLiteral("board"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    m_edit = new QPushButton(QStringLiteral("Edit columns"), this);
    m_edit->setObjectName(QStringLiteral("board-edit-columns"));
    m_edit->setFlat(true);
    m_edit->setCursor(Qt::PointingHandCursor);
    QFont small = m_edit->font();
    small.setPixelSize(11);
    m_edit->setFont(small);
    m_edit->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 2px 4px; }"));
    m_editRow = new QHBoxLayout;
    m_editRow->setContentsMargins(0, 0, 0, 0);
    m_editRow->addStretch();
    m_editRow->addWidget(m_edit);
    column->addLayout(m_editRow);
    connect(m_edit, &QPushButton::clicked, this, &BoardView::editColumns);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("board-columns"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_strip = new QWidget(m_scroll);
    m_strip->setAutoFillBackground(false);
    m_stripLayout = new QHBoxLayout(m_strip);
    m_stripLayout->setContentsMargins(0, 0, 0, 0);
    m_stripLayout->setSpacing(kColumnSpacing);
    // Stays last in the strip, as buildColumn inserts each frame in front of it; spare width then
    // gathers to the right of the columns.
    m_stripLayout->addStretch();
    m_scroll->setWidget(m_strip);
    column->addWidget(m_scroll, 1);

    applyColors();
    connect(&m_state, &ClipViewState::derived, this, &BoardView::refresh);
    // The first fill doesn't wait for the signal. There is no factory yet, so this call also
    // builds the columns.
    followState();
}

// QWidget's destructor would delete the children after this class's members, the factory included,
// are gone. That is why the columns are deleted by hand here.
BoardView::~BoardView()
{
    // The areas hold widgets of the factory: they go first.
    for (const Column &c : std::as_const(m_columnViews))
        delete c.frame;
    m_columnViews.clear();
}

// Column titles keep the normal text colour. Columns built later colour their own count in
// buildColumn.
void BoardView::applyColors()
{
    const QColor secondary = ui::Theme::secondary(this);
    useSecondary(m_edit, secondary);
    for (const Column &c : std::as_const(m_columnViews))
        useSecondary(c.count, secondary);
}

// ShowToParent can arrive while a page further up is still hidden, hence the second look at
// hiddenOnPurpose; m_behind then stays set for a later show. If no update was missed, showing the
// board does no extra work.
bool BoardView::event(QEvent *event)
{
    // Shown again (the window's view switched to the board, or the board's window opened).
    if ((event->type() == QEvent::Show || event->type() == QEvent::ShowToParent) && m_behind && !hiddenOnPurpose(this))
        followState();
    return QWidget::event(event);
}

void BoardView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

// The strip's inset lies inside the scroll area, so columns can still scroll right up to the
// view's edges.
void BoardView::setSideInset(int inset)
{
    m_editRow->setContentsMargins(inset, 0, inset, 0);
    m_stripLayout->setContentsMargins(inset, 0, inset, 0);
}

// These callbacks can be set after the columns are built: the handlers read the member when they
// fire and skip an empty function.
void BoardView::setMenuRequested(std::function<void(const QUuid &, QPoint)> menu) { m_menu = std::move(menu); }
void BoardView::setDragRequested(std::function<void(QWidget *, const QUuid &)> drag) { m_drag = std::move(drag); }
void BoardView::setReorder(std::function<bool(const QSet<QUuid> &, const QUuid &)> reorder)
{
    m_reorder = std::move(reorder);
}

QList<QUuid> BoardView::columnClips(const QString &column) const { return m_columnClips.value(column); }

// The pointer leads into m_columnViews and is good until the columns are next rebuilt.
const BoardView::Column *BoardView::find(const QString &name) const
{
    for (const Column &c : m_columnViews)
        if (c.name == name)
            return &c;
    return nullptr;
}

LazyClipArea *BoardView::columnArea(const QString &column) const
{
    const Column *c = find(column);
    return c ? c->area : nullptr;
}

QLabel *BoardView::columnCount(const QString &column) const
{
    const Column *c = find(column);
    return c ? c->count : nullptr;
}

void BoardView::refresh()
{
    if (hiddenOnPurpose(this)) {
        m_behind = true;
        return;
    }
    followState();
}

void BoardView::followState()
{
    m_behind = false;
    m_edit->setVisible(m_state.collection().has_value());
    const QStringList columns = m_state.boardColumns();
    // Comparing the lists minds the order too, so a reordered board is rebuilt. The factory test
    // covers the first run, when both lists could be empty.
    if (columns != m_columns || !m_factory)
        rebuildColumns();

    // Each column keeps the order of the clips on show; strays go to the first column.
    m_columnClips.clear();
    // With columns "To do" and "Done", a clip stored under "Later" is listed in "To do", while its
    // stored column stays "Later". With no columns at all it is listed nowhere.
    const QSet<QString> known(m_columns.cbegin(), m_columns.cend());
    for (const Clip &clip : m_state.clips()) {
        if (known.contains(clip.column))
            m_columnClips[clip.column].append(clip.id);
        else if (!m_columns.isEmpty())
            m_columnClips[m_columns.first()].append(clip.id);
    }
    const ClipSelection &selection = m_state.selection();
    // A null UUID stands for no focused clip.
    const QUuid focused = selection.focusedID.value_or(QUuid());
    // Goes through the columns and not through m_columnClips, which has no entry for an empty
    // column; one that has lost its last clip is thus set back to 0.
    for (const Column &c : std::as_const(m_columnViews)) {
        const QList<QUuid> ids = m_columnClips.value(c.name);
        c.count->setText(QString::number(ids.size()));
        c.area->setSections({ClipSection{QString(), ids}});
        c.area->setSelection(selection.ids, focused);
    }
}

void BoardView::rebuildColumns()
{
    // The old columns go once the event loop is back (this may run inside one of their cards'
    // own events); their cards keep the factory they were made by until then.
    const std::shared_ptr<ClipCardFactory> previous(std::move(m_factory));
    for (const Column &c : std::as_const(m_columnViews)) {
        // The slot does nothing; it is there for its capture. Each old frame's connection holds a
        // share of the old factory and lets go of it when the frame is destroyed. If there were no
        // frames, the factory is freed when this function returns.
        connect(c.frame, &QObject::destroyed, [previous] {});
        ui::discardLater(c.frame);
    }
    m_columnViews.clear();
    m_columns = m_state.boardColumns();

    ClipPresentation presentation{m_app.store, &m_app, true, m_columns};
    presentation.previews = m_app.cardPreviews;
    presentation.menuRequested = [this](const QUuid &id, QPoint globalPos) {
        if (m_menu)
            m_menu(id, globalPos);
        emit contextMenuRequested(id, globalPos);
    };
    presentation.dragRequested = [this](QWidget *handle, const QUuid &id) {
        if (m_drag)
            m_drag(handle, id);
    };
    // Has to come before buildColumn, which gives each area the raw factory pointer. m_columns is
    // already up to date, as the presentation takes it too.
    m_factory = std::make_unique<ClipCardFactory>(presentation);
    for (const QString &name : std::as_const(m_columns))
        buildColumn(name);
}

void BoardView::buildColumn(const QString &name)
{
    Column c;
    c.name = name;
    c.frame = new QWidget(m_strip);
    c.frame->setObjectName(QStringLiteral("board-column-") + name);
    c.frame->setAccessibleName(name);
    c.frame->setFixedWidth(kColumnWidth);
    auto *stack = new QVBoxLayout(c.frame);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(4, 0, 4, 0);
    auto *title = new QLabel(name, c.frame);
    title->setTextFormat(Qt::PlainText);
    QFont medium = title->font();
    medium.setPixelSize(12);
    medium.setWeight(QFont::Medium);
    title->setFont(medium);
    header->addWidget(title, 0, Qt::AlignVCenter);
    header->addStretch();
    c.count = new QLabel(QStringLiteral("0"), c.frame);
    c.count->setObjectName(QStringLiteral("board-column-count"));
    useSecondary(c.count, ui::Theme::secondary(this));
    header->addWidget(c.count, 0, Qt::AlignVCenter);
    stack->addLayout(header);

    c.area = new LazyClipArea(m_factory.get(), c.frame);
    c.area->setMode(ClipAreaMode::compact);
    c.area->setMinimumHeight(kMinimumColumnHeight);
    c.area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    c.area->setFrameShape(QFrame::NoFrame);
    c.area->setAccessibleName(name);
    // Brings the area's key presses and focus changes to eventFilter, which tells the areas from
    // other objects by looking in m_columnViews.
    c.area->installEventFilter(this);
    stack->addWidget(c.area, 1);

    LazyClipArea *area = c.area;
    connect(area, &LazyClipArea::clicked, this, [this](const QUuid &id, Qt::KeyboardModifiers modifiers) {
        // Asked at the time of the click: a listener on clipClicked decides what the click does,
        // and without one the click inspects the clip.
        if (isSignalConnected(QMetaMethod::fromSignal(&BoardView::clipClicked)))
            emit clipClicked(id, modifiers);
        else
            inspect(id);
    });
    connect(area, &LazyClipArea::doubleClicked, this, [this](const QUuid &id) {
        inspect(id);
        emit clipDoubleClicked(id);
    });
    connect(area, &LazyClipArea::contextMenuRequested, this, [this](const QUuid &id, const QPoint &globalPos) {
        if (m_menu)
            m_menu(id, globalPos);
        emit contextMenuRequested(id, globalPos);
    });
    // The whole column takes clips of this process (the header too); it draws no highlight of
    // its own.
    new ClipDropTarget(
        area->viewport(), [](QPoint) { return true; },
        [this, name, area](const QSet<QUuid> &ids, QPoint pos) { dropOnColumn(name, ids, area->itemAt(pos)); });
    // Covers the header and the gaps around the area. There is no card under such a drop, and the
    // null id rules out a reorder.
    new ClipDropTarget(
        c.frame, [](QPoint) { return true; },
        [this, name](const QSet<QUuid> &ids, QPoint) { dropOnColumn(name, ids, QUuid()); });

    // In front of the trailing stretch: with the stretch alone the count is 1 and the index 0;
    // with one column in place they are 2 and 1.
    m_stripLayout->insertWidget(m_stripLayout->count() - 1, c.frame);
    m_columnViews.append(c);
}

bool BoardView::eventFilter(QObject *watched, QEvent *event)
{
    const bool column = std::any_of(m_columnViews.cbegin(), m_columnViews.cend(),
                                    [watched](const Column &c) { return c.area == watched; });
    if (column) {
        switch (event->type()) {
        case QEvent::KeyPress:
            // The library's keys first; the rest (Home, End, the page keys) scroll the column.
            if (m_commands->handleKey(*static_cast<QKeyEvent *>(event))) {
                // The key may have moved the focus to a clip in another column, so the view
                // follows it. Returning true keeps the area from acting on the same key as well.
                followFocus();
                return true;
            }
            break;
        // When focus passes from one column to another, Qt sends FocusOut first and FocusIn
        // second, so the state ends up focused. Neither event is consumed, because the area needs
        // them itself.
        case QEvent::FocusIn:
            m_state.setLibraryFocused(true);
            break;
        case QEvent::FocusOut:
            m_state.setLibraryFocused(false);
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Searches the lists on show rather than the clip's stored column, so a stray is found in the
// first column, where it is drawn. The result is empty for a clip that isn't on the board.
QString BoardView::columnOf(const QUuid &id) const
{
    for (const QString &name : m_columns)
        if (m_columnClips.value(name).contains(id))
            return name;
    return QString();
}

void BoardView::followFocus()
{
    const std::optional<QUuid> &focused = m_state.selection().focusedID;
    if (!focused)
        return;
    const Column *c = find(columnOf(*focused));
    if (!c)
        return;
    // The next key press has to reach the column that holds the focused clip, or the page keys
    // would scroll the wrong one.
    if (!c->area->hasFocus())
        c->area->setFocus(Qt::OtherFocusReason);
    // Two scrolls are needed: the area brings the card into view within its column, then the outer
    // strip brings the column into view sideways.
    c->area->ensureVisible(*focused);
    m_scroll->ensureWidgetVisible(c->frame, 0, 0);
}

void BoardView::inspect(const QUuid &id)
{
    // An id that the store no longer knows is ignored.
    if (const Clip *clip = m_app.store.clip(id))
        m_app.sheets.inspect(*clip);
}

void BoardView::dropOnColumn(const QString &column, const QSet<QUuid> &ids, const QUuid &onCard)
{
    ClipStore &store = m_app.store;
    const std::optional<ClipCollection> &collection = m_state.collection();
    const bool manual = store.snapshot().preferences.sorting == QLatin1String("Manual");

    // A drop on a card of the column every dropped clip already sits in reorders them.
    if (manual && m_reorder && !onCard.isNull() && !ids.contains(onCard)) {
        // Holds until one clip disproves it. If a clip from "To do" and one from "Done" are
        // dropped on a card in "To do", the "Done" clip fails the test and both are moved to "To
        // do" instead of being reordered.
        bool sameColumn = true;
        for (const QUuid &id : ids) {
            // The column is compared as effectiveColumn resolves it against m_columns, not as
            // stored. With no collection on show, the clip's collection isn't tested.
            const Clip *clip = store.clip(id);
            if (!clip || (collection && clip->collectionID != collection->id)
                || BoardColumnPlan::effectiveColumn(clip->column, m_columns) != column) {
                sameColumn = false;
                break;
            }
        }
        if (sameColumn) {
            m_reorder(ids, onCard);
            return;
        }
    }
    // With a collection on show, its id goes along with the column, so clips dragged from another
    // collection are moved into this one. Without one, just the column name is rewritten and the
    // collection is left alone.
    if (collection)
        store.move(ids, collection->id, column);
    else
        store.updateEach(ids, [column](Clip &clip) { clip.column = column; });
}

BoardColumnEditor *BoardView::editor() const { return m_editor; }

// The button is hidden when there is no collection, but the call is checked here as well. While an
// editor is set, a second one isn't opened over it.
void BoardView::editColumns()
{
    const std::optional<ClipCollection> &collection = m_state.collection();
    if (!collection || m_editor)
        return;
    m_editor = new BoardColumnEditor(m_app.store, *collection, this);
    m_editor->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once instead of waiting for the dialog. The editor is deleted when it
    // closes, so each new one starts from the collection's columns at that time.
    m_editor->open();
}

} // namespace ondrel
