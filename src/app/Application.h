#pragma once

#include <QString>

namespace ondrel {

// The library folder: ~/.local/share/Ondrel (created 0700 on first use by the store).
QString defaultLibraryFolder();

} // namespace ondrel
