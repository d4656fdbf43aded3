/*
 * Renders a frame into a pixmap at the device's pixel ratio and copies that pixmap to the card's
 * corner on each call. QPixmapCache holds the pictures and may evict them; an evicted frame is
 * drawn again.
 */
#include "RoundedFrame.h"

#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

namespace ondrel {

void drawRoundedFrame(QPainter &painter, const QRect &rect, qreal radius, const QColor &fill, const QColor &stroke,
                      qreal strokeWidth)
{
    if (rect.isEmpty())
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Whatever changes the pixels belongs in the key, or one card would get another's picture. The
    // position stays out, as it matters only for the copy.
    const QString key = QStringLiteral("ondrel-frame:%1x%2:%3:%4:%5:%6:%7")
                            .arg(rect.width())
                            .arg(rect.height())
                            .arg(radius)
                            .arg(fill.rgba())
                            .arg(stroke.isValid() ? stroke.rgba() : 0u)
                            .arg(strokeWidth)
                            .arg(ratio);
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = QPixmap((QSizeF(rect.size()) * ratio).toSize());
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // A pen is centred on its path, so the path moves in by half the pen width: 1 for a width
        // of 2.
        const qreal inset = strokeWidth / 2;
        const QRectF shape = QRectF(0, 0, rect.width(), rect.height()).adjusted(inset, inset, -inset, -inset);
        p.setBrush(fill);
        p.setPen(strokeWidth > 0 && stroke.isValid() ? QPen(stroke, strokeWidth) : QPen(Qt::NoPen));
        p.drawRoundedRect(shape, radius, radius);
        p.end();
        QPixmapCache::insert(key, pixmap);
    }
    painter.drawPixmap(rect.topLeft(), pixmap);
}

} // namespace ondrel
