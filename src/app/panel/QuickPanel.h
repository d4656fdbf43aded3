#pragma once

#include "QuickPanelState.h"
#include "ui/AppDeps.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QAbstractButton;
class QDialog;
class QMenu;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
#include <QScrollArea>
class QToolButton;

namespace ondrel {

class BoardView;
class ShelfPreview;
class ClipDragSource;
class ClipItemFactory;
class LazyClipArea;
class ClipViewState;
class SymbolButton;
class SymbolView;
namespace ui {
class FilterPill;
class LazyTextView;
}

// The content of the quick panel and of the screen-edge shelf: search, filters, results and
// footer. The state and everything derived from it live in QuickPanelState; this view mirrors it
// after each derivation and turns keys and clicks into state changes and calls on the services.
//
// The window keeps its panel from one showing to the next: reopen() starts a showing from the
// opening state (nothing of the last one carries over), suspend() ends one. Between showings
// the panel sleeps and follows nothing; a panel whose layout the preferences changed meanwhile
// is made anew by its owner (fitsPreferences).
class QuickPanel : public QWidget {
    Q_OBJECT
public:
    // The width of a horizontal shelf's cards is the preference, kept within the range the
    // settings allow (a stored 0, negative or huge value still gives a usable strip; a value
    // that is no number gives the default).
    static constexpr double kMinShelfCardSize = 130;
    static constexpr double kMaxShelfCardSize = 270;
    static constexpr double kDefaultShelfCardSize = 170;
    static double shelfCardWidth(double preference);

    // Card heights of the vertical shelf, and the results strip above the preview.
    static constexpr int kVerticalShelfCardHeight = 175;
    static constexpr int kPreviewStripHeight = 132;
    static constexpr int kHorizontalPreviewStripHeight = 158;

    QuickPanel(const AppDeps &app, bool shelf, QWidget *parent = nullptr);
    ~QuickPanel() override;

    bool isShelf() const { return m_shelf; }
    QuickPanelState &state() const { return *m_state; }

    // Performs the click behaviour of the preferences for a clip (a click on a result).
    void activate(const Clip &clip);

    // Starts another showing of this panel, from the opening state.
    void reopen();
    // Ends a showing: the panel follows nothing until it is opened again.
    void suspend();
    // Whether the panel was built for the layout the preferences ask for now. A board panel
    // never counts as kept: its board follows the library on its own.
    bool fitsPreferences() const;

    // Rounded corners need a compositing manager: without one the pixels outside the curve
    // show black, so the window asks at each showing and the panel draws square corners when
    // there is none. Rounded until told otherwise.
    void setRoundedCorners(bool rounded);
    bool roundedCorners() const { return m_roundedCorners; }
    static constexpr qreal kCornerRadius = 20;

    // The parts, for the tests.
    QLineEdit *searchField() const { return m_search; }
    LazyClipArea *results() const { return m_area; }
    BoardView *board() const { return m_board; }
    QWidget *emptyState() const { return m_empty; }
    QPushButton *newNoteButton() const { return m_newNote; }
    QLabel *statusLabel() const { return m_status; }
    QLabel *keyHint() const { return m_keyHint; }
    QToolButton *pasteAsButton() const { return m_pasteAs; }
    QToolButton *filterButton() const { return m_filter; }
    QWidget *captureStrip() const { return m_capture; }
    QLabel *captureLabel() const { return m_captureText; }
    QPushButton *finishButton() const { return m_finish; }
    QPushButton *cancelButton() const { return m_cancel; }
    QWidget *completionStrip() const { return m_chipsScroll; }
    QWidget *collectionBar() const { return m_pillsScroll; }
    QList<ui::FilterPill *> collectionPills() const { return m_pills; }
    // Where the current clip's preview shows, and that preview while it is open.
    QWidget *previewBlock() const { return m_preview; }
    ShelfPreview *shelfPreview() const { return m_shelfPreview; }
    // The sheet showing over the panel, if any.
    QDialog *sheet() const;
    // The "Paste as" names offered for the current clip, as the menu would list them.
    QStringList pasteAsItems() const;
    // The filter menu's items as it would show them now (built on demand, like the menu).
    QStringList filterItems();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void buildSearchRow(QLayout *column);
    void buildFooter(QLayout *column);
    void buildResults();
    void buildCaptureStrip();
    void buildPreview();
    void showPreview(const ClipRef &clip);
    void dropPreview();
    bool handleKey(QKeyEvent *event);
    void submit();
    void updateView();
    void updateState();
    void updateChips();
    void rebuildPills();
    void updatePills();
    void updateCapture();
    void updateStatus();
    void updateFocus();
    void updateBoardState();
    void applyAppearance();
    void followPreferences();
    int stripCardSize() const;
    void restyle();
    void fillFilterMenu(QMenu *menu);
    void fillPasteAsMenu(QMenu *menu);
    void syncSheets();
    void clicked(const QUuid &id);
    void paste(const Clip &clip, const QString &transform);

    AppDeps m_app;
    bool m_shelf = false;
    QuickPanelState *m_state = nullptr;
    QuickLayout m_layout = QuickLayout::grid;
    int m_stripCardSize = 0;
    quint64 m_shownGeneration = ~quint64(0);
    QUuid m_shownCurrent;
    bool m_firstShown = false;
    bool m_roundedCorners = true;
    QString m_appearance;

    QLineEdit *m_search = nullptr;
    QToolButton *m_filter = nullptr;
    SymbolButton *m_favorites = nullptr;
    QScrollArea *m_chipsScroll = nullptr;
    QWidget *m_chips = nullptr;
    QHBoxLayout *m_chipsRow = nullptr;
    QList<QuickSearchSuggestion> m_shownSuggestions;
    QScrollArea *m_pillsScroll = nullptr;
    QHBoxLayout *m_pillsRow = nullptr;
    QList<ui::FilterPill *> m_pills;
    QList<QUuid> m_pillIDs;

    QWidget *m_capture = nullptr;
    QLabel *m_captureText = nullptr;
    QPushButton *m_finish = nullptr;
    QPushButton *m_cancel = nullptr;

    QWidget *m_main = nullptr;
    QWidget *m_previewHeader = nullptr;
    std::unique_ptr<ClipItemFactory> m_factory;
    ClipDragSource *m_dragSource = nullptr;
    LazyClipArea *m_area = nullptr;
    ClipViewState *m_boardState = nullptr;
    BoardView *m_board = nullptr;
    QWidget *m_empty = nullptr;
    QPushButton *m_newNote = nullptr;
    QAbstractButton *m_note = nullptr;
    QWidget *m_preview = nullptr;
    ShelfPreview *m_shelfPreview = nullptr;
    ClipRef m_previewRecord;

    QLabel *m_status = nullptr;
    QToolButton *m_pasteAs = nullptr;
    SymbolButton *m_multiClip = nullptr;
    QLabel *m_keyHint = nullptr;

    QPointer<QDialog> m_settingsSheet;
    QPointer<QDialog> m_editorSheet;
    QPointer<QDialog> m_previewSheet;
};

} // namespace ondrel
