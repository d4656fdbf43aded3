/*
 * Builds and drives the content of the quick panel and the shelf: search field, chips, collection
 * pills, results, clip preview and footer. QuickPanelState holds the query, filters, highlight and
 * focus flags. Input handlers change that state, and its signals come back through updateState and
 * updateView, which bring the widgets in line with it. Store and sheet signals enter the same way.
 * The widgets outlive a showing: suspend() puts the state to sleep and reopen() starts it again,
 * so whatever a showing leaves behind has to be reset in reopen(). The layout is fixed when the
 * results are built, and fitsPreferences() tells whether it still serves.
 */
#include "QuickPanel.h"

#include "QuickPanelRow.h"
#include "clipboard/ClipboardService.h"
#include "editor/ClipEditor.h"
#include "settings/SettingsView.h"
#include "clips/ClipDragSource.h"
#include "clips/ClipMenu.h"
#include "clips/ClipViewState.h"
#include "clips/LazyClipArea.h"
#include "clips/board/BoardView.h"
#include "clips/cards/ClipCardFactory.h"
#include "clips/cards/ClipCardWidget.h"
#include "clips/cards/SymbolButton.h"
#include "hotkeys/ShortcutService.h"
#include "inspect/ClipPreview.h"
#include "inspect/ShelfPreview.h"
#include "panel/PanelService.h"
#include "paste/PasteService.h"
#include "pasteboard/DropPayload.h"
#include "store/ClipStore.h"
#include "store/MultiClip.h"
#include "transfer/TransferService.h"
#include "ui/AppDeps.h"
#include "ui/Appearance.h"
#include "ui/Controls.h"
#include "ui/DiscardLater.h"
#include "ui/LazyTextView.h"
#include "ui/SheetRouter.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"
#include "util/Uuid.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace ondrel {

using ui::pixelFont;
using ui::Theme::accent;

namespace {

const QString kHint = QStringLiteral("Space  Preview    \u21B5  Paste");

// A plain widget on a rounded rectangle of a colour that follows the scheme (no style sheet, so
// that its children keep the panel's palette).
class RoundedBox : public QWidget {
public:
    // The colour is kept as a function and asked for at each paint, so a change of scheme needs a
    // repaint and no new colour set from outside.
    RoundedBox(std::function<QColor(ui::Scheme)> color, qreal radius, QWidget *parent)
        : QWidget(parent), m_color(std::move(color)), m_radius(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        painter.fillPath(path, m_color(ui::Theme::schemeOf(this)));
    }

private:
    std::function<QColor(ui::Scheme)> m_color;
    qreal m_radius;
};

// A scroll area for one row of small controls: no frame, no scroll bars, transparent.
QScrollArea *stripArea(QWidget *content, QWidget *parent)
{
    // The content comes in without a parent and belongs to the area from setWidget() on. Being
    // resizable, it fills the width of the viewport, which gives the stretch at the end of a row
    // room to push the controls to the left.
    auto *area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(true);
    area->setFocusPolicy(Qt::NoFocus);
    area->viewport()->setAutoFillBackground(false);
    // This has to follow setWidget(), because QScrollArea turns the automatic background of its
    // widget on when it takes it.
    area->setWidget(content);
    // The scroll area paints its content's background: the panel shows through instead.
    content->setAutoFillBackground(false);
    return area;
}

// The button takes no focus, so a click on it leaves the keyboard in the search field or on the
// panel. Its colour is left unset here; restyle() finds the button by its "plainSymbol" property
// and fills the colour in.
SymbolButton *symbolButton(const QString &symbol, const QString &title, QWidget *parent)
{
    auto *button = new SymbolButton(QSize(24, 24), 15, parent);
    button->setLook(symbol, QColor(), title);
    button->setFocusPolicy(Qt::NoFocus);
    // Drawn in the primary colour of the scheme, set again when the scheme changes.
    button->setProperty("plainSymbol", true);
    return button;
}

// Translates a Qt key into the panel's own key set. Return and the keypad's Enter count as one
// key. An empty result means the panel has no use for the key, and handleKey() then leaves it to
// the focused widget.
std::optional<QuickKey> panelKey(int key)
{
    switch (key) {
    case Qt::Key_Escape:
        return QuickKey::escape;
    case Qt::Key_Down:
        return QuickKey::down;
    case Qt::Key_Up:
        return QuickKey::up;
    case Qt::Key_Right:
        return QuickKey::right;
    case Qt::Key_Left:
        return QuickKey::left;
    case Qt::Key_Space:
        return QuickKey::space;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QuickKey::enter;
    default:
        return std::nullopt;
    }
}

} // namespace

// The finite check comes first because std::clamp hands a NaN back unchanged, and rounding that in
// stripCardSize() would give no usable size. An infinite value also takes the default and not the
// nearer limit.
double QuickPanel::shelfCardWidth(double preference)
{
    if (!std::isfinite(preference))
        return kDefaultShelfCardSize;
    return std::clamp(preference, kMinShelfCardSize, kMaxShelfCardSize);
}

