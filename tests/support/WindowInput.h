#pragma once

#include <QApplication>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <QtTest>
#include <QtTest/qtestspontaneevent.h>

namespace ondrel::test {

// Pointer input as the window system delivers it, at a point of a widget inside a shown window:
// the window picks the widget under the pointer (the topmost one that takes mouse events), and
// what it leaves travels on to its parents.

inline QPoint inWindow(const QWidget *widget, QPoint at)
{
    return widget->mapTo(widget->window(), at);
}

inline void clickAt(QWidget *widget, QPoint at, Qt::KeyboardModifiers modifiers = {})
{
    QTest::mouseClick(widget->window()->windowHandle(), Qt::LeftButton, modifiers, inWindow(widget, at));
}

// A press, moves to each point in turn (relative to the press) with the button held, and the
// release at the last one.
inline void dragAt(QWidget *widget, QPoint at, const QList<QPoint> &moves)
{
    QWindow *window = widget->window()->windowHandle();
    const QPoint start = inWindow(widget, at);
    QTest::mousePress(window, Qt::LeftButton, {}, start);
    for (const QPoint &move : moves)
        QTest::mouseMove(window, start + move);
    QTest::mouseRelease(window, Qt::LeftButton, {}, start + moves.value(moves.size() - 1));
}

// One notch of the wheel (120 up, -120 down) over the point.
inline void wheelAt(QWidget *widget, QPoint at, int delta)
{
    QWidget *window = widget->window();
    const QPoint point = inWindow(widget, at);
    QWidget *target = window->childAt(point);
    if (!target)
        target = window;
    QWheelEvent event(target->mapFrom(window, QPointF(point)), window->mapToGlobal(QPointF(point)), QPoint(),
                      QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // Spontaneous, as from the window system: only those travel on to the parents (sendEvent
    // would make it a synthetic one).
    QSpontaneKeyEvent::setSpontaneous(&event);
    QApplication::instance()->notify(target, &event);
}

} // namespace ondrel::test
