#include "LibraryWindow.h"

#include "ClipHistory.h"
#include "ClipSearchSuggestions.h"
#include "CollectionEdits.h"
#include "CollectionNameDialog.h"
#include "LibraryFilterRow.h"
#include "LibraryFooter.h"
#include "LibraryHeader.h"
#include "LibrarySidebar.h"
#include "LibraryWindowState.h"
#include "clipboard/ClipboardService.h"
#include "clips/ClipBatchActions.h"
#include "clips/ClipDragSource.h"
#include "clips/ClipItemFactory.h"
#include "clips/ClipMenu.h"
#include "clips/LazyClipArea.h"
#include "clips/LibraryCommands.h"
#include "clips/board/BoardView.h"
#include "editor/ClipEditor.h"
#include "inspect/ClipPreview.h"
#include "clips/cards/ClipCardFactory.h"
#include "hotkeys/ShortcutService.h"
#include "onboarding/OnboardingSheet.h"
#include "settings/SettingsView.h"
#include "pasteboard/DropPayload.h"
#include "store/ClipStore.h"
#include "transfer/TransferService.h"
#include "ui/AppDeps.h"
#include "ui/Appearance.h"
#include "ui/EmptyLibrary.h"
#include "ui/SheetRouter.h"
#include "ui/SupportPage.h"
#include "ui/Theme.h"
#include "ui/WindowFront.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace ondrel {

namespace {

constexpr int kSideInset = 28;

// Every label of an alert shows its text as it is (error texts quote outside data).
void plainTexts(QMessageBox *box)
{
    box->setTextFormat(Qt::PlainText);
    for (QLabel *label : box->findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
}

// An alert at least as wide as its title needs in the window manager's title bar: a message
// box sizes itself to its texts, and a short text under a title of similar length left the
// title cut ("Delet… clip?") between the bar's icon and buttons. The bar's font is the
// desktop's, unknown here: the title is measured bold and a third larger than ours, with room
// for an icon and three buttons.
void fitTitle(QMessageBox *box)
{
    QFont font = box->font();
    font.setBold(true);
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 4 / 3);
    else
        font.setPixelSize(font.pixelSize() * 4 / 3);
    const int width = QFontMetrics(font).horizontalAdvance(box->windowTitle()) + 160;
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      grid->columnCount());
}

// The main column's background.
class Canvas : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), ui::Theme::canvas(this));
    }
};

// The 1-pixel line between the sidebar and the main column.
class Rule : public QWidget {
public:
    explicit Rule(QWidget *parent) : QWidget(parent) { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), ui::Theme::sidebar(this));
        p.fillRect(rect(), ui::Theme::border(this));
    }
};

// The runtime's name of the window a sheet is; none for the first-run card, which is no
// window a request opens.
std::optional<SheetRouter::Window> windowOf(LibraryWindow::Sheet sheet)
{
    switch (sheet) {
    case LibraryWindow::Sheet::settings:
        return SheetRouter::Window::settings;
    case LibraryWindow::Sheet::editor:
        return SheetRouter::Window::editor;
    case LibraryWindow::Sheet::preview:
        return SheetRouter::Window::preview;
    case LibraryWindow::Sheet::onboarding:
        break;
    }
    return std::nullopt;
}

} // namespace

QMap<LibraryWindow::Sheet, LibraryWindow::SheetFactory> defaultLibrarySheets()
{
    QMap<LibraryWindow::Sheet, LibraryWindow::SheetFactory> sheets;
    sheets.insert(LibraryWindow::Sheet::onboarding,
                  [](LibraryWindow &window) -> QDialog * { return new OnboardingSheet(window.app(), &window); });
    // The clip editor, on the clip the runtime's editor slot holds.
    sheets.insert(LibraryWindow::Sheet::editor, [](LibraryWindow &window) -> QDialog * {
        const std::optional<Clip> &clip = window.app().sheets.editor();
        return clip ? ClipEditor::create(window.app(), *clip, &window) : nullptr;
    });
    sheets.insert(LibraryWindow::Sheet::settings,
                  [](LibraryWindow &window) -> QDialog * { return new SettingsView(window.app(), &window); });
    // The clip preview, on the clip the runtime's preview slot holds. Having it switches on
    // every entry to it (the runtime hears of it from the window).
    sheets.insert(LibraryWindow::Sheet::preview, [](LibraryWindow &window) -> QDialog * {
        const std::optional<Clip> &clip = window.app().sheets.preview();
        return clip ? new ClipPreview(window.app(), *clip, &window) : nullptr;
    });
    return sheets;
}

