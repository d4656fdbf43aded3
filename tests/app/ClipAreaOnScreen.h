#pragma once

#include "clips/LazyClipArea.h"

#include <QImage>
#include <QScreen>
#include <QStringList>
#include <QWidget>

namespace ondrel::test {

// The items an area shows in its viewport that the screen does not show drawn: missing, hidden,
// out of place, or their rectangle on the screen all one colour (the background alone).
inline QStringList undrawnItems(const LazyClipArea &area)
{
    QStringList wrong;
    const QRect viewport = area.viewport()->rect();
    QScreen *screen = area.screen();
    for (const ClipSection &section : area.sections()) {
        for (const QUuid &id : section.ids) {
            const QRect rect = area.itemRect(id);
            if (!rect.intersects(viewport))
                continue;
            const QString name = QString::number(area.positionOf(id)->index);
            const QWidget *item = area.itemWidget(id);
            if (!item || !item->isVisible() || item->geometry() != rect) {
                wrong.append(name + (item ? QStringLiteral(" hidden or out of place") : QStringLiteral(" not made")));
                continue;
            }
            // A sliver at the viewport's edge is too thin to tell.
            const QRect seen = rect.intersected(viewport).adjusted(2, 2, -2, -2);
            if (seen.width() < 8 || seen.height() < 8)
                continue;
            const QPoint origin = area.viewport()->mapToGlobal(seen.topLeft());
            const QImage shot = screen->grabWindow(0, origin.x(), origin.y(), seen.width(), seen.height()).toImage();
            if (shot.isNull()) {
                wrong.append(name + QStringLiteral(" not on the screen"));
                continue;
            }
            bool uniform = true;
            for (int y = 0; uniform && y < shot.height(); y += 2)
                for (int x = 0; uniform && x < shot.width(); x += 2)
                    uniform = shot.pixel(x, y) == shot.pixel(0, 0);
            if (uniform)
                wrong.append(name + QStringLiteral(" not drawn"));
        }
    }
    return wrong;
}

} // namespace ondrel::test