// The order matters. The state comes first because the builders read its layout. The signals are
// connected once all the widgets exist, so nothing the state reports while it first opens reaches
// a half-built panel; the calls at the end do that first fill instead. Among them restyle() runs
// through updateState() and updateView(), which touch widgets from every builder.
QuickPanel::QuickPanel(const AppDeps &app, bool shelf, QWidget *parent)
    : QWidget(parent), m_app(app), m_shelf(shelf)
{
    setObjectName(shelf ? QStringLiteral("shelf") : QStringLiteral("quick-panel"));
    setFocusPolicy(Qt::ClickFocus);
    setAcceptDrops(true);
    setAttribute(Qt::WA_WindowPropagation);
    resize(760, 550);

    ClipStore &store = app.store;
    m_state = new QuickPanelState(store, shelf, this);
    // The first list comes at once in a small library, from a worker in a big one.
    m_state->open();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    buildSearchRow(column);

    m_chips = new QWidget;
    m_chipsRow = new QHBoxLayout(m_chips);
    m_chipsRow->setContentsMargins(0, 0, 0, 0);
    m_chipsRow->setSpacing(8);
    m_chipsScroll = stripArea(m_chips, this);
    m_chipsScroll->setFixedHeight(30);
    column->addWidget(m_chipsScroll);

    auto *pills = new QWidget;
    m_pillsRow = new QHBoxLayout(pills);
    m_pillsRow->setContentsMargins(0, 0, 0, 0);
    m_pillsRow->setSpacing(7);
    m_pillsScroll = stripArea(pills, this);
    column->addWidget(m_pillsScroll);

    buildCaptureStrip();
    column->addWidget(m_capture);

    m_main = new QWidget(this);
    auto *main = new QVBoxLayout(m_main);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(8);
    column->addWidget(m_main, 1);
    buildResults();
    buildPreview();

    buildFooter(column);

    // A newly derived list refreshes the results alone, while a change of state also refreshes the
    // search text and the filter buttons before it goes on to updateView().
    connect(m_state, &QuickPanelState::derived, this, &QuickPanel::updateView);
    connect(m_state, &QuickPanelState::stateChanged, this, &QuickPanel::updateState);
    connect(&store, &ClipStore::toastChanged, this, &QuickPanel::updateStatus);
    connect(&store.multiClip(), &MultiClip::sessionChanged, this, &QuickPanel::updateCapture);
    connect(&store, &ClipStore::snapshotChanged, this, [this](const LibrarySnapshot &snapshot, const LibraryChange &change) {
        // Asleep between showings: the next opening brings everything up to date.
        if (!m_state->isOpen())
            return;
        // The pills carry clip counts in their labels, so a clip that comes, goes or changes makes
        // them again, as does a change of the collections themselves. A change of preferences
        // alone does not.
        if (change.reset || change.collections || !change.inserted.isEmpty() || !change.removed.isEmpty()
            || !change.updated.isEmpty())
            rebuildPills();
        // The board layout has no area, so m_area is null there.
        if (!change.updated.isEmpty() && m_area)
            m_area->itemsChanged(change.updated);
        if ((change.preferences || change.reset) && snapshot.preferences.appearance != m_appearance)
            applyAppearance();
        if (change.preferences || change.reset) {
            m_pillsScroll->setVisible(snapshot.preferences.showCollections);
            m_filter->setVisible(snapshot.preferences.showFilters);
            m_favorites->setVisible(snapshot.preferences.showFilters);
        }
    });
    // Whether the note buttons show depends on an editor window being available, which
    // updateView() asks the router.
    connect(&app.sheets, &SheetRouter::windowsChanged, this, &QuickPanel::updateView);
    connect(&app.sheets, &SheetRouter::panelSettingsChanged, this, &QuickPanel::syncSheets);
    connect(&app.sheets, &SheetRouter::panelEditorChanged, this, &QuickPanel::syncSheets);
    connect(&app.sheets, &SheetRouter::panelPreviewChanged, this, &QuickPanel::syncSheets);

    followPreferences();
    applyAppearance();
    rebuildPills();
    updateCapture();
    restyle();
    syncSheets();
}

// Applies only the preferences that show or hide controls. The layout and the card size cannot be
// changed in a built panel; fitsPreferences() reports those.
void QuickPanel::followPreferences()
{
    const Preferences &preferences = m_app.store.snapshot().preferences;
    m_pillsScroll->setVisible(preferences.showCollections);
    m_filter->setVisible(preferences.showFilters);
    m_favorites->setVisible(preferences.showFilters);
}

// Tells whether this kept panel can serve another showing. A board never can and is built anew.
// The other layouts must match the one they were built with, and the horizontal shelf must also
// have been built with the card size that is wanted now.
bool QuickPanel::fitsPreferences() const
{
    if (m_layout == QuickLayout::board || m_state->layout() != m_layout)
        return false;
    return m_layout != QuickLayout::horizontalShelf || stripCardSize() == m_stripCardSize;
}

// Rounding to whole pixels keeps tiny differences from counting as a change: within the limits,
// preferences of 180.0 and 180.4 both give 180, so fitsPreferences() still accepts the panel.
int QuickPanel::stripCardSize() const
{
    return int(std::lround(shelfCardWidth(m_app.store.snapshot().preferences.shelfCardSize)));
}

// Wakes a panel that suspend() put to sleep. The marks of the last showing are reset before the
// state opens, since opening may already bring a list through updateView(). The rest repeats the
// updates that the snapshot handler skipped while the state was closed.
void QuickPanel::reopen()
{
    // The results start again from the top. The area stays hidden until the first list of this
    // showing comes; its items stay meanwhile, so that the clips listed again (most often all
    // of them) keep their items as they are, bound again only when their record changed while
    // the panel slept.
    m_shownGeneration = ~quint64(0);
    m_shownCurrent = QUuid();
    m_firstShown = false;
    if (m_area) {
        m_area->verticalScrollBar()->setValue(0);
        m_area->horizontalScrollBar()->setValue(0);
        m_area->allItemsChanged();
    }
    m_state->open();
    followPreferences();
    if (m_app.store.snapshot().preferences.appearance != m_appearance)
        applyAppearance();
    rebuildPills();
    updateCapture();
    updateStatus();
    syncSheets();
}

// Closing the state makes the snapshot handler return early until reopen(). The preview is deleted
// and not merely hidden, while the result items stay for the next showing.
void QuickPanel::suspend()
{
    m_state->close();
    dropPreview();
}

// m_factory is a member and would be destroyed before the QWidget base deletes the child widgets.
// Left to the base, the area would outlive the factory it was given, so it is deleted here by
// hand. In the board layout the pointer is null and the delete does nothing.
QuickPanel::~QuickPanel()
{
    // The items go before their factory.
    delete m_area;
    m_area = nullptr;
}