LibraryWindow::LibraryWindow(const AppDeps &app, QWidget *parent) : QMainWindow(parent), m_app(app)
{
    setWindowTitle(QStringLiteral("Ondrel"));
    setObjectName(QStringLiteral("library"));
    resize(kDefaultSize);
    setMinimumSize(kMinimumSize);
    setAcceptDrops(true);
    // Sheets and alerts take the window's light or dark palette.
    setAttribute(Qt::WA_WindowPropagation);

    m_state = new LibraryWindowState(app.store, this);
    m_commands = new LibraryCommands(*m_state, app, this);
    m_sheetFactories = defaultLibrarySheets();
    for (Sheet sheet : {Sheet::settings, Sheet::editor, Sheet::preview})
        m_app.sheets.setWindowAvailable(*windowOf(sheet), m_sheetFactories.contains(sheet));
    buildFrame();
    buildMenus();
    updateWindowEntries();
    connect(&app.sheets, &SheetRouter::windowsChanged, this, &LibraryWindow::updateWindowEntries);

    ClipStore &store = app.store;
    connect(m_state, &LibraryWindowState::derived, this, &LibraryWindow::updateContent);
    connect(&store, &ClipStore::snapshotChanged, this, [this](const LibrarySnapshot &snapshot, const LibraryChange &change) {
        // Records changed in place show at once; new, removed and moved clips come with the
        // next derivation.
        if (change.reset || change.collections)
            m_clips->allItemsChanged();
        else if (!change.updated.isEmpty())
            m_clips->itemsChanged(change.updated);
        if ((change.preferences || change.reset) && snapshot.preferences.appearance != m_appearance)
            applyAppearance();
        if (change.preferences || change.reset)
            m_filters->setVisible(snapshot.preferences.showFilters);
    });
    connect(&store, &ClipStore::errorChanged, this, &LibraryWindow::syncErrorAlert);
    connect(m_state, &LibraryWindowState::addCollectionChanged, this, &LibraryWindow::syncCollectionDialogs);
    connect(m_state, &LibraryWindowState::renameCollectionChanged, this, &LibraryWindow::syncCollectionDialogs);
    connect(m_state, &LibraryWindowState::collectionNameChanged, this, [this] {
        for (CollectionNameDialog *dialog : {m_newCollection.data(), m_renameDialog.data()})
            if (dialog && dialog->field()->text() != m_state->collectionName())
                dialog->field()->setText(m_state->collectionName());
    });
    connect(m_state, &LibraryWindowState::deletionChanged, this, &LibraryWindow::syncDeleteConfirmation);
    connect(m_state, &LibraryWindowState::libraryFocusedChanged, this, [this] {
        if (m_state->libraryFocused() && !m_clips->hasFocus() && m_clips->isVisible())
            m_clips->setFocus(Qt::OtherFocusReason);
    });
    connect(&app.sheets, &SheetRouter::showingOnboardingChanged, this, [this] {
        // The global shortcuts stay silent while the first-run card shows.
        m_app.shortcuts.applyShortcuts();
        syncSheets();
    });
    connect(&app.sheets, &SheetRouter::settingsChanged, this, &LibraryWindow::syncSheets);
    connect(&app.sheets, &SheetRouter::editorChanged, this, &LibraryWindow::syncSheets);
    connect(&app.sheets, &SheetRouter::previewChanged, this, &LibraryWindow::syncSheets);

    auto *find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    connect(find, &QShortcut::activated, this, [this] { m_state->setSearchFocused(true); });

    applyAppearance();
    updateContent();
}

