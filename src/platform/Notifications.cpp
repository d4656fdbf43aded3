/*
 * Gives one fixed text whatever the cause, which only detail() carries.
 */
#include "Notifications.h"

namespace ondrel::platform {

QString NotificationError::description() const
{
    return QStringLiteral("The notification service didn’t answer.");
}

} // namespace ondrel::platform
