#pragma once

#include "model/ClipKind.h"

#include <QList>
#include <QWidget>

#include <optional>

class QMenu;

namespace ondrel {

class LibraryWindowState;
class SymbolMenuButton;

namespace ui {
class FilterPill;
}

// The row under the library header that narrows the list to one kind ("All" and five kind
// pills, "filter-all", "filter-text", ...) and to one source application (a menu of the
// library's applications, "source-filter"). It writes the window's `kind` and `source` only.
// The application names are collected from the whole library when the menu opens. Its margins
// (28 left and right, 18 below) are its own.
class LibraryFilterRow : public QWidget {
    Q_OBJECT
public:
    explicit LibraryFilterRow(LibraryWindowState &state, QWidget *parent = nullptr);

    // The kinds offered as pills, in order.
    static const QList<ClipKind> &kinds();
    // "All" for none.
    ui::FilterPill *pill(std::optional<ClipKind> kind) const;
    SymbolMenuButton *sourceButton() const { return m_sourceButton; }
    QMenu *sourceMenu() const { return m_sourceMenu; }
    // A name as a menu item's text: '&' doubled so it is not read as a mnemonic, a tab (which
    // would start a shortcut text) shown as a space.
    static QString menuText(QString name);

private:
    void showState();
    void buildSourceMenu();

    LibraryWindowState &m_state;
    QList<std::pair<std::optional<ClipKind>, ui::FilterPill *>> m_pills;
    SymbolMenuButton *m_sourceButton = nullptr;
    QMenu *m_sourceMenu = nullptr;
};

} // namespace ondrel