// The layout passed in must be a QVBoxLayout, because the cast at the end is unchecked.
// buildFooter() has the same precondition.
void QuickPanel::buildSearchRow(QLayout *column)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(10);

    auto *mark = new SymbolView(QSize(20, 20), 16, this);
    mark->setSymbol(QStringLiteral("square.on.square"), accent());
    row->addWidget(mark);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("quick-search"));
    m_search->setAccessibleName(QStringLiteral("quick-search"));
    m_search->setFrame(false);
    m_search->setFont(pixelFont(font(), 14));
    m_search->setPlaceholderText(m_shelf ? QStringLiteral("Your shelf") : QStringLiteral("Find a clip\u2026"));
    m_search->installEventFilter(this);
    // textEdited comes only from the user's typing, not from setText(). The text that
    // updateState() writes into the field therefore does not return here as a new query.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString &text) { m_state->setQuery(text); });
    // The event filter sees Return before the field does. This signal comes only when handleKey()
    // leaves the key alone, so one press does not act twice.
    connect(m_search, &QLineEdit::returnPressed, this, &QuickPanel::submit);
    row->addWidget(m_search, 1);

    m_filter = new QToolButton(this);
    m_filter->setAccessibleName(QStringLiteral("Filter by type or app"));
    m_filter->setToolTip(QStringLiteral("Filter by type or app"));
    m_filter->setAutoRaise(true);
    m_filter->setPopupMode(QToolButton::InstantPopup);
    m_filter->setFocusPolicy(Qt::NoFocus);
    m_filter->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto *filterMenu = new QMenu(m_filter);
    // The menu is filled each time it is about to open, so it lists the source applications known
    // at that moment.
    connect(filterMenu, &QMenu::aboutToShow, this, [this, filterMenu] { fillFilterMenu(filterMenu); });
    m_filter->setMenu(filterMenu);
    row->addWidget(m_filter);

    m_favorites = symbolButton(QStringLiteral("star"), QStringLiteral("Favorites"), this);
    // The highlight is given up along with the change of filter, since the chosen clip may not be
    // in the new list.
    connect(m_favorites, &QAbstractButton::clicked, this, [this] {
        m_state->setFavoriteOnly(!m_state->favoriteOnly());
        m_state->setSelectedID(std::nullopt);
    });
    row->addWidget(m_favorites);

    m_note = symbolButton(QStringLiteral("square.and.pencil"), QStringLiteral("Quick note"), this);
    connect(m_note, &QAbstractButton::clicked, this, [this] { m_app.sheets.note(m_state->selectedCollection()); });
    row->addWidget(m_note);

    auto *close = symbolButton(QStringLiteral("xmark"), QStringLiteral("Close shelf"), this);
    close->setObjectName(QStringLiteral("close-shelf"));
    connect(close, &QAbstractButton::clicked, this, [this] { m_app.panel.closePanel(); });
    row->addWidget(close);

    static_cast<QVBoxLayout *>(column)->addLayout(row);
}

// Only builds the strip; updateCapture() decides whether it shows and what it says. The
// constructor puts it into the column.
void QuickPanel::buildCaptureStrip()
{
    m_capture = new RoundedBox([](ui::Scheme) { return ui::Theme::withOpacity(accent(), 0.12); }, 8, this);
    m_capture->setObjectName(QStringLiteral("multi-clip"));
    auto *row = new QHBoxLayout(m_capture);
    row->setContentsMargins(9, 9, 9, 9);
    row->setSpacing(9);
    auto *symbol = new SymbolView(QSize(16, 16), 13, m_capture);
    symbol->setSymbol(QStringLiteral("square.stack"), accent());
    row->addWidget(symbol);
    m_captureText = new QLabel(m_capture);
    m_captureText->setTextFormat(Qt::PlainText);
    m_captureText->setFont(pixelFont(font(), 11));
    row->addWidget(m_captureText);
    row->addStretch(1);
    m_finish = new QPushButton(QStringLiteral("Finish"), m_capture);
    m_finish->setFocusPolicy(Qt::NoFocus);
    m_finish->setFont(pixelFont(font(), 11));
    connect(m_finish, &QPushButton::clicked, this, [this] {
        // The combined clip (or the reason there is none) comes back through the store.
        m_app.store.multiClip().finish();
    });
    row->addWidget(m_finish);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), m_capture);
    m_cancel->setFlat(true);
    m_cancel->setFocusPolicy(Qt::NoFocus);
    m_cancel->setFont(pixelFont(font(), 11));
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_app.store.multiClip().cancel(); });
    row->addWidget(m_cancel);
}

