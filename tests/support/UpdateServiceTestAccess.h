#pragma once

#include "update/UpdateService.h"

#include <memory>

namespace ondrel {

// The one way to point the update service at another feed and key, and to trust another
// certificate authority: it exists only here, in the test support.
struct UpdateServiceTestAccess {
    static std::unique_ptr<UpdateService> withFeed(UpdateService::Deps deps, const QString &feed, const QString &key,
                                                   const QList<QSslCertificate> &trusted)
    {
        return std::unique_ptr<UpdateService>(new UpdateService(std::move(deps), {feed, key}, trusted, nullptr));
    }
};

} // namespace ondrel
