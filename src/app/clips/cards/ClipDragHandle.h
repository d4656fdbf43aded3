#pragma once

#include "ClipPressGesture.h"
#include "SymbolButton.h"

#include <QPoint>
#include <QUuid>

#include <functional>

namespace ondrel {

// The small handle that drags clips out to other applications. It keeps its presses (a press
// on it selects nothing); a press that moves kDragDistance pixels or more asks its owner to
// start the drag, once per press (so a drag that cannot be built is reported once). A press
// released before that is a click, reported with the release's modifier keys when the owner
// asks for clicks.
class ClipDragHandle : public SymbolView {
    Q_OBJECT
public:
    static constexpr int kDragDistance = ClipPressGesture::kDragDistance;
    using Request = std::function<void(QWidget *handle, const QUuid &id)>;

    ClipDragHandle(QSize frame, int symbolSize, QWidget *parent = nullptr);
    void setClip(const QUuid &id) { m_id = id; }
    const QUuid &clipID() const { return m_id; }
    void setRequest(Request request) { m_request = std::move(request); }
    using Click = std::function<void(Qt::KeyboardModifiers modifiers)>;
    void setClick(Click click) { m_click = std::move(click); }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QUuid m_id;
    Request m_request;
    Click m_click;
    ClipPressGesture m_gesture;
};

} // namespace ondrel
