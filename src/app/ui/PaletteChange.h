#pragma once

#include <QEvent>

namespace ondrel::ui {

// For a widget's changeEvent: runs `apply` (which sets the widget's own colours) on a palette
// change, but not for the palette change that setting those colours causes.
template <typename Apply>
void followPaletteChange(const QEvent *event, Apply &&apply)
{
    if (event->type() != QEvent::PaletteChange)
        return;
    static thread_local bool applying = false;
    if (applying)
        return;
    applying = true;
    apply();
    applying = false;
}

} // namespace ondrel::ui
