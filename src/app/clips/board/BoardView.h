#pragma once

#include "ui/AppDeps.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QHBoxLayout;
class QPushButton;
class QScrollArea;

namespace ondrel {

class BoardColumnEditor;
class ClipCardFactory;
class LazyClipArea;
class LibraryCommands;
class ClipViewState;

// The clips on show laid out as a board: one column per board column, left to right, each a
// compact one-column clip area. A clip whose column the board does not list (or that has none)
// shows in the first column and is counted there. The board owns no data: it follows the
// view state's derivation while it shows (hidden, as behind the library's grid, it catches
// up when it shows again) and writes only through the store.
//
// Drops of this process's clips on a column: a drop on a card of the same column reorders
// (only while the library is sorted "Manual" and a reorder callback is set); every other drop
// files the clips into that column with one store change by identifier: `move` into the
// collection and column with a collection, else the clips' column alone.
//
// Keys: while a column has the focus the board answers the library's keys (LibraryCommands):
// the arrows move the focus one clip on or back in board order, down a column and on to the
// top of the next one (Shift extends the selection), Return copies, Space previews. The
// keyboard focus and the view follow the focused clip into its column.
class BoardView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumnWidth = 245;
    static constexpr int kColumnSpacing = 14;
    static constexpr int kMinimumColumnHeight = 320;

    BoardView(ClipViewState &state, const AppDeps &app, QWidget *parent = nullptr);
    ~BoardView() override;

    // The owner's context menu for a clip (a secondary click on a card).
    void setMenuRequested(std::function<void(const QUuid &id, QPoint globalPos)> menu);
    // A press that moved on a card (its body or its drag handle): the owner starts the drag.
    void setDragRequested(std::function<void(QWidget *handle, const QUuid &id)> drag);
    // Manual reordering: the dropped clips go before the target clip.
    void setReorder(std::function<bool(const QSet<QUuid> &ids, const QUuid &target)> reorder);
    // Space left and right of the columns and of "Edit columns" (the library window's margin);
    // the columns scroll through it, up to the edges.
    void setSideInset(int inset);

    // The columns on screen, left to right.
    const QStringList &columns() const { return m_columns; }
    // The clips shown in a column, in order.
    QList<QUuid> columnClips(const QString &column) const;
    LazyClipArea *columnArea(const QString &column) const;
    QLabel *columnCount(const QString &column) const;
    QPushButton *editButton() const { return m_edit; }
    // The column editor while it shows.
    BoardColumnEditor *editor() const;

    // "Edit columns": opens the column editor of the collection on show.
    void editColumns();
    // What a drop of `ids` on `column` does; `onCard` is the card under the drop (null in a gap).
    void dropOnColumn(const QString &column, const QSet<QUuid> &ids, const QUuid &onCard);
    // The column a clip shows in; empty for clips not on the board.
    QString columnOf(const QUuid &id) const;

signals:
    // A single click on a card, with the modifiers held. Without a receiver the board previews
    // the clip.
    void clipClicked(const QUuid &id, Qt::KeyboardModifiers modifiers);
    // A double click on a card; the board has already opened the clip's preview.
    void clipDoubleClicked(const QUuid &id);
    // A secondary click on a card, in global coordinates.
    void contextMenuRequested(const QUuid &id, const QPoint &globalPos);

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Column {
        QString name;
        QWidget *frame = nullptr;
        QLabel *count = nullptr;
        LazyClipArea *area = nullptr;
    };

    // Follows the view state's derivation while the board shows; a hidden board only notes
    // that it is behind and catches up when it is shown again.
    void refresh();
    void followState();
    void applyColors();
    void rebuildColumns();
    void buildColumn(const QString &name);
    const Column *find(const QString &name) const;
    void inspect(const QUuid &id);
    // Brings the focused clip's column the keyboard focus and the clip into view.
    void followFocus();

    ClipViewState &m_state;
    AppDeps m_app;
    std::unique_ptr<ClipCardFactory> m_factory;
    QStringList m_columns;
    QList<Column> m_columnViews;
    QHash<QString, QList<QUuid>> m_columnClips;
    quint64 m_generation = ~quint64(0);
    bool m_behind = false;

    QPushButton *m_edit = nullptr;
    QHBoxLayout *m_editRow = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_strip = nullptr;
    QHBoxLayout *m_stripLayout = nullptr;
    QPointer<BoardColumnEditor> m_editor;
    LibraryCommands *m_commands = nullptr;

    std::function<void(const QUuid &, QPoint)> m_menu;
    std::function<void(QWidget *, const QUuid &)> m_drag;
    std::function<bool(const QSet<QUuid> &, const QUuid &)> m_reorder;
};

} // namespace ondrel
