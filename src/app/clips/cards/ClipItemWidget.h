#pragma once

#include "ClipPressGesture.h"
#include "model/Models.h"

#include <QUuid>
#include <QWidget>

#include <initializer_list>

namespace ondrel {

class ClipItemWidget;
struct ClipPresentation;

// The body of a card or row: an invisible layer over the whole item, under its buttons, that
// takes the presses no button keeps. A press that moves ClipPressGesture::kDragDistance pixels
// asks the owner to drag the item's clip (the selection is left as it was, so a drag from a
// selected item carries the selection); a press released before that is a click, handed to the
// item with the release's modifier keys; a double click goes on to the item as it is.
class ClipItemBody : public QWidget {
    Q_OBJECT
public:
    explicit ClipItemBody(ClipItemWidget *item);

    // A mouse event that reached `from`, a part over the body, without any control in it
    // taking it: handled as if it had reached the body at the same place. Answers whether the
    // body took it (a double click and other buttons' presses it leaves to the item).
    bool take(const QWidget *from, const QMouseEvent &event);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    ClipItemWidget *m_item;
    ClipPressGesture m_gesture;
};

// What a clip card and a list row share: the clip they show (pooled widgets are bound again
// and again), whether it is selected, their layout and colours redone on resize and on a
// palette change, a secondary click that asks the owner for the clip's menu, and the body that
// turns presses anywhere on the item into clicks or drags.
//
// The clip area the item sits in reports presses on the item as clicks and double clicks; the
// item's clicks (from its body or its accessible actions) reach the area that way.
class ClipItemWidget : public QWidget {
    Q_OBJECT
public:
    const QUuid &clipID() const { return m_id; }
    const Clip *clip() const { return m_clip.get(); }
    bool isSelected() const { return m_selected; }
    const ClipPresentation &presentation() const { return m_presentation; }
    ClipItemBody *body() const { return m_body; }

    // A click on the item, as a press the clip area reports (it selects); a double click (the
    // area opens the preview).
    void click(Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void doubleClick();
    // Asks the owner for the clip's menu at the item's centre.
    void showMenu();
    // Copies the clip as it is (nothing without a runtime).
    void copy();

    // "From Editor, 5 minutes ago, pinned": what a screen reader says after the name.
    virtual QString description() const;

    // What assistive technologies can do with the item: "Select" (as a click), "Preview" (as a
    // double click), "Copy" where the item offers it, and the context menu.
    static inline const QString kSelectAction = QStringLiteral("Select");
    static inline const QString kPreviewAction = QStringLiteral("Preview");
    static inline const QString kCopyAction = QStringLiteral("Copy");
    virtual QStringList accessibleActions() const;
    void performAccessibleAction(const QString &name);

protected:
    ClipItemWidget(const ClipPresentation &presentation, QWidget *parent);

    // Tells assistive technologies that the selected state changed.
    void announceSelection();

    // The common start of binding a clip: keeps the clip and the selection, names the widget
    // `objectPrefix` + the clip's id, and sets the accessible name. Answers whether the
    // selection changed.
    bool adopt(ClipRef clip, bool selected, const QString &objectPrefix);

    // Puts the body over every part made so far, then over the body the parts that keep their
    // own presses (`controls`) and the parts that hold controls of their own (`hosts`: a
    // preview with buttons, a scrolling column, a player). Whatever the controls inside a host
    // leave (a press, move or release no child took) goes on to the body, so the rest of the
    // host still selects, opens and drags the item; the wheel goes to whatever scrolls under
    // the pointer, and from there to the clip area. Called once the parts exist.
    void stackBody(std::initializer_list<QWidget *> controls, std::initializer_list<QWidget *> hosts = {});

    bool eventFilter(QObject *watched, QEvent *event) override;

    // Places the parts (and the body over them) for the current size; sets the colours of the
    // current palette.
    virtual void layoutParts() = 0;
    virtual void restyle() = 0;

    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

    const ClipPresentation &m_presentation;
    ClipRef m_clip;
    QUuid m_id;
    bool m_selected = false;

private:
    void deliver(QEvent::Type type, Qt::KeyboardModifiers modifiers);

    ClipItemBody *m_body;
    QList<QWidget *> m_hosts;
    // A click the item hands to its area: the item takes it once the area has seen it.
    bool m_delivering = false;
};

} // namespace ondrel
