/*
 * Wires the library window's top row to the window state, the store and the services. Data runs in
 * a circle: a click or keystroke writes to the state or the store, and the title, count, symbols
 * and capture button follow when derived or snapshotChanged comes back and showState or
 * showPreferences reads the new values. Keyboard focus of the search field is mirrored both ways,
 * by an event filter in one direction and searchFocusedChanged in the other. Both drop-down menus
 * are filled anew each time they are about to show. Theme colours are applied at construction and
 * again on a palette change.
 */
#include "LibraryHeader.h"

#include "ClipHistory.h"
#include "LibraryWindowState.h"
#include "SymbolMenuButton.h"
#include "clipboard/ClipboardService.h"
#include "logic/ClipLogic.h"
#include "store/ClipStore.h"
#include "store/MultiClip.h"
#include "transfer/TransferService.h"
#include "ui/AppDeps.h"
#include "ui/Controls.h"
#include "ui/SheetRouter.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace ondrel {

namespace {

using ui::pixelFont;

// Replaces one role in a copy of the widget's palette, so its other colours stay as they were. The
// change reaches the widget and its children, not its parent, so a parent may call this from its
// own PaletteChange handler without looping.
void setTextColor(QWidget *widget, QPalette::ColorRole role, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(role, color);
    widget->setPalette(palette);
}

// One line of plain text, cut with an ellipsis when the row is too narrow for it.
class LineLabel : public QLabel {
public:
    explicit LineLabel(QWidget *parent) : QLabel(parent)
    {
        // Plain text keeps a title that holds angle brackets from being read and measured as
        // markup.
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // A plain QLabel asks for the full width of its text as its minimum, which would stop the
    // window from shrinking under a long title. Here a text 200 wide may shrink to 60, while one
    // only 40 wide keeps its 40 and is not cut needlessly.
    QSize minimumSizeHint() const override { return {std::min(60, sizeHint().width()), sizeHint().height()}; }

protected:
    // Replaces QLabel's own drawing, which would clip the text without an ellipsis. The colour
    // comes from the WindowText role, the one that LibraryHeader::restyle sets.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        // Line breaks become spaces before the text is measured, so the width used for the
        // ellipsis is that of the single line really drawn.
        QString line = text();
        line.replace(u'\n', u' ');
        painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(line, Qt::ElideRight, contentsRect().width()));
    }
};

// The clear button of the search box: a filled circle with a cross, in the secondary colour.
class ClearButton : public QAbstractButton {
public:
    explicit ClearButton(QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("clear-search"));
        setAccessibleName(QStringLiteral("Clear search"));
        setToolTip(QStringLiteral("Clear search"));
        // Without a focus policy a click here leaves the keyboard in the text field, so the user
        // can clear the search and type on at once.
        setFocusPolicy(Qt::NoFocus);
        // Set explicitly, because a child widget otherwise takes over its parent's cursor.
        setCursor(Qt::ArrowCursor);
        setFixedSize(14, 14);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor color = ui::Theme::secondary(this);
        // The pressed state is shown by the stronger primary colour alone; there is no other press
        // effect.
        if (isDown())
            color = ui::Theme::primary(this);
        painter.drawPixmap(rect(), ui::Symbols::pixmap(QStringLiteral("xmark.circle.fill"), width(), color,
                                                       devicePixelRatioF()));
    }
};

// Adds an item under a fixed object name, so that it can be found with findChild without relying
// on the text shown. The menu owns the action.
QAction *addNamed(QMenu *menu, const QString &text, const QString &name)
{
    QAction *action = menu->addAction(text);
    action->setObjectName(name);
    return action;
}

} // namespace

// --- LibrarySearchBox ---

LibrarySearchBox::LibrarySearchBox(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("library-search-box"));
    setMinimumWidth(150);
    setMaximumWidth(230);
    // Preferred lets the row squeeze the box from its hint of 230 down to the minimum of 150; the
    // height stays fixed.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    m_glass = new QLabel(this);
    m_glass->setFixedSize(13, 13);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("library-search"));
    m_field->setAccessibleName(QStringLiteral("Search"));
    m_field->setPlaceholderText(QStringLiteral("Search your clipboard"));
    m_field->setFrame(false);
    m_field->setFont(pixelFont(font(), 12));
    // Turns off the focus ring that macOS draws itself, since paintEvent marks focus on the box's
    // border.
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_field->setTextMargins(0, 0, 0, 0);
    m_clear = new ClearButton(this);
    // The field starts empty and textChanged comes only with a change, so the first state has to
    // be set by hand.
    m_clear->setVisible(false);
    row->addWidget(m_glass);
    row->addWidget(m_field, 1);
    row->addWidget(m_clear);
    // Uses textChanged and not textEdited, so the button also follows text set by code, as
    // showState does when the query changes elsewhere.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) { m_clear->setVisible(!text.isEmpty()); });
    // Comes last because it reads and colours m_glass and m_field, which must exist by now.
    restyle();
}

