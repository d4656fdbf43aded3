#include "QuickPanel.h"

namespace ondrel {

QuickPanel::QuickPanel(AppRuntime &runtime, bool shelf, QWidget *parent)
    : QWidget(parent)
    , m_runtime(runtime)
    , m_shelf(shelf)
{
}

} // namespace ondrel