void QuickPanel::buildResults()
{
    auto *main = static_cast<QVBoxLayout *>(m_main->layout());

    m_previewHeader = new QWidget(m_main);
    auto *header = new QHBoxLayout(m_previewHeader);
    header->setContentsMargins(0, 0, 0, 0);
    auto *history = new QLabel(QStringLiteral("History"), m_previewHeader);
    history->setFont(pixelFont(font(), 11, QFont::Medium));
    history->setObjectName(QStringLiteral("history-label"));
    header->addWidget(history);
    header->addStretch(1);
    auto *closePreview = new QPushButton(QStringLiteral("Close preview"), m_previewHeader);
    closePreview->setFlat(true);
    closePreview->setFocusPolicy(Qt::NoFocus);
    closePreview->setObjectName(QStringLiteral("close-preview"));
    // The keyboard returns from the panel to the search field. These flags only record the wish;
    // updateFocus() moves the real focus when the state reports the change.
    connect(closePreview, &QPushButton::clicked, this, [this] {
        m_state->setPreviewing(false);
        m_state->setPanelFocused(false);
        m_state->setFocused(true);
    });
    header->addWidget(closePreview);
    main->addWidget(m_previewHeader);

    m_dragSource = new ClipDragSource(m_app.store, this);
    ClipPresentation presentation{m_app.store, &m_app, true};
    presentation.previews = m_app.cardPreviews;
    // The card hands over only an id, and the clip is looked up when the menu is asked for. If it
    // has left the store by then, no menu opens.
    presentation.menuRequested = [this](const QUuid &id, QPoint globalPos) {
        const ClipRef clip = m_app.store.clipRef(id);
        if (!clip)
            return;
        // popup() returns at once, so the menu has to live on the heap. It deletes itself when it
        // closes.
        auto *menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        ClipMenu::populate(*menu, *clip, m_app);
        menu->popup(globalPos);
    };
    presentation.dragRequested = [this](QWidget *handle, const QUuid &id) {
        // The handle drags its own clip, whichever result is highlighted.
        if (const ClipRef clip = m_app.store.clipRef(id))
            m_dragSource->start(handle, {*clip}, id);
    };

    // Kept for the life of the panel: the widgets below are built for this layout, and
    // fitsPreferences() compares it with what the state wants later.
    m_layout = m_state->layout();
    if (m_layout == QuickLayout::list)
        m_factory = std::make_unique<QuickPanelRowFactory>(presentation);
    else
        m_factory = std::make_unique<ClipCardFactory>(presentation);

    // Just one of m_board and m_area is made, and the other stays null. The update methods test
    // both pointers instead of the layout.
    if (m_layout == QuickLayout::board) {
        m_boardState = new ClipViewState(m_app.store, this);
        m_boardState->setViewMode(ClipViewState::kBoard);
        m_board = new BoardView(*m_boardState, m_app, m_main);
        connect(m_board, &BoardView::clipClicked, this, [this](const QUuid &id) { clicked(id); });
        main->addWidget(m_board, 1);
        // The board starts from the current filters, because the state opened before its signals
        // were connected.
        updateBoardState();
    } else {
        m_area = new LazyClipArea(m_factory.get(), m_main);
        m_area->setObjectName(QStringLiteral("quick-results"));
        m_area->setAccessibleName(QStringLiteral("quick-results"));
        m_area->setFocusPolicy(Qt::NoFocus);
        m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        ClipAreaMetrics metrics;
        switch (m_layout) {
        case QuickLayout::grid:
            metrics = ClipAreaMetrics::forMode(ClipAreaMode::grid);
            metrics.columns = 3;
            metrics.itemHeight = ClipCardWidget::kCompactHeight;
            metrics.columnSpacing = 10;
            metrics.rowSpacing = 10;
            metrics.horizontalPadding = 0;
            metrics.bottomPadding = 0;
            m_area->setMode(ClipAreaMode::grid, metrics);
            break;
        case QuickLayout::list:
            metrics = ClipAreaMetrics::forMode(ClipAreaMode::list);
            metrics.itemHeight = QuickPanelRow::kHeight;
            metrics.rowSpacing = 6;
            metrics.horizontalPadding = 0;
            metrics.bottomPadding = 0;
            m_area->setMode(ClipAreaMode::list, metrics);
            break;
        case QuickLayout::verticalShelf:
            metrics = ClipAreaMetrics::forMode(ClipAreaMode::compact);
            metrics.itemHeight = kVerticalShelfCardHeight;
            metrics.rowSpacing = 10;
            m_area->setMode(ClipAreaMode::compact, metrics);
            break;
        case QuickLayout::horizontalShelf:
            metrics = ClipAreaMetrics::forMode(ClipAreaMode::strip);
            // The size used here is remembered so that fitsPreferences() can notice a later change
            // of the preference.
            m_stripCardSize = stripCardSize();
            metrics.itemHeight = m_stripCardSize;
            metrics.rowSpacing = 12;
            m_area->setMode(ClipAreaMode::strip, metrics);
            break;
        // Cannot be reached in this branch; it is listed so that the switch names each layout.
        case QuickLayout::board:
            break;
        }
        connect(m_area, &LazyClipArea::clicked, this, [this](const QUuid &id) { clicked(id); });
        main->addWidget(m_area, 1);
    }

    m_empty = new QWidget(m_main);
    m_empty->setObjectName(QStringLiteral("empty-state"));
    auto *empty = new QVBoxLayout(m_empty);
    empty->setSpacing(8);
    empty->addStretch(1);
    auto *nothing = new QLabel(QStringLiteral("No clips found"), m_empty);
    nothing->setAlignment(Qt::AlignCenter);
    nothing->setObjectName(QStringLiteral("no-clips"));
    empty->addWidget(nothing);
    m_newNote = new QPushButton(QStringLiteral("New note"), m_empty);
    m_newNote->setFlat(true);
    m_newNote->setFocusPolicy(Qt::NoFocus);
    m_newNote->setCursor(Qt::PointingHandCursor);
    connect(m_newNote, &QPushButton::clicked, this, [this] { m_app.sheets.note(m_state->selectedCollection()); });
    empty->addWidget(m_newNote, 0, Qt::AlignHCenter);
    empty->addStretch(1);
    main->addWidget(m_empty, 1);
}

void QuickPanel::buildPreview()
{
    // The current clip's preview (ShelfPreview) goes here while the preview is open.
    m_preview = new QWidget(m_main);
    m_preview->setObjectName(QStringLiteral("panel-preview-area"));
    auto *column = new QVBoxLayout(m_preview);
    column->setContentsMargins(0, 0, 0, 0);
    static_cast<QVBoxLayout *>(m_main->layout())->addWidget(m_preview, 1);
}

// updateView() calls this on every refresh while a preview is open, so most calls must leave the
// preview alone. The id decides between keeping the widget and making a new one, and the record
// decides whether a kept widget needs the clip again. The clip must not be null, which
// updateView() has checked.
void QuickPanel::showPreview(const ClipRef &clip)
{
    if (m_shelfPreview && m_shelfPreview->clip().id == clip->id) {
        // The same clip, perhaps changed: the preview follows it and keeps what still fits.
        if (m_previewRecord != clip) {
            m_previewRecord = clip;
            m_shelfPreview->setClip(*clip);
        }
        return;
    }
    // Another clip: a preview of its own, from scratch.
    dropPreview();
    m_previewRecord = clip;
    m_shelfPreview = new ShelfPreview(m_app, *clip, m_preview);
    m_preview->layout()->addWidget(m_shelfPreview);
    m_shelfPreview->show();
}

// Does no harm when no preview is open, since deleting a null pointer does nothing. Resetting the
// pointer makes the next showPreview() build a new widget.
void QuickPanel::dropPreview()
{
    m_previewRecord.reset();
    // Gone at once, not later: its players and loads stop now.
    delete m_shelfPreview;
    m_shelfPreview = nullptr;
}

