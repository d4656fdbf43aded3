#pragma once

#include <QObject>
#include <QPoint>
#include <QSet>
#include <QUuid>

#include <functional>

class QDropEvent;
class QMimeData;
class QWidget;

namespace ondrel {

// A window that imports what is dropped on it. Drop targets inside it hand it every drag that
// is not clips of this process.
class DropImporter {
public:
    virtual ~DropImporter() = default;
    // Whether a drag may be dropped (entering and moving over the window).
    virtual bool acceptsDrop(const QMimeData &data) const = 0;
    // Imports the drop; false refuses it.
    virtual bool importDrop(const QMimeData &data) = 0;
};

// Makes a widget a drop target for clips dragged within this process: reordering on cards and
// rows, moving on sidebar collections. It watches the widget's drag events (it switches on
// the widget's acceptDrops) and shows no highlight.
//
// A drag of this process's clips is taken where `accepts` says so at the pointer (copy action),
// and on the drop `drop` runs from the event loop with the identifiers and the drop point;
// elsewhere it is refused. Every other drag (files, text, images, and foreign drags, with or
// without the private clip types) is handed on to the widget's window when that is a
// DropImporter: the window imports what it imports, and refuses the foreign clip types.
class ClipDropTarget : public QObject {
    Q_OBJECT
public:
    using Accepts = std::function<bool(QPoint pos)>;
    using Drop = std::function<void(const QSet<QUuid> &ids, QPoint pos)>;

    ClipDropTarget(QWidget *widget, Accepts accepts, Drop drop);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool forwardToWindow(QDropEvent *event);

    QWidget *m_widget;
    Accepts m_accepts;
    Drop m_drop;
};

} // namespace ondrel
