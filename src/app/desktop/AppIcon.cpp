#include "AppIcon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

// The resource lives in this static library: it is registered where it is used.
static void initDesktopResources() { Q_INIT_RESOURCE(desktop); }

namespace ondrel {

QIcon appIcon()
{
    initDesktopResources();
    QSvgRenderer drawing(QStringLiteral(":/desktop/ondrel.svg"));
    QIcon icon;
    if (!drawing.isValid())
        return icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        drawing.render(&painter, QRectF(0, 0, size, size));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace ondrel
