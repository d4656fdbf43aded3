#pragma once

#include <QMouseEvent>
#include <QPoint>

namespace ondrel {

// Tells a click from a drag for one press of the primary button: once the pointer lies
// kDragDistance pixels or more (in a straight line) from where the press began, the press
// becomes one drag; released before that, it is a click. The drag is asked for once per press,
// however far the pointer goes on, so a drag that cannot be built is reported once.
class ClipPressGesture {
public:
    static constexpr int kDragDistance = 4;

    // A primary-button press begins the gesture; other buttons leave it as it is. True when
    // the press was taken.
    bool press(const QMouseEvent &event)
    {
        if (event.button() != Qt::LeftButton)
            return false;
        m_pressed = true;
        m_start = event.position().toPoint();
        return true;
    }

    // True exactly once per press: at the first movement that reaches kDragDistance.
    bool move(const QMouseEvent &event)
    {
        if (!m_pressed)
            return false;
        const QPoint moved = event.position().toPoint() - m_start;
        if (moved.x() * moved.x() + moved.y() * moved.y() < kDragDistance * kDragDistance)
            return false;
        m_pressed = false;
        return true;
    }

    // True when the press ends as a click: the primary button went up before any drag.
    bool release(const QMouseEvent &event)
    {
        const bool click = m_pressed && event.button() == Qt::LeftButton;
        m_pressed = false;
        return click;
    }

    // Forgets the press (a double click took its place).
    void cancel() { m_pressed = false; }
    bool isPressed() const { return m_pressed; }

private:
    QPoint m_start;
    bool m_pressed = false;
};

} // namespace ondrel
