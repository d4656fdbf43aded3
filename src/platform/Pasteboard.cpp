#include "Pasteboard.h"

#include "PasteboardTypes.h"

namespace ondrel::platform {

bool Pasteboard::hasProtectedType(const QStringList &types)
{
    const QStringList prefixes = pasteboard_types::protectedTypePrefixes();
    for (const QString &type : types) {
        for (const QString &prefix : prefixes) {
            if (type.startsWith(prefix))
                return true;
        }
    }
    return false;
}

} // namespace ondrel::platform
