/*
 * Forwards the protected-type check to PasteboardTypes, which holds the actual rule.
 */
#include "Pasteboard.h"

#include "pasteboard/PasteboardTypes.h"

namespace ondrel::platform {

bool Pasteboard::hasProtectedType(const QStringList &types)
{
    return PasteboardTypes::hasProtectedType(types);
}

} // namespace ondrel::platform
