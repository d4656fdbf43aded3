#pragma once

#include "ui/AppDeps.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QMenu;

namespace ondrel {

class LibraryWindowState;
class SymbolMenuButton;
struct LibraryChange;
struct LibrarySnapshot;

namespace ui {
class ToolButton;
}

// The library's search box: a magnifying glass, the text field ("library-search") and, while
// there is text, a button that clears it ("clear-search"), on a rounded surface.
class LibrarySearchBox : public QWidget {
    Q_OBJECT
public:
    explicit LibrarySearchBox(QWidget *parent = nullptr);
    QLineEdit *field() const { return m_field; }
    QAbstractButton *clearButton() const { return m_clear; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void restyle();
    QLabel *m_glass = nullptr;
    QLineEdit *m_field = nullptr;
    QAbstractButton *m_clear = nullptr;
};

// The top row of the library window's main column: the title of what is on show and its
// count, the search box, the "Add clip" menu, "Save Current Clipboard" (manual capture only),
// the pause toggle and the layout menu. It keeps no state: it shows and writes the window state
// and the store's preferences (sorting and pause, one change and one save each). Its margins
// (28 left and right, 26 above, 18 below) are its own.
//
// Nothing here runs over the clips per keystroke: the count is the derived list's size, and the
// menus look at the library only when they open.
class LibraryHeader : public QWidget {
    Q_OBJECT
public:
    // The screen tools of the "Add clip" menu; an item whose tool is not set is disabled.
    struct ScreenTools {
        // A screenshot, or only its recognised text when `textOnly`.
        std::function<void(bool textOnly)> captureScreen;
        std::function<void()> pickColor;
    };

    LibraryHeader(LibraryWindowState &state, const AppDeps &app, QWidget *parent = nullptr);

    void setScreenTools(ScreenTools tools);

    QLineEdit *searchField() const;
    LibrarySearchBox *searchBox() const { return m_search; }
    QMenu *addClipMenu() const { return m_addMenu; }
    QMenu *layoutMenu() const { return m_layoutMenu; }
    SymbolMenuButton *addClipButton() const { return m_addButton; }
    SymbolMenuButton *layoutButton() const { return m_layoutButton; }
    ui::ToolButton *saveButton() const { return m_save; }
    ui::ToolButton *captureToggle() const { return m_capture; }
    QString title() const;
    QString countText() const;

    // "1 clip · Local library", "0 clips · Local library".
    static QString countLine(qsizetype count);
    // The layout menu's symbol for a view mode.
    static QString layoutSymbol(const QString &viewMode);

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showState();
    void showPreferences();
    void followSearchFocus();
    void restyle();
    void buildAddMenu();
    void buildLayoutMenu();

    LibraryWindowState &m_state;
    AppDeps m_app;
    ScreenTools m_tools;

    QLabel *m_title = nullptr;
    QLabel *m_count = nullptr;
    LibrarySearchBox *m_search = nullptr;
    SymbolMenuButton *m_addButton = nullptr;
    QMenu *m_addMenu = nullptr;
    ui::ToolButton *m_save = nullptr;
    ui::ToolButton *m_capture = nullptr;
    SymbolMenuButton *m_layoutButton = nullptr;
    QMenu *m_layoutMenu = nullptr;
    QMenu *m_groupMenu = nullptr;
};

} // namespace ondrel