// The width is the same as the maximum, so the box takes all it may have when there is room; the
// height comes from the layout.
QSize LibrarySearchBox::sizeHint() const
{
    return {230, QWidget::sizeHint().height()};
}

// Draws the surface first and the border over it. The border depends on the focus of the child
// field, and a focus change there does not repaint this widget, so LibraryHeader::eventFilter asks
// for the update.
void LibrarySearchBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ui::Scheme scheme = ui::Theme::schemeOf(this);
    QPainterPath path;
    // A pen 1 wide is centred on its path, so the path is moved in by half a unit. In a box 230
    // wide it runs from 0.5 to 229.5 and the stroke covers 0 to 230; without the inset, half of
    // the line would be cut off.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
    painter.fillPath(path, ui::Theme::surface(scheme));
    painter.setPen(QPen(m_field->hasFocus() ? ui::Theme::withOpacity(ui::Theme::accent(), 0.7) : ui::Theme::border(scheme), 1));
    painter.drawPath(path);
}

// restyle sets the palette of the child field only, so it does not bring another PaletteChange
// back to this box.
void LibrarySearchBox::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

// The glass is a pixmap with its colour already drawn in, so a palette change alone would not
// recolour it; it has to be made again from the symbol.
void LibrarySearchBox::restyle()
{
    const ui::Scheme scheme = ui::Theme::schemeOf(this);
    m_glass->setPixmap(ui::Symbols::pixmap(QStringLiteral("magnifyingglass"), 13, ui::Theme::secondary(scheme),
                                           devicePixelRatioF()));
    // The field draws on the box's surface; its text and placeholder in the scheme's colours.
    QPalette palette = m_field->palette();
    // A transparent base lets the rounded surface painted by the box show through the field.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, ui::Theme::primary(scheme));
    palette.setColor(QPalette::PlaceholderText, ui::Theme::secondary(scheme));
    m_field->setPalette(palette);
}

// --- LibraryHeader ---