QRect LibraryWindow::initialGeometry(const QRect &available)
{
    // Room for the title bar and borders the window manager adds around the window.
    const QMargins frame(8, 40, 8, 8);
    const QSize room = available.marginsRemoved(frame).size();
    const QSize size = kDefaultSize.boundedTo(room).expandedTo(kMinimumSize);
    QRect outer(QPoint(), size.grownBy(frame));
    outer.moveCenter(available.center());
    // On a screen smaller than the minimum, the title bar stays on it.
    outer.moveTopLeft(QPoint(std::max(outer.left(), available.left()), std::max(outer.top(), available.top())));
    return outer.marginsRemoved(frame);
}

void LibraryWindow::placeOnScreen()
{
    if (const QScreen *screen = this->screen())
        setGeometry(initialGeometry(screen->availableGeometry()));
}

void LibraryWindow::bringForward() { ui::bringForward(this, m_app.workspace); }

LibraryWindow::~LibraryWindow()
{
    // The runtime outlives the window: its reopen callback must not reach a dead window (the
    // callback checks its guard, and is dropped here as well).
    m_app.sheets.openLibraryWindow = nullptr;
}

void LibraryWindow::buildFrame()
{
    auto *root = new QWidget(this);
    auto *row = new QHBoxLayout(root);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_sidebar = new LibrarySidebar(*m_state, m_app, root);
    row->addWidget(m_sidebar);
    row->addWidget(new Rule(root));

    auto *main = new Canvas(root);
    main->setObjectName(QStringLiteral("library-main"));
    auto *column = new QVBoxLayout(main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The header (title, count, search and the commands), the search completion while the
    // search field has the focus, and the filter row while the preferences show it.
    m_header = new LibraryHeader(*m_state, m_app, main);
    column->addWidget(m_header);
    column->addWidget(new ClipSearchSuggestions(*m_state, main));
    m_filters = new LibraryFilterRow(*m_state, main);
    m_filters->setVisible(m_app.store.snapshot().preferences.showFilters);
    column->addWidget(m_filters);

    // The clips, or the empty state.
    m_clipArea = new QStackedWidget(main);
    m_empty = new ui::EmptyLibrary(m_app.store, m_clipArea);
    m_empty->setObjectName(QStringLiteral("empty-library"));
    connect(m_empty, &ui::EmptyLibrary::actionTriggered, this, &LibraryWindow::emptyStateAction);
    ClipPresentation presentation{m_app.store, &m_app};
    presentation.previews = m_app.cardPreviews;
    presentation.menuRequested = [this](const QUuid &id, QPoint globalPos) { showClipMenu(id, globalPos); };
    m_dragSource = new ClipDragSource(m_app.store, this);
    presentation.dragRequested = [this](QWidget *handle, const QUuid &id) { dragClip(handle, id); };
    m_cardFactory = std::make_unique<ClipCardFactory>(presentation);
    m_rowFactory = std::make_unique<ClipRowFactory>(presentation);
    m_clips = new LazyClipArea(m_cardFactory.get(), m_clipArea);
    m_clips->setObjectName(QStringLiteral("library-clips"));
    m_clips->installEventFilter(this);
    connect(m_clips, &LazyClipArea::clicked, this, &LibraryWindow::clickClip);
    connect(m_clips, &LazyClipArea::doubleClicked, this, [this](const QUuid &id) {
        if (const Clip *clip = m_app.store.clip(id))
            m_app.sheets.inspect(*clip);
    });
    connect(m_clips, &LazyClipArea::contextMenuRequested, this, &LibraryWindow::showClipMenu);
    // Clips dropped on a card or row go in front of it in the manual order; the other drops
    // are imported like drops on the rest of the window.
    auto manual = [this] { return m_app.store.snapshot().preferences.sorting == QLatin1String("Manual"); };
    new ClipDropTarget(
        m_clips->viewport(), [this, manual](QPoint pos) { return manual() && !m_clips->itemAt(pos).isNull(); },
        [this](const QSet<QUuid> &ids, QPoint pos) {
            const QUuid target = m_clips->itemAt(pos);
            if (!target.isNull())
                m_commands->reorderBefore(ids, target);
        });
    m_clipArea->addWidget(m_empty);
    m_clipArea->addWidget(m_clips);

    // The board layout: one compact column of cards per board column.
    m_board = new BoardView(*m_state, m_app, m_clipArea);
    m_board->setObjectName(QStringLiteral("library-board"));
    m_board->setSideInset(kSideInset);
    m_board->setMenuRequested([this](const QUuid &id, QPoint globalPos) { showClipMenu(id, globalPos); });
    m_board->setDragRequested([this](QWidget *handle, const QUuid &id) { dragClip(handle, id); });
    m_board->setReorder([this](const QSet<QUuid> &ids, const QUuid &target) {
        return m_commands->reorderBefore(ids, target);
    });
    connect(m_board, &BoardView::clipClicked, this, &LibraryWindow::clickClip);
    m_clipArea->addWidget(m_board);
    column->addWidget(m_clipArea, 1);

    // The footer: the status line and the batch actions on the selection.
    column->addWidget(new LibraryFooter(*m_state, m_app, *m_commands, main));

    row->addWidget(main, 1);
    setCentralWidget(root);
}

void LibraryWindow::buildMenus()
{
    ClipStore &store = m_app.store;
    auto named = [](QAction *action, const char *name) {
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };

    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    // One "New note" for the menu and the key: it takes the collection on show, because the
    // menu lives in this window.
    QAction *note = named(file->addAction(QStringLiteral("New note"), this, &LibraryWindow::newNote), "menu-new-note");
    note->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    named(file->addAction(QStringLiteral("Save Current Clipboard"), this,
                          [this] { m_app.clipboard.saveCurrentClipboard(); }),
          "menu-save-clipboard");
    QAction *importFiles =
        named(file->addAction(QStringLiteral("Import files…"), this, [this] { m_app.transfer.importFiles(); }),
              "menu-import-files");
    importFiles->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    QAction *importLibrary =
        named(file->addAction(QStringLiteral("Import library…"), this, [this] { m_app.transfer.importLibrary(); }),
              "menu-library-import");
    QAction *exportLibrary =
        named(file->addAction(QStringLiteral("Export library…"), this, [this] { m_app.transfer.exportLibrary(); }),
              "menu-library-export");
    auto followRecovery = [importLibrary, exportLibrary](bool needsRecovery) {
        importLibrary->setEnabled(!needsRecovery);
        exportLibrary->setEnabled(!needsRecovery);
    };
    followRecovery(store.needsRecovery());
    connect(&store, &ClipStore::needsRecoveryChanged, this, followRecovery);
    file->addSeparator();
    named(file->addAction(QStringLiteral("Quick Paste"), this, [this] { m_app.togglePanel(false); }),
          "menu-quick-paste");
    named(file->addAction(QStringLiteral("Show shelf"), this, [this] { m_app.togglePanel(true); }),
          "menu-show-shelf");
    file->addSeparator();
    QAction *settings = named(file->addAction(QStringLiteral("Settings…"), this,
                                              [this] { m_app.sheets.showSettings(QStringLiteral("General")); }),
                              "menu-settings");
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    file->addSeparator();
    QAction *quit = named(file->addAction(QStringLiteral("Quit Ondrel"), this, [this] { m_app.quit(); }),
                          "menu-quit");
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    named(help->addAction(QStringLiteral("Ondrel Support"), this, [] { SupportPage::open(); }),
          "menu-support")
        ->setEnabled(SupportPage::available());
    named(help->addAction(QStringLiteral("Quick start"), this, [this] { m_app.sheets.setShowingOnboarding(true); }),
          "menu-quick-start");
}

void LibraryWindow::setSheetFactory(Sheet sheet, SheetFactory factory)
{
    if (factory)
        m_sheetFactories.insert(sheet, std::move(factory));
    else
        m_sheetFactories.remove(sheet);
    if (const std::optional<SheetRouter::Window> window = windowOf(sheet))
        m_app.sheets.setWindowAvailable(*window, m_sheetFactories.contains(sheet));
    syncSheets();
}

void LibraryWindow::updateWindowEntries()
{
    // A new note opens in the editor: without one there is nothing to create it in.
    const bool editor = m_app.sheets.hasWindow(SheetRouter::Window::editor);
    const bool settings = m_app.sheets.hasWindow(SheetRouter::Window::settings);
    findChild<QAction *>(QStringLiteral("menu-new-note"))->setEnabled(editor);
    findChild<QAction *>(QStringLiteral("menu-settings"))->setEnabled(settings);
    m_empty->button()->setVisible(m_empty->isSearching() || editor);
}

QDialog *LibraryWindow::sheet(Sheet sheet) const { return m_sheets.value(sheet); }

QDialog *LibraryWindow::collectionDialog() const
{
    if (m_newCollection)
        return m_newCollection;
    return m_renameDialog;
}

void LibraryWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    QPointer<LibraryWindow> self(this);
    m_app.sheets.openLibraryWindow = [self] {
        // Showing the window installs this callback again, which ends this very closure: work
        // on a local copy of the guard.
        const QPointer<LibraryWindow> window = self;
        if (window)
            window->bringForward();
    };
    if (event->spontaneous())
        return;
    m_state->applyDefaults();
    applyAppearance();
    // The dialogs wait until the window manager has shown the window (its first expose).
    if (QWindow *handle = windowHandle()) {
        handle->removeEventFilter(this);
        handle->installEventFilter(this);
        if (handle->isExposed()) {
            m_onScreen = true;
            syncDialogs();
        }
    }
}

