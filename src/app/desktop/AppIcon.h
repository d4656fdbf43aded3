#pragma once

#include <QIcon>

namespace ondrel {

// Ondrel's application icon (the drawing installed as the desktop entry's icon), drawn at the
// sizes window managers and task bars ask for. Windows carry it as their icon.
QIcon appIcon();

} // namespace ondrel
