/*
 * Closing the panel resets its editor, preview and settings state; the other panel calls here
 * change nothing, and the panel reports as not showing.
 */
#include "AppRuntime.h"

namespace ondrel {

bool AppRuntime::panelShowing() const
{
    return false;
}

void AppRuntime::showPanel(bool shelf)
{
    Q_UNUSED(shelf);
}

void AppRuntime::closePanel()
{
    setPanelEditor(std::nullopt);
    setPanelPreview(std::nullopt);
    setPanelSettings(false);
}

void AppRuntime::trackShelfEdge(QPoint position)
{
    Q_UNUSED(position);
}

void AppRuntime::outsideClick(QPoint position)
{
    Q_UNUSED(position);
}

} // namespace ondrel
