#include "Pasteboard.h"

#include "PasteboardTypes.h"

namespace ondrel::platform {

bool Pasteboard::hasProtectedType() const
{
    const QStringList prefixes = pasteboard_types::protectedTypePrefixes();
    for (const QString &type : types()) {
        for (const QString &prefix : prefixes) {
            if (type.startsWith(prefix))
                return true;
        }
    }
    return false;
}

std::optional<QString> Pasteboard::text(const QString &type) const
{
    const auto bytes = data(type);
    if (!bytes)
        return std::nullopt;
    return QString::fromUtf8(*bytes);
}

} // namespace ondrel::platform
