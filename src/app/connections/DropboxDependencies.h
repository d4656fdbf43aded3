#pragma once

#include "DropboxEndpoints.h"
#include "DropboxRequests.h"
#include "net/HttpFetch.h"
#include "SecretStore.h"
#include "archive/SharePackage.h"
#include "model/Models.h"
#include "util/CancellationToken.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace ondrel {

// Every side effect of the Dropbox connection. A field left empty gets the real effect when
// the hub is made; tests replace the ones they need.
struct DropboxDependencies {
    // The build's app key; none: the key compiled into this build (empty unless the build set
    // ONDREL_DROPBOX_APP_KEY).
    std::optional<QString> buildAppKey;
    // The keyring items of the service "local.ondrel.app"; none: the session's Secret Service.
    std::shared_ptr<platform::SecretStore> keyring;
    // Sends one request and gives back the reply whatever its status; none: the hub's network
    // manager. The token ends the request at once.
    std::function<QCoro::Task<HttpReply>(HttpRequest, CancellationToken)> request;
    // Opens the sign-in page in the browser; false when it could not be asked to.
    std::function<bool(const QUrl &)> open;
    // Waits a number of seconds; throws Cancelled as soon as the token is cancelled.
    std::function<QCoro::Task<void>(double seconds, CancellationToken)> sleep;
    // Builds the share file of a clip off the main thread (clip, the library's Assets folder).
    std::function<QCoro::Task<SharePackage::Output>(Clip, QString, CancellationToken)> prepare;
    // Remembers the app key of the last successful connection (the user setting "dropboxAppKey").
    std::function<void(const QString &)> persistKey;
    // The PKCE pair of a new sign-in; none when the random source fails.
    std::function<std::optional<SignInChallenge>()> challenge;
    // Dropbox's hosts.
    DropboxEndpoints endpoints;
};

} // namespace ondrel
