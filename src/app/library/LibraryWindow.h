#pragma once

#include "CollectionNameDialog.h"
#include "clips/ClipDropTarget.h"
#include "ui/AppDeps.h"

#include <QDialog>
#include <QMap>
#include <QMessageBox>
#include <QMainWindow>
#include <QPointer>
#include <QUuid>

#include <functional>

#include <memory>
#include <optional>

class QAction;
class QLabel;
class QStackedWidget;

namespace ondrel {

class BoardView;
class ClipDragSource;
class ClipItemFactory;
class LazyClipArea;
class LibraryCommands;
class LibraryFilterRow;
class LibraryHeader;
class LibrarySidebar;
class LibraryWindowState;

namespace ui {
class EmptyLibrary;
}

// The library window "Ondrel": the sidebar, a rule, and the main column with the header, the
// clips and the footer line. It accepts drops (imported by the transfer service), shows the
// sheets the sheet router routes to it while their fields say so, owns the store-error alert and the collection
// and delete dialogs, and carries the main menu. Closing it only hides it: the application
// keeps running.
class LibraryWindow : public QMainWindow, public DropImporter {
    Q_OBJECT
public:
    // The sheets the sheet router opens over the window.
    enum class Sheet { settings, editor, preview, onboarding };
    // Builds a sheet's dialog (parented to the window); the window opens it with open().
    using SheetFactory = std::function<QDialog *(LibraryWindow &)>;

    static constexpr QSize kDefaultSize{1160, 800};
    static constexpr QSize kMinimumSize{880, 620};

    explicit LibraryWindow(const AppDeps &app, QWidget *parent = nullptr);
    ~LibraryWindow() override;

    // Where the window first opens on a screen whose free area is `available`: the default
    // size where it fits with the window manager's frame, else as much as fits (never under
    // the minimum size), centred.
    static QRect initialGeometry(const QRect &available);
    // Places the window so on its screen; the application does it before it first shows it.
    void placeOnScreen();
    // Brings the window up from wherever it is (hidden, behind others, minimized) with the
    // sheet or alert it holds in front: the tray, a second start and the sheets' reopening.
    void bringForward();

    const AppDeps &app() const { return m_app; }
    LibraryWindowState &state() const { return *m_state; }
    LibrarySidebar &sidebar() const { return *m_sidebar; }
    LibraryCommands &commands() const { return *m_commands; }
    // The clips on show, as cards or rows.
    LazyClipArea &clipArea() const { return *m_clips; }
    BoardView &board() const { return *m_board; }

    // Replaces the builder of one sheet; none leaves that sheet out (its field then opens
    // nothing on this window).
    void setSheetFactory(Sheet sheet, SheetFactory factory);
    // The sheet's dialog while it shows.
    QDialog *sheet(Sheet sheet) const;

    // The empty state's button: "Create a note" in the collection on show, or "Clear filters".
    void emptyStateAction();
    // A click on a clip, with the modifiers held (Shift extends, Ctrl toggles).
    void clickClip(const QUuid &id, Qt::KeyboardModifiers modifiers);
    // "New note" (Ctrl+N): a note in the collection on show.
    void newNote();
    // The context menu of a clip, at a global position.
    void showClipMenu(const QUuid &id, const QPoint &globalPos);
    // Drags a clip out from one of its views: with the selection when it belongs to it.
    void dragClip(QWidget *handle, const QUuid &id);
    // Starts the drags of clips (tests give it a recording starter).
    ClipDragSource &dragSource() const { return *m_dragSource; }

    // The dialogs while they show.
    QMessageBox *errorAlert() const { return m_errorAlert; }
    QDialog *collectionDialog() const;
    QMessageBox *deleteConfirmation() const { return m_deleteConfirmation; }

    // Drops of files, images and text anywhere on the window (the transfer service imports them).
    bool acceptsDrop(const QMimeData &data) const override;
    bool importDrop(const QMimeData &data) override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void buildFrame();
    void buildMenus();
    void applyAppearance();
    void updateContent();
    // The window's own entries to the settings and the editor follow the windows the sheet router
    // has.
    void updateWindowEntries();
    // Whether dialogs may open over the window: it shows and the window manager has put it on
    // the screen. A dialog mapped before its window is managed is no dialog of that window for
    // the window manager, which then raises the window over its own modal dialog.
    bool canShowDialogs() const;
    // The window came on the screen: every dialog its state asks for opens.
    void syncDialogs();
    void syncSheets();
    bool sheetWanted(Sheet sheet) const;
    void sheetFinished(Sheet sheet);
    void syncErrorAlert();
    void syncCollectionDialogs();
    void createCollection();
    void saveRename();
    void syncDeleteConfirmation();
    void confirmDeletion();

    AppDeps m_app;
    LibraryWindowState *m_state = nullptr;
    LibraryCommands *m_commands = nullptr;
    LibrarySidebar *m_sidebar = nullptr;
    LibraryHeader *m_header = nullptr;
    LibraryFilterRow *m_filters = nullptr;
    QStackedWidget *m_clipArea = nullptr;
    ui::EmptyLibrary *m_empty = nullptr;
    LazyClipArea *m_clips = nullptr;
    BoardView *m_board = nullptr;
    ClipDragSource *m_dragSource = nullptr;
    std::unique_ptr<ClipItemFactory> m_cardFactory;
    std::unique_ptr<ClipItemFactory> m_rowFactory;
    // What the clip area shows: the list it was given and the focus it last scrolled to.
    quint64 m_shownGeneration = 0;
    QString m_shownGrouping;
    std::optional<QUuid> m_shownFocus;
    QString m_appearance;
    // Shown and exposed since the last hide (see canShowDialogs).
    bool m_onScreen = false;

    QMap<Sheet, SheetFactory> m_sheetFactories;
    QMap<Sheet, QPointer<QDialog>> m_sheets;

    QPointer<QMessageBox> m_errorAlert;
    QPointer<CollectionNameDialog> m_newCollection;
    QPointer<CollectionNameDialog> m_renameDialog;
    QPointer<QMessageBox> m_deleteConfirmation;
};

// The sheets this build has: the first-run card, and the ones later parts add.
QMap<LibraryWindow::Sheet, LibraryWindow::SheetFactory> defaultLibrarySheets();

} // namespace ondrel