void QuickPanel::buildFooter(QLayout *column)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    const QFont small = pixelFont(font(), 10);
    m_status = new QLabel(this);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setFont(small);
    m_status->setObjectName(QStringLiteral("panel-status"));
    row->addWidget(m_status, 1);

    m_pasteAs = new QToolButton(this);
    m_pasteAs->setText(QStringLiteral("Paste as"));
    m_pasteAs->setToolTip(QStringLiteral("Paste original formatting, plain text or a different case"));
    m_pasteAs->setAutoRaise(true);
    m_pasteAs->setPopupMode(QToolButton::InstantPopup);
    m_pasteAs->setFocusPolicy(Qt::NoFocus);
    m_pasteAs->setFont(small);
    auto *pasteMenu = new QMenu(m_pasteAs);
    // Filled on opening, because the transforms offered depend on the clip highlighted at that
    // time.
    connect(pasteMenu, &QMenu::aboutToShow, this, [this, pasteMenu] { fillPasteAsMenu(pasteMenu); });
    m_pasteAs->setMenu(pasteMenu);
    row->addWidget(m_pasteAs);

    m_multiClip = symbolButton(QStringLiteral("square.stack"), QStringLiteral("Start or finish Multi-Clip"), this);
    m_multiClip->setObjectName(QStringLiteral("multi-clip-toggle"));
    connect(m_multiClip, &QAbstractButton::clicked, this, [this] { m_app.shortcuts.toggleMultiClip(); });
    row->addWidget(m_multiClip);

    m_keyHint = new QLabel(kHint, this);
    m_keyHint->setTextFormat(Qt::PlainText);
    m_keyHint->setFont(small);
    m_keyHint->setVisible(!m_state->verticalShelf());
    row->addWidget(m_keyHint);
    static_cast<QVBoxLayout *>(column)->addLayout(row);
}

// At most one sheet is returned. If several are open, the settings come before the editor and the
// editor before the preview.
QDialog *QuickPanel::sheet() const
{
    for (const QPointer<QDialog> &dialog : {m_settingsSheet, m_editorSheet, m_previewSheet})
        if (dialog)
            return dialog;
    return nullptr;
}

QStringList QuickPanel::pasteAsItems() const
{
    const ClipRef &clip = m_state->current();
    return clip ? QuickPanelState::pasteTransforms(*clip) : QStringList();
}

// Reads the entries from a temporary menu filled by the same method as the real one, so the two
// cannot drift apart. A separator comes out as "-", which here stands between the clip types and
// the applications.
QStringList QuickPanel::filterItems()
{
    QMenu menu;
    fillFilterMenu(&menu);
    QStringList items;
    for (const QAction *action : menu.actions())
        items.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return items;
}

// Choosing "All types" clears only the kind, and choosing kAllApps clears only the source; the two
// filters are independent and can be combined.
void QuickPanel::fillFilterMenu(QMenu *menu)
{
    menu->clear();
    menu->addAction(QStringLiteral("All types"), this, [this] { m_state->setKind(std::nullopt); });
    for (const ClipKind kind : clipkind::allCases)
        menu->addAction(clipkind::label(kind), this, [this, kind] { m_state->setKind(kind); });
    menu->addSeparator();
    menu->addAction(QuickPanelState::kAllApps, this, [this] { m_state->setSource(QuickPanelState::kAllApps); });
    // The label goes through menuText(), but the filter gets the raw name, which is the one the
    // state listed.
    for (const QString &name : m_state->sources())
        menu->addAction(ClipMenu::menuText(name), this, [this, name] { m_state->setSource(name); });
}

// Each action holds the clip that was current when the menu opened, so a list that changes while
// the menu is open does not redirect the paste. Without a current clip the menu stays empty.
void QuickPanel::fillPasteAsMenu(QMenu *menu)
{
    menu->clear();
    const ClipRef clip = m_state->current();
    if (!clip)
        return;
    for (const QString &transform : QuickPanelState::pasteTransforms(*clip))
        menu->addAction(transform, this, [this, clip, transform] { paste(*clip, transform); });
}

void QuickPanel::paste(const Clip &clip, const QString &transform)
{
    m_app.paste.paste(clip, transform);
}

// Carries out the click preference. Any value other than "Paste" and "Preview" copies the clip,
// and the panel closes only when the copy reports success.
void QuickPanel::activate(const Clip &clip)
{
    const QString &behavior = m_app.store.snapshot().preferences.clickBehavior;
    if (behavior == u"Paste") {
        paste(clip, QuickPanelState::kOriginal);
    } else if (behavior == u"Preview") {
        // The keyboard moves from the search field to the panel itself, so the following keys
        // arrive in keyPressEvent() and are not typed into the query.
        m_state->setPreviewing(true);
        m_state->setFocused(false);
        m_state->setPanelFocused(true);
    } else {
        // The clip may go with the panel: copy what is needed first.
        const Clip copy = clip;
        if (m_app.clipboard.copy(copy, QuickPanelState::kOriginal))
            m_app.panel.closePanel();
    }
}

// The click chooses the clip before acting on it, and refresh() brings the state's list up to
// date, so the highlight is right for a preview. The clip is then fetched by id from the store;
// one that is gone by now is ignored.
void QuickPanel::clicked(const QUuid &id)
{
    m_state->setSelectedID(id);
    m_state->refresh();
    if (const ClipRef clip = m_app.store.clipRef(id))
        activate(*clip);
}

// The state decides what Return means for the text typed. Only its paste answer needs work here,
// and a list without a current clip makes even that do nothing.
void QuickPanel::submit()
{
    switch (m_state->submit()) {
    case QuickPanelState::Submit::paste:
        if (const ClipRef clip = m_state->current())
            paste(*clip, QuickPanelState::kOriginal);
        break;
    case QuickPanelState::Submit::completed:
    case QuickPanelState::Submit::nothing:
        break;
    }
}

// Shared by the search field's event filter and the panel's own key handler. True means the key is
// used up; false lets the focused widget treat it in its usual way.
bool QuickPanel::handleKey(QKeyEvent *event)
{
    const std::optional<QuickKey> key = panelKey(event->key());
    if (!key)
        return false;
    // The arrows and the rest act on the list as it is after the latest keystroke; a key the
    // search field types (a space in a search) waits for no list.
    if (!m_state->keyEffect(*key).handled() && *key != QuickKey::enter)
        return false;
    // The effect is asked for a second time after the refresh, because the new list can change the
    // answer. Enter gets this far even when the first answer was to ignore it.
    m_state->refresh();
    const QuickKeyEffect effect = m_state->keyEffect(*key);
    switch (effect.action) {
    case QuickKeyEffect::ignore:
        return false;
    case QuickKeyEffect::closePanel:
        m_app.panel.closePanel();
        return true;
    case QuickKeyEffect::paste:
        // The key is used up even when no clip is current. Otherwise Return would go on to the
        // field and trigger submit() as well.
        if (const ClipRef clip = m_state->current())
            paste(*clip, QuickPanelState::kOriginal);
        return true;
    case QuickKeyEffect::closePreview:
    case QuickKeyEffect::move:
    case QuickKeyEffect::togglePreview:
        m_state->apply(effect);
        return true;
    }
    return false;
}

