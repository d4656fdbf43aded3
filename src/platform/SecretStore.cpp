/*
 * Binds the interface to its Secret Service implementation; each call makes a new store.
 */
#include "SecretStore.h"
#include "linux/SecretServiceStore.h"

namespace ondrel::platform {

std::unique_ptr<SecretStore> SecretStore::forSession(const QString &service)
{
    return std::make_unique<SecretServiceStore>(service);
}

} // namespace ondrel::platform