void LibraryWindow::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    // Minimised windows keep their dialogs; a closed window waits for its next showing.
    if (!event->spontaneous())
        m_onScreen = false;
}

void LibraryWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isActiveWindow())
        return;
    // A click on the window while one of its dialogs is open (the first-run card, an alert)
    // hands the keys to that dialog, which is the only thing the window answers to.
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || modal == this || !modal->parentWidget() || modal->parentWidget()->window() != this)
        return;
    QMetaObject::invokeMethod(
        modal,
        [modal = QPointer<QWidget>(modal)] {
            if (modal && modal->isVisible() && !modal->isActiveWindow())
                modal->activateWindow();
        },
        Qt::QueuedConnection);
}

bool LibraryWindow::canShowDialogs() const { return isVisible() && m_onScreen; }

void LibraryWindow::syncDialogs()
{
    syncSheets();
    syncErrorAlert();
    syncCollectionDialogs();
    syncDeleteConfirmation();
}

void LibraryWindow::closeEvent(QCloseEvent *event)
{
    // The application keeps running without the window; showing it again brings back the
    // same view.
    event->ignore();
    hide();
}

bool LibraryWindow::acceptsDrop(const QMimeData &data) const { return DropPayload::accepts(data); }

bool LibraryWindow::importDrop(const QMimeData &data) { return m_app.transfer.dropped(data); }

void LibraryWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (acceptsDrop(*event->mimeData()))
        event->acceptProposedAction();
}

void LibraryWindow::dragMoveEvent(QDragMoveEvent *event)
{
    if (acceptsDrop(*event->mimeData()))
        event->acceptProposedAction();
}

void LibraryWindow::dropEvent(QDropEvent *event)
{
    if (importDrop(*event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void LibraryWindow::dragClip(QWidget *handle, const QUuid &id)
{
    const Clip *clip = m_app.store.clip(id);
    if (!clip)
        return;
    m_dragSource->start(handle, ClipBatchActions::dragged(*clip, m_state->selectedClips().toList()), id);
}

void LibraryWindow::applyAppearance()
{
    m_appearance = m_app.store.snapshot().preferences.appearance;
    ui::Appearance::apply(this, m_appearance);
}

void LibraryWindow::updateContent()
{
    const LibraryWindowState &state = *m_state;
    if (state.clips().isEmpty()) {
        m_empty->setSearching(state.searchRestricted());
        m_empty->button()->setVisible(state.searchRestricted() || m_app.sheets.hasWindow(SheetRouter::Window::editor));
        m_clipArea->setCurrentWidget(m_empty);
    } else {
        m_clipArea->setCurrentWidget(state.viewMode() == LibraryWindowState::kBoard ? static_cast<QWidget *>(m_board)
                                                                                    : m_clips);
    }
    // The board follows the state on its own; the clip area waits until it is shown again.
    if (state.viewMode() == LibraryWindowState::kBoard) {
        m_shownGeneration = 0;
        m_shownGrouping.clear();
        m_shownFocus = state.selection().focusedID;
        return;
    }

    // Grid or list.
    const bool list = state.viewMode() == QLatin1String("List");
    ClipItemFactory *factory = list ? m_rowFactory.get() : m_cardFactory.get();
    const ClipAreaMode mode = list ? ClipAreaMode::list : ClipAreaMode::grid;
    if (m_clips->mode() != mode) {
        m_clips->setItemFactory(nullptr);
        m_clips->setMode(mode);
    }
    // The sections are given again only when the list or its grouping changed.
    if (state.listGeneration() != m_shownGeneration || state.grouping() != m_shownGrouping) {
        m_shownGeneration = state.listGeneration();
        m_shownGrouping = state.grouping();
        QList<ClipSection> sections;
        sections.reserve(state.groups().size());
        // One group holds the whole visible list: it is shared, not copied.
        if (state.groups().size() == 1) {
            sections.append({state.groups().constFirst().title, state.visibleIDs()});
        } else {
            for (const SharedClipGroup &group : state.groups()) {
                ClipSection section{group.title, {}};
                section.ids.reserve(group.clips.size());
                for (const Clip &clip : group.clips)
                    section.ids.append(clip.id);
                sections.append(std::move(section));
            }
        }
        m_clips->setSections(sections);
    }
    const ClipSelection &selection = state.selection();
    m_clips->setSelection(selection.ids, selection.focusedID.value_or(QUuid()));
    if (m_clips->itemFactory() != factory)
        m_clips->setItemFactory(factory);
    // A focus moved by the keyboard (or anything but a click) is scrolled to the middle.
    if (selection.focusedID != m_shownFocus) {
        m_shownFocus = selection.focusedID;
        if (selection.focusedID)
            m_clips->scrollToCentre(*selection.focusedID);
    }
}

void LibraryWindow::emptyStateAction()
{
    m_state->refresh();
    if (m_state->searchRestricted())
        m_state->clearRestrictions();
    else
        m_app.sheets.note(m_state->collection());
}

void LibraryWindow::newNote()
{
    m_state->refresh();
    m_app.sheets.note(m_state->collection());
}

void LibraryWindow::clickClip(const QUuid &id, Qt::KeyboardModifiers modifiers)
{
    m_state->refresh();
    m_state->setLibraryFocused(true);
    m_state->setSearchFocused(false);
    ClipSelection selection = m_state->selection();
    selection.select(id, m_state->visibleIDs(), modifiers.testFlag(Qt::ShiftModifier),
                     modifiers.testFlag(Qt::ControlModifier));
    // The clicked clip is where the pointer is: moving it to the middle would put another
    // clip under a second click.
    m_shownFocus = selection.focusedID;
    m_state->setSelection(selection);
}

void LibraryWindow::showClipMenu(const QUuid &id, const QPoint &globalPos)
{
    const Clip *clip = m_app.store.clip(id);
    if (!clip)
        return;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("clip-menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    ClipMenu::Options options;
    if (m_state->viewMode() == LibraryWindowState::kBoard)
        options.boardColumns = m_state->boardColumns();
    ClipMenu::populate(*menu, *clip, m_app, options);
    menu->popup(globalPos);
}

bool LibraryWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == windowHandle() && event->type() == QEvent::Expose && !m_onScreen) {
        // After the expose has been handled, the window is known to be on the screen.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_onScreen || !isVisible() || !windowHandle() || !windowHandle()->isExposed())
                    return;
                m_onScreen = true;
                syncDialogs();
            },
            Qt::QueuedConnection);
        return QMainWindow::eventFilter(watched, event);
    }
    if (watched == m_clips) {
        switch (event->type()) {
        case QEvent::KeyPress:
            // The library's keys first; the rest (Home, End, the page keys) scroll the area.
            if (m_commands->handleKey(*static_cast<QKeyEvent *>(event)))
                return true;
            break;
        case QEvent::FocusIn:
            m_state->setLibraryFocused(true);
            break;
        case QEvent::FocusOut:
            m_state->setLibraryFocused(false);
            break;
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- Sheets ---------------------------------------------------------------------------------

bool LibraryWindow::sheetWanted(Sheet sheet) const
{
    switch (sheet) {
    case Sheet::settings:
        return m_app.sheets.settings();
    case Sheet::editor:
        return m_app.sheets.editor().has_value();
    case Sheet::preview:
        return m_app.sheets.preview().has_value();
    case Sheet::onboarding:
        return m_app.sheets.showingOnboarding();
    }
    return false;
}

void LibraryWindow::syncSheets()
{
    for (Sheet sheet : {Sheet::settings, Sheet::editor, Sheet::preview, Sheet::onboarding}) {
        QPointer<QDialog> dialog = m_sheets.value(sheet);
        const bool wanted = sheetWanted(sheet);
        if (!wanted && dialog) {
            m_sheets.remove(sheet);
            dialog->disconnect(this);
            dialog->done(QDialog::Accepted);
            dialog->deleteLater();
        } else if (wanted && !dialog && canShowDialogs()) {
            const SheetFactory factory = m_sheetFactories.value(sheet);
            if (!factory)
                continue;
            QDialog *made = factory(*this);
            if (!made)
                continue;
            ui::makeSheet(made);
            m_sheets.insert(sheet, made);
            connect(made, &QDialog::finished, this, [this, sheet] { sheetFinished(sheet); });
            made->open();
        }
    }
}

void LibraryWindow::sheetFinished(Sheet sheet)
{
    // The sheet closed by itself: its field goes back, so the runtime knows it is gone.
    if (QPointer<QDialog> dialog = m_sheets.take(sheet))
        dialog->deleteLater();
    switch (sheet) {
    case Sheet::settings:
        m_app.sheets.setSettings(false);
        break;
    case Sheet::editor:
        m_app.sheets.setEditor(std::nullopt);
        break;
    case Sheet::preview:
        m_app.sheets.setPreview(std::nullopt);
        break;
    case Sheet::onboarding:
        m_app.sheets.setShowingOnboarding(false);
        break;
    }
}

// ---- Dialogs --------------------------------------------------------------------------------

void LibraryWindow::syncErrorAlert()
{
    const QString error = m_app.store.error();
    if (error.isEmpty()) {
        if (m_errorAlert) {
            QPointer<QMessageBox> box = m_errorAlert;
            m_errorAlert = nullptr;
            box->disconnect(this);
            box->done(0);
            box->deleteLater();
        }
        return;
    }
    if (m_errorAlert) {
        m_errorAlert->setInformativeText(error);
        plainTexts(m_errorAlert);
        return;
    }
    if (!canShowDialogs())
        return;
    const QString title = QStringLiteral("Couldn’t complete that");
    auto *box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("store-error"));
    box->setWindowModality(Qt::WindowModal);
    box->setInformativeText(error);
    plainTexts(box);
    fitTitle(box);
    m_errorAlert = box;
    connect(box, &QDialog::finished, this, [this, box] {
        // Dismissed in any way: the error is over.
        if (m_errorAlert == box)
            m_errorAlert = nullptr;
        box->deleteLater();
        m_app.store.clearError();
    });
    box->open();
}

void LibraryWindow::syncCollectionDialogs()
{
    if (!m_state->addCollection() && m_newCollection) {
        QPointer<CollectionNameDialog> dialog = m_newCollection;
        m_newCollection = nullptr;
        dialog->disconnect(this);
        dialog->done(QDialog::Rejected);
        dialog->deleteLater();
    }
    if (!m_state->renameCollection() && m_renameDialog) {
        QPointer<CollectionNameDialog> dialog = m_renameDialog;
        m_renameDialog = nullptr;
        dialog->disconnect(this);
        dialog->done(QDialog::Rejected);
        dialog->deleteLater();
    }
    if (!canShowDialogs())
        return;

    auto open = [this](const QString &title, const QString &placeholder, const QString &action, const char *name) {
        auto *dialog = new CollectionNameDialog(title, placeholder, action, this);
        dialog->setObjectName(QString::fromLatin1(name));
        dialog->field()->setText(m_state->collectionName());
        connect(dialog->field(), &QLineEdit::textEdited, m_state, &LibraryWindowState::setCollectionName);
        return dialog;
    };
    if (m_state->addCollection() && !m_newCollection) {
        CollectionNameDialog *dialog =
            open(QStringLiteral("New collection"), QStringLiteral("Collection name"), QStringLiteral("Create"),
                 "new-collection");
        m_newCollection = dialog;
        connect(dialog, &QDialog::accepted, this, &LibraryWindow::createCollection);
        connect(dialog, &QDialog::finished, this, [this, dialog] {
            if (m_newCollection == dialog)
                m_newCollection = nullptr;
            dialog->deleteLater();
            m_state->setAddCollection(false);
        });
        dialog->open();
    }
    if (m_state->renameCollection() && !m_renameDialog) {
        CollectionNameDialog *dialog =
            open(QStringLiteral("Rename collection"), QStringLiteral("Name"), QStringLiteral("Save"),
                 "rename-collection");
        m_renameDialog = dialog;
        connect(dialog, &QDialog::accepted, this, &LibraryWindow::saveRename);
        connect(dialog, &QDialog::finished, this, [this, dialog] {
            if (m_renameDialog == dialog)
                m_renameDialog = nullptr;
            dialog->deleteLater();
            m_state->setRenameCollection(std::nullopt);
        });
        dialog->open();
    }
}

void LibraryWindow::createCollection()
{
    // The store trims the name and refuses an empty, too long or taken one without a word.
    m_app.store.addCollection(m_state->collectionName());
    m_state->setCollectionName(QString());
}

void LibraryWindow::saveRename()
{
    if (const auto &collection = m_state->renameCollection())
        CollectionEdits::rename(m_app.store, collection->id, m_state->collectionName());
    m_state->setRenameCollection(std::nullopt);
}

void LibraryWindow::syncDeleteConfirmation()
{
    const auto &deletion = m_state->deletion();
    if (!deletion) {
        if (m_deleteConfirmation) {
            QPointer<QMessageBox> box = m_deleteConfirmation;
            m_deleteConfirmation = nullptr;
            box->disconnect(this);
            box->done(0);
            box->deleteLater();
        }
        return;
    }
    if (m_deleteConfirmation || !canShowDialogs())
        return;
    const QString title = deletion->title.isEmpty() ? QStringLiteral("Delete clips?") : deletion->title;
    auto *box = new QMessageBox(QMessageBox::Question, title, title, QMessageBox::Cancel, this);
    box->setObjectName(QStringLiteral("delete-confirmation"));
    box->setWindowModality(Qt::WindowModal);
    box->setInformativeText(deletion->message);
    QPushButton *confirm =
        box->addButton(QStringLiteral("Delete ") + QString::number(deletion->ids.size()), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("confirm-delete"));
    box->setDefaultButton(QMessageBox::Cancel);
    plainTexts(box);
    fitTitle(box);
    m_deleteConfirmation = box;
    connect(box, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton *button) {
        if (button == confirm)
            confirmDeletion();
    });
    connect(box, &QDialog::finished, this, [this, box] {
        if (m_deleteConfirmation == box)
            m_deleteConfirmation = nullptr;
        box->deleteLater();
        m_state->setDeletion(std::nullopt);
    });
    box->open();
}

void LibraryWindow::confirmDeletion()
{
    const auto deletion = m_state->deletion();
    if (!deletion)
        return;
    // A history clear takes only what still counts as history now: a clip pinned, filed or
    // made a favourite while the confirmation showed stays.
    const QSet<QUuid> ids = ClipHistory::confirmedIDs(*deletion, m_app.store);
    if (!ids.isEmpty())
        m_app.store.remove(ids);
    m_state->setSelection(ClipSelection());
    m_state->setDeletion(std::nullopt);
}

} // namespace ondrel
