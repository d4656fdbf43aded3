/*
 * Renders a hidden window into a throwaway image, then walks its widgets to turn updates back on
 * where they were not disabled explicitly.
 */
#include "OffScreenDrawing.h"

#include <QImage>
#include <QWidget>

namespace ondrel::ui {

namespace {

// Whether updates were turned off on purpose on this widget or above it in its window.
bool updatesTurnedOff(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->testAttribute(Qt::WA_ForceUpdatesDisabled))
            return true;
        if (w->isWindow())
            break;
    }
    return false;
}

void restoreBelow(QWidget *widget)
{
    if (widget->testAttribute(Qt::WA_ForceUpdatesDisabled))
        return;
    // setUpdatesEnabled(false) sets WA_ForceUpdatesDisabled as well, while an inherited state sets
    // only this attribute; that is how the two are told apart. Returning above leaves the whole
    // subtree off.
    widget->setAttribute(Qt::WA_UpdatesDisabled, false);
    for (QObject *child : widget->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        if (w && !w->isWindow())
            restoreBelow(w);
    }
}

} // namespace

void restoreUpdates(QWidget *widget)
{
    if (!widget || updatesTurnedOff(widget))
        return;
    restoreBelow(widget);
}

void drawOffScreen(QWidget *window)
{
    QImage image(window->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    window->render(&image);
    restoreUpdates(window);
}

} // namespace ondrel::ui