LibraryHeader::LibraryHeader(LibraryWindowState &state, const AppDeps &app, QWidget *parent)
    : QWidget(parent), m_state(state), m_app(app)
{
    setObjectName(QStringLiteral("library-header"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(28, 26, 28, 18);
    row->setSpacing(10);

    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    m_title = new LineLabel(this);
    m_title->setObjectName(QStringLiteral("library-title"));
    QFont titleFont = pixelFont(font(), 28, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -1);
    m_title->setFont(titleFont);
    m_count = new LineLabel(this);
    m_count->setObjectName(QStringLiteral("library-count"));
    m_count->setFont(pixelFont(font(), 11));
    titles->addWidget(m_title);
    titles->addWidget(m_count);
    row->addLayout(titles, 0);
    // The stretch takes the spare width, so the titles stay at the left and the controls are
    // pushed to the right edge.
    row->addStretch(1);

    m_search = new LibrarySearchBox(this);
    row->addWidget(m_search);

    m_addButton = new SymbolMenuButton(QStringLiteral("plus"), QSize(38, 38), 16, true, this);
    m_addButton->setObjectName(QStringLiteral("add-clip"));
    m_addButton->setToolTip(QStringLiteral("Add clip"));
    m_addButton->setAccessibleName(QStringLiteral("Add clip"));
    m_addMenu = new QMenu(m_addButton);
    m_addMenu->setObjectName(QStringLiteral("add-clip-menu"));
    m_addButton->setMenu(m_addMenu);
    // The menu is filled just before it opens, so its enabled items match the state and the tools
    // of that moment.
    connect(m_addMenu, &QMenu::aboutToShow, this, &LibraryHeader::buildAddMenu);
    row->addWidget(m_addButton);

    m_save = new ui::ToolButton(QStringLiteral("square.and.arrow.down"), QStringLiteral("Save Current Clipboard"), this);
    connect(m_save, &QAbstractButton::clicked, this, [this] { m_app.clipboard.saveCurrentClipboard(); });
    row->addWidget(m_save);

    // The symbol and text given here are only a start: showPreferences replaces them according to
    // the paused preference. A click does not touch the button itself; its look changes once the
    // store reports the new preferences.
    m_capture = new ui::ToolButton(QStringLiteral("pause.fill"), QStringLiteral("Pause capture"), this);
    m_capture->setObjectName(QStringLiteral("capture-toggle"));
    connect(m_capture, &QAbstractButton::clicked, this, [this] {
        // One change of the preferences, published and saved once.
        m_state.store().updatePreferences([](Preferences &p) { p.paused = !p.paused; });
    });
    row->addWidget(m_capture);

    m_layoutButton = new SymbolMenuButton(layoutSymbol(state.viewMode()), QSize(22, 28), 16, false, this);
    m_layoutButton->setObjectName(QStringLiteral("library-layout-menu"));
    m_layoutButton->setToolTip(QStringLiteral("Layout, sorting and history"));
    m_layoutButton->setAccessibleName(QStringLiteral("Layout, sorting and history"));
    m_layoutMenu = new QMenu(m_layoutButton);
    m_layoutMenu->setObjectName(QStringLiteral("library-layout"));
    m_layoutButton->setMenu(m_layoutMenu);
    connect(m_layoutMenu, &QMenu::aboutToShow, this, &LibraryHeader::buildLayoutMenu);
    // The grouping submenu never changes: built once, put back each time the menu is built.
    m_groupMenu = new QMenu(QStringLiteral("Group by"), m_layoutMenu);
    m_groupMenu->setObjectName(QStringLiteral("group-by"));
    // The object name is derived from the text: "Source app" becomes "group-source-app". The text
    // itself is passed to setGrouping, so changing a label here also changes the grouping value
    // that is written.
    for (const char *grouping : {"None", "Source app", "Date"}) {
        const QString name = QString::fromLatin1(grouping);
        connect(addNamed(m_groupMenu, name, QStringLiteral("group-") + name.toLower().replace(u' ', u'-')),
                &QAction::triggered, this, [this, name] { m_state.setGrouping(name); });
    }
    row->addWidget(m_layoutButton);

    QLineEdit *field = m_search->field();
    // The header watches the field's focus from outside, so a plain QLineEdit is enough.
    field->installEventFilter(this);
    // textEdited reports only the user's own edits. The setText in showState therefore does not
    // write the query back to the state.
    connect(field, &QLineEdit::textEdited, this, [this](const QString &text) { m_state.setQuery(text); });
    // clear() changes the text by code and sends no textEdited, so the empty query has to be
    // handed to the state here. The button hides itself through the field's textChanged.
    connect(m_search->clearButton(), &QAbstractButton::clicked, this, [this] {
        m_search->field()->clear();
        m_state.setQuery(QString());
    });

    connect(&state, &LibraryWindowState::derived, this, &LibraryHeader::showState);
    connect(&state, &LibraryWindowState::searchFocusedChanged, this, &LibraryHeader::followSearchFocus);
    // Changes that concern only clips are ignored here; the title and the count follow the derived
    // signal instead.
    connect(&state.store(), &ClipStore::snapshotChanged, this,
            [this](const LibrarySnapshot &, const LibraryChange &change) {
                if (change.preferences || change.reset)
                    showPreferences();
            });

    // The clipboard service's screen tools, unless the window sets others.
    m_tools.captureScreen = [this](bool textOnly) { m_app.clipboard.captureScreen(textOnly); };
    m_tools.pickColor = [this] { m_app.clipboard.pickColor(); };

    // The signals connected above tell only of later changes, so the present colours, state and
    // preferences are applied once by hand.
    restyle();
    showState();
    showPreferences();
}

// Replaces both tools together: one left empty in the argument is cleared, not kept from before.
// The menu shows the difference the next time it opens, as buildAddMenu reads m_tools.
void LibraryHeader::setScreenTools(ScreenTools tools) { m_tools = std::move(tools); }

QLineEdit *LibraryHeader::searchField() const { return m_search->field(); }

QString LibraryHeader::title() const { return m_title->text(); }

QString LibraryHeader::countText() const { return m_count->text(); }

QString LibraryHeader::countLine(qsizetype count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" clip") : QStringLiteral(" clips"))
           + QStringLiteral(" · Local library");
}

