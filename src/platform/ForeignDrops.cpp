/*
 * Rebuilds a drop's read types as QMimeData that the caller owns; `refused` is not consulted.
 */
#include "ForeignDrops.h"

#include <QMimeData>

namespace ondrel::platform {

std::unique_ptr<QMimeData> DropContent::mimeData() const
{
    auto mime = std::make_unique<QMimeData>();
    for (const auto &[type, bytes] : data)
        mime->setData(type, bytes);
    return mime;
}

} // namespace ondrel::platform
