#pragma once

#include <QColor>
#include <QRect>

class QPainter;

namespace ondrel {

// Draws a filled rounded rectangle, optionally outlined (`strokeWidth` 0: no outline), inside
// `rect`. Cards of one size share one picture of their frame: it is drawn once per size,
// radius, colours and pixel ratio and then copied, which costs far less than filling an
// antialiased path for every card on every paint.
void drawRoundedFrame(QPainter &painter, const QRect &rect, qreal radius, const QColor &fill,
                      const QColor &stroke = QColor(), qreal strokeWidth = 0);

} // namespace ondrel