// The comparison is exact, case included. "Grid" and any value not named here get the grid symbol,
// so a new view mode needs its own branch to be told apart.
QString LibraryHeader::layoutSymbol(const QString &viewMode)
{
    if (viewMode == QLatin1String("List"))
        return QStringLiteral("list.bullet");
    if (viewMode == QLatin1String("Board"))
        return QStringLiteral("rectangle.split.3x1");
    return QStringLiteral("square.grid.2x2");
}

void LibraryHeader::showState()
{
    m_title->setText(m_state.title());
    m_title->update();
    m_count->setText(countLine(m_state.clips().size()));
    m_count->update();
    QLineEdit *field = m_search->field();
    // setText moves the cursor to the end, even for the same text. While the user types, the field
    // and the query already agree, and skipping the call keeps the cursor where it is, for
    // instance in the middle of a word.
    if (field->text() != m_state.query())
        field->setText(m_state.query());
    m_layoutButton->setSymbol(layoutSymbol(m_state.viewMode()));
}

// The capture button names what a click will do, not the present state: while paused it shows the
// play symbol and "Resume capture". The save button is visible in manual mode only.
void LibraryHeader::showPreferences()
{
    const Preferences &preferences = m_state.store().snapshot().preferences;
    m_save->setVisible(preferences.captureMode == CaptureMode::manual);
    const QString title = preferences.paused ? QStringLiteral("Resume capture") : QStringLiteral("Pause capture");
    m_capture->setSymbol(preferences.paused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill"));
    m_capture->setToolTip(title);
    m_capture->setAccessibleName(title);
}

// Moves the real keyboard focus to match the state's flag. It acts only when the two differ, which
// ends the circle: setFocus raises FocusIn, eventFilter sets the flag that is already true, and a
// further call finds nothing to do.
void LibraryHeader::followSearchFocus()
{
    QLineEdit *field = m_search->field();
    if (m_state.searchFocused() && !field->hasFocus()) {
        field->setFocus(Qt::ShortcutFocusReason);
        // Focus asked for through the state selects the old query, so the next key typed replaces
        // it.
        field->selectAll();
    } else if (!m_state.searchFocused() && field->hasFocus()) {
        field->clearFocus();
    }
}

// Carries the field's focus into the state, the reverse of followSearchFocus. It only observes:
// the base class result is returned, so the field still handles the event itself.
bool LibraryHeader::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_search->field()) {
        if (event->type() == QEvent::FocusIn) {
            m_state.setSearchFocused(true);
            m_search->update();
        } else if (event->type() == QEvent::FocusOut) {
            // A menu or another window taking the keyboard for a while leaves the field focused.
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
                m_state.setSearchFocused(false);
            // Repainted for each kind of focus loss, even where the flag stays set, because the
            // border is drawn from the field's real focus.
            m_search->update();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LibraryHeader::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

// Both labels draw with their WindowText colour, so setting that role is enough. It touches only
// the children's palettes and so does not set off changeEvent here again.
void LibraryHeader::restyle()
{
    setTextColor(m_title, QPalette::WindowText, ui::Theme::primary(this));
    setTextColor(m_count, QPalette::WindowText, ui::Theme::secondary(this));
}

void LibraryHeader::buildAddMenu()
{
    ClipStore &store = m_state.store();
    // Clearing deletes the actions the menu owns, and their connections go with them, so reopening
    // the menu does not make one click act twice.
    m_addMenu->clear();
    connect(addNamed(m_addMenu, QStringLiteral("Save Current Clipboard"), QStringLiteral("add-save-clipboard")),
            &QAction::triggered, this, [this] { m_app.clipboard.saveCurrentClipboard(); });
    QAction *note = addNamed(m_addMenu, QStringLiteral("Quick note"), QStringLiteral("add-quick-note"));
    // It opens the editor: disabled while there is none.
    note->setEnabled(m_app.sheets.hasWindow(SheetRouter::Window::editor));
    connect(note, &QAction::triggered, this, [this] {
        // The state is refreshed before its collection is read, so the note is given the
        // collection as it stands after the refresh.
        m_state.refresh();
        m_app.sheets.note(m_state.collection());
    });
    // The item is left out, not disabled, while a Multi-Clip is already running.
    if (!store.multiClip().running())
        connect(addNamed(m_addMenu, QStringLiteral("Start Multi-Clip"), QStringLiteral("add-multi-clip")),
                &QAction::triggered, this, [this] { m_state.store().multiClip().begin(); });
    connect(addNamed(m_addMenu, QStringLiteral("Import files…"), QStringLiteral("add-import-files")),
            &QAction::triggered, this, [this] { m_app.transfer.importFiles(); });
    m_addMenu->addSeparator();
    QAction *screenshot = addNamed(m_addMenu, QStringLiteral("Capture screenshot"), QStringLiteral("add-screenshot"));
    QAction *screenText = addNamed(m_addMenu, QStringLiteral("Capture screen text"), QStringLiteral("add-screen-text"));
    QAction *color = addNamed(m_addMenu, QStringLiteral("Pick a color"), QStringLiteral("add-pick-color"));
    // Both capture items use the one captureScreen tool and differ only in the flag passed, so
    // they are enabled or disabled together.
    screenshot->setEnabled(bool(m_tools.captureScreen));
    screenText->setEnabled(bool(m_tools.captureScreen));
    color->setEnabled(bool(m_tools.pickColor));
    // The tool is looked up again at the click, as setScreenTools may have replaced or emptied it
    // since the menu was built; calling an empty std::function throws.
    connect(screenshot, &QAction::triggered, this, [this] {
        if (m_tools.captureScreen)
            m_tools.captureScreen(false);
    });
    connect(screenText, &QAction::triggered, this, [this] {
        if (m_tools.captureScreen)
            m_tools.captureScreen(true);
    });
    connect(color, &QAction::triggered, this, [this] {
        if (m_tools.pickColor)
            m_tools.pickColor();
    });
}

void LibraryHeader::buildLayoutMenu()
{
    // This reference serves only to decide which items are enabled now. The handlers below ask the
    // store again instead of capturing it.
    const ClipList &clips = m_state.store().clips();
    // Deletes the view and sort actions made last time. The submenu's entry belongs to m_groupMenu
    // and not to this menu, so it survives and can be added again below.
    m_layoutMenu->clear();
    for (const char *mode : {"Grid", "List", "Board"}) {
        const QString name = QString::fromLatin1(mode);
        connect(addNamed(m_layoutMenu, name, QStringLiteral("view-") + name.toLower()), &QAction::triggered, this,
                [this, name] { m_state.setViewMode(name); });
    }
    m_layoutMenu->addSeparator();
    for (const QString &sorting : ClipLogic::sortOrders()) {
        QAction *action = addNamed(m_layoutMenu, sorting, QStringLiteral("sort-") + sorting.toLower().replace(u' ', u'-'));
        // The sort order is captured by value because the handler runs long after the loop. The
        // inner lambda only borrows it, so updatePreferences has to call it before returning.
        connect(action, &QAction::triggered, this, [this, sorting] {
            m_state.store().updatePreferences([&](Preferences &p) { p.sorting = sorting; });
            // A manual order is one list: sections would break it up.
            if (sorting == QLatin1String("Manual"))
                m_state.setGrouping(QStringLiteral("None"));
        });
    }
    m_layoutMenu->addSeparator();
    m_layoutMenu->addMenu(m_groupMenu);
    m_layoutMenu->addSeparator();
    QAction *history = addNamed(m_layoutMenu, QStringLiteral("Clear unfavorited history…"), QStringLiteral("clear-history"));
    history->setEnabled(ClipHistory::hasHistory(clips));
    // Nothing is deleted here: the click only places a pending deletion in the window state. When
    // there is nothing to delete by then, the state is left alone.
    connect(history, &QAction::triggered, this, [this] {
        // The clips that count as history at the moment of the click; the confirmation
        // checks them again.
        if (auto deletion = ClipHistory::clearHistoryDeletion(m_state.store().clips()))
            m_state.setDeletion(std::move(deletion));
    });
    QAction *all = addNamed(m_layoutMenu, QStringLiteral("Clear all clips…"), QStringLiteral("clear-all"));
    // Unlike the history item, this one needs just one clip of whatever sort to be enabled.
    all->setEnabled(!clips.isEmpty());
    connect(all, &QAction::triggered, this, [this] {
        if (auto deletion = ClipHistory::clearAllDeletion(m_state.store().clips()))
            m_state.setDeletion(std::move(deletion));
    });
}

} // namespace ondrel