// Reached when the panel itself has the focus, as it does during a preview opened by a click. A
// key that is not used goes to QWidget, which passes it on to the parent.
void QuickPanel::keyPressEvent(QKeyEvent *event)
{
    if (handleKey(event))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

bool QuickPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_search) {
        // Returning true keeps the key from the line edit, so an arrow that moves the highlight
        // does not also move the text cursor.
        if (event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent *>(event)))
            return true;
        // The focus can arrive by a mouse click that the state knows nothing of. The flags are set
        // to match, or the next updateFocus() would pull the focus back to the panel.
        if (event->type() == QEvent::FocusIn) {
            m_state->setFocused(true);
            m_state->setPanelFocused(false);
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The focus wish is applied again now that the widget is on screen. m_firstShown is set last, and
// from then on a moved highlight scrolls the results.
void QuickPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateFocus();
    m_firstShown = true;
}

// A change of scheme arrives as a new palette. The colours set in restyle() go to child widgets,
// so they do not bring the panel back here.
void QuickPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

// Sets again the colours that do not follow the palette by themselves, such as style sheets, icons
// and label colours. It needs all the widgets to exist, so the constructor calls it after the
// builders.
void QuickPanel::restyle()
{
    {
        // The chips carry their colours in a style sheet made with them. Forgetting what is shown
        // makes updateChips() build them again although the suggestions are the same.
        m_shownSuggestions.clear();
        const QColor primary = ui::Theme::primary(this);
        // This gives every plain button the primary colour, the favorites star included.
        // updateState() runs further down and puts the accent colour back on the star when that
        // filter is on, so it has to come after this loop.
        for (SymbolButton *button : findChildren<SymbolButton *>())
            if (button->property("plainSymbol").toBool())
                button->setLook(button->symbol(), primary, button->accessibleName());
        updatePills();
        updateChips();
        const ui::Scheme scheme = ui::Theme::schemeOf(this);
        if (m_area)
            m_area->setBackground(ui::Theme::sidebar(scheme));
        const QColor secondary = ui::Theme::secondary(scheme);
        QPalette field = m_search->palette();
        field.setColor(QPalette::Base, Qt::transparent);
        field.setColor(QPalette::Text, ui::Theme::primary(scheme));
        field.setColor(QPalette::PlaceholderText, secondary);
        m_search->setPalette(field);
        ui::setTextColor(m_captureText, ui::Theme::primary(scheme));
        for (QLabel *label : {m_status, m_keyHint})
            ui::setTextColor(label, secondary);
        for (auto *label : m_main->findChildren<QLabel *>(QStringLiteral("history-label")))
            ui::setTextColor(label, secondary);
        for (auto *label : m_main->findChildren<QLabel *>(QStringLiteral("no-clips")))
            ui::setTextColor(label, secondary);
        m_pasteAs->setStyleSheet(QStringLiteral("QToolButton { color: %1; }").arg(secondary.name(QColor::HexArgb)));
        m_newNote->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; }").arg(accent().name()));
        for (auto *button : m_main->findChildren<QPushButton *>(QStringLiteral("close-preview")))
            button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; }").arg(secondary.name(QColor::HexArgb)));
        m_cancel->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; }")
                                    .arg(ui::Theme::primary(scheme).name(QColor::HexArgb)));
        updateState();
        update();
    }
}

void QuickPanel::setRoundedCorners(bool rounded)
{
    if (m_roundedCorners == rounded)
        return;
    m_roundedCorners = rounded;
    update();
}

void QuickPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ui::Scheme scheme = ui::Theme::schemeOf(this);
    // The half pixel puts the one-pixel border on whole pixels. At a width of 760 the frame runs
    // from 0.5 to 759.5, so the pen covers 0 to 1 on the left and 759 to 760 on the right, and
    // nothing is cut off or blurred.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    if (m_roundedCorners) {
        path.addRoundedRect(frame, kCornerRadius, kCornerRadius);
        painter.fillPath(path, ui::Theme::sidebar(scheme));
    } else {
        // Every pixel of the window painted: none is left transparent.
        path.addRect(frame);
        painter.fillRect(rect(), ui::Theme::sidebar(scheme));
    }
    painter.setPen(QPen(ui::Theme::border(scheme), 1));
    painter.drawPath(path);
}

// Qt sends move and drop events only to a widget that accepted the enter event, so data refused
// here does not reach dropEvent().
void QuickPanel::dragEnterEvent(QDragEnterEvent *event)
{
    if (DropPayload::accepts(*event->mimeData()))
        event->acceptProposedAction();
}

void QuickPanel::dragMoveEvent(QDragMoveEvent *event)
{
    if (DropPayload::accepts(*event->mimeData()))
        event->acceptProposedAction();
}

