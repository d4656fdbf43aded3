/*
 * Answers the authorisation coroutines from preset fields; a preset failure is thrown and reaches
 * whoever awaits the task.
 */
#include "FakeSystem.h"

namespace ondrel::platform {

QCoro::Task<bool> FakeNotifications::isAuthorised()
{
    if (failure)
        throw NotificationError(*failure);
    co_return authorised;
}

QCoro::Task<bool> FakeNotifications::requestAuthorisation()
{
    ++authorisationRequests;
    if (failure)
        throw NotificationError(*failure);
    co_return authorised;
}

} // namespace ondrel::platform