void QuickPanel::dropEvent(QDropEvent *event)
{
    // The transfer service answers whether it took the data. Ignoring the event otherwise tells
    // the source that nothing was dropped.
    if (m_app.transfer.dropped(*event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

// Remembers the value applied, which the snapshot handler and reopen() compare with the preference
// so as not to apply the same appearance again.
void QuickPanel::applyAppearance()
{
    m_appearance = m_app.store.snapshot().preferences.appearance;
    ui::Appearance::apply(this, m_appearance);
}

// Turns the state's focus flags into real keyboard focus. If both are set the search field wins,
// and if neither is set the focus stays where it is. The hasFocus() tests spare a needless focus
// change, as this runs on each change of state.
void QuickPanel::updateFocus()
{
    if (m_state->focused()) {
        if (!m_search->hasFocus())
            m_search->setFocus(Qt::OtherFocusReason);
    } else if (m_state->panelFocused()) {
        if (!hasFocus())
            setFocus(Qt::OtherFocusReason);
    }
}

void QuickPanel::updateState()
{
    // setText() moves the cursor to the end and clears the undo history, so it must not run when
    // the text already matches. Otherwise each keystroke in the middle of a word would throw the
    // cursor to the end.
    if (m_search->text() != m_state->query())
        m_search->setText(m_state->query());
    const bool filtered = m_state->kind() || m_state->source() != QuickPanelState::kAllApps;
    const QColor primary = ui::Theme::primary(this);
    m_filter->setIcon(ui::Symbols::icon(filtered ? QStringLiteral("line.3.horizontal.decrease.circle.fill")
                                                 : QStringLiteral("line.3.horizontal.decrease"),
                                        filtered ? accent() : primary));
    m_filter->setProperty("filtered", filtered);
    m_favorites->setLook(m_state->favoriteOnly() ? QStringLiteral("star.fill") : QStringLiteral("star"),
                         m_state->favoriteOnly() ? accent() : primary, QStringLiteral("Favorites"));
    m_multiClip->setLook(QStringLiteral("square.stack"), primary, QStringLiteral("Start or finish Multi-Clip"));
    updatePills();
    updateFocus();
    updateView();
}

// Copies the panel's filters and highlight into the board's own state. The board has a single
// destination: a chosen collection takes it, and only without one does it become the favorites or
// all clips.
void QuickPanel::updateBoardState()
{
    if (!m_boardState)
        return;
    if (const auto &id = m_state->collectionID())
        m_boardState->setDestination(uuidText(*id));
    else
        m_boardState->setDestination(m_state->favoriteOnly() ? ClipViewState::kFavorites
                                                             : ClipViewState::kAllClips);
    m_boardState->setQuery(m_state->query());
    m_boardState->setKind(m_state->kind());
    m_boardState->setSource(m_state->source());
    ClipSelection selection;
    if (const ClipRef &clip = m_state->current()) {
        selection.ids.insert(clip->id);
        selection.focusedID = clip->id;
    }
    m_boardState->setSelection(selection);
}

void QuickPanel::updateView()
{
    const QuickPanelState &s = *m_state;
    const ClipRef &current = s.current();
    // Until the first list of a showing comes (from a worker in a big library), the main area
    // shows neither results nor the empty state.
    const bool listed = !s.clips().isEmpty();
    const bool empty = !listed && !s.listPending();
    // The preview flag alone is not enough: without a current clip there is nothing to preview,
    // and the results keep their full height.
    const bool previewing = s.previewing() && current;

    if (m_area) {
        // Without a list the area is hidden and keeps the items of the last one: the next list
        // mostly shows the same clips again, in a viewport of the same size.
        if (s.listGeneration() != m_shownGeneration && listed) {
            m_shownGeneration = s.listGeneration();
            m_area->setSections({ClipSection{QString(), s.ids()}});
        }
        const QUuid currentID = current ? current->id : QUuid();
        m_area->setSelection(current ? QSet<QUuid>{currentID} : QSet<QUuid>{}, currentID);
        // The highlight moved: show it with the least scrolling (not at the first showing).
        if (currentID != m_shownCurrent) {
            if (m_firstShown && !currentID.isNull())
                m_area->ensureVisible(currentID);
            m_shownCurrent = currentID;
        }
        m_area->setVisible(listed);
        if (previewing)
            m_area->setFixedHeight(m_layout == QuickLayout::horizontalShelf ? kHorizontalPreviewStripHeight
                                                                            : kPreviewStripHeight);
        else {
            // setFixedHeight() sets both the minimum and the maximum, so both have to be released
            // before the area can grow again after a preview.
            m_area->setMinimumHeight(0);
            m_area->setMaximumHeight(QWIDGETSIZE_MAX);
        }
    }
    if (m_board) {
        updateBoardState();
        m_board->setVisible(listed);
    }
    auto *main = static_cast<QVBoxLayout *>(m_main->layout());
    // While the preview is open the results give up their stretch and keep the strip height, and
    // the preview, which has a stretch of 1, takes the rest.
    if (QWidget *results = m_area ? static_cast<QWidget *>(m_area) : m_board)
        main->setStretchFactor(results, previewing ? 0 : 1);

    m_empty->setVisible(empty);
    // A note is written in the editor: without one neither way to a note shows.
    const bool editor = m_app.sheets.hasWindow(SheetRouter::Window::editor);
    m_note->setVisible(editor);
    // A search without results offers no new note; the button shows only when the query is empty.
    m_newNote->setVisible(s.query().isEmpty() && editor);
    m_previewHeader->setVisible(previewing && listed);
    m_preview->setVisible(previewing && listed);
    // Both conditions hold before the clip is handed on, so showPreview() gets one that is not
    // null. In any other case an open preview is deleted, not left hidden with its players
    // running.
    if (previewing && listed)
        showPreview(current);
    else if (m_shelfPreview)
        dropPreview();
    m_pasteAs->setVisible(bool(current));
    updateChips();
    updateStatus();
}

// A toast takes the place of the clip count for as long as the store has one. With no toast and 12
// clips listed the label reads "12 clips".
void QuickPanel::updateStatus()
{
    const QString toast = m_app.store.toast();
    m_status->setText(toast.isEmpty() ? QString::number(m_state->clips().size()) + QStringLiteral(" clips") : toast);
}

void QuickPanel::updateCapture()
{
    const std::optional<CaptureSession> &session = m_app.store.multiClip().session();
    m_capture->setVisible(session.has_value());
    if (!session)
        return;
    const int count = int(session->clipIDs().size());
    const int pending = session->pending();
    // With 3 clips saved and 1 pending the strip reads "3 saved · 1 processing". With none pending
    // and 1 saved it reads "Multi-Clip · 1/20".
    m_captureText->setText(pending < 1 ? QStringLiteral("Multi-Clip \u00B7 %1/20").arg(count)
                                       : QStringLiteral("%1 saved \u00B7 %2 processing").arg(count).arg(pending));
    // Finishing takes at least two clips and none still pending: 3 saved with 1 pending keeps the
    // button off, and so does 1 saved with none pending.
    m_finish->setEnabled(count >= 2 && pending <= 0);
}

// Runs on every updateView(), so the chips are made again only when the suggestions differ from
// those shown. The visibility is set before that test and always follows the current list.
void QuickPanel::updateChips()
{
    const QList<QuickSearchSuggestion> &suggestions = m_state->suggestions();
    m_chipsScroll->setVisible(!suggestions.isEmpty());
    // The stretch at the end counts as an item, so a row that was built once is never empty, even
    // without chips. A count of 0 therefore means the first build is still to come.
    if (suggestions == m_shownSuggestions && m_chipsRow->count() > 0)
        return;
    m_shownSuggestions = suggestions;
    ui::discardItems(m_chipsRow);
    const ui::Scheme scheme = ui::Theme::schemeOf(this);
    const QString style = QStringLiteral("QToolButton { background: %1; color: %2; border: none; border-radius: 12px;"
                                         " padding: 6px 9px; }")
                              .arg(ui::Theme::surface(scheme).name(QColor::HexArgb),
                                   ui::Theme::primary(scheme).name(QColor::HexArgb));
    for (const QuickSearchSuggestion &suggestion : suggestions) {
        auto *chip = new QToolButton(m_chips);
        chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        chip->setIcon(ui::Symbols::icon(suggestion.icon, ui::Theme::primary(scheme)));
        chip->setIconSize(QSize(12, 12));
        chip->setText(ClipMenu::menuText(suggestion.label));
        chip->setFont(pixelFont(font(), 11));
        chip->setAccessibleName(QStringLiteral("Filter by ") + suggestion.label);
        chip->setFocusPolicy(Qt::NoFocus);
        chip->setStyleSheet(style);
        // The suggestion is captured by value, because the state may replace its list while the
        // chip is still there.
        connect(chip, &QToolButton::clicked, this, [this, suggestion] { m_state->complete(suggestion); });
        m_chipsRow->addWidget(chip);
    }
    m_chipsRow->addStretch(1);
}

// m_pills and m_pillIDs run in parallel and must be cleared and filled together, because
// updatePills() pairs them by index. The first entry is "All clips" with a null id, and the
// collections follow in the order of the snapshot.
void QuickPanel::rebuildPills()
{
    ui::discardItems(m_pillsRow);
    m_pills.clear();
    m_pillIDs.clear();
    QWidget *host = m_pillsScroll->widget();
    auto *all = new ui::FilterPill(QStringLiteral("All clips ") + QString::number(m_state->clipCount()), std::nullopt, host);
    connect(all, &QAbstractButton::clicked, this, [this] { m_state->setCollectionID(std::nullopt); });
    all->setFocusPolicy(Qt::NoFocus);
    m_pillsRow->addWidget(all);
    m_pills.append(all);
    m_pillIDs.append(QUuid());
    for (const ClipCollection &collection : m_app.store.snapshot().collections) {
        auto *pill = new ui::FilterPill(collection.name + QLatin1Char(' ')
                                            + QString::number(m_state->collectionCount(collection.id)),
                                        collection.color, host);
        const QUuid id = collection.id;
        connect(pill, &QAbstractButton::clicked, this, [this, id] { m_state->setCollectionID(id); });
        pill->setFocusPolicy(Qt::NoFocus);
        m_pillsRow->addWidget(pill);
        m_pills.append(pill);
        m_pillIDs.append(id);
    }
    m_pillsRow->addStretch(1);
    // The strip is as high as a pill asks for, plus two pixels. The "All clips" pill is always
    // there to measure, even when there are no collections.
    m_pillsScroll->setFixedHeight(all->sizeHint().height() + 2);
    updatePills();
}

// Without a chosen collection the null id matches the first pill. The second collection of the
// snapshot sits at index 2, after "All clips" and the first collection.
void QuickPanel::updatePills()
{
    const QUuid chosen = m_state->collectionID().value_or(QUuid());
    for (qsizetype i = 0; i < m_pills.size(); ++i)
        m_pills.at(i)->setSelected(m_pillIDs.at(i) == chosen);
}

// Brings the open dialogs in line with what the router wants. It runs for each of the three router
// signals and again at each reopening, so it must do nothing for a sheet that is already as
// wanted.
void QuickPanel::syncSheets()
{
    const bool settings = m_app.sheets.panelSettings();
    const std::optional<Clip> &editor = m_app.sheets.panelEditor();
    const std::optional<Clip> &preview = m_app.sheets.panelPreview();
    // While a sheet is wanted the state is told not to take keys, so that typing meant for the
    // sheet does not move the highlight or paste.
    m_state->setAcceptsKeys(!settings && !editor && !preview);

    auto sync = [this](QPointer<QDialog> &slot, bool wanted, const std::function<QDialog *()> &make,
                       const std::function<void()> &clear) {
        if (!wanted) {
            if (slot) {
                // The slot is emptied before the dialog closes. Closing emits finished(), and the
                // handler below, finding the dialog in no slot, then does not clear the router a
                // second time.
                QDialog *dialog = slot;
                slot = nullptr;
                dialog->close();
            }
            return;
        }
        if (slot)
            return;
        QDialog *dialog = make();
        // The slot is filled before the dialog opens, so that a call of syncSheets() in the
        // meantime finds it and makes no second one.
        slot = dialog;
        connect(dialog, &QDialog::finished, this, [this, dialog, clear] {
            // Dismissed by the user: the slot it shows empties.
            if (m_settingsSheet == dialog || m_editorSheet == dialog || m_previewSheet == dialog)
                clear();
        });
        // open() returns at once, unlike exec(), so the panel goes on with the other sheets and
        // the result comes through finished().
        dialog->open();
    };
    sync(
        m_settingsSheet, settings,
        [this] {
            QDialog *dialog = new SettingsView(m_app, this);
            // The dialog deletes itself once closed, and the slot, being a QPointer, then becomes
            // null by itself. The same holds for the editor and the preview below.
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            return dialog;
        },
        [this] { m_app.sheets.setPanelSettings(false); });
    sync(
        m_editorSheet, editor.has_value(),
        [this] {
            QDialog *dialog = ClipEditor::create(m_app, *m_app.sheets.panelEditor(), this);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            return dialog;
        },
        [this] { m_app.sheets.setPanelEditor(std::nullopt); });
    sync(
        m_previewSheet, preview.has_value(),
        [this] {
            QDialog *dialog = new ClipPreview(m_app, *m_app.sheets.panelPreview(), this);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            return dialog;
        },
        [this] { m_app.sheets.setPanelPreview(std::nullopt); });
}

} // namespace ondrel
